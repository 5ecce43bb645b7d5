// The shrinker of tarvik-stres, driven by failures made up here: every test it
// proposes must keep the task's rule, and what it returns must still fail.
// (Inside a TEST body, ::Test is the kit's test; Test alone is GoogleTest's.)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "stress.h"

namespace {

constexpr std::int64_t int_min = -2147483648LL, int_max = 2147483647;

std::int64_t total(const Test& test) {
    std::int64_t sum = 0;
    for (std::int64_t value : test.values) sum += value;
    return sum;
}

// Empty when the test keeps the rule: an odd count has a real division (its
// chosen items add up to exactly half of the total), an even count has an odd
// total; every value fits 32 bits.
std::string broken_rule(const Test& test) {
    for (std::int64_t value : test.values)
        if (value < int_min || value > int_max) return "value " + std::to_string(value) + " beyond 32 bits";
    if (test.values.size() % 2 == 0)
        return total(test) % 2 != 0 ? "" : "even count with an even total " + std::to_string(total(test));
    if (test.chosen.size() != test.values.size()) return "odd count without a division for every item";
    std::int64_t chosen = 0;
    for (std::size_t i = 0; i < test.values.size(); ++i)
        if (test.chosen[i]) chosen += test.values[i];
    if (2 * chosen != total(test))
        return "chosen items add up to " + std::to_string(chosen) + " of a total of " + std::to_string(total(test));
    return "";
}

std::string shown(const Test& test) {
    std::ostringstream text;
    text << test.values.size() << ":";
    for (std::size_t i = 0; i < test.values.size(); ++i)
        text << " " << test.values[i] << (i < test.chosen.size() && test.chosen[i] ? "*" : "");
    return text.str();
}

struct ShrinkCase {
    const char* name;
    int item_count;
    ValueKind kind;
    std::function<bool(const Test&)> fails;  // the made-up failure
};

bool has_value_beyond(const Test& test, std::int64_t bound) {
    for (std::int64_t value : test.values)
        if (value > bound || value < -bound) return true;
    return false;
}

TEST(Shrink, EveryCandidateKeepsTheRuleAndTheResultStillFails) {
    const ValueKind small{-3, 3, false, false}, one_sign{0, 9, false, false}, both{-1000000, 1000000, true, false},
        extremes{int_min, int_max, true, true}, near_top{0, int_max, false, true};
    auto always = [](const ::Test&) { return true; };
    auto at_least_five = [](const ::Test& test) { return test.values.size() >= 5; };
    auto large_value = [](const ::Test& test) { return has_value_beyond(test, 100); };
    auto negative_total = [](const ::Test& test) { return total(test) < 0; };
    const std::vector<ShrinkCase> cases = {
        {"any failure, small values, odd", 31, small, always},
        {"any failure, small values, even", 30, small, always},
        {"any failure, one sign, odd", 25, one_sign, always},
        {"any failure, one sign, even", 26, one_sign, always},
        {"any failure, both signs, odd", 41, both, always},
        {"any failure, both signs, even", 40, both, always},
        {"any failure, near the 32-bit ends, odd", 21, extremes, always},
        {"any failure, near the 32-bit ends, even", 22, extremes, always},
        {"any failure, near 2^31, odd", 17, near_top, always},
        {"any failure, near 2^31, even", 18, near_top, always},
        {"fails from five items on, odd", 29, both, at_least_five},
        {"fails from five items on, even", 28, both, at_least_five},
        {"fails with a value beyond 100, odd", 33, both, large_value},
        {"fails with a value beyond 100, even", 34, extremes, large_value},
        {"fails on a negative total, odd", 15, extremes, negative_total},
        {"fails on a negative total, even", 16, extremes, negative_total},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            Random maker{seed * 7919};
            ::Test failing = make_test(c.item_count, c.kind, maker);
            if (!c.fails(failing)) continue;  // only a failing test is shrunk
            ASSERT_EQ(broken_rule(failing), "") << shown(failing);

            int proposed = 0;
            std::vector<std::string> broken;
            auto checked = [&](const ::Test& candidate) {
                ++proposed;
                std::string fault = broken_rule(candidate);
                if (!fault.empty()) broken.push_back(fault + " in " + shown(candidate));
                return c.fails(candidate);
            };
            volatile std::sig_atomic_t stop = 0;
            Random random{seed};
            int tries = 0;
            ::Test smallest = shrink(failing, checked, seconds_now() + 60, stop, random, tries);

            EXPECT_EQ(tries, proposed);
            EXPECT_TRUE(broken.empty()) << "seed " << seed << ": " << broken.size() << " broken, first: "
                                        << (broken.empty() ? "" : broken[0]);
            EXPECT_EQ(broken_rule(smallest), "") << shown(smallest);
            EXPECT_TRUE(c.fails(smallest)) << "the result must fail the same way: " << shown(smallest);
            EXPECT_LE(smallest.values.size(), failing.values.size());
            EXPECT_NE(shown(smallest), shown(failing)) << "nothing was made smaller";
        }
    }
}

TEST(Shrink, StopsAtOnceWhenAskedTo) {
    Random maker{5};
    ::Test failing = make_test(31, {-1000000, 1000000, true, false}, maker);
    int proposed = 0;
    auto counted = [&](const ::Test&) { return ++proposed, true; };
    volatile std::sig_atomic_t stop = 1;
    Random random{1};
    int tries = 0;
    ::Test smallest = shrink(failing, counted, seconds_now() + 60, stop, random, tries);
    EXPECT_EQ(proposed, 0);
    EXPECT_EQ(smallest.values, failing.values);
}

}  // namespace
