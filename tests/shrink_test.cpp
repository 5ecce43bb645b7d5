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

// The 32-bit signed bounds kept as 64-bit values, so comparing a value against them, or summing
// many values, never wraps.
constexpr std::int64_t int_min = -2147483648LL, int_max = 2147483647;

// Sums in 64 bits: the largest row asks for 20001 items, so even values at the 32-bit ends would
// sum to about 4.3e13, far inside the range.
std::int64_t total(const Test& test) {
    std::int64_t sum = 0;
    for (std::int64_t value : test.values) sum += value;
    return sum;
}

// Whether some items (at least one) add up to half of the total, tried one
// choice after another.
bool any_division(const Test& test) {
    // broken_rule calls this only for even counts of at most 24 items, so masks 1 to 2^n - 1 fit
    // 32 bits; for 3 items that is masks 1 to 7, bit i choosing item i.
    std::size_t n = test.values.size();
    for (std::uint32_t mask = 1; mask < (std::uint32_t{1} << n); ++mask) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (mask >> i & 1) sum += test.values[i];
        // Doubling the chosen sum avoids halving an odd total. The full mask sums to the total
        // itself, so a zero total always counts as divided. Example: {1, 2, 3} with mask 4 gives
        // 3, and 2 * 3 equals 6.
        if (2 * sum == total(test)) return true;
    }
    return false;
}

// Empty when the test keeps the rule: an odd count has a real division (its
// chosen items add up to exactly half of the total), an even count has none
// (an odd total, or no choice of a small test's items adds up to half);
// every value fits 32 bits.
std::string broken_rule(const Test& test) {
    // The 32-bit bound is checked first, so every later rule sees only values in range.
    for (std::int64_t value : test.values)
        if (value < int_min || value > int_max) return "value " + std::to_string(value) + " beyond 32 bits";
    // An even count with an odd total can never split into two equal halves, so it keeps the rule
    // without any search.
    if (test.values.size() % 2 == 0 && total(test) % 2 != 0) return "";
    // Above 24 items the 2^n search is not tried, so an even count with an even total is reported
    // as broken whether or not it divides.
    if (test.values.size() % 2 == 0 && test.values.size() > 24)
        return "even count of many items with an even total " + std::to_string(total(test));
    if (test.values.size() % 2 == 0)
        return any_division(test) ? "even count with a division" : "";
    // An odd count must carry its division as one chosen flag per item; a missing or short list
    // counts as broken.
    if (test.chosen.size() != test.values.size()) return "odd count without a division for every item";
    std::int64_t chosen = 0;
    for (std::size_t i = 0; i < test.values.size(); ++i)
        if (test.chosen[i]) chosen += test.values[i];
    // Example: values 1, 2, 3 with only the 3 chosen give 3 of a total of 6, so the rule holds.
    if (2 * chosen != total(test))
        return "chosen items add up to " + std::to_string(chosen) + " of a total of " + std::to_string(total(test));
    return "";
}

// Renders the count, a colon and each value, with a star after chosen ones, e.g. "3: 1 2 3*".
// chosen may be shorter than values, so items past its end show no star.
std::string shown(const Test& test) {
    std::ostringstream text;
    text << test.values.size() << ":";
    for (std::size_t i = 0; i < test.values.size(); ++i)
        text << " " << test.values[i] << (i < test.chosen.size() && test.chosen[i] ? "*" : "");
    return text.str();
}

// Empty when the test is of the class: m at most 40 items, z 1000 to 501012
// items within 1000 of 0, mixed either of them.
std::string outside_class(const Test& test, TestClass test_class) {
    std::size_t n = test.values.size();
    if (test_class == TestClass::m && n > 40) return std::to_string(n) + " items in class m";
    if (test_class == TestClass::z && n < 1000) return std::to_string(n) + " items in class z";
    // Mixed tests may be of either class, so only counts from 41 to 999 fall outside it.
    if (test_class == TestClass::mixed && n > 40 && n < 1000) return std::to_string(n) + " items in neither class";
    // The bound of 1000 on values holds for class z, and for mixed tests large enough to be of z;
    // a mixed test of at most 40 items may hold any 32-bit value.
    if (test_class == TestClass::z || (test_class == TestClass::mixed && n > 40))
        for (std::int64_t value : test.values)
            if (value > 1000 || value < -1000)
                return "value " + std::to_string(value) + " with " + std::to_string(n) + " items";
    return "";
}

// One row of the table below, run on eight seeds. Rows that leave out the last two fields are of
// class m with no bound on the items left.
struct ShrinkCase {
    const char* name;
    int item_count;
    ValueKind kind;
    std::function<bool(const Test&)> fails;  // the made-up failure
    TestClass test_class = TestClass::m;
    std::size_t most_left = SIZE_MAX;  // items of the smallest one found, at most
};

// True for a value strictly beyond the bound either way: with 100, both 101 and -101 count, while
// 100 and -100 do not.
bool has_value_beyond(const Test& test, std::int64_t bound) {
    for (std::int64_t value : test.values)
        if (value > bound || value < -bound) return true;
    return false;
}

