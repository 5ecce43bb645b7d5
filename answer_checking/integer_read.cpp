#include "answer_checking.h"
#include "test_hooks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

static_assert(std::endian::native == std::endian::little, "digits are taken eight at a time, lowest byte first");

constexpr std::size_t block_size = IntegerReader::block_size;  // bytes per read from the file
constexpr std::size_t word = IntegerReader::word;              // bytes looked at in one step

bool scalar_forced;  // by the tests, to check the scalar read on any processor

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The bytes after the loaded ones are NUL, so that the scanning loops may look
// a word ahead and stop at the end of the block without counting.
void end_block_at(IntegerReader& r, std::size_t size) {
    r.loaded = r.block + size;
    std::memset(r.loaded, 0, word);
}

// Loads the next block once the current one is used up; false when nothing
// more can be loaded. A read error discards the block: a file that could not
// be read whole is not trusted. Reading goes on at the start of the block.
bool load_block(IntegerReader& r) {
    r.consumed_before += r.loaded - r.block;
    end_block_at(r, 0);
    if (r.exhausted) return false;
    std::size_t got = 0;
    if (r.fd < 0) {
        got = std::min(r.bytes.size() - static_cast<std::size_t>(r.offset), block_size);
        if (got > 0) std::memcpy(r.block, r.bytes.data() + r.offset, got);
    } else {
        while (got < block_size) {
            ssize_t done = pread(r.fd, r.block + got, block_size - got, r.offset + static_cast<std::int64_t>(got));
            if (done > 0) {
                got += static_cast<std::size_t>(done);
            } else if (done == 0) {
                break;
            } else if (errno != EINTR) {
                r.failed = r.exhausted = true;
                return false;
            }
        }
    }
    r.offset += static_cast<std::int64_t>(got);
    if (got < block_size) r.exhausted = true;
    end_block_at(r, got);
    return got > 0;
}

constexpr std::uint64_t each_byte(std::uint64_t byte) { return byte * 0x0101010101010101; }

// Whether all eight bytes are digits 0x30..0x39: high nibble 3 both as they
// stand and after adding 6 to each.
bool all_digits(std::uint64_t bytes) {
    return ((bytes & each_byte(0xf0)) | (((bytes + each_byte(0x06)) & each_byte(0xf0)) >> 4)) == each_byte(0x33);
}

// The value of eight digits, the first one in the lowest byte.
std::uint64_t eight_digits_value(std::uint64_t bytes) {
    bytes -= each_byte('0');
    bytes = bytes * 10 + (bytes >> 8);  // pairs of digits
    return (((bytes & 0x000000ff000000ff) * 0x000f424000000064) +
            (((bytes >> 16) & 0x000000ff000000ff) * 0x0000271000000001)) >>
           32;
}

// A magnitude beyond the 32-bit range is held at the nearer bound.
// Without a branch on the sign, which random signs would mispredict half the
// time.
std::int32_t clamped(std::uint64_t magnitude, bool negative) {
    constexpr std::uint64_t beyond_range = std::uint64_t{1} << 31;
    auto bounded = static_cast<std::int64_t>(std::min(magnitude, beyond_range));
    std::int64_t flip = -static_cast<std::int64_t>(negative);
    std::int64_t value = (bounded ^ flip) - flip;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, beyond_range - 1));
}

