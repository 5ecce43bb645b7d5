/*
 * Checks and builds the 24 test names, and reads bounded decimal counts from the command line.
 */
#include "test_names.h"

#include "kit.h"

#include <cstring>

bool is_test_name(const char* name) {
    return std::strlen(name) == 3 && (name[0] == 'm' || name[0] == 'z') && name[1] >= '1' && name[1] <= '6' &&
           (name[2] == 'a' || name[2] == 'b');
}

std::string test_name(int i) {
    // Test 13: 13 % 12 / 2 is 0 and 13 is odd, so its name is z1b.
    return {i < 12 ? 'm' : 'z', static_cast<char>('1' + i % 12 / 2), i % 2 == 0 ? 'a' : 'b'};
}

bool parse_count(const char* text, std::uint64_t most, std::uint64_t& value) {
    if (*text == '\0') return false;
    std::uint64_t number = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        auto digit = static_cast<std::uint64_t>(*text - '0');
        // The first check keeps most - digit from wrapping. The second keeps number * 10 + digit
        // within most: with most 100, number 10 and digit 1, 99 / 10 is 9, so 101 is refused.
        if (digit > most || number > (most - digit) / 10) return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}
