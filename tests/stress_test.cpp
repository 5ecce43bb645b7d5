// tarvik-stres with the sample solutions and planted faults as contestants:
// what it finds, what it prints and leaves, its determinism, interrupt and
// command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// Puts the tarvik-stres binary in front of the given arguments, so each case lists only its
// options and the solution command, and runs it in the scratch folder through kit_test::run.
kit_test::Result stress(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_STRES_PATH);
    return kit_test::run(scratch, arguments);
}

// Finds a line of out that begins with start, but only one that follows a newline, so the first
// line of out can never match. It returns the line without its newline, or "" if there is none.
// Example: out "a\nTest 3 x\nb" with start "Test " gives at=1 and end=10, so substr(2, 8) is "Test
// 3 x". On a last line with no newline, end is npos and substr simply runs to the end of out.
std::string line_starting(const std::string& out, const std::string& start) {
    std::size_t at = out.find("\n" + start);
    if (at == std::string::npos) return "";
    std::size_t end = out.find('\n', at + 1);
    return out.substr(at + 1, end - at - 1);
}

// The whole output must match exactly: the header with the default seed 1 and the item bound, an
// isolation line of any content, then the summary. All 60 tests stay at 1 to 10 items in class m,
// and class z gets none.
TEST(Stress, RightSolutionPassesABoundedRun) {
    kit_test::Scratch scratch;
    kit_test::Result result = stress(scratch, {"-n", "60", RESENI_PATH});
    std::regex expected("tarvik-stres: seed 1, nejvyse 501012 predmetu, nejvyse 60 testu\n"
                        "izolace: [^\n]+\n"
                        "Vsech 60 testu prijato \\(nejvetsi mel 10 predmetu, [0-9.]+ s\\):\n"
                        "  trida m: 1 az 10 predmetu, 60 testu; k 40 predmetum nedoslo\n"
                        "  trida z: zadny test\n");
    // The regex has to match the whole output, so any extra or missing line fails the test; on
    // failure kit_test::visible is applied to the output before it is printed.
    EXPECT_TRUE(std::regex_match(result.out, expected)) << kit_test::visible(result.out);
    EXPECT_EQ(result.exit_status, 0);
}

// One planted-fault solution: its command, the verdict expected on the first failing test, the
// most items the shrunk test left behind may have, and whether CHECKER_PATH, run afterwards on the
// files left in the scratch folder, prints that same verdict.
struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string verdict;  // of the first failing test
    std::size_t most_items;   // of the smallest one found
    bool checker_agrees;      // checker shows the same verdict on what was left
};

// Each faulty solution gets a fresh scratch folder. It must exit 1 and name the expected verdict.
// The saved file must equal the jorp.in left behind, the leftover test must be small and be shown
// in the report, and the report must say that no step shrinks it further.
TEST(Stress, FaultySolutionsAreCaughtAndLeftToReproduce) {
    const std::vector<FaultCase> cases = {
        {"a wrong division", {SPATNE_DELENI_PATH}, "SPATNE: Soutezici chybne rekl, ze reseni existuje!", 2, true},
        {"a false none", {FALESNE_NIC_PATH}, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!", 1, true},
        {"a crash", {PAD_PATH},
         "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni "
         "zasobniku)",
         1, false},
        {"sums in 32 bits", {PRETECENI_PATH}, "SPATNE: Soutezici navrhl reseni, ale je chybne!", 3, true},
    };
    // Group 1 is the test number, group 2 the item count and group 3 the rest of the line, the
    // verdict. Example: "Test 4 (pocet predmetu 2) nebyl prijat: X" gives 4, 2 and "X".
    static const std::regex failed("Test ([0-9]+) \\(pocet predmetu ([0-9]+)\\) nebyl prijat: (.*)");
    // Group 1 captures the saved file's name; regex_match needs the whole line to match, and ".*"
    // takes whatever the line adds after "jorp.in".
    static const std::regex saved("Test je ulozen v souboru (stres-1-[0-9]+\\.txt) a jako jorp\\.in.*");
    for (const FaultCase& c : cases) {
        kit_test::Scratch scratch;
        kit_test::Result result = stress(scratch, c.arguments);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.exit_status, 1) << result.out;
        std::smatch found;
        std::string line = line_starting(result.out, "Test ");
        // ASSERT_TRUE returns from the whole TEST body, so a missing "Test " line also skips the
        // remaining fault cases rather than only this one.
        ASSERT_TRUE(std::regex_match(line, found, failed)) << result.out;
        EXPECT_EQ(found[3], c.verdict);

        std::string kept = line_starting(result.out, "Test je ulozen");
        ASSERT_TRUE(std::regex_match(kept, found, saved)) << result.out;
        // jorp.in is the test left behind for reproducing, so it has to exist before it is
        // compared with the saved file.
        std::optional<std::string> input = scratch.get("jorp.in");
        ASSERT_TRUE(input);
        EXPECT_EQ(scratch.get(found[1]), input) << "the saved test is the one left as jorp.in";
        // std::stoul skips leading whitespace and stops at the first newline, so it reads only the
        // leading item count of jorp.in; that count must not exceed most_items.
        EXPECT_LE(std::stoul(*input), c.most_items) << *input;
        // The report must contain "Vstup (jorp.in):" followed by that same count on a line of its
        // own, which ties the shown input to the file that was left.
        EXPECT_NE(result.out.find("Vstup (jorp.in):\n" + std::to_string(std::stoul(*input)) + "\n"),
                  std::string::npos)
            << "a small test is shown";
        // A non-empty result proves the line exists and is not the first line of the output.
        EXPECT_NE(line_starting(result.out, "nejmensi: zadny krok uz test nezmensi ("), "") << result.out;
        // The crash case skips this check. For the others the checker, run in the same folder on
        // the jorp.in and jorp.out that were left, must print exactly the verdict and a newline.
        if (c.checker_agrees) {
            kit_test::Result judged = kit_test::run(scratch, {CHECKER_PATH});
            EXPECT_EQ(judged.out, c.verdict + "\n");
        }
    }
}

