// The integer read on its own: outcome, stored value and where reading goes on.
#include "answer_checking.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support.h"

namespace {

// Every read starts with the target set to this value, so a step whose value is still 777 shows
// that the read did not write the target. For that reason no case may expect the number 777
// itself.
constexpr std::int32_t untouched = 777;

// The expected result of one call to read_integer. The reads of a case run in order on the same
// reader.
struct Step {
    ReadOutcome outcome;
    std::int32_t value;     // what the target holds afterwards; untouched unless a number
    // The count runs from the start of the input and never restarts. For example, "+007 -0" gives
    // 4 after the first read and 7 after the second.
    std::int64_t consumed;  // bytes consumed after the read
};

// The input, plus the calls expected on it in order. The name labels any failure.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

// Outcomes are compared as names, not enum values, so a failed check prints words instead of
// integers. A value outside the four cases gives "?".
const char* outcome_name(ReadOutcome outcome) {
    switch (outcome) {
    case ReadOutcome::number: return "number";
    case ReadOutcome::no_number: return "no number";
    case ReadOutcome::end_of_input: return "end of input";
    case ReadOutcome::read_error: return "read error";
    }
    return "?";
}

// A single reader serves every case and both sources. Each case calls begin_reading on it before
// its steps.
IntegerReader reader;

// The bytes as a file without a name: the read takes a descriptor.
int file_of(const std::string& bytes) {
    // memfd_create gives a file that has a descriptor but no name or path, so the test leaves
    // nothing on disk.
    int fd = memfd_create("integer-read-test", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

// The steps, read from what the reader was last given to read.
void expect_steps(const ReadCase& c) {
    // The target is reset before each step. A step expecting no write then fails if an earlier or
    // partial read had set it.
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        std::int32_t target = untouched;
        ReadOutcome outcome = read_integer(reader, target);
        const Step& want = c.steps[i];
        // The failure message shows the input through kit_test::visible, so white space and
        // control bytes can be read.
        EXPECT_EQ(outcome_name(outcome), std::string(outcome_name(want.outcome)))
            << c.name << ", read " << i + 1 << " of " << kit_test::visible(c.bytes);
        EXPECT_EQ(target, want.value) << c.name << ", read " << i + 1;
        // Checking the position after every read pins where reading goes on. After no_number it
        // stays at the byte that stopped it, so in "1.5" it is 1 both after the number and after
        // the refused '.'.
        EXPECT_EQ(bytes_consumed(reader), want.consumed) << c.name << ", read " << i + 1;
    }
}

void expect_steps(int fd, const ReadCase& c) {
    begin_reading(reader, fd);
    expect_steps(c);
}

// The same steps from a file and from the bytes in memory.
void expect_steps_of_bytes(const ReadCase& c) {
    // The case is read from a file first, then from memory. The trace marks failures from the
    // second read only.
    int fd = file_of(c.bytes);
    expect_steps(fd, c);
    close(fd);
    SCOPED_TRACE("from memory");
    begin_reading(reader, std::string_view(c.bytes));
    expect_steps(c);
}

using R = ReadOutcome;
// int_min is written as -2147483647 - 1 so the expression stays int. The literal 2147483648 does
// not fit an int.
constexpr std::int32_t int_max = 2147483647;
constexpr std::int32_t int_min = -2147483647 - 1;

// Out-of-range runs give the nearer bound, and the whole digit run is consumed.
// "99999999999999999999999" gives int_max and moves the position from 23 to 46. A lone sign is
// consumed before no_number: "- 5" stops at 1, then reads 5.
const std::vector<ReadCase> read_cases = {
    {"plain number, then the end", "42", {{R::number, 42, 2}, {R::end_of_input, untouched, 2}}},
    {"every white space byte is skipped", " \t\n\v\f\r-17x",
     {{R::number, -17, 9}, {R::no_number, untouched, 9}, {R::no_number, untouched, 9}}},
    {"plus sign and leading zeros", "+007 -0", {{R::number, 7, 4}, {R::number, 0, 7}}},
    {"no base prefix", "0x1A", {{R::number, 0, 1}, {R::no_number, untouched, 1}}},
    {"decimal point stops the number", "1.5", {{R::number, 1, 1}, {R::no_number, untouched, 1}}},
    {"largest and smallest values", "2147483647 -2147483648",
     {{R::number, int_max, 10}, {R::number, int_min, 22}}},
    {"beyond the range: held at the nearer bound", "2147483648 -2147483649 99999999999999999999999 3",
     {{R::number, int_max, 10}, {R::number, int_min, 22}, {R::number, int_max, 46}, {R::number, 3, 48}}},
    {"runs of eight digits and more", "12345678 -99999999 1234567890123456 000000000000000000000000042",
     {{R::number, 12345678, 8}, {R::number, -99999999, 18}, {R::number, int_max, 35}, {R::number, 42, 63}}},
    {"leading zeros do not count toward the range", "000000002147483647 -000000002147483648 000000002147483648",
     {{R::number, int_max, 18}, {R::number, int_min, 38}, {R::number, int_max, 57}}},
    {"empty input", "", {{R::end_of_input, untouched, 0}}},
    {"only white space", " \r\n\t", {{R::end_of_input, untouched, 4}, {R::end_of_input, untouched, 4}}},
    {"letter first", "abc 5", {{R::no_number, untouched, 0}, {R::no_number, untouched, 0}}},
    {"NUL byte is not white space", std::string("\0 5", 3), {{R::no_number, untouched, 0}}},
    {"lone sign at the end of the file", "  -", {{R::no_number, untouched, 3}, {R::end_of_input, untouched, 3}}},
    {"sign before white space is consumed", "- 5", {{R::no_number, untouched, 1}, {R::number, 5, 3}}},
    {"second sign stays unread", "+-5", {{R::no_number, untouched, 1}, {R::number, -5, 3}}},
    {"every length of a digit run up to seventeen",
     "1 12 123 1234 12345 123456 1234567 12345678 123456789 1234567890 12345678901 123456789012 "
     "1234567890123 12345678901234 123456789012345 1234567890123456 12345678901234567",
     {{R::number, 1, 1}, {R::number, 12, 4}, {R::number, 123, 8}, {R::number, 1234, 13},
      {R::number, 12345, 19}, {R::number, 123456, 26}, {R::number, 1234567, 34}, {R::number, 12345678, 43},
      {R::number, 123456789, 53}, {R::number, 1234567890, 64}, {R::number, int_max, 76},
      {R::number, int_max, 89}, {R::number, int_max, 103}, {R::number, int_max, 118},
      {R::number, int_max, 134}, {R::number, int_max, 151}, {R::number, int_max, 169}}},
    {"bytes next to the digits", "/0:9 0/9:", {{R::no_number, untouched, 0}}},
    {"a digit after a byte that is no digit", "9/ 1:", {{R::number, 9, 1}, {R::no_number, untouched, 1}}},
    {"negative values and the lowest bound", "-1 -2147483647 -2147483648 -2147483649 -0000000000000002",
     {{R::number, -1, 2}, {R::number, -2147483647, 14}, {R::number, int_min, 26}, {R::number, int_min, 38},
      {R::number, -2, 56}}},
    {"bytes above 0x7f", "7\xb9 \xff" "5",
     {{R::number, 7, 1}, {R::no_number, untouched, 1}}},
};

// The read has two paths, one for sixteen bytes at a time where the
// processor has it and the eight-byte one; every test runs on both.
class IntegerRead : public testing::TestWithParam<bool> {
protected:
    // The parameter true forces the eight-byte path, reported as "Scalar". false leaves the
    // default choice.
    void SetUp() override { force_scalar_read(GetParam()); }
    // Turning forcing off again keeps the choice from leaking into later tests.
    void TearDown() override { force_scalar_read(false); }
};
INSTANTIATE_TEST_SUITE_P(Paths, IntegerRead, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& path) { return path.param ? "Scalar" : "Vector"; });

// With line ends after it, a case lies inside the loaded bytes, where the
// sixteen-byte read takes it; only the end of input moves.
ReadCase followed_by_line_ends(const ReadCase& c) {
    // Forty trailing line ends keep every case inside a block of sixteen bytes or more. Number
    // steps keep their position because a read stops at the end of its digit run. Only
    // end_of_input, which skips the trailing white space, moves by the 40.
    constexpr std::int64_t added = 40;
    ReadCase padded{c.name, c.bytes + std::string(added, '\n'), c.steps};
    for (Step& step : padded.steps)
        if (step.outcome == ReadOutcome::end_of_input) step.consumed += added;
    return padded;
}

// Each case is read plain and padded, and each of those from a file and from memory. That makes
// four passes per path.
TEST_P(IntegerRead, OutcomesValuesAndPosition) {
    for (const ReadCase& plain : read_cases) {
        for (const ReadCase& c : {plain, followed_by_line_ends(plain)}) expect_steps_of_bytes(c);
    }
}

// Numbers and signs that straddle the end of a block of the bytes read.
TEST_P(IntegerRead, NumbersAcrossBlockBoundaries) {
    for (std::size_t boundary : {std::size_t{4096}, std::size_t{65536}}) {
        // The padding runs from 8 bytes before the boundary to 2 after it. The 8-byte "-1234567"
        // therefore has its sign, some digits, or its end on either side of the boundary.
        for (std::size_t pad = boundary - 8; pad <= boundary + 2; ++pad) {
            ReadCase c{"straddling", std::string(pad, ' ') + "-1234567 +89 -", {}};
            std::int64_t start = static_cast<std::int64_t>(pad);
            // The positions after padding p are: p+8 after "-1234567", p+12 after " +89", and p+14
            // after " -". The lone sign is consumed and gives no_number, then end_of_input stays
            // at p+14.
            c.steps = {{R::number, -1234567, start + 8},
                       {R::number, 89, start + 12},
                       {R::no_number, untouched, start + 14},
                       {R::end_of_input, untouched, start + 14}};
            SCOPED_TRACE("padding " + std::to_string(pad));
            expect_steps_of_bytes(c);
        }
    }
}

// Reading a directory descriptor fails instead of returning zero bytes. The reader must report
// that as read_error, not end_of_input, and keep reporting it on the next call, with nothing
// consumed.
TEST_P(IntegerRead, ReadErrorIsNotEndOfInput) {
    kit_test::Scratch scratch;
    int folder = open(scratch.work().c_str(), O_RDONLY);
    ASSERT_GE(folder, 0) << "a folder opens for reading on this system";
    expect_steps(folder, {"folder", "", {{R::read_error, untouched, 0}, {R::read_error, untouched, 0}}});
    close(folder);
}

}  // namespace
