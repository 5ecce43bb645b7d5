// Answer checking: reads the task input jorp.in, judges the contestant's answer
// jorp.out against it and ends the process with the verdict. Linked into both
// checker and tarvik; the kit's other programs read files and numbers through
// it as the judge does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// answer_checking.cpp

// The judge's verdict lines without their line end, for the programs that
// act on one. The two on an index name the item, and have no line end.
namespace verdicts {
constexpr char items_unreadable[] = "SPATNE: Nelze otevrit soubor jorp.in!";
constexpr char too_many_items[] = "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!";
constexpr char answer_unreadable[] = "SPATNE: Nelze otevrit soubor jorp.out!";
constexpr char count_unreadable[] = "SPATNE: Nelze nacist pocet predmetu!";
constexpr char count_out_of_range[] = "SPATNE: Pocet predmetu je mimo rozsah!";
constexpr char false_none[] = "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!";
constexpr char right_none[] = "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.";
constexpr char false_some[] = "SPATNE: Soutezici chybne rekl, ze reseni existuje!";
constexpr char index_start[] = "SPATNE: Index ";  // then the item's number, then one of the two ends
constexpr char index_out_of_range_end[] = "-teho predmetu je mimo rozsah!";
constexpr char wrong_division[] = "SPATNE: Soutezici navrhl reseni, ale je chybne!";
constexpr char right_division[] = "DOBRE: Soutezici navrhl spravne reseni.";
}  // namespace verdicts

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

// Where one reading of a file, or of bytes in memory, stands. The fields are
// the read's own.
struct IntegerReader {
    static constexpr std::size_t block_size = 1 << 16;  // bytes per read from the file
    static constexpr std::size_t word = 8;              // bytes looked at in one step
    int fd;                        // -1: the bytes in memory are read
    std::string_view bytes;
    std::int64_t offset;           // in the file, of the next block
    std::int64_t consumed_before;  // offset of the block's first byte
    unsigned char* next;           // first unread byte
    unsigned char* loaded;         // end of the loaded bytes
    bool exhausted;                // nothing more to load
    bool failed;                   // read error seen
    bool vector_chosen;
    unsigned char* block;  // the reader's own, or storage given to begin_reading
    // A word more than a block: the bytes after the loaded ones are NUL.
    unsigned char own_block[block_size + word];
};

// Makes the file fd, from its start, the source of the reader; the file is
// read with pread, so its offset is unused. The blocks go into storage of
// block_size + word bytes where one is given.
void begin_reading(IntegerReader& reader, int fd, unsigned char* storage = nullptr);
// The same for bytes in memory, which must outlive the reading.
void begin_reading(IntegerReader& reader, std::string_view bytes);

// Reads one decimal integer: skips white space, takes an optional sign and the
// longest run of digits after it, and leaves the first byte after the number
// unread. A value beyond the 32-bit range is held at the nearer bound. The
// target changes only when the outcome is number. After a read error every
// later call reports read_error again.
ReadOutcome read_integer(IntegerReader& reader, std::int32_t& target);

// Reads up to count integers into targets[0], targets[1], ..., as that many
// calls of read_integer would, and stops after the first whose outcome is not
// number. Returns how many were numbers; stop is the outcome of the last read
// (number when all count were read).
std::int32_t read_integers(IntegerReader& reader, std::int32_t* targets, std::int32_t count, ReadOutcome& stop);

// Offset in the file (or the bytes) where the next read starts.
std::int64_t bytes_consumed(const IntegerReader& reader);

// regular_file.cpp

// Opens a file for reading only when it is a regular file (after following
// links), without blocking on a FIFO or opening a device; -1 otherwise.
int open_regular(const char* path);
