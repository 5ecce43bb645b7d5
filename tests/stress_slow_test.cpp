// tarvik-stres runs that use seconds of CPU time: a solution that never ends,
// the sample solution on tests up to the largest size, planted faults caught
// by a default run and shrunk to a fixpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Values = std::vector<std::int64_t>;

std::string line_starting(const std::string& out, const std::string& start) {
    std::size_t at = ("\n" + out).find("\n" + start);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

Values values_in(const std::string& input) {
    std::istringstream in(input);
    std::size_t count = 0;
    in >> count;
    Values values(count);
    for (std::int64_t& value : values) in >> value;
    return values;
}

std::string input_of(const Values& values) {
    std::string text = std::to_string(values.size()) + "\n";
    for (std::int64_t value : values) text += std::to_string(value) + "\n";
    return text;
}

std::int64_t magnitude(std::int64_t value) { return value < 0 ? -value : value; }

// The kit's order of tests: fewer items, then a smaller sum of absolute
// values, then item by item a smaller absolute value, a value before its
// negative.
bool smaller(const Values& a, const Values& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    std::int64_t sum_a = 0, sum_b = 0;
    for (std::int64_t value : a) sum_a += magnitude(value);
    for (std::int64_t value : b) sum_b += magnitude(value);
    if (sum_a != sum_b) return sum_a < sum_b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (magnitude(a[i]) != magnitude(b[i])) return magnitude(a[i]) < magnitude(b[i]);
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

// The task's rule on a small test of class m, every choice of items tried:
// an odd count has a division, an even count none.
bool keeps_rule(const Values& values) {
    if (values.empty() || values.size() > 40) return false;
    std::int64_t total = 0;
    for (std::int64_t value : values) {
        if (value < -2147483648LL || value > 2147483647) return false;
        total += value;
    }
    bool division = false;
    for (std::uint32_t mask = 1; mask < (std::uint32_t{1} << values.size()) && !division; ++mask) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (mask >> i & 1) sum += values[i];
        division = 2 * sum == total;
    }
    return division == (values.size() % 2 != 0);
}

// Every test one move of the stated set makes from the test, in no order.
std::vector<Values> moves_from(const Values& test) {
    std::vector<Values> made;
    std::size_t n = test.size();
    auto without = [&](std::vector<std::size_t> gone) {
        Values rest;
        for (std::size_t i = 0; i < n; ++i)
            if (std::find(gone.begin(), gone.end(), i) == gone.end()) rest.push_back(test[i]);
        return rest;
    };
    for (std::size_t i = 0; i < n; ++i) made.push_back(without({i}));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            made.push_back(without({i, j}));
            for (int signs = 0; signs < 4; ++signs) {
                Values merged = without({j});
                merged[i] = (signs & 1 ? -1 : 1) * test[i] + (signs & 2 ? -1 : 1) * test[j];
                made.push_back(merged);
            }
            for (std::size_t l = j + 1; l < n; ++l)
                for (int signs = 0; signs < 8; ++signs) {
                    Values merged = without({j, l});
                    merged[i] = (signs & 1 ? -1 : 1) * test[i] + (signs & 2 ? -1 : 1) * test[j] +
                                (signs & 4 ? -1 : 1) * test[l];
                    made.push_back(merged);
                }
        }
    auto toward_zero = [](std::int64_t value, std::int64_t step) { return value < 0 ? value + step : value - step; };
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t reach = magnitude(test[i]);
        for (std::int64_t step : {reach, (reach + 1) / 2, std::int64_t{1}}) {
            if (step < 1 || step > reach) continue;
            Values moved = test;
            moved[i] = toward_zero(test[i], step);
            made.push_back(moved);
        }
        if (test[i] < 0) {
            Values positive = test;
            positive[i] = -test[i];
            made.push_back(positive);
        }
        for (std::size_t j = i + 1; j < n; ++j) {
            std::int64_t both = std::min(reach, magnitude(test[j]));
            for (std::int64_t step : {both, (both + 1) / 2, std::int64_t{1}}) {
                if (step < 1 || step > both) continue;
                Values moved = test;
                moved[i] = toward_zero(test[i], step);
                moved[j] = toward_zero(test[j], step);
                made.push_back(moved);
            }
            Values swapped = test;
            std::swap(swapped[i], swapped[j]);
            made.push_back(swapped);
        }
    }
    return made;
}

