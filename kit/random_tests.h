// Random tests that follow the task's rule, and the task's classes of tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// splitmix64: the same numbers on every platform, unlike the standard
// library's distributions.
struct Random {
    std::uint64_t state;
    std::uint64_t next();
    std::int64_t between(std::int64_t low, std::int64_t high);
};

struct Test {
    std::vector<std::int64_t> values;
    std::vector<bool> chosen;  // a division for an odd count: the chosen items add up to half
};

// Values in [low, high], with low <= 0 <= high, low < high, both within 32
// bits. With both_signs the first two values drawn are negative and positive;
// with extremes every value drawn lies within near of low or of high.
struct ValueKind {
    std::int64_t low, high;
    bool both_signs;
    bool extremes;
    std::int64_t near = 1000;
};

// The task's two classes of tests, as the sample tests m and z have them:
// m, at most 40 items of any 32-bit value; z, 1,000 to 501,012 items of
// values within 1000 of 0. Mixed is what a contestant's solution has to
// handle: up to 40 items any value, above that only values of class z.
enum class TestClass { mixed, m, z };
constexpr std::size_t class_m_most_items = 40;
constexpr std::size_t class_z_least_items = 1000;
constexpr std::size_t class_z_most_items = 501012;
constexpr std::int64_t class_z_bound = 1000;

// The least and the most items of a test of the class, and whether a value
// may stand in one of item_count items.
std::size_t least_items(TestClass test_class);
std::size_t most_items(TestClass test_class);
bool value_allowed(TestClass test_class, std::size_t item_count, std::int64_t value);

bool in_class(const Test& test, TestClass test_class);

// An odd count gets a division built in and hidden by shuffling; an even count
// gets an odd total, so that no division exists.
Test make_test(int item_count, const ValueKind& kind, Random& random);

// The test in the format of jorp.in, and its built division in that of jorp.out.
std::string input_text(const Test& test);
std::string answer_text(const Test& test);
