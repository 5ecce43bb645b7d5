// The shared module: the command-line number parser, the test names and the
// random tests' rule, on every kind of value.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "kit.h"

namespace {

struct CountCase {
    const char* text;
    std::uint64_t most;
    bool read;
    std::uint64_t value;  // when read
};

TEST(ParseCount, WholeNumbersUpToTheBoundOnly) {
    const std::vector<CountCase> cases = {
        {"0", 10, true, 0},
        {"7", 10, true, 7},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"007", 10, true, 7},
        {"501012", 501012, true, 501012},
        {"501013", 501012, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"99999999999999999999999", UINT64_MAX, false, 0},
        {"5", 3, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1x", 10, false, 0},
        {"0x10", 100, false, 0},
    };
    for (const CountCase& c : cases) {
        std::uint64_t value = 12345;
        EXPECT_EQ(parse_count(c.text, c.most, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST(TestNames, TheTwentyFourInOrder) {
    std::vector<std::string> names;
    names.reserve(test_count);
    for (int i = 0; i < test_count; ++i) names.push_back(test_name(i));
    EXPECT_EQ(names.front(), "m1a");
    EXPECT_EQ(names[1], "m1b");
    EXPECT_EQ(names[11], "m6b");
    EXPECT_EQ(names[12], "z1a");
    EXPECT_EQ(names.back(), "z6b");
    for (const std::string& name : names) EXPECT_TRUE(is_test_name(name.c_str())) << name;
    for (const char* bad : {"M1A", "m0a", "m7a", "m1c", "x1a", "m1", "m1ab", ""}) EXPECT_FALSE(is_test_name(bad)) << bad;
}

TEST(RandomTests, EveryKindFollowsTheRule) {
    const std::vector<ValueKind> kinds = {
        {-3, 3, false, false},
        {0, 9, false, false},
        {-9, 0, false, false},
        {-1000000, 1000000, true, false},
        {INT32_MIN, INT32_MAX, true, true},
        {0, INT32_MAX, false, true},
        {INT32_MIN, 0, false, true},
    };
    for (const ValueKind& kind : kinds) {
        for (int n = 1; n <= 41; ++n) {
            for (std::uint64_t seed = 0; seed < 5; ++seed) {
                Random random{seed * 1000 + static_cast<std::uint64_t>(n)};
                ::Test test = make_test(n, kind, random);
                SCOPED_TRACE("kind [" + std::to_string(kind.low) + ", " + std::to_string(kind.high) + "], " +
                             std::to_string(n) + " items, seed " + std::to_string(seed));
                ASSERT_EQ(test.values.size(), static_cast<std::size_t>(n));
                std::int64_t total = 0, chosen = 0;
                for (std::size_t i = 0; i < test.values.size(); ++i) {
                    ASSERT_GE(test.values[i], kind.low);
                    ASSERT_LE(test.values[i], kind.high);
                    total += test.values[i];
                    if (n % 2 == 1 && test.chosen[i]) chosen += test.values[i];
                }
                if (n % 2 == 0) {
                    EXPECT_NE(total % 2, 0) << "an even count has an odd total";
                } else {
                    ASSERT_EQ(test.chosen.size(), test.values.size());
                    EXPECT_EQ(2 * chosen, total) << "the built division is a half";
                }
            }
        }
    }
}

}  // namespace
