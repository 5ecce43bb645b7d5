// Checking a test input of the task: whether the judge reads exactly what the
// file shows, which class of the task's tests it belongs to, and whether it
// keeps the task's promise (an odd item count has a division into halves, an
// even one has none), decided exactly. Nothing is run; the file is read once.
// Used by tarvik-over; meant for every program that looks at a test file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit.h"

// division_search.cpp

// Whether some items (at least one) add up to exactly half of the total, the
// sums taken exactly, not modulo 2^32.
struct Decision {
    bool decided = false;
    bool exists = false;
    bool odd_total = false;              // the quick proof that none exists
    std::vector<std::int32_t> division;  // when one exists: the chosen 1-based indices, ascending
};

// The most items that halves decides, the largest absolute value that small
// values decides (any number of items), and the largest half of the sum of
// the absolute values that sums decides (any values); beyond all three an
// exact decision takes too long.
constexpr std::size_t halves_most_items = 44;
constexpr std::int32_t small_values_bound = 1500;
constexpr std::int64_t sums_most_half = std::int64_t{1} << 24;

// Decides with the method that fits, when one does: an odd total or a zero
// total at once, then halves, then small values, then sums.
Decision decide_division(const std::vector<std::int32_t>& values);

// Why decide_division leaves the values undecided, in Czech; "" when it
// decides them.
std::string undecided_reason(const std::vector<std::int32_t>& values);

// For tests, each exact method alone; nothing is decided outside its bounds.
// Halves: the sorted subset sums of two halves met from both ends. Small
// values: from a greedy choice, the few items that must change, found by
// subset sums over the counts of each absolute value. Sums: subset sums of
// the absolute values up to half of their sum.
Decision decide_by_halves(const std::vector<std::int32_t>& values);
Decision decide_by_small_values(const std::vector<std::int32_t>& values);
Decision decide_by_sums(const std::vector<std::int32_t>& values);

// test_check.cpp

// A fault or a warning, with its place in the file (1-based line and column,
// in bytes; 0 for a finding of the whole file) and its text in Czech, with
// every byte taken from the file escaped as printable does.
struct Finding {
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::string text;
};

// Why the promise is broken, or could not be decided.
enum class PromiseFault { none, even_with_division, odd_total, no_half, undecided };

struct TestCheck {
    std::string file;  // the name as given
    bool valid = false;  // read exactly, of a class, of the class its name says, its promise kept
    std::optional<TestClass> test_class;  // m or z; nothing when in neither or unreadable
    std::optional<std::int64_t> items;    // the count, when read
    std::optional<std::int64_t> total;    // the exact sum of the values, when all were read
    std::optional<bool> promise_kept;     // nothing when not decided
    std::string undecided;                // why the promise was not decided, when all values were read
    PromiseFault promise_fault = PromiseFault::undecided;
    std::int64_t largest = 0;             // the largest absolute value, when all were read
    Decision decision;
    std::vector<Finding> errors;
    std::vector<Finding> warnings;
};

// Checks a test file, read once as a regular file only (never a FIFO or a
// device). The class that a name such as m3a.txt or z1b.txt says is checked
// against the file's.
TestCheck check_test_file(const std::string& path);

// The same for bytes in memory, under the given name.
TestCheck check_test_bytes(const std::string& name, std::string_view bytes);

// The division in the format of jorp.out, for a test that has one.
std::string division_answer(const TestCheck& check);

// The report of one check: its line, and the lines below it (further
// errors, the promise outside the classes, warnings), each ending in a line
// end; and the same as one JSON object on one line.
std::string check_report(const TestCheck& check);
std::string check_json(const TestCheck& check);