// How the planted fault ends on a test: the checker's verdict, or the
// signal that ended it.
std::string outcome_on(const Values& values, const std::vector<std::string>& solution) {
    kit_test::Scratch scratch;
    scratch.put("jorp.in", input_of(values));
    kit_test::Result run = kit_test::run(scratch, solution);
    if (run.signal != 0) return "signal " + std::to_string(run.signal);
    return kit_test::run(scratch, {CHECKER_PATH}).out;
}

struct PlantedCase {
    const char* name;
    std::vector<std::string> fault;  // the planted fault's arguments
    std::string verdict;             // of the first failing test, its start
    std::size_t least_items, most_items;  // of the test saved
    bool of_time;
};

TEST(StressCpuLimit, EndlessSolutionIsCaughtByTheLimit) {
    kit_test::Scratch scratch;
    // A busy machine may give the loop less than a tenth of the wall time,
    // which the wall-clock bound would take for waiting: it stays out of the way.
    kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, "-w", "600", SMYCKA_PATH});
    EXPECT_NE(result.out.find("Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: prekrocen limit 5 s casu CPU "
                              "jednoho procesu (SIG"),
              std::string::npos)
        << result.out;
    // The shell reaped the loop: the figure is the exact one, and wherever it
    // falls short of the limit, the report says why.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(result.out, found, std::regex("\nCas CPU: ([0-9]+\\.[0-9]) ms(.*)\n"))) << result.out;
    EXPECT_EQ(found[2].str(), std::stod(found[1]) < 5000
                                  ? " (limit 5 s pocita cas CPU procesu po tiknutich hodin a proces ho dosahl; presne "
                                    "zmereny cas behu muze byt mensi, hlavne na vytizenem pocitaci)"
                                  : "")
        << result.out;
    EXPECT_EQ(scratch.get("jorp.in"), "1\n0\n");
    EXPECT_EQ(result.exit_status, 1);
}

// The sample solution handles every test the kit makes, up to 501,012 items:
// a minute of tests on a seed other than the default.
TEST(StressLargest, SampleSolutionPassesAMinuteOfTestsUpToTheLargest) {
    for (const char* seed : {"20261216"}) {
        SCOPED_TRACE(seed);
        kit_test::Scratch scratch;
        kit_test::Result result =
            kit_test::run(scratch, {TARVIK_STRES_PATH, "-s", seed, "-m", "501012", "-t", "60", RESENI_PATH});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_TRUE(std::regex_search(result.out, std::regex("\n(Cas vyprsel\\. )?Vsech [0-9]+ testu prijato"))) << result.out;
        EXPECT_EQ(result.out.find("nebyl prijat"), std::string::npos) << result.out;
    }
}

