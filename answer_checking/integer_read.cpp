#include "answer_checking.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "digits are taken eight at a time, lowest byte first");

constexpr std::size_t block_size = 1 << 16;  // bytes per read from the file
constexpr std::size_t word = 8;              // bytes looked at in one step

std::FILE* source;
// A word more than a block: the bytes after the loaded ones are NUL, so the
// scanning loops may look a word ahead and stop at the end of the block
// without counting.
unsigned char block[block_size + word];
unsigned char* next = block;    // first unread byte
unsigned char* loaded = block;  // end of the loaded bytes
std::int64_t consumed_before;   // bytes of the blocks already used up
bool exhausted;                 // end of file or read error seen
bool failed;                    // read error seen

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void end_block_at(std::size_t size) {
    loaded = block + size;
    std::memset(loaded, 0, word);
}

// Loads the next block once the current one is used up; false when nothing
// more can be loaded. A read error discards the block: a file that could not
// be read whole is not trusted. Reading goes on at the start of the block.
bool load_block() {
    consumed_before += loaded - block;
    end_block_at(0);
    if (exhausted) return false;
    std::size_t got = std::fread(block, 1, block_size, source);
    if (std::ferror(source)) {
        failed = exhausted = true;
        return false;
    }
    if (got < block_size) exhausted = true;
    end_block_at(got);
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

// The read itself, on a local cursor p that the caller stores back, so that
// the loops over the bytes keep it in a register.
ReadOutcome scan(unsigned char*& p, std::int32_t& target) {
    auto refill = [&p] {
        bool more = load_block();
        p = block;
        return more;
    };
    for (;;) {
        while (is_space(*p)) ++p;
        if (p != loaded) break;
        if (!refill()) return failed ? ReadOutcome::read_error : ReadOutcome::end_of_input;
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
        if (p != loaded || !refill()) break;
    }
    if (failed) return ReadOutcome::read_error;
    if (!any_digit) return ReadOutcome::no_number;

    magnitude = std::min(magnitude, beyond_range);
    target = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                      : static_cast<std::int32_t>(std::min(magnitude, beyond_range - 1));
    return ReadOutcome::number;
}

}  // namespace

void begin_reading(std::FILE* file) {
    source = file;
    next = block;
    end_block_at(0);
    consumed_before = 0;
    exhausted = failed = false;
}

std::int64_t bytes_consumed() { return consumed_before + (next - block); }

ReadOutcome read_integer(std::int32_t& target) {
    unsigned char* p = next;
    ReadOutcome outcome = scan(p, target);
    next = p;
    return outcome;
}
