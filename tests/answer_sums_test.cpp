// The sums of a proposed division, read with the judge's number rules: each
// case gives the sums, and the checker's verdict on the same files agrees with
// them (a right division exactly when twice the chosen sum is the total).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit.h"
#include "support.h"

namespace {

// One table row: the input and the answer as text, and the sums that division_sums must report for
// them; total is only checked when chosen holds a value.
struct SumsCase {
    const char* name;
    std::string input;
    std::string answer;
    std::optional<std::int64_t> chosen;  // nothing: no division to add up
    std::int64_t total = 0;
};

TEST(DivisionSums, JudgesNumberRules) {
    // The answer is a count followed by 1-based indices. Worked traces: in "a letter", the values
    // are 4 0 0 0 0 and "2 1 3" picks items 1 and 3, so 4+0=4. In "signs before digits", "--5"
    // reads as a lone "-" (0) and then -5, so the values are 4 -2 0 -5 6 with total 3, and "1 4"
    // picks -5. In "missing values", the values are 1 2 0 0 0 with total 3, and "2 2 5" gives
    // 2+0=2.
    const std::vector<SumsCase> cases = {
        {"plain", "3\n1 2 3\n", "1\n3\n", 3, 6},
        {"wrong", "3\n1 2 4\n", "1\n3\n", 4, 7},
        {"an index twice counts twice", "3\n1 2 3\n", "2 1 1\n", 2, 6},
        {"values beyond 32 bits are held at the bounds", "3\n99999999999 -99999999999 5\n", "1 1",
         2147483647, 2147483647LL - 2147483648LL + 5},
        {"sums exact beyond 32 bits", "3\n2147483647 2147483647 2147483647\n", "2 1 2", 4294967294LL,
         3 * 2147483647LL},
        {"a letter: it and every later value count as 0", "5\n4 x 7 7 7\n", "2 1 3", 4, 4},
        {"a lone sign counts as 0 and reading goes on", "5\n4 - 7 + 2\n", "3 1 3 5", 13, 13},
        {"signs before digits, a second sign after a lone one", "5\n+4 -2 --5 6\n", "1 4", -5, 3},
        {"missing values count as 0", "5\n1 2\n", "2 2 5", 2, 3},
        {"white space of every kind", "3\v\f1\r\n\t2 3", "1 3", 3, 6},
        {"no number after the count", "3\n1 2 3\n", "1 x", std::nullopt},
        {"an index out of range", "3\n1 2 3\n", "1 4", std::nullopt},
        {"index 0", "3\n1 2 3\n", "1 0", std::nullopt},
        {"the answer ends early", "3\n1 2 3\n", "2 1", std::nullopt},
        {"count 0 proposes nothing", "3\n1 2 3\n", "0", std::nullopt},
        {"count above N", "3\n1 2 3\n", "4 1 2 3 1", std::nullopt},
        {"no count", "3\n1 2 3\n", "", std::nullopt},
        {"a count that is no number makes N 0", "x\n1 2 3\n", "1 1", std::nullopt},
        {"a negative count has no items", "-3\n1 2 3\n", "1 1", std::nullopt},
    };
    // Each case is checked three ways: on the strings, on the same text written to files, and by
    // the checker's own verdict on those files.
    for (const SumsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DivisionSums> sums = division_sums(c.input, c.answer);
        // Whether a result exists must match before anything is dereferenced; the nullopt cases
        // stop here.
        ASSERT_EQ(sums.has_value(), c.chosen.has_value());
        if (sums) {
            EXPECT_EQ(sums->chosen, *c.chosen);
            EXPECT_EQ(sums->total, c.total);
        }

        // The names jorp.in and jorp.out are the ones the checker opens in the working folder, so
        // the same scratch serves both the file reader and the checker.
        kit_test::Scratch scratch;
        scratch.put("jorp.in", c.input);
        scratch.put("jorp.out", c.answer);
        std::optional<DivisionSums> from_files =
            division_sums_of_files((scratch.work() / "jorp.in").string(), (scratch.work() / "jorp.out").string());
        // Reading files and reading strings must agree on whether the pair yields sums at all.
        ASSERT_EQ(from_files.has_value(), sums.has_value());
        kit_test::Result verdict = kit_test::run(scratch, {CHECKER_PATH});
        // Only these two verdicts concern a proposed division; any other output, such as an answer
        // the checker rejects before adding up, leaves the sums unchecked against it.
        bool division_judged = verdict.out == "DOBRE: Soutezici navrhl spravne reseni.\n" ||
                               verdict.out == "SPATNE: Soutezici navrhl reseni, ale je chybne!\n";
        if (division_judged) {
            ASSERT_TRUE(sums.has_value()) << verdict.out;
            // Doubling avoids halves: in "wrong", 2*4=8 is not 7, so the checker must exit
            // non-zero; in "plain", 2*3=6 equals 6 and it must exit 0.
            EXPECT_EQ(2 * sums->chosen == sums->total, verdict.exit_status == 0) << verdict.out;
        }
    }
}

// Only the input is written, so jorp.out is absent and no sums may come back.
TEST(DivisionSums, MissingFileGivesNothing) {
    kit_test::Scratch scratch;
    scratch.put("jorp.in", "1\n0\n");
    EXPECT_FALSE(division_sums_of_files((scratch.work() / "jorp.in").string(), (scratch.work() / "jorp.out").string()));
}

// The half of the total is printed exactly: an odd total ends in ".5", the sign stays when the
// integer part is zero (-1 gives -0.5), and 6442450941 gives 3221225470.5, past 32 bits.
TEST(DivisionSums, TextGivesTheHalfExactly) {
    const std::vector<std::pair<DivisionSums, std::string>> cases = {
        {{3, 6}, "soucet vybranych predmetu je 3, polovina souctu vsech predmetu je 3"},
        {{4, 7}, "soucet vybranych predmetu je 4, polovina souctu vsech predmetu je 3.5"},
        {{-5, -3}, "soucet vybranych predmetu je -5, polovina souctu vsech predmetu je -1.5"},
        {{0, -1}, "soucet vybranych predmetu je 0, polovina souctu vsech predmetu je -0.5"},
        {{4294967294LL, 6442450941LL},
         "soucet vybranych predmetu je 4294967294, polovina souctu vsech predmetu je 3221225470.5"},
    };
    for (const auto& [sums, text] : cases) EXPECT_EQ(division_sums_text(sums), text);
}

}  // namespace
