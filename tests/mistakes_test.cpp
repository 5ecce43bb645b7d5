// The usual mistakes of a solution, told beside the verdict: the same hints
// as notes in tarvik-vse's table and as lines in tarvik-stres's report.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// One mistaken solution, given as a shell command, with what both programs must say about it; the
// batch runs it on the three-item test m1a and the stress tester on a one-item test, so the ranges
// in the notes differ, as in 1 az 3 against 1 az 1.
struct MistakeCase {
    // Passed to SCOPED_TRACE, so every failure inside the loop names its case.
    const char* name;
    std::string command;
    // On the batch's test of three items and on the stress run's first test,
    // of one item.
    std::string batch_verdict, stress_verdict;
    // Both are compared in order and in full: batch_notes against the six-space-indented lines
    // under the row, stress_lines against the lines after "Pozor: ", each of which gains a final
    // period before the comparison.
    std::vector<std::string> batch_notes, stress_lines;
};

// The lines that start with start, without it.
std::vector<std::string> lines_starting(const std::string& out, const std::string& start) {
    // A line is kept only when start is its prefix, because rfind from position 0 can match
    // nowhere else; an empty start keeps every line.
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
    return found;
}

TEST(Mistakes, HintsBesideTheVerdictInBothPrograms) {
    const std::string not_opened =
        "reseni neotevrelo soubor jorp.in: vstup je v souboru jorp.in, standardni vstup je prazdny";
    const std::string false_none = "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!";
    const std::string no_answer = "SPATNE: Nelze otevrit soubor jorp.out!";
    const std::string printed = "reseni vypsalo na standardni vystup \"1 1\", odpoved ale patri do souboru jorp.out";
    // For the count one too high on m1a, n is 3, so the command writes 3 and then seq 1 2, two
    // indices of the three announced; on the stress test n is 1 and seq 1 0 prints nothing, hence
    // 0 z 1.
    const std::vector<MistakeCase> cases = {
        {"reads standard input", "read n; echo 0 > jorp.out", false_none, false_none, {not_opened}, {not_opened}},
        {"index 0", "read n < jorp.in; echo 1 0 > jorp.out", "SPATNE: Index 1-teho predmetu je mimo rozsah!",
         "SPATNE: Index 1-teho predmetu je mimo rozsah!", {"index 0 je mimo rozsah 1 az 3"},
         {"index 0 je mimo rozsah 1 az 1"}},
        {"the count one too high", "read n < jorp.in; { echo $n; seq 1 $((n - 1)); } > jorp.out",
         "SPATNE: Index 3-teho predmetu je mimo rozsah!", "SPATNE: Index 1-teho predmetu je mimo rozsah!",
         {"odpoved skoncila po 2 z 3 indexu, ktere ohlasila"}, {"odpoved skoncila po 0 z 1 indexu, ktere ohlasila"}},
        {"the answer on standard output", "read n < jorp.in; echo 1 1", no_answer, no_answer, {printed}, {printed}},
        {"both: standard input read and the answer printed", "cat; echo 1 1", no_answer, no_answer,
         {not_opened, printed}, {not_opened, printed}},
        {"a count out of range", "read n < jorp.in; echo 7 > jorp.out", "SPATNE: Pocet predmetu je mimo rozsah!",
         "SPATNE: Pocet predmetu je mimo rozsah!", {"pocet vybranych predmetu 7 je mimo rozsah 0 az 3"},
         {"pocet vybranych predmetu 7 je mimo rozsah 0 az 1"}},
    };
    for (const MistakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            kit_test::Scratch scratch;
            scratch.put("m1a.txt", "3\n1 2 3\n");
            kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, c.command, "m1a"});
            EXPECT_EQ(result.exit_status, 1);
            std::string row = "m1a ";
            // Searching with a newline in front makes the match a row that starts with the name,
            // never text in the middle of another line.
            std::size_t at = result.out.find("\n" + row);
            ASSERT_NE(at, std::string::npos) << result.out;
            std::size_t end = result.out.find('\n', at + 1);
            std::string line = result.out.substr(at + 1, end - at - 1);
            // The verdict must end the row; std::min keeps the start of substr in range when the
            // row is shorter than the verdict, so the check fails instead of throwing.
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.batch_verdict.size())), c.batch_verdict)
                << "the verdict stays as it is";
            std::string rest = result.out.substr(end + 1);
            // Notes are read only up to the first Prijato after the row; if there is none, find
            // gives npos and the whole rest is searched.
            EXPECT_EQ(lines_starting(rest.substr(0, rest.find("Prijato")), "      "), c.batch_notes) << result.out;
        }
        {
            kit_test::Scratch scratch;
            // -n 1 asks for a single test, so exactly one verdict line is expected.
            kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, "-n", "1", c.command});
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(lines_starting(result.out, "Test 1 (pocet predmetu 1) nebyl prijat: "),
                      std::vector<std::string>{c.stress_verdict})
                << result.out;
            std::vector<std::string> expected;
            for (const std::string& line : c.stress_lines) expected.push_back(line + ".");
            EXPECT_EQ(lines_starting(result.out, "Pozor: "), expected) << result.out;
        }
    }
}

}  // namespace