// For each row and seed, a test is made and kept only if the made-up failure holds. It is then
// shrunk with a predicate that records every candidate breaking the rule or the class, and answers
// with the made-up verdict.
TEST(Shrink, EveryCandidateKeepsTheRuleAndTheResultStillFails) {
    const ValueKind small{-3, 3, false, false}, one_sign{0, 9, false, false}, both{-1000000, 1000000, true, false},
        extremes{int_min, int_max, true, true}, near_top{0, int_max, false, true};
    // Every test fails, so only the rule, the class and the limit on tries stop the shrinker.
    auto always = [](const ::Test&) { return true; };
    auto at_least_five = [](const ::Test& test) { return test.values.size() >= 5; };
    auto large_value = [](const ::Test& test) { return has_value_beyond(test, 100); };
    auto negative_total = [](const ::Test& test) { return total(test) < 0; };
    auto from_2000_items = [](const ::Test& test) { return test.values.size() >= 2000; };
    auto over_500 = [](const ::Test& test) { return has_value_beyond(test, 500); };
    const ValueKind z_both{-1000, 1000, true, false}, z_near_ends{-1000, 1000, true, true, 50},
        z_one_sign{0, 1000, false, true, 50};
    // Rows of z must end at most one item above the smallest count they allow: 1000 for the class,
    // 2000 where the failure needs 2000 items.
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
        {"class z, any failure, odd", 3001, z_both, always, TestClass::z, 1001},
        {"class z, any failure, even", 3000, z_near_ends, always, TestClass::z, 1000},
        {"class z, one sign, odd", 1501, z_one_sign, always, TestClass::z, 1001},
        {"class z, fails from 2000 items on", 20001, z_both, from_2000_items, TestClass::z, 2001},
        {"class z, fails with a value beyond 500", 1201, z_near_ends, over_500, TestClass::z, 1001},
        {"mixed, large, any failure, odd", 1057, z_both, always, TestClass::mixed, 1001},
        {"mixed, large, any failure, even", 5000, z_near_ends, always, TestClass::mixed, 1000},
        {"mixed, fails from 2000 items on", 9999, z_one_sign, from_2000_items, TestClass::mixed, 2001},
        {"mixed, fails with a value beyond 500", 39, z_near_ends, over_500, TestClass::mixed, 5},
        {"class m, fails with a value beyond 100", 39, extremes, large_value, TestClass::m, 5},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            // The test is made from seed * 7919 and the shrinker's generator from seed itself, so
            // the two start from different states.
            Random maker{seed * 7919};
            ::Test failing = make_test(c.item_count, c.kind, maker);
            // Predicates such as negative_total leave some seeds with a test that does not fail;
            // shrinking needs a failing start, so those seeds check nothing.
            if (!c.fails(failing)) continue;  // only a failing test is shrunk
            // The start must keep the rule itself, or breaches found below could not be blamed on
            // the shrinker.
            ASSERT_EQ(broken_rule(failing), "") << shown(failing);

            int proposed = 0;
            std::vector<std::string> broken;
            // Plays the judge: counts each call, records a readable breach with the candidate cut
            // to 300 characters, and answers with the row's made-up verdict.
            auto checked = [&](const ::Test& candidate) {
                ++proposed;
                std::string fault = broken_rule(candidate);
                // The class is checked only when the rule holds, so each candidate adds at most
                // one message.
                if (fault.empty()) fault = outside_class(candidate, c.test_class);
                if (!fault.empty()) broken.push_back(fault + " in " + shown(candidate).substr(0, 300));
                return c.fails(candidate);
            };
            Random random{seed};
            // The limit of 200 tries is checked below; no stop flag is passed, unlike in
            // StopsAtOnceWhenAskedTo.
            Shrunk shrunk = shrink(failing, c.test_class, checked, {200, never, nullptr}, random);
            const ::Test& smallest = shrunk.smallest;

            // Every call to the predicate must be counted in tries, none left out.
            EXPECT_EQ(shrunk.tries, proposed);
            EXPECT_LE(shrunk.tries, 200);
            EXPECT_LE(smallest.values.size(), c.most_left) << shown(smallest).substr(0, 300);
            EXPECT_TRUE(broken.empty()) << "seed " << seed << ": " << broken.size() << " broken, first: "
                                        << (broken.empty() ? "" : broken[0]);
            EXPECT_EQ(broken_rule(smallest) + outside_class(smallest, c.test_class), "") << shown(smallest).substr(0, 300);
            EXPECT_TRUE(c.fails(smallest)) << "the result must fail the same way: " << shown(smallest);
            EXPECT_LE(smallest.values.size(), failing.values.size());
            // The shown text covers both values and chosen marks, so a result counts as unchanged
            // only if both are the same as the start's.
            EXPECT_NE(shown(smallest), shown(failing)) << "nothing was made smaller";
        }
    }
}

// The stop flag is set before the call, so shrink must return at once: no candidate judged, the
// input returned unchanged, and the end marked cut_short.
TEST(Shrink, StopsAtOnceWhenAskedTo) {
    Random maker{5};
    ::Test failing = make_test(31, {-1000000, 1000000, true, false}, maker);
    int proposed = 0;
    // The comma operator counts the call, then answers that the candidate fails.
    auto counted = [&](const ::Test&) { return ++proposed, true; };
    // volatile std::sig_atomic_t is the type a signal handler may set; shrink gets it through the
    // pointer in its options.
    volatile std::sig_atomic_t stop = 1;
    Random random{1};
    Shrunk shrunk = shrink(failing, TestClass::m, counted, {1000, never, &stop}, random);
    EXPECT_EQ(proposed, 0);
    EXPECT_EQ(shrunk.smallest.values, failing.values);
    EXPECT_EQ(shrunk.end, ShrinkEnd::cut_short);
}

}  // namespace