// The read itself, on a local cursor p that the caller stores back, so that
// the loops over the bytes keep it in a register.
ReadOutcome scan_scalar(IntegerReader& r, unsigned char*& p, std::int32_t& target) {
    auto refill = [&r, &p] {
        bool more = load_block(r);
        p = r.block;
        return more;
    };
    for (;;) {
        while (is_space(*p)) ++p;
        if (p != r.loaded) break;
        if (!refill()) return r.failed ? ReadOutcome::read_error : ReadOutcome::end_of_input;
    }

    bool negative = *p == '-';
    p += negative || *p == '+';

    // Digits stop counting once the magnitude is beyond every 32-bit value;
    // the rest of the run is still consumed. Eight digits at a time while
    // they last, then one by one.
    constexpr std::uint64_t beyond_range = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    for (;;) {
        std::uint64_t eight;
        std::memcpy(&eight, p, word);
        if (all_digits(eight)) {
            if (magnitude < beyond_range) magnitude = magnitude * 100000000 + eight_digits_value(eight);
            p += word;
            any_digit = true;
            continue;
        }
        unsigned char* run = p;
        for (; is_digit(*p); ++p)
            if (magnitude < beyond_range) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        any_digit |= p != run;
        if (p != r.loaded || !refill()) break;
    }
    if (r.failed) return ReadOutcome::read_error;
    if (!any_digit) return ReadOutcome::no_number;

    target = clamped(magnitude, negative);
    return ReadOutcome::number;
}

std::int32_t read_run_scalar(IntegerReader& r, unsigned char*& p, std::int32_t* targets, std::int32_t count,
                             ReadOutcome& stop) {
    for (std::int32_t done = 0; done < count; ++done)
        if ((stop = scan_scalar(r, p, targets[done])) != ReadOutcome::number) return done;
    return count;
}

#if defined(__x86_64__)
constexpr std::ptrdiff_t window = 16;  // bytes of digits looked at in one step

// For each run length, the shuffle that moves that many digits to the end of
// the window and zeroes the lanes before them (index 0x80 gives 0).
constexpr std::array<std::array<unsigned char, window>, window + 1> right_aligned = [] {
    std::array<std::array<unsigned char, window>, window + 1> table{};
    for (std::size_t length = 0; length <= window; ++length)
        for (std::size_t lane = 0; lane < window; ++lane)
            table[length][lane] =
                lane + length >= window ? static_cast<unsigned char>(lane + length - window) : 0x80;
    return table;
}();

// The value of a run of 1 to 15 digits, converted sixteen lanes at a time.
[[gnu::target("sse4.1"), gnu::always_inline]] inline std::uint64_t run_value(const unsigned char* digits,
                                                                            unsigned length) {
    __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)), _mm_set1_epi8('0'));
    __m128i aligned =
        _mm_shuffle_epi8(values, _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_aligned[length].data())));
    __m128i pairs = _mm_maddubs_epi16(aligned, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours),
                                    _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    // high * 10^8 + low, both halves still in the register.
    __m128i high = _mm_mul_epu32(eights, _mm_setr_epi32(100000000, 0, 0, 0));
    __m128i low = _mm_srli_epi64(eights, 32);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(high, low)));
}

constexpr std::ptrdiff_t chunk = 64;  // bytes classified at once

// Bit i for byte i of the chunk at `at`: a digit, white space, a sign, a minus.
struct Classes {
    std::uint64_t digits = 0, spaces = 0, signs = 0, minuses = 0;
};

[[gnu::target("sse4.1"), gnu::always_inline]] inline Classes classify(const unsigned char* at) {
    Classes classes;
    for (int part = 0; part < chunk / window; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * window));
        __m128i nine = _mm_set1_epi8(9), four = _mm_set1_epi8(4);
        __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        __m128i controls = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // \t \n \v \f \r become 0 to 4
        __m128i digit = _mm_cmpeq_epi8(_mm_max_epu8(values, nine), nine);
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(_mm_max_epu8(controls, four), four));
        __m128i minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
        __m128i sign = _mm_or_si128(minus, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
        auto shift = static_cast<int>(part * window);
        classes.digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << shift;
        classes.spaces |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << shift;
        classes.signs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(sign))) << shift;
        classes.minuses |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(minus))) << shift;
    }
    return classes;
}

