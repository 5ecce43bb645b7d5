// The 24 test names and the command line's numbers.
#pragma once

#include <cstdint>
#include <string>

constexpr int test_count = 24;

// m or z, a digit 1 to 6, a or b, compared as bytes.
bool is_test_name(const char* name);

// The name of test i (0 to 23) in the order m1a, m1b, ..., m6b, z1a, ..., z6b.
std::string test_name(int i);

// Reads a whole decimal number of digits only (no sign, no spaces) up to
// most; false for anything else, and then value is unchanged.
bool parse_count(const char* text, std::uint64_t most, std::uint64_t& value);
