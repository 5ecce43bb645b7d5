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

// finish.cpp

// Prints the formatted message on standard output and ends the process with
// the given status; buffered output is written out on the way.
[[noreturn, gnu::format(printf, 2, 3)]] void finish(int status, const char* format, ...);

// integer_read.cpp

enum class ReadOutcome { number, no_number, end_of_input, read_error };

// Makes file the source of read_integer, reading from its current position.
void begin_reading(std::FILE* file);

// Reads one decimal integer: skips white space, takes an optional sign and the
// longest run of digits after it, and leaves the first byte after the number
// unread. A value beyond the 32-bit range is held at the nearer bound. The
// target changes only when the outcome is number. After a read error every
// later call reports read_error again.
ReadOutcome read_integer(std::int32_t& target);

// Reads up to count integers into targets[0], targets[1], ..., as that many
// calls of read_integer would, and stops after the first whose outcome is not
// number. Returns how many were numbers; stop is the outcome of the last read
// (number when all count were read).
std::int32_t read_integers(std::int32_t* targets, std::int32_t count, ReadOutcome& stop);

// Bytes of the source consumed so far: where the next read starts.
std::int64_t bytes_consumed();

// The read looks at sixteen bytes at a time where the processor can (SSE4.1),
// and otherwise at eight; both give the same outcomes. With forced set, the
// next begin_reading chooses the eight-byte read on any processor: for tests.
void force_scalar_read(bool forced);