// The solution command appends each jorp.in to "seen" before running HRUBA_SILA_PATH, so "seen"
// ends up as every test of the run in order. Two runs with seed 7 must give identical text, and
// seed 8 must give different text.
TEST(Stress, SameSeedSameTests) {
    auto tests_seen = [](const std::string& seed) {
        kit_test::Scratch scratch;
        kit_test::Result result =
            stress(scratch, {"-s", seed, "-n", "40", "cat jorp.in >> seen; " + std::string(HRUBA_SILA_PATH)});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        // rfind from position 0 can match only at 0, so this is a check that the output starts
        // with the header naming the chosen seed.
        EXPECT_EQ(result.out.rfind("tarvik-stres: seed " + seed + ",", 0), 0u) << result.out;
        // If the solution never ran, "seen" is missing and this yields "", which the non-empty
        // check below rejects.
        return scratch.get("seen").value_or("");
    };
    std::string first = tests_seen("7");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(tests_seen("7"), first);
    EXPECT_NE(tests_seen("8"), first);
}

TEST(Stress, InterruptEndsWithASummary) {
    kit_test::Scratch scratch;
    // The solution touches "started" and then loops forever, so no test can finish. The summary
    // must therefore count 0 accepted tests and report no test in either class.
    kit_test::Started started = kit_test::start(
        scratch, {TARVIK_STRES_PATH, "touch started; while :; do sleep 0.02; done"}, {}, true);
    // Waiting for the file makes sure a solution is actually running, so the signal lands during a
    // test rather than during startup.
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    // A negative pid sends the signal to the whole process group whose id is started.pid, reaching
    // tarvik-stres and the looping shell together.
    kill(-started.pid, SIGINT);  // as typed at the terminal
    kit_test::Result result = kit_test::wait_for(started);
    EXPECT_NE(result.out.find("\nPreruseno. Vsech 0 testu prijato"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n  trida m: zadny test\n  trida z: zadny test\n"), std::string::npos) << result.out;
    // An interrupted run with no failing test still exits 0.
    EXPECT_EQ(result.exit_status, 0);
}

// A run that its -t cuts short says so and how far it got in each class,
// however few tests a busy machine let it run.
TEST(Stress, TimeUpSaysHowFarItGot) {
    kit_test::Scratch scratch;
    // Every solution run sleeps 0.2 s under a 1 s limit, so only a few tests fit, possibly none on
    // a busy machine.
    kit_test::Result result = stress(scratch, {"-t", "1", "sleep 0.2; " + std::string(RESENI_PATH)});
    // [\s\S] is used because "." does not match a newline in the default ECMAScript grammar. The
    // backreferences tie the class m line to the summary: \3 repeats the largest item count and \2
    // the test count. Example: with 4 tests accepted, the largest of 2 items, the line must read
    // "1 az 2 predmetu, 4 testu; ...". "zadny test" covers a run that finished no test.
    static const std::regex cut("([\\s\\S]*\n)?Cas vyprsel\\. Vsech ([0-9]+) testu prijato \\(nejvetsi mel ([0-9]+) predmetu, "
                                "[0-9.]+ s\\):\n"
                                "  trida m: (zadny test|1 az \\3 predmetu, \\2 testu; k 40 predmetum nedoslo)\n"
                                "  trida z: zadny test\n");
    EXPECT_TRUE(std::regex_match(result.out, cut)) << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

// out_start and err_start are prefixes of standard output and standard error. An empty out_start
// also requires standard output to be empty as a whole.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string out_start;
    std::string err_start;  // a usage error names its fault first, then the usage follows
    int status;
};

// Most cases pass "touch ran" as the command, so running it would create a file in the work
// folder; the final check that the folder is empty proves that no rejected command line ran
// anything.
TEST(Stress, CommandLine) {
    const std::string usage = "Pouziti: tarvik-stres [VOLBY] spustitelne_reseni\n";
    const std::vector<UsageCase> cases = {
        {{"--help"}, usage, "", 0},
        {{"--version"}, "tarvik-stres (jorp kit) ", "", 0},
        {{}, "", "Chybi prikaz, ktery spousti reseni.\n" + usage, 2},
        {{"-n"}, "", "Volba -n potrebuje hodnotu.\n" + usage, 2},
        {{"touch ran", "--testu"}, "", "Volba --testu potrebuje hodnotu.\n" + usage, 2},
        {{"-n", "0", "touch ran"}, "", "Spatna hodnota volby -n (cele cislo 1 az 1000000000).\n" + usage, 2},
        {{"-n", "1x", "touch ran"}, "", "Spatna hodnota volby -n (cele cislo 1 az 1000000000).\n", 2},
        {{"--predmetu=501013", "touch ran"}, "", "Spatna hodnota volby -m (cele cislo 1 az 501012).\n", 2},
        {{"-m", "501013", "touch ran"}, "", "Spatna hodnota volby -m (cele cislo 1 az 501012).\n", 2},
        {{"-t", "-1", "touch ran"}, "", "Spatna hodnota volby -t (cele cislo 0 az 1000000000).\n", 2},
        {{"-z", "0", "touch ran"}, "", "Spatna hodnota volby -z (cele cislo 1 az 1000000000).\n", 2},
        {{"touch ran", "--zmensovani"}, "", "Volba --zmensovani potrebuje hodnotu.\n" + usage, 2},
        {{"-q", "touch ran"}, "", "Neznama volba -q.\n" + usage, 2},
        {{"--vse", "touch ran"}, "", "Neznama volba --vse.\n" + usage, 2},
        {{"touch ran", "touch ran2"}, "", "Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.\n", 2},
        {{"touch", "ran"}, "", "Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.\n", 2},
        {{"-xtouch"}, "", "Neznama volba -x.\n" + usage, 2},
        {{"--", "-x"}, "", "Prikaz nesmi zacinat znakem -: -x\n" + usage, 2},
        {{"--trida", "x", "touch ran"}, "", "Spatna hodnota volby --trida (m nebo z).\n" + usage, 2},
        {{"touch ran", "--trida"}, "", "Volba --trida potrebuje hodnotu.\n" + usage, 2},
        {{"--trida", "m", "-m", "41", "touch ran"}, "", "S volbou --trida m je nejvyse 40 predmetu (-m).\n", 2},
        {{"--trida=z", "-m", "999", "touch ran"}, "", "S volbou --trida z je nejmene 1000 predmetu (-m).\n", 2},
        {{"--json=ano", "touch ran"}, "", "Volba --json nema hodnotu.\n" + usage, 2},
    };
    // The cases show that "--predmetu=" is reported as -m, that trailing text such as "1x" is
    // rejected, that "-xtouch" is reported as the unknown -x, and that a command given after "--"
    // still may not start with "-".
    for (const UsageCase& c : cases) {
        kit_test::Scratch scratch;
        kit_test::Result result = stress(scratch, c.arguments);
        // The trace names only the first argument, or "no arguments" for the empty case.
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        // Exactly the cases with an empty out_start must leave standard output empty.
        EXPECT_EQ(result.out.empty(), c.out_start.empty()) << result.out;
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
        // Every status-2 case must show the usage line somewhere after a newline, even where the
        // expected prefix stops before it.
        if (c.status == 2) {
            EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
        }
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_TRUE(fs::is_empty(scratch.work())) << "nothing ran, nothing was written";
    }
}

// ---- the tests a solution sees ----

// The tests in the file, one after another as jorp.in holds them.
std::vector<std::vector<std::int64_t>> tests_in(const std::string& text) {
    std::vector<std::vector<std::int64_t>> tests;
    std::istringstream in(text);
    for (std::int64_t count; in >> count;) {
        std::vector<std::int64_t> values(static_cast<std::size_t>(count));
        for (std::int64_t& value : values) in >> value;
        tests.push_back(values);
    }
    return tests;
}

// Returns the largest absolute value, or 0 for an empty test. Example: {3,-7,5} gives 7.
std::int64_t largest_value(const std::vector<std::int64_t>& values) {
    std::int64_t largest = 0;
    for (std::int64_t value : values) largest = std::max(largest, value < 0 ? -value : value);
    return largest;
}

// The expected shape of every test in one run: the bounds on its item count, the largest count
// that must actually occur, and whether a test of at most 40 items had a value beyond 1000.
struct ClassCase {
    std::vector<std::string> arguments;
    std::size_t least_items, most_items;  // of every test
    std::size_t largest_seen;             // the largest test run
    bool any_value_seen;                  // a test of at most 40 items has a value beyond 1000
};

// Class m, up to 40 items of any value, or class z, 1000 items or more within
// 1000 of 0, never a size between; every test keeps the task's rule, and the
// sample solution accepts each. Both classes: a round of class m first.
TEST(Stress, TestsKeepToTheTasksClasses) {
    // With -m 1601 and no --trida the largest test is 1562 items, not 1601. With --trida z every
    // test has at least 1000 items.
    const std::vector<ClassCase> cases = {
        {{"-m", "100", "-n", "60"}, 1, 10, 10, true},
        {{"-m", "1601", "-n", "246"}, 1, 1562, 1562, true},
        {{"--trida", "m", "-n", "240"}, 1, 40, 40, true},
        {{"--trida", "z", "-m", "1601", "-n", "24"}, 1000, 1601, 1601, false},
    };
    for (const ClassCase& c : cases) {
        // The trace joins the first, second and fourth arguments, so every case needs at least
        // four of them.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[3]);
        kit_test::Scratch scratch;
        std::vector<std::string> arguments = c.arguments;
        // Appending each jorp.in to "seen" records every test the sample solution was given, in
        // order.
        arguments.push_back("cat jorp.in >> seen; " + std::string(RESENI_PATH));
        kit_test::Result result = stress(scratch, arguments);
        EXPECT_EQ(result.exit_status, 0) << result.out;
        std::vector<std::vector<std::int64_t>> seen = tests_in(scratch.get("seen").value_or(""));
        // The last of c.arguments must be the -n value, because the number of tests read back is
        // compared with it.
        EXPECT_EQ(std::to_string(seen.size()), c.arguments.back());
        std::size_t largest = 0;
        bool any_value = false;
        for (const std::vector<std::int64_t>& test : seen) {
            std::size_t n = test.size();
            largest = std::max(largest, n);
            std::int64_t bound = largest_value(test), total = 0;
            for (std::int64_t value : test) total += value;
            EXPECT_GE(n, c.least_items);
            EXPECT_LE(n, c.most_items);
            // 2147483648 is 2^31; no value in any test may have a larger absolute value.
            EXPECT_LE(bound, 2147483648);
            // A test of more than 40 items must belong to class z: all its values within 1000 of 0
            // and at least 1000 items.
            if (n > 40) {
                EXPECT_LE(bound, 1000) << n << " items";
                EXPECT_GE(n, 1000u) << "a size of neither class";
            }
            any_value = any_value || bound > 1000;
            // An even item count needs an odd total; an odd count has no such check.
            if (n % 2 == 0) {
                EXPECT_NE(total % 2, 0) << "an even count needs an odd total, " << n << " items";
            }
        }
        EXPECT_EQ(largest, c.largest_seen);
        EXPECT_EQ(any_value, c.any_value_seen);
    }
}

// ---- what a failure's report shows ----

struct ReportCase {
    const char* name;
    std::vector<std::string> arguments;  // before the command
    std::string solution;                // shell code; $R is the sample solution
    std::vector<std::string> lines;      // each a whole line of the report, in this order
    std::vector<std::string> absent;     // nowhere in the report
    std::size_t least_items, most_items; // of the test left as jorp.in
    std::optional<std::string> answer;   // left as jorp.out; nothing: no jorp.out
};

// Lines of the report must come in the order given, each whole.
std::string missing_line(const std::string& out, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::size_t found = ("\n" + out).find("\n" + line + "\n", at);
        if (found == std::string::npos) return line;
        // at stops on the last character of the line just found, so the next search can start at
        // that line's closing newline but cannot find the same line again.
        at = found + line.size();
    }
    return "";
}

TEST(Stress, EverythingAboutAFailureIsReported) {
    // Answers "0" on any test of more than 1300 items and runs the sample solution otherwise.
    const std::string large = "n=$(head -n 1 jorp.in); if [ \"$n\" -gt 1300 ]; then echo 0 > jorp.out; else $R; fi";
    // Answers "0" when awk finds, on a line after the first, a first field beyond 1000 either way;
    // otherwise it runs the sample solution.
    const std::string big_value =
        "if awk 'NR > 1 && ($1 > 1000 || $1 < -1000) { f = 1 } END { exit !f }' jorp.in; "
        "then echo 0 > jorp.out; else $R; fi";
    // run k (from 1) fails when FROM <= k < TO
    auto failing_runs = [](int from, int to) {
        // The file "runs" keeps the counter between the solution's runs in the scratch folder.
        // Example: failing_runs(4, 5) fails only the fourth run, so running the same test again
        // passes. failing_runs(41, 46) fails runs 41 to 45, the first at test 41 and the rest
        // while it is shrunk.
        return "k=$(($(cat runs 2>/dev/null || echo 0) + 1)); echo $k > runs; "
               "if [ $k -ge " + std::to_string(from) + " ] && [ $k -lt " + std::to_string(to) +
               " ]; then echo 0 > jorp.out; else $R; fi";
    };
    // Odd counts only, from 1301 items on, or on any odd count once it failed:
    // the answer stops one index short, so the verdict names the count.
    const std::string short_by_one =
        "n=$(head -n 1 jorp.in); if [ $((n % 2)) = 1 ] && { [ \"$n\" -gt 1300 ] || [ -e failed ]; }; "
        "then touch failed; { echo $n; seq $((n - 1)); } > jorp.out; else $R; fi";
    // The answer short_by_one writes for 1001 items: "1001" and then seq 1000. The "failed" file
    // lets shrinking go below 1301 on odd counts, and 1001 is the smallest odd count of class z.
    std::string short_answer = "1001\n";
    for (int i = 1; i <= 1000; ++i) short_answer += std::to_string(i) + "\n";
    const std::string aborted = "Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: spadlo na signal SIGABRT (abort(), "
                                "napr. neplatny assert nebo nezachycena vyjimka)";
    // A line ending in "*" is matched by its start only. A nullopt answer means that no jorp.out
    // may exist after the run.
    const std::vector<ReportCase> cases = {
        {"faulty only on large tests", {"--trida", "z", "-m", "1601", "-z", "40"}, large,
         {"Test 4 (pocet predmetu 1601) nebyl prijat: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!",
          "Zmensuji test (nejvyse 40 behu)...", "Zmensovani zastavil rozpocet -z 40 behu (za *",
          "Vysledek: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!", "Cas CPU: 0.0 ms"},
         {"Vstup (jorp.in)", "Navratovy kod", "nejmensi: "}, 1301, 1601, "0\n"},
        {"an index verdict naming the count, in class z", {"--trida", "z", "-m", "1601", "-z", "40"}, short_by_one,
         {"Test 4 (pocet predmetu 1601) nebyl prijat: SPATNE: Index 1601-teho predmetu je mimo rozsah!",
          "Zmensuji test (nejvyse 40 behu)...", "Nejmensi nalezeny test se stejnou chybou: pocet predmetu 1001.",
          "Vysledek: SPATNE: Index 1001-teho predmetu je mimo rozsah!"},
         {}, 1001, 1001, short_answer},
        {"every odd count wrong, in class z", {"--trida", "z", "-m", "1001", "-z", "5"}, "echo 0 > jorp.out",
         {"Test 2 (pocet predmetu 1001) nebyl prijat: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!",
          "Nejmensi nalezeny test se stejnou chybou: pocet predmetu 1001.",
          "Zmensovani zastavil rozpocet -z 5 behu (za *"},
         {}, 1001, 1001, "0\n"},
        {"too slow on large tests: saved as it is", {"--trida", "z", "-m", "1601", "-w", "1"},
         "n=$(head -n 1 jorp.in); if [ \"$n\" -gt 1300 ]; then sleep 30; else $R; fi",
         {"Test 3 (pocet predmetu 1562) nebyl prijat: SPATNE: *",
          "Reseni nestihlo cas na testu o 1562 predmetech; test se nezmensuje:",
          "mensi a take pomaly test nerekne nic noveho a kazdy jeho beh stoji sekundy."},
         {"Zmensuji", "Nejmensi", "Znovu spusteny"}, 1562, 1562, std::nullopt},
        {"faulty only in class m, passes class z", {"--trida", "z", "-m", "1300", "-n", "18"}, big_value,
         {"Vsech 18 testu prijato (nejvetsi mel 1300 predmetu, *"}, {"nebyl prijat"}, 1000, 1300, std::nullopt},
        {"faulty only in class m, caught there", {"--trida", "m"}, big_value,
         {"Test 15 (pocet predmetu 3) nebyl prijat: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!",
          "nejmensi: zadny krok uz test nezmensi (*", "Rozdeleni, ktere test ma (indexy vybranych predmetu): 2",
          "Vstup (jorp.in):", "3", "0 1001 1001", "Odpoved reseni (jorp.out):", "0"},
         {}, 3, 3, "0\n"},
        {"fails once, not again", {}, failing_runs(4, 5),
         {"Test 4 (pocet predmetu 1) nebyl prijat: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!",
          "Znovu spusteny stejny test dopadl jinak: DOBRE: Soutezici navrhl spravne reseni.",
          "Reseni se nechova pokazde stejne (napr. neinicializovana pamet, zavislost na case nebo na adresach v "
          "pameti); test se nezmensuje."},
         {"Zmensuji", "Nejmensi"}, 1, 1, "0\n"},
        {"stops failing while it is shrunk", {}, failing_runs(41, 46),
         {"Test 41 (pocet predmetu 7) nebyl prijat: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!",
          "Zmensuji test (nejvyse 2000 behu)...", "Nejmensi test znovu spusteny dopadl jinak: *",
          "Chyba se prestala opakovat; nize je posledni test, ktery ji mel.",
          "Vysledek: SPATNE: Soutezici chybne rekl, ze reseni neexistuje!"},
         {"nechova"}, 1, 7, "0\n"},
        {"ends with a message on standard error", {}, "printf 'reseni: chyba \\033[2J na radku 12\\n' >&2; exit 3",
         {"Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: Nelze otevrit soubor jorp.out!", "Navratovy kod reseni: 3",
          "Chybovy vystup reseni:", "  reseni: chyba \\x1b[2J na radku 12", "Odpoved reseni (jorp.out):",
          "(reseni soubor jorp.out nezapsalo)",
          "Test je ulozen v souboru stres-1-1.txt a jako jorp.in; reseni soubor jorp.out nezapsalo."},
         {"odpoved reseni je v jorp.out", "\033"}, 1, 1, std::nullopt},
        {"aborts after a message", {}, "seq 1 8 >&2; kill -ABRT $$",
         {aborted, "Chybovy vystup reseni:", "  1", "  2", "  3", "  4", "  5", "  (a 3 dalsich radku)"},
         {"Navratovy kod", "  6"}, 1, 1, std::nullopt},
        {"rewrites jorp.in", {}, "$R; echo 0 > jorp.in",
         {"Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu "
          "testu: DOBRE: Soutezici navrhl spravne reseni.)"},
         {}, 1, 1, "1\n1 \n"},
        {"writes terminal escapes", {}, "printf '\\033[2J\\033[HVsech 5 testu prijato.\\n' > jorp.out",
         {"Odpoved reseni (jorp.out):", "\\x1b[2J\\x1b[HVsech 5 testu prijato."}, {"\033"}, 1, 1,
         "\033[2J\033[HVsech 5 testu prijato.\n"},
    };
    static const std::regex saved("Test je ulozen v souboru (stres-1-[0-9]+\\.txt) a jako jorp\\.in.*");
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        std::vector<std::string> arguments = c.arguments;
        // Setting R in front of the shell code lets each snippet call the sample solution as $R.
        arguments.push_back("R=" + std::string(RESENI_PATH) + "; " + c.solution);
        kit_test::Result result = stress(scratch, arguments);
        // CPU times vary from run to run, so each one is rewritten to "Cas CPU: 0.0 ms" and can
        // then be named exactly.
        std::string out = std::regex_replace(result.out, std::regex("Cas CPU: [0-9.]+ ms"), "Cas CPU: 0.0 ms");
        std::vector<std::string> lines;
        for (std::string line : c.lines) {
            // The trimmed start is swapped for the whole first report line that begins with it
            // after a newline. If none exists, the trimmed text stays and missing_line reports it.
            if (line.ends_with("*")) {  // the rest of the line may be anything
                line.pop_back();
                std::size_t at = out.find("\n" + line);
                if (at != std::string::npos) line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
            }
            lines.push_back(line);
        }
        EXPECT_EQ(missing_line(out, lines), "") << out;
        // Every text in absent is searched for anywhere in the output, across lines.
        for (const std::string& text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
        std::optional<std::string> input = scratch.get("jorp.in");
        ASSERT_TRUE(input);
        std::vector<std::vector<std::int64_t>> left = tests_in(*input);
        // jorp.in must hold exactly one test, the one left for reproducing.
        ASSERT_EQ(left.size(), 1u) << *input;
        EXPECT_GE(left[0].size(), c.least_items);
        EXPECT_LE(left[0].size(), c.most_items);
        // A run with no "nebyl prijat" anywhere, such as the class z run that passes, stops after
        // the size checks.
        if (out.find("nebyl prijat") == std::string::npos) continue;
        EXPECT_EQ(result.exit_status, 1);
        // Comparing optionals: nullopt requires that jorp.out does not exist, and a string
        // requires exactly that content.
        EXPECT_EQ(scratch.get("jorp.out"), c.answer) << "the failing run's answer is left";
        std::smatch found;
        std::string kept = line_starting(out, "Test je ulozen");
        ASSERT_TRUE(std::regex_match(kept, found, saved)) << out;
        EXPECT_EQ(scratch.get(found[1]), input) << "the saved test is the one left as jorp.in";
        // The report must offer to run the same command again with tarvik-vse, quoted from its
        // "R=" start. Its last line must end with the saved file's name.
        EXPECT_NE(out.find("Znovu spustite: tarvik-vse 'R=" + std::string(RESENI_PATH)), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with(" " + std::string(found[1]) + "\n")) << out;
    }
}

// The sums of a wrong division agree with the test and the answer shown, and
// a division named for a false "none" is one.
TEST(Stress, ReportedSumsAndDivisionsHold) {
    // Reads every whitespace-separated integer of the text into one list, the leading count
    // included.
    auto numbers = [](const std::string& text) {
        std::vector<std::int64_t> values;
        std::istringstream in(text);
        for (std::int64_t value; in >> value;) values.push_back(value);
        return values;
    };
    {
        kit_test::Scratch scratch;
        // With -m 14 the PRETECENI_PATH solution fails on a proposed division. The line captured
        // here gives the sum of the chosen items and half the total sum of all items.
        kit_test::Result result = stress(scratch, {"-m", "14", PRETECENI_PATH});
        std::smatch found;
        std::string line = line_starting(result.out, "V odpovedi: ");
        ASSERT_TRUE(std::regex_match(line, found,
                                     std::regex("V odpovedi: soucet vybranych predmetu je (-?[0-9]+), polovina souctu "
                                                "vsech predmetu je (-?[0-9]+(\\.5)?)\\.")))
            << result.out;
        std::vector<std::int64_t> items = numbers(scratch.get("jorp.in").value_or(""));
        std::vector<std::int64_t> answer = numbers(scratch.get("jorp.out").value_or(""));
        ASSERT_FALSE(items.empty());
        ASSERT_FALSE(answer.empty());
        std::int64_t total = 0, chosen = 0;
        // Index 0 of items is the count, so the sum starts at 1.
        for (std::size_t i = 1; i < items.size(); ++i) total += items[i];
        // Each index in the answer, after its leading number, is used directly as a position in
        // items; at() throws if one is out of range. Example: items {3, 4, 1, 5} and answer {1, 2}
        // choose items[2] = 1.
        for (std::size_t i = 1; i < answer.size(); ++i) chosen += items.at(static_cast<std::size_t>(answer[i]));
        EXPECT_EQ(found[1], std::to_string(chosen));
        // Half the total is written with ".5" when the total is odd. Example: a total of 7 gives
        // "3.5". For -7, C++ division gives -3, and the check expects "-3.5".
        EXPECT_EQ(found[2], std::to_string(total / 2) + (total % 2 != 0 ? ".5" : ""));
        EXPECT_NE(2 * chosen, total);
    }
    {
        kit_test::Scratch scratch;
        // Before anything else the solution writes "0". On tests of 9 items or more it exits
        // there, so it wrongly claims there is no solution; on smaller tests the sample solution
        // runs and writes over that file.
        kit_test::Result result = stress(scratch, {"-s", "5", "echo 0 > jorp.out; [ $(head -n 1 jorp.in) -lt 9 ] || "
                                                              "exit 0; " + std::string(RESENI_PATH)});
        std::string line = line_starting(result.out, "Rozdeleni, ktere test ma");
        // The indices are read from the text after the first colon of the line.
        std::vector<std::int64_t> indices = numbers(line.substr(line.find(':') + 1));
        std::vector<std::int64_t> items = numbers(scratch.get("jorp.in").value_or(""));
        ASSERT_FALSE(indices.empty()) << result.out;
        ASSERT_FALSE(items.empty());
        std::int64_t total = 0, chosen = 0;
        for (std::size_t i = 1; i < items.size(); ++i) total += items[i];
        for (std::int64_t index : indices) chosen += items.at(static_cast<std::size_t>(index));
        // The indices named by the report must pick exactly half of the total sum.
        EXPECT_EQ(2 * chosen, total) << line << "\n" << result.out;
    }
}

// Read back with python3's json module: the final report as one object.
TEST(Stress, JsonReportIsOneObject) {
    struct JsonCase {
        std::vector<std::string> arguments;
        std::string script;  // prints what it found in the object d
        std::string found;
        int status;
    };
    // Python prints True, False and None for the JSON values true, false and null, and a dict
    // keeps the order of the keys in the JSON. The -m 2 case shows covered as True, with class m
    // having 24 tests and 2 rounds. The PRETECENI_PATH cases end their shrinking either at
    // "fixpoint" with the default budget of 2000 or at "budget" with -z 5.
    const std::vector<JsonCase> cases = {
        {{"--json", "-n", "30", RESENI_PATH},
         "print(d['seed'], d['class'], d['max_items'], d['accepted'], d['largest_items'], d['interrupted'], "
         "d['failure'], d['covered'], d['time_up'], d['classes'])",
         "1 obe 501012 30 5 False None False False {'m': {'tests': 30, 'least_items': 1, 'most_items': 5, 'rounds': 0}, "
         "'z': {'tests': 0, 'rounds': 0}}\n",
         0},
        {{"--json", "--trida", "m", "-m", "2", RESENI_PATH},
         "print(d['accepted'], d['covered'], d['time_up'], d['classes'])",
         "24 True False {'m': {'tests': 24, 'least_items': 1, 'most_items': 2, 'rounds': 2}}\n", 0},
        {{"--json", "--trida", "m", "-m", "14", PRETECENI_PATH},
         "f = d['failure']; s = f['smallest']\n"
         "print(d['class'], f['test'], f['items'], f['verdict'], f['state'], s['verdict'])\n"
         "print(f['shrink']['end'], f['shrink']['budget'], f['shrink']['tries'] == f['tries'], s['items'], s['seed'])\n"
         "print(s['chosen_sum'] * 2 != s['half_total'] * 2, s['answer'] == open('jorp.out').read(), "
         "s['input'] == open('jorp.in').read() == open(s['saved_as']).read(), s['rerun'].startswith('tarvik-vse '))",
         "m 148 11 SPATNE: Soutezici navrhl reseni, ale je chybne! repeated SPATNE: Soutezici navrhl reseni, ale je "
         "chybne!\nfixpoint 2000 True 3 1\nTrue True True True\n",
         1},
        {{"--json", "--trida", "m", "-m", "14", "-z", "5", PRETECENI_PATH},
         "f = d['failure']; print(f['state'], f['shrink']['end'], f['shrink']['budget'], d['shrink_budget'])",
         "repeated budget 5 5\n", 1},
        // A failure of time, here of the wall-clock bound: saved as it is,
        // neither run again nor shrunk.
        {{"--json", "-w", "1", "sleep 5"},
         "f = d['failure']; s = f['smallest']\n"
         "print(f['state'], f['repeats'], 'shrink' in f, f['items'], s['items'], s['saved_as'], "
         "s['input'] == open(s['saved_as']).read())",
         "time None False 1 1 stres-1-1.txt True\n", 1},
        {{"--json", "printf 'e\\033\\n' >&2; exit 3"},
         "s = d['failure']['smallest']; print(repr(s['stderr']), s['exit_status'], s['answer'])",
         "'e\\x1b\\n' 3 None\n", 1},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        kit_test::Scratch scratch;
        kit_test::Result result = stress(scratch, c.arguments);
        EXPECT_EQ(result.exit_status, c.status);
        // The whole report must be one line of standard output, with exactly one newline.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        scratch.put("report.json", result.out);
        kit_test::Result read = kit_test::run(
            scratch, {"/usr/bin/env", "python3", "-c", "import json\nd = json.load(open('report.json'))\n" + c.script});
        EXPECT_EQ(read.out, c.found) << read.err << result.out;
    }
}

// Runs its arguments at a pseudo-terminal of 80 columns and prints what it
// showed, "\r\n" as "\n".
const char* const on_terminal = "import fcntl, os, pty, struct, sys, termios\n"
                                "pid, fd = pty.fork()\n"
                                "if pid == 0: os.execv(sys.argv[1], sys.argv[1:])\n"
                                "fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))\n"
                                "out = b''\n"
                                "while True:\n"
                                "    try: got = os.read(fd, 65536)\n"
                                "    except OSError: break\n"
                                "    if not got: break\n"
                                "    out += got\n"
                                "os.waitpid(pid, 0)\n"
                                "sys.stdout.write(out.decode().replace('\\r\\n', '\\n'))\n";

// On a terminal of 80 columns every line of the report fits, a long one
// wrapped at a space under an indent; on a pipe the same line stays whole,
// as tools read it.
TEST(Stress, ReportFitsATerminalAndStaysWholeOnAPipe) {
    // Without /usr/bin/python3 no pseudo-terminal can be made, so the test is skipped rather than
    // failed.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to make a pseudo-terminal";
    const std::string verdict = "Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: spadlo na signal SIGSEGV "
                                "(neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)";
    // A crash, with no answer written, and a wrong division, whose answer
    // is shown and ends its own line.
    for (const char* solution : {PAD_PATH, SPATNE_DELENI_PATH}) {
        SCOPED_TRACE(solution);
        kit_test::Scratch scratch;
        // python3 runs the on_terminal script, which receives TARVIK_STRES_PATH and the solution
        // as sys.argv[1:] and runs them on the pseudo-terminal.
        kit_test::Result shown = kit_test::run(scratch, {"/usr/bin/python3", "-c", on_terminal, TARVIK_STRES_PATH, solution});
        std::istringstream lines(shown.out);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            // What stays of a line after the progress shown and cleared on it.
            std::size_t cleared = line.rfind("\033[K");
            // Only what comes after the last "\033[K" escape counts, because text before it was
            // progress that the escape cleared on the same line.
            if (cleared != std::string::npos) line.erase(0, cleared + 3);
            std::size_t columns = 0;
            // Counts UTF-8 characters: bytes of the form 10xxxxxx continue a character and are
            // skipped. Example: "é" is the bytes 0xC3 0xA9 and counts as one column.
            for (char c : line) columns += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
            EXPECT_LE(columns, 80u) << line;
        }
        // Requiring more than 10 lines keeps an empty or cut-short capture from passing the width
        // check with nothing in it.
        EXPECT_GT(count, 10u) << shown.out;
        EXPECT_NE(shown.out.find("\nTest je ulozen v souboru stres-1-"), std::string::npos) << shown.out;
        // Converting to std::string makes this compare text, not two pointers.
        if (solution == std::string(PAD_PATH)) {
            // On the terminal the crash verdict breaks before its parenthesis, which goes on a new
            // line indented by two spaces. Through a pipe, as checked below, the same verdict
            // stays one line.
            EXPECT_NE(shown.out.find("\nTest 1 (pocet predmetu 1) nebyl prijat: SPATNE: spadlo na signal SIGSEGV\n"
                                     "  (neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)\n"),
                      std::string::npos)
                << shown.out;
        }
    }
    kit_test::Scratch scratch;
    kit_test::Result piped = stress(scratch, {PAD_PATH});
    EXPECT_NE(piped.out.find("\n" + verdict + "\n"), std::string::npos) << piped.out;
}