// Reads numbers a chunk of 64 bytes at a time. The chunk's classes give where
// each run of digits starts and the byte after it ends it, so the numbers are
// found by walking two masks and converted independently of each other,
// instead of each read waiting on where the one before ended. Only the usual
// is taken here: white space, runs of fewer than sixteen digits, a sign right
// before digits. Anything else (another byte, a longer run, the end of the
// loaded bytes) goes to the scalar read, from the byte where reading stands.
[[gnu::target("sse4.1")]] std::int32_t read_run_vector(IntegerReader& r, unsigned char*& p, std::int32_t* targets,
                                                       std::int32_t count, ReadOutcome& stop) {
    std::int32_t done = 0;
    while (done < count) {
        if (r.loaded - p < chunk + window) {
            if ((stop = scan_scalar(r, p, targets[done])) != ReadOutcome::number) return done;
            ++done;
            continue;
        }
        Classes classes = classify(p);
        std::uint64_t starts = classes.digits & ~(classes.digits << 1);
        std::uint64_t ends = ~classes.digits & (classes.digits << 1);  // the byte after each run
        std::uint64_t negative_starts = classes.minuses << 1;          // a digit right after a minus
        // A sign is usual only before a digit; one in the last byte never is.
        std::uint64_t unusual = ~(classes.spaces | classes.digits | (classes.signs & (classes.digits >> 1)));
        if (starts == 0 && unusual == 0) {  // only white space
            p += chunk;
            continue;
        }
        auto first_unusual = static_cast<unsigned>(std::countr_zero(unusual));  // 64 for none
        unsigned at = 0;  // where reading stands, within the chunk
        while (starts != 0 && ends != 0 && done < count) {
            auto start = static_cast<unsigned>(std::countr_zero(starts));
            auto end = static_cast<unsigned>(std::countr_zero(ends));
            if (start > first_unusual || end - start >= window) break;
            bool negative = (negative_starts >> start & 1) != 0;
            targets[done++] = clamped(run_value(p + start, end - start), negative);
            at = end;
            starts &= starts - 1;
            ends &= ends - 1;
        }
        p += at;
        if (at == 0 && done < count) {  // nothing usual at the start of the chunk
            if ((stop = scan_scalar(r, p, targets[done])) != ReadOutcome::number) return done;
            ++done;
        }
    }
    return done;
}

bool vector_supported() { return __builtin_cpu_supports("sse4.1") != 0; }
#else
bool vector_supported() { return false; }
std::int32_t read_run_vector(IntegerReader& r, unsigned char*& p, std::int32_t* targets, std::int32_t count,
                             ReadOutcome& stop) {
    return read_run_scalar(r, p, targets, count, stop);
}
#endif

}  // namespace

void begin_reading(IntegerReader& r, int fd, unsigned char* storage) {
    r.block = storage != nullptr ? storage : r.own_block;
    r.fd = fd;
    r.bytes = {};
    r.offset = r.consumed_before = 0;
    r.next = r.block;
    end_block_at(r, 0);
    r.exhausted = r.failed = false;
    r.vector_chosen = !scalar_forced && vector_supported();
}

void begin_reading(IntegerReader& r, std::string_view bytes) {
    begin_reading(r, -1);
    r.bytes = bytes;
}

void force_scalar_read(bool forced) { scalar_forced = forced; }

std::int64_t bytes_consumed(const IntegerReader& r) { return r.consumed_before + (r.next - r.block); }

ReadOutcome read_integer(IntegerReader& r, std::int32_t& target) {
    ReadOutcome outcome;
    read_integers(r, &target, 1, outcome);
    return outcome;
}

std::int32_t read_integers(IntegerReader& r, std::int32_t* targets, std::int32_t count, ReadOutcome& stop) {
    unsigned char* p = r.next;
    stop = ReadOutcome::number;
    std::int32_t done =
        r.vector_chosen ? read_run_vector(r, p, targets, count, stop) : read_run_scalar(r, p, targets, count, stop);
    r.next = p;
    return done;
}
