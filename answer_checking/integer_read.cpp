#include "answer_checking.h"

#include <algorithm>

namespace {

constexpr std::size_t block_size = 1 << 16;  // bytes per read from the file

std::FILE* source;
// One byte more than a block: the byte after the loaded ones is a NUL sentinel,
// so the scanning loops stop at the end of the block without counting.
unsigned char block[block_size + 1];
unsigned char* next = block;    // first unread byte
unsigned char* loaded = block;  // end of the loaded bytes
std::int64_t consumed_before;   // bytes of the blocks already used up
bool exhausted;                 // end of file or read error seen
bool failed;                    // read error seen

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Loads the next block once the current one is used up; false when nothing
// more can be loaded. A read error discards the block: a file that could not
// be read whole is not trusted.
bool load_block() {
    consumed_before += loaded - block;
    next = loaded = block;
    *loaded = 0;
    if (exhausted) return false;
    std::size_t got = std::fread(block, 1, block_size, source);
    if (std::ferror(source)) {
        failed = exhausted = true;
        return false;
    }
    if (got < block_size) exhausted = true;
    loaded = block + got;
    *loaded = 0;
    return got > 0;
}

}  // namespace

void begin_reading(std::FILE* file) {
    source = file;
    next = loaded = block;
    *loaded = 0;
    consumed_before = 0;
    exhausted = failed = false;
}

std::int64_t bytes_consumed() { return consumed_before + (next - block); }

ReadOutcome read_integer(std::int32_t& target) {
    for (;;) {
        while (is_space(*next)) ++next;
        if (next != loaded) break;
        if (!load_block()) return failed ? ReadOutcome::read_error : ReadOutcome::end_of_input;
    }

    bool negative = false;
    if (*next == '+' || *next == '-') {
        negative = *next == '-';
        ++next;
        if (next == loaded && !load_block())
            return failed ? ReadOutcome::read_error : ReadOutcome::no_number;
    }
    if (!is_digit(*next)) return ReadOutcome::no_number;

    // Held at 2^31 once beyond it; enough to tell both bounds apart.
    constexpr std::uint64_t magnitude_limit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (;;) {
        while (is_digit(*next)) {
            magnitude = std::min(magnitude * 10 + static_cast<unsigned>(*next - '0'), magnitude_limit);
            ++next;
        }
        if (next != loaded || !load_block()) break;
    }
    if (failed) return ReadOutcome::read_error;

    std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                  : static_cast<std::int64_t>(std::min(magnitude, magnitude_limit - 1));
    target = static_cast<std::int32_t>(value);
    return ReadOutcome::number;
}