// On a terminal the judge's verdict stands whole below the line of the test
// that it does not fit beside (the progress line before that line is cleared
// by an escape, not ended), and the line after the solution's answer starts a
// line of its own.
TEST(Stress, ATerminalKeepsTheVerdictWholeAndTheAnswerApart) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to make a pseudo-terminal";
    struct Case {
        const char* solution;
        std::string verdict;
    };
    const std::vector<Case> cases = {
        {FALESNE_NIC_PATH, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!"},
        {SPATNE_DELENI_PATH, "SPATNE: Soutezici chybne rekl, ze reseni existuje!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solution);
        kit_test::Scratch scratch;
        kit_test::Result shown =
            kit_test::run(scratch, {"/usr/bin/python3", "-c", on_terminal, TARVIK_STRES_PATH, c.solution});
        // The test line may start after a newline or after "\x1b[K", the escape that cleared the
        // progress line. The verdict must follow alone on the next line, indented by two spaces.
        EXPECT_TRUE(std::regex_search(
            shown.out, std::regex("(\n|\x1b\\[K)Test [0-9]+ \\(pocet predmetu [0-9]+\\) nebyl prijat:\n  " + c.verdict + "\n")))
            << shown.out;
        // The answer's heading must start a line of its own, and so must the saved-file line after
        // the answer.
        EXPECT_NE(shown.out.find("\nOdpoved reseni (jorp.out):\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("\nTest je ulozen v souboru "), std::string::npos) << shown.out;
    }
}

// ---- what stops a run before or while it starts ----

struct StopCase {
    const char* name;
    std::string shell;  // runs tarvik-stres as "$0" in the scratch folder
    std::string out;    // the start of standard output
    std::string err;    // the start of standard error
    int status;
    bool ran;           // a test was staged
};

TEST(Stress, StopsWhenNothingCanBeReported) {
    // In "sh -c script name" the argument after the script becomes $0, so each script runs
    // tarvik-stres as "$0". Each case stops the run before any report can be given: a missing
    // command (status 2, after a test was staged), a device that cannot be written (3), a closed
    // standard output (3), and a folder named jorp.out (1).
    const std::vector<StopCase> cases = {
        {"a command that is not found", "exec \"$0\" ok", "tarvik-stres: seed 1", "Prikaz nebyl nalezen: ok (", 2,
         true},
        {"a report to a full device", "exec \"$0\" -n 3 true > /dev/full", "",
         "tarvik-stres: zpravu nelze zapsat na standardni vystup.\n", 3, false},
        {"a closed standard output", "exec \"$0\" -n 3 true >&-", "",
         "tarvik-stres: standardni vystup je zavreny, zpravu nelze vypsat; nic se nespustilo.\n", 3, false},
        {"a folder named jorp.out", "mkdir jorp.out; exec \"$0\" -n 3 true",
         "jorp.out je adresar, ne soubor: reseni se nespustilo, adresar zustal.\n", "", 1, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, {"/bin/sh", "-c", c.shell, TARVIK_STRES_PATH});
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
        EXPECT_EQ(result.exit_status, c.status);
        // jorp.in exists only where a test was staged.
        EXPECT_EQ(scratch.get("jorp.in").has_value(), c.ran);
        // jorp.out must yield nothing in every case, the one where a folder has that name
        // included.
        EXPECT_FALSE(scratch.get("jorp.out"));
    }
}

// Ctrl-C while a failing test is made smaller: the run going on stops, no
// other starts, and the smallest failing test found so far is left with its
// answer.
TEST(Stress, InterruptWhileShrinkingKeepsTheSmallestFailure) {
    kit_test::Scratch scratch;
    // Tests under 5 items go to the sample solution through exec. Larger ones count themselves in
    // "runs" and answer "0". From the third such run on, each touches "shrinking" and sleeps 5 s,
    // so the signal arrives while a run is going on.
    kit_test::Started started = kit_test::start(
        scratch,
        {TARVIK_STRES_PATH, "[ $(head -n 1 jorp.in) -ge 5 ] || exec " + std::string(RESENI_PATH) +
                                "; k=$(($(cat runs 2>/dev/null || echo 0) + 1)); echo $k > runs; echo 0 > jorp.out; "
                                "[ $k -lt 3 ] || { touch shrinking; sleep 5; }"},
        {}, true);
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "shrinking"));
    // The counter is read just before the signal; if it is the same afterwards, no run started
    // after the interrupt.
    std::string runs = scratch.get("runs").value_or("");
    kill(-started.pid, SIGINT);
    kit_test::Result result = kit_test::wait_for(started);
    EXPECT_EQ(scratch.get("runs"), runs) << "no run after the interrupt";
    // The output must show, in this order, the start of shrinking, the interrupt notice, and the
    // answer "0" under its heading.
    EXPECT_EQ(missing_line(result.out, {"Zmensuji test (nejvyse 2000 behu)...",
                                        "Preruseno pri zmensovani; nize je nejmensi dosud nalezeny test s touto chybou.",
                                        "Odpoved reseni (jorp.out):", "0"}),
              "")
        << result.out;
    EXPECT_EQ(result.exit_status, 1);
    // The interrupted run leaves jorp.out as the "0" answer of a failing run.
    EXPECT_EQ(scratch.get("jorp.out"), "0\n");
    std::smatch found;
    std::string kept = line_starting(result.out, "Test je ulozen");
    // regex_match over the whole line requires it to end right after "jorp.out;", in the wording
    // that names jorp.out.
    ASSERT_TRUE(std::regex_match(kept, found, std::regex("Test je ulozen v souboru (stres-1-[0-9]+\\.txt) a jako "
                                                         "jorp\\.in, odpoved reseni je v jorp\\.out;")))
        << result.out;
    EXPECT_EQ(scratch.get(found[1]), scratch.get("jorp.in"));
}

// A bare name runs whatever PATH finds first: the report names the file.
TEST(Stress, TheFileFoundThroughPathIsNamedOnce) {
    kit_test::Scratch scratch;
    // In the working folder: the run's /tmp may be a private one.
    fs::path folder = scratch.work() / "on path";
    fs::create_directory(folder);
    fs::copy_file(RESENI_PATH, folder / "reseni");
    // env sets PATH for tarvik-stres, so the bare name "reseni" resolves to the copy in that
    // folder.
    std::string path = "PATH=" + folder.string() + ":/usr/bin:/bin";
    std::string named = "reseni = " + (folder / "reseni").string();
    kit_test::Result result = kit_test::run(scratch, {"/usr/bin/env", path, TARVIK_STRES_PATH, "-n", "3", "reseni"});
    // The header must be followed at once by a line "reseni = " and the full path of the file
    // found.
    EXPECT_EQ(result.out.rfind("tarvik-stres: seed 1, nejvyse 501012 predmetu, nejvyse 3 testu\n" + named + "\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("\nVsech 3 "), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 0);
    kit_test::Result json =
        kit_test::run(scratch, {"/usr/bin/env", path, TARVIK_STRES_PATH, "--json", "-n", "3", "reseni"});
    // In the JSON report the "program" field holds that same full path.
    EXPECT_NE(json.out.find("\"program\": \"" + (folder / "reseni").string() + "\""), std::string::npos) << json.out;
    // Given a full path instead of a bare name, the report has no " = " line at all.
    kit_test::Result by_path = kit_test::run(scratch, {TARVIK_STRES_PATH, "-n", "3", RESENI_PATH});
    EXPECT_EQ(by_path.out.find(" = "), std::string::npos) << by_path.out;
}

// However large the answer, tarvik-stres holds only its start: the peak
// memory of tarvik-stres and all it waited for, as the kernel counts it, is
// that of a small answer; the report and the JSON are whole, and the whole
// answer is left as jorp.out.
TEST(Stress, AHugeAnswerCostsNoMoreMemoryThanASmallOne) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to measure the peak memory";
    // The script sends the command's standard output to the file named by its first argument. It
    // then prints the exit status and ru_maxrss for the waited-for children, which Linux counts in
    // KiB.
    const char* measured = "import resource, subprocess, sys\n"
                           "with open(sys.argv[1], 'wb') as out: status = subprocess.run(sys.argv[2:], stdout=out).returncode\n"
                           "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    const char* json_reader = "import json\n"
                              "s = json.load(open('report'))['failure']['smallest']\n"
                              "print(s['answer_bytes'], s['answer_cut'], len(s['answer']), set(s['answer']) == {'\\0'})\n";
    // The report that tarvik-stres printed; peak_kib its peak memory.
    auto run_measured = [&](const kit_test::Scratch& scratch, const std::string& bytes, bool json, long long& peak_kib) {
        // With -n 1 and -m 1 there is one test of one item. The solution fills jorp.out with the
        // given number of zero bytes, which fails the test, so the exit status must be 1.
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", measured, "report", TARVIK_STRES_PATH, "-n", "1",
                                         "-m", "1"};
        if (json) argv.emplace_back("--json");
        argv.push_back("head -c " + bytes + " /dev/zero > jorp.out");
        kit_test::Result result = kit_test::run(scratch, argv);
        std::istringstream figures(result.out);
        int status = -1;
        figures >> status >> peak_kib;
        EXPECT_EQ(status, 1) << result.out << result.err;
        return kit_test::read_file(scratch.work() / "report");
    };
    long long small = 0, huge = 0;
    {
        kit_test::Scratch scratch;
        // The baseline is the peak memory for an answer of only 100 bytes.
        run_measured(scratch, "100", false, small);
    }
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "the report");
        kit_test::Scratch scratch;
        // 67108864 bytes is 64 MiB, written as jorp.out.
        std::string report = run_measured(scratch, "67108864", json, huge);
        // The peak may exceed the baseline by less than 16384 KiB (16 MiB), well below the 64 MiB
        // answer, so holding the whole answer in memory would fail this check.
        EXPECT_LT(huge, small + 16384) << "KiB at the peak, against " << small << " for 100 bytes";
        EXPECT_EQ(fs::file_size(scratch.work() / "jorp.out"), 67108864u);
        if (json) {
            // Even with so large an answer, the JSON report stays a single line.
            EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
            kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", json_reader});
            // answer_bytes gives the full size, answer_cut is true, and the answer kept in the
            // JSON is 65536 characters, all of them NUL.
            EXPECT_EQ(read.out, "67108864 True 65536 True\n") << read.err;
        } else {
            // The text report shows the first 2000 bytes, each NUL written as the four characters
            // "\x00", then "..." on its own line, then the line about the saved test.
            std::string answer = "Odpoved reseni (jorp.out):\n";
            for (int i = 0; i < 2000; ++i) answer += "\\x00";
            EXPECT_NE(report.find(answer + "...\nTest je ulozen v souboru stres-1-1.txt a jako jorp.in, odpoved reseni "
                                           "je v jorp.out;\n"),
                      std::string::npos)
                << report.substr(0, 2000);
        }
    }
}

}  // namespace
