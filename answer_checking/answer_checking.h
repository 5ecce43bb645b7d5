// Answer checking: reads the task input jorp.in, judges the contestant's answer
// jorp.out against it and ends the process with the verdict. Linked into both
// checker and tarvik.
#pragma once

#include <cstdint>
#include <cstdio>

// answer_checking.cpp

constexpr std::int32_t item_room = 501012;  // items the table has room for

// Reads jorp.in into the item table. Ends the process when jorp.in cannot be
// opened or read, or holds more items than the table has room for.
void load_items();

// Judges jorp.out against the loaded items and prints the verdict line. Returns
// only after accepting a proposed division; every other verdict ends the
// process with status 1, or 0 for a correct "no division exists".
void verify_answer();

// For tests: every judgement from now on splits reading the rest of jorp.in
// (values) and of jorp.out (indices) between two threads where the plan says,
// whatever the sizes, instead of where estimates say for a large file on a
// machine with two processors; null leaves that file to the estimates.
struct SplitPlan {
    std::int32_t lead;          // numbers read before the split
    std::int64_t split_at;      // this thread reads up to the first white space from this offset
    std::int64_t helper_until;  // the helper up to the first white space from this offset; -1: to the end
    std::int32_t helper_slot;   // values: the table position where the helper's stretch begins
};
void force_split(const SplitPlan* values, const SplitPlan* indices);

// finish.cpp

// Prints the formatted message on standard output and ends the process with
// the given status; buffered output is written out on the way.
[[noreturn, gnu::format(printf, 2, 3)]] void finish(int status, const char* format, ...);

// integer_read.cpp

enum class ReadOutcome { number, no_number, end_of_input, read_error };

// Where one reading of a file stands. Two readers are independent of each
// other, so two threads may read the same descriptor at once. The fields are
// the read's own.
struct IntegerReader {
    static constexpr std::size_t block_size = 1 << 16;  // bytes per read from the file
    static constexpr std::size_t word = 8;              // bytes looked at in one step
    int fd;
    std::int64_t offset;           // in the file, of the next block
    std::int64_t end;              // no byte at or after it is read
    std::int64_t consumed_before;  // offset of the block's first byte
    unsigned char* next;           // first unread byte
    unsigned char* loaded;         // end of the loaded bytes
    bool exhausted;                // nothing more to load
    bool failed;                   // read error seen
    bool stopped_at_end;           // reached end, not the end of the file
    bool vector_chosen;
    unsigned char* block;  // the reader's own, or storage given to begin_reading
    // A word more than a block: the bytes after the loaded ones are NUL.
    unsigned char own_block[block_size + word];
};

constexpr std::int64_t no_end = INT64_MAX;

// Makes the bytes of fd from start up to end (or to the end of the file) the
// source of the reader; the file is read with pread, so its offset is unused.
// The blocks go into storage of block_size + word bytes where one is given.
void begin_reading(IntegerReader& reader, int fd, std::int64_t start = 0, std::int64_t end = no_end,
                   unsigned char* storage = nullptr);

// Moves the end of the reader's bytes, not below where it stands: a nearer one
// is treated as the end of the file; after a farther one, a reader that found
// the old end goes on.
void set_end(IntegerReader& reader, std::int64_t end);

// Reads one decimal integer: skips white space, takes an optional sign and the
// longest run of digits after it, and leaves the first byte after the number
// unread. A value beyond the 32-bit range is held at the nearer bound. The
// target changes only when the outcome is number. After a read error every
// later call reports read_error again. An end set before the end of the file
// gives end_of_input like the end of the file.
ReadOutcome read_integer(IntegerReader& reader, std::int32_t& target);

// Reads up to count integers into targets[0], targets[1], ..., as that many
// calls of read_integer would, and stops after the first whose outcome is not
// number. Returns how many were numbers; stop is the outcome of the last read
// (number when all count were read).
std::int32_t read_integers(IntegerReader& reader, std::int32_t* targets, std::int32_t count, ReadOutcome& stop);

// Offset in the file where the next read starts.
std::int64_t bytes_consumed(const IntegerReader& reader);

// After end_of_input: whether it came from the end set, before the end of the
// file, so that a farther end lets reading go on.
bool stopped_at_end(const IntegerReader& reader);

// The read looks at sixteen bytes at a time where the processor can (SSE4.1),
// and otherwise at eight; both give the same outcomes. With forced set, the
// next begin_reading chooses the eight-byte read on any processor: for tests.
void force_scalar_read(bool forced);