// Each planted fault, through a default run of the real program: caught; a
// failure of time saved as it is with why; any other shrunk to a test that
// no single move of the stated set makes smaller and still failing, which is
// confirmed here by trying every such move on the planted fault itself.
TEST(StressPlanted, FaultsAreCaughtByADefaultRunAndShrunkToAFixpoint) {
    const std::vector<PlantedCase> cases = {
        {"wrong at exactly 7 items", {"count", "7"}, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!", 7, 7, false},
        {"wrong at exactly 6 items", {"count", "6"}, "SPATNE: Soutezici chybne rekl, ze reseni existuje!", 6, 6, false},
        {"wrong above a value", {"value", "1000"}, "SPATNE: Soutezici chybne rekl", 2, 3, false},
        {"wrong for negative values", {"negative", "0"}, "SPATNE: Soutezici chybne rekl", 2, 3, false},
        {"crash at 9 items", {"crash", "9"}, "SPATNE: spadlo na signal SIGSEGV", 9, 9, false},
        {"too slow above 100,000 items", {"slow", "100000"}, "SPATNE: ", 100001, 501012, true},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> solution = {PLANTED_FAULT_PATH, c.fault[0], c.fault[1], RESENI_PATH};
        std::string command;
        for (const std::string& word : solution) command += (command.empty() ? "" : " ") + word;
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, command});
        EXPECT_EQ(result.exit_status, 1) << result.out;
        std::smatch found;
        std::string line = line_starting(result.out, "Test ");
        ASSERT_TRUE(std::regex_match(line, found, std::regex("Test [0-9]+ \\(pocet predmetu ([0-9]+)\\) nebyl prijat: (.*)")))
            << result.out;
        EXPECT_EQ(found[2].str().rfind(c.verdict, 0), 0u) << result.out;
        std::optional<std::string> input = scratch.get("jorp.in");
        ASSERT_TRUE(input);
        Values left = values_in(*input);
        EXPECT_GE(left.size(), c.least_items) << result.out;
        EXPECT_LE(left.size(), c.most_items) << result.out;
        std::string saved = line_starting(result.out, "Test je ulozen v souboru ");
        ASSERT_TRUE(std::regex_search(saved, found, std::regex("souboru (stres-1-[0-9]+\\.txt)"))) << result.out;
        EXPECT_EQ(scratch.get(found[1]), input);
        EXPECT_NE(result.out.find("Znovu spustite: tarvik-vse "), std::string::npos) << result.out;
        if (c.of_time) {
            EXPECT_EQ(line_starting(result.out, "Reseni nestihlo cas na testu o "),
                      "Reseni nestihlo cas na testu o " + std::to_string(left.size()) + " predmetech; test se nezmensuje:")
                << result.out;
            EXPECT_EQ(result.out.find("Zmensuji"), std::string::npos) << result.out;
            continue;
        }
        ASSERT_NE(line_starting(result.out, "nejmensi: zadny krok uz test nezmensi ("), "") << result.out;
        std::string failing = outcome_on(left, solution);
        for (const Values& moved : moves_from(left)) {
            if (!smaller(moved, left) || !keeps_rule(moved)) continue;
            EXPECT_NE(outcome_on(moved, solution), failing)
                << "a smaller test fails the same way: " << input_of(moved) << "than\n" << *input;
        }
    }
}

// The sample that sums in 32 bits, run twice on the same seed: the same
// smallest test of three items, a fixpoint.
TEST(StressPlanted, OverflowEndsAtThreeItemsTheSameEachTime) {
    std::optional<std::string> first;
    for (int run = 0; run < 2; ++run) {
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, PRETECENI_PATH});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(line_starting(result.out, "nejmensi: zadny krok uz test nezmensi ("), "") << result.out;
        std::optional<std::string> input = scratch.get("jorp.in");
        ASSERT_TRUE(input);
        EXPECT_EQ(values_in(*input).size(), 3u) << *input;
        if (first) {
            EXPECT_EQ(input, first);
        }
        first = input;
    }
}

// A default run of the right solution ends by itself, and its summary says
// what it covered: both classes whole, or how far it got when its time ran
// out on a slow machine.
TEST(StressLargest, DefaultRunCoversBothClassesOrSaysHowFar) {
    kit_test::Scratch scratch;
    kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, RESENI_PATH});
    EXPECT_EQ(result.exit_status, 0) << result.out;
    std::string summary = line_starting(result.out, "Vsech ");
    std::string cut = line_starting(result.out, "Cas vyprsel. Vsech ");
    ASSERT_NE(summary + cut, "") << result.out;
    std::string m = line_starting(result.out, "  trida m: "), z = line_starting(result.out, "  trida z: ");
    if (cut.empty()) {
        EXPECT_TRUE(std::regex_match(m, std::regex("  trida m: 1 az 40 predmetu, [0-9]+ testu, vsechny velikosti a "
                                                   "druhy hodnot [2-9]x")))
            << result.out;
        EXPECT_TRUE(std::regex_match(z, std::regex("  trida z: 1000 az 501012 predmetu, [0-9]+ testu, vsechny "
                                                   "velikosti a druhy hodnot [1-9]x")))
            << result.out;
    } else {
        // Cut by its time on a busy machine: each class says how far it got,
        // which may be every size once but fewer rounds than a whole run.
        for (const std::string& line : {m, z})
            EXPECT_TRUE(std::regex_search(line, std::regex("; (k [0-9]+ predmetum nedoslo|ne vsechny druhy hodnot)$|"
                                                           ", vsechny velikosti a druhy hodnot [1-9]x$")))
                << result.out;
    }
}

}  // namespace
