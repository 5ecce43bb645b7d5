// tarvik-vse beyond one run of a named test: repeated runs, test files of the
// contestant's own, the reports for programs (JSON Lines and JUnit XML, read
// by python3's parsers), and the cases in which it must not report success:
// a command not found, a report that is lost, a verdict that disagrees with
// tarvik's status, an old answer that stays, an input that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// The accepted verdict line, as it appears in a row's result column.
const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.";
// The verdict for a run that left no jorp.out behind.
const std::string no_answer = "SPATNE: Nelze otevrit soubor jorp.out!";
// One item of value 0: the total is 0, so the answer "1 1" (one item, index 1) sums to 0, its
// half, and is accepted.
const std::string one_item = "1\n0\n";

// Puts the tarvik-vse path first, so the arguments read as its own command line; they are taken by
// value because the insert changes them.
kit_test::Result batch(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_VSE_PATH);
    return kit_test::run(scratch, arguments);
}

// One parsed table row: test name, time column and result column, plus the indented note lines
// printed under it.
struct Row {
    std::string test, time, result;
    std::vector<std::string> notes;
};

// The rows of a table and the notes below them; the lines before the first
// row and after the last are left out.
std::vector<Row> rows_of(const std::string& out) {
    // Name, two or more spaces, a time that is "-" or "N ms" with an optional "(min-max)", a
    // memory column of "-" or "N MiB" (matched but not kept), two spaces, then the result. For
    // example, "m1a  12.3 ms  1.5 MiB  DOBRE: ..." gives m1a and "12.3 ms".
    static const std::regex row_form("([^ ]+)  +(-|[0-9.]+ ms(?: \\([0-9.]+-[0-9.]+\\))?) +(?:-|[0-9.]+ MiB)  (.*)");
    std::vector<Row> rows;
    std::istringstream lines(out);
    std::string line;
    bool in_table = false;
    while (std::getline(lines, line)) {
        std::smatch found;
        // A line beginning "test " is the heading, and the rows start after it.
        if (line.rfind("test ", 0) == 0) {
            in_table = true;
        } else if (in_table && line.rfind("      ", 0) == 0 && !rows.empty()) {
            rows.back().notes.push_back(line.substr(6));
        } else if (in_table && std::regex_match(line, found, row_form)) {
            rows.push_back({found[1], found[2], found[3], {}});
        } else {
            // Any other line, such as the summary, ends the table, so summary text is never read
            // as a row; a later heading opens a table again.
            in_table = false;
        }
    }
    return rows;
}

// ---- repeated runs ----

struct RepeatCase {
    const char* name;
    std::string command;
    std::string result;
    std::vector<std::string> notes;
    // The expected exit status of tarvik-vse: 0 when every run is accepted, 1 otherwise.
    int status;
};

TEST(BatchRepeat, RowSumsUpTheRuns) {
    // Each run burns 40 ms of CPU through the helper; the lower bound of 38 ms below rests on
    // this.
    const std::string burn = "read n < jorp.in; " + std::string(BURN_CPU_PATH) + " 40; ";
    // Accepted on the first and third run, of three; the count kept in the
    // working folder, the one place a sandboxed run may write in that lasts.
    const std::string flaky = burn + "n=$(cat count 2>/dev/null || echo 0); n=$((n + 1)); echo $n > count; "
                                     "if [ $((n % 2)) = 1 ]; then echo 1 1 > jorp.out; fi";
    // With three runs, the mixed case must report the counts, accepted 2 of 3, in the result and
    // one note per distinct verdict with how often it came.
    const std::vector<RepeatCase> cases = {
        {"every run accepted", burn + "echo 1 1 > jorp.out", accepted, {}, 0},
        {"every run the same wrong verdict", burn + "true", no_answer, {}, 1},
        {"runs that differ", flaky, "SPATNE: ruzne vysledky behu, prijato 2 z 3, neprijato 1",
         {"2x " + accepted, "1x " + no_answer}, 1},
    };
    // The time of a repeated test is one figure followed by the least and most of the runs in
    // parentheses.
    static const std::regex time_form("([0-9.]+) ms \\(([0-9.]+)-([0-9.]+)\\)");
    for (const RepeatCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        // "-r 3" asks for three runs of the command on the test m1a.
        kit_test::Result result = batch(scratch, {"-r", "3", c.command, "m1a"});
        SCOPED_TRACE(c.name);
        // With repeats, the heading widens to make room for the min-max range.
        EXPECT_NE(result.out.find("\ntest           cas CPU (min-max)       pamet  vysledek\n"), std::string::npos)
            << result.out;
        std::vector<Row> rows = rows_of(result.out);
        ASSERT_EQ(rows.size(), 1u) << result.out;
        EXPECT_EQ(rows[0].result, c.result);
        EXPECT_EQ(kit_test::without_waiting(rows[0].notes), c.notes) << result.out;
        std::smatch found;
        ASSERT_TRUE(std::regex_match(rows[0].time, found, time_form)) << rows[0].time;
        double median = std::stod(found[1]), least = std::stod(found[2]), most = std::stod(found[3]);
        // The middle figure must lie within the range of the runs.
        EXPECT_LE(least, median);
        EXPECT_LE(median, most);
        // Two milliseconds below the burn allow for how finely CPU time is measured.
        EXPECT_GE(least, 38) << "each run burns 40 ms";
        // A loose upper bound leaves room for a loaded machine, yet still catches a time far from
        // one 40 ms run.
        EXPECT_LE(most, 200);
        EXPECT_EQ(result.exit_status, c.status);
    }
}

// A single requested run keeps the plain heading and a single time such as "12.3 ms", with no
// range.
TEST(BatchRepeat, OneRunKeepsTheTable) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    kit_test::Result result = batch(scratch, {"--opakovani", "1", "echo 1 1 > jorp.out", "m1a"});
    EXPECT_NE(result.out.find("\ntest       cas CPU       pamet  vysledek\n"), std::string::npos) << result.out;
    std::vector<Row> rows = rows_of(result.out);
    ASSERT_EQ(rows.size(), 1u) << result.out;
    EXPECT_TRUE(std::regex_match(rows[0].time, std::regex("[0-9]+\\.[0-9] ms"))) << rows[0].time;
}

// ---- notes on time ----

TEST(BatchNotes, WallTimeBeyondTheCpuTimeShowsWaiting) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    // The run sleeps 1.3 s and uses almost no CPU, so the wall time far exceeds the CPU time.
    kit_test::Result result = batch(scratch, {"sleep 1.3; echo 1 1 > jorp.out", "m1a"});
    std::vector<Row> rows = rows_of(result.out);
    ASSERT_EQ(rows.size(), 1u) << result.out;
    ASSERT_EQ(rows[0].notes.size(), 1u) << result.out;
    // A busy machine may stretch the wall time, never shorten it.
    std::smatch found;
    // The optional tail appears when part of the wait was spent waiting for a free processor.
    ASSERT_TRUE(std::regex_match(rows[0].notes[0], found,
                                 std::regex("cas behu ([0-9]+\\.[0-9]) s, cas CPU 0\\.[0-9] s: reseni na neco cekalo"
                                            "( \\(a [0-9.]+ s na volny procesor\\))?")))
        << rows[0].notes[0];
    EXPECT_GE(std::stod(found[1]), 1.3) << rows[0].notes[0];
    EXPECT_EQ(result.exit_status, 0);
}

TEST(BatchNotes, LimitsAboveTheTableAsInherited) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    // The address space as this test has it: the sanitizers need all of it.
    rlimit space{};
    // tarvik-vse inherits this process's address-space limit, so the expected text is either
    // "neomezen" or the limit in KiB.
    ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
    std::string address_space =
        space.rlim_cur == RLIM_INFINITY ? "neomezen" : std::to_string(space.rlim_cur / 1024) + " KiB";
    kit_test::Result result = kit_test::run(
        scratch, {"/bin/sh", "-c", "ulimit -s 4096; exec \"$0\" -w 20 'echo 1 1 > jorp.out'", TARVIK_VSE_PATH});
    std::string first = result.out.substr(0, result.out.find('\n'));
    // The CPU figures are those in force when no option sets them; "-w 20" shows as "cas behu 20
    // s", and the stack and address space as the shell left them.
    const std::string limits = "Limity: CPU 5 s na proces a 5000 ms celkem, cas behu 20 s, zasobnik 4096 KiB (ulimit -s), "
                               "adresovy prostor " + address_space + " (ulimit -v); izolace: ";
    // What follows "izolace: " depends on the machine, so only the prefix and the closing full
    // stop are checked.
    EXPECT_EQ(first.substr(0, limits.size()), limits);
    EXPECT_EQ(first.back(), '.') << first;
    // m1a is the only test that ran, so it is the slowest.
    EXPECT_NE(result.out.find("\nNejpomalejsi test: m1a, "), std::string::npos) << result.out;
}

// ---- test files of the contestant's own ----

struct OwnCase {
    const char* name;
    std::string command;
    std::string input;
};

TEST(BatchOwnTests, StagedAndRunAsTarvikRunsANamedTest) {
    // Each case puts the same text in the named test and in every own file, so each own file must
    // give exactly m1a's result. "sees the test input" passes only if jorp.in holds the test's
    // bytes, CR included.
    const std::vector<OwnCase> cases = {
        {"accepted", "echo 1 1 > jorp.out", one_item},
        {"wrong division", "echo 1 1 > jorp.out", "3\n1 2 3\n"},
        {"crash", "echo 1 1 > jorp.out; kill -SEGV $$", one_item},
        {"printed instead", "echo 1 1; echo ladim >&2; exit 4", one_item},
        {"sees the test input", "cmp -s jorp.in m1a.txt && echo 1 1 > jorp.out", "3\r\n0 0 0"},
    };
    for (const OwnCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", c.input);
        // Own files in a subfolder, with digits and dashes in the name, without an extension, and
        // one that does not exist.
        fs::create_directory(scratch.work() / "moje");
        scratch.put("moje/t1.txt", c.input);
        scratch.put("stres-1-5.txt", c.input);
        scratch.put("bez-pripony", c.input);
        kit_test::Result result =
            batch(scratch, {c.command, "m1a", "moje/t1.txt", "stres-1-5.txt", "./bez-pripony", "moje/zadny.txt"});
        SCOPED_TRACE(c.name);
        std::vector<Row> rows = rows_of(result.out);
        // The missing own file still gets its row, the fifth.
        ASSERT_EQ(rows.size(), 5u) << result.out;
        EXPECT_EQ(rows[1].test, "moje/t1.txt");
        EXPECT_EQ(rows[2].test, "stres-1-5.txt");
        EXPECT_EQ(rows[3].test, "./bez-pripony");
        // Rows 1 to 3 are the own files and must match row 0, the named test.
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(rows[i].result, rows[0].result) << result.out;
            EXPECT_EQ(kit_test::without_waiting(rows[i].notes), kit_test::without_waiting(rows[0].notes))
                << result.out;
        }
        EXPECT_EQ(rows[4].result, "Chybi soubor moje/zadny.txt se vstupnimi daty!");
        EXPECT_EQ(scratch.get("jorp.in"), c.input) << "the last test that ran was staged";
        // One named file is missing, so the batch is not all right even when every test that ran
        // was accepted.
        EXPECT_EQ(result.exit_status, 1);
    }
}

// ---- test files checked before they run ----

// The solution as a contestant's: notes in "staged" which of the folder's
// regular .txt files it was given (never opening the FIFO), and answers with
// that file's .ans.
const std::string staged_trace =
    "for f in *.txt; do if [ -f \"$f\" ] && cmp -s jorp.in \"$f\"; then echo \"$f\" >> staged; cp \"${f%.txt}.ans\" jorp.out; fi; "
    "done";

// What `tarvik-vse ./reseni *.txt` gives in a folder of sample tests with the
// sample note, files that are no test and a test of one's own.
std::vector<std::string> sample_folder_with_no_tests(const kit_test::Scratch& scratch) {
    // Writes the task's sample tests and their .ans answers into the folder, together with the
    // note UKAZKOVA-DATA.txt that the expected rows name.
    kit_test::Result samples = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "--odpovedi", "."});
    EXPECT_EQ(samples.exit_status, 0) << samples.out << samples.err;
    // Two small samples are enough beside the note.
    for (const std::string& name : kit_test::test_names())
        if (name != "m1a" && name != "m2a") fs::remove(scratch.work() / (name + ".txt"));
    scratch.put("prazdny.txt", "");
    scratch.put("pismeno.txt", "2\n1 x\n");
    scratch.put("kratky.txt", "3\n1 2\n");
    scratch.put("velky.txt", "1\n4294967296\n");
    // A FIFO named .txt: opening it to read would block, so it must be rejected as not a regular
    // file without being read, and staged_trace skips it through -f.
    EXPECT_EQ(mkfifo((scratch.work() / "roura.txt").c_str(), 0600), 0);
    scratch.put("vlastni.txt", "3\n1 2 3\n");
    scratch.put("vlastni.ans", "1\n3\n");
    std::vector<std::string> arguments;
    // Only file names are kept, since tarvik-vse runs in this same folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
        if (entry.path().extension() == ".txt") arguments.push_back(entry.path().filename());
    std::sort(arguments.begin(), arguments.end());  // as the shell expands *.txt
    return arguments;
}

// Each file that is no test, with its row.
const std::map<std::string, std::string> no_test_rows = {
    {"UKAZKOVA-DATA.txt", "NENI TEST, nespusten: radek 1, sloupec 1: pocet predmetu neni cislo: \"UKAZKOVA\""},
    {"prazdny.txt", "NENI TEST, nespusten: radek 1, sloupec 1: soubor je prazdny"},
    {"pismeno.txt", "NENI TEST, nespusten: radek 2, sloupec 3: \"x\" neni cele cislo (2. hodnota)"},
    {"kratky.txt",
     "NENI TEST, nespusten: radek 3, sloupec 1: soubor konci po 2 hodnotach z 3, soudce docte zbytek jako nuly"},
    {"velky.txt", "NENI TEST, nespusten: radek 2, sloupec 1: 1. hodnota \"4294967296\" je mimo 32 bitu"},
    {"roura.txt", "NENI TEST, nespusten: neni obycejny soubor"},
};
// The three files that are tests: the two samples and the test of one's own.
const std::vector<std::string> run_files = {"m1a.txt", "m2a.txt", "vlastni.txt"};

TEST(BatchTestFiles, AFileThatIsNoTestIsNeitherRunNorCounted) {
    kit_test::Scratch scratch;
    std::vector<std::string> arguments = sample_folder_with_no_tests(scratch);
    // Six files that are no test and three tests: nine arguments.
    ASSERT_EQ(arguments.size(), no_test_rows.size() + run_files.size());
    // The command goes before the files, as on the command line.
    arguments.insert(arguments.begin(), staged_trace);
    kit_test::Result result = batch(scratch, arguments);

    // A file that is no test gets its fault as the result and "-" for its time; each test is
    // answered from its .ans and must be accepted.
    for (const Row& row : rows_of(result.out)) {
        SCOPED_TRACE(row.test);
        auto no_test = no_test_rows.find(row.test);
        if (no_test != no_test_rows.end()) {
            EXPECT_EQ(row.result, no_test->second);
            EXPECT_EQ(row.time, "-");
        } else {
            EXPECT_EQ(row.result.rfind("DOBRE", 0), 0u) << row.result;
        }
        // staged_trace writes nothing to standard error, so no row has a note.
        EXPECT_EQ(row.notes, std::vector<std::string>{});
    }
    EXPECT_EQ(rows_of(result.out).size(), no_test_rows.size() + run_files.size()) << result.out;
    std::string listed;
    // std::map iterates its keys in byte order, the same order the shell's sort gave, so the
    // listed names are expected in the order tarvik-vse was given them.
    for (const auto& [file, row] : no_test_rows) listed += (listed.empty() ? "" : ", ") + file;
    // Only the three tests count towards "3 z 3"; the six other files are listed apart from them.
    EXPECT_NE(result.out.find("\nPrijato 3 z 3 testu.\nNespusteno, nejsou to testy: " + listed + ".\n"),
              std::string::npos)
        << result.out;
    std::string staged;
    for (const std::string& file : run_files) staged += file + "\n";
    EXPECT_EQ(scratch.get("staged"), staged) << "only the tests were run";
    // The exit status is 1 even though all three tests were accepted.
    EXPECT_EQ(result.exit_status, 1) << "a named file that is no test is not all right";
}

// What python3 reads of the two reports: per row its test, runs, accepted and
// test_error; the summary's counts; per testcase its error or failure.
const char* no_test_reader = R"(
import json, sys, xml.etree.ElementTree as ET
for line in open(sys.argv[1], encoding='utf-8').read().splitlines():
    o = json.loads(line)
    if o.get('summary'):
        print('\t'.join(map(str, ['summary', o['accepted'], o['ran'], o['all_accepted'], ','.join(o['not_tests'])])))
    else:
        e = o['test_error']
        print('\t'.join(map(str, [o['test'], o['runs'], o['accepted'], o['verdict'] is None,
              '-' if e is None else '%s:%s:%s' % (e['line'], e['column'], e['text'])])))
root = ET.parse(sys.argv[2]).getroot()
print('\t'.join(['suite', root.get('tests'), root.get('failures'), root.get('errors'), root.get('skipped')]))
for case in root.findall('testcase'):
    error, failure = case.find('error'), case.find('failure')
    print('\t'.join(['case', case.get('name'), '-' if error is None else error.get('type') + ': ' + error.get('message'),
          '-' if failure is None else failure.get('message')]))
)";

TEST(BatchTestFiles, AFileThatIsNoTestInJsonAndJunit) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to read the reports";
    kit_test::Scratch scratch;
    std::vector<std::string> arguments = sample_folder_with_no_tests(scratch);
    fs::path xml = scratch.io() / "report.xml", json = scratch.io() / "report.jsonl";
    // The report options come before the command.
    arguments.insert(arguments.begin(), {"--json", "--junit", xml.string(), staged_trace});
    kit_test::Result result = batch(scratch, arguments);
    EXPECT_EQ(result.exit_status, 1);
    // With --json, standard output is the JSON Lines report; it is saved to a file so that python3
    // can read it.
    kit_test::write_file(json, result.out);
    kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", no_test_reader, json.string(), xml.string()});
    ASSERT_EQ(read.exit_status, 0) << read.err << "\n" << result.out;

    // The first fault as the table shows it: its place, then its text.
    static const std::regex fault_form("NENI TEST, nespusten: (?:radek ([0-9]+), sloupec ([0-9]+): )?(.*)");
    // The expected reader output is built in argument order, the order of both the rows and the
    // testcases.
    std::string rows, cases, not_tests;
    for (const std::string& file : arguments) {
        auto no_test = no_test_rows.find(file);
        if (no_test != no_test_rows.end()) {
            std::smatch fault;
            ASSERT_TRUE(std::regex_match(no_test->second, fault, fault_form));
            // A fault with no place, such as the FIFO's, gives None for its line and its column.
            std::string place = fault[1].matched ? fault[1].str() + ":" + fault[2].str() : "None:None";
            // A file that is no test: no runs, not accepted, no verdict, then its first fault.
            rows += file + "\t0\tFalse\tTrue\t";
            rows += place + ":" + fault[3].str() + "\n";
            // In JUnit, a file that is no test is an error of type neni-test whose message is the
            // whole row text, with no failure.
            cases += "case\t" + file + "\tneni-test: " + no_test->second + "\t-\n";
            not_tests += (not_tests.empty() ? "" : ",") + file;
        } else if (std::find(run_files.begin(), run_files.end(), file) != run_files.end()) {
            // A test: one run, accepted, a verdict present, no error.
            rows += file + "\t1\tTrue\tFalse\t-\n";
            cases += "case\t" + file + "\t-\t-\n";
        }
    }
    // Summary: 3 accepted of 3 ran, but not all accepted because files that are no test were
    // named. Suite: 9 testcases, 0 failures, 6 errors (one per file that is no test), 0 skipped.
    std::string expected = rows + "summary\t3\t3\tFalse\t" + not_tests + "\nsuite\t9\t0\t6\t0\n" + cases;
    EXPECT_EQ(read.out, expected) << result.out;
    EXPECT_EQ(scratch.get("staged"), "m1a.txt\nm2a.txt\nvlastni.txt\n");
}

struct OutsideCase {
    const char* name;
    std::string file, input;
    std::string result;
    std::vector<std::string> notes;
};

// Each solution writes "0", and the verdicts read that as a claim that no division exists; the
// notes say why a test lies outside what the task promises.
TEST(BatchTestFiles, ATestOutsideTheTaskRunsWithANoteThatSaysWhy) {
    const std::string none_right = "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.";
    const std::string none_wrong = "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!";
    const std::string outside = "test mimo zadani: ";
    const std::string would_fail = "; spravna odpoved by dostala SPATNE";
    std::string forty_one = "41\n";  // 40 ones and 40: the 40 is half
    for (int i = 0; i < 40; ++i) forty_one += "1 ";
    forty_one += "40\n";
    std::string sixty_one = "61\n";  // beyond every exact method: many items, large values, a large even total
    // The values run from 2000000001 down by 2 to 1999999883; all 60 are odd, so their sum is
    // even, and with 2000000000 the total stays even.
    for (int i = 0; i < 60; ++i) sixty_one += std::to_string(2000000001 - 2 * i) + " ";
    sixty_one += "2000000000\n";
    // This note is shared by both 41 and 61 items, and for 61 it comes first of two.
    const std::string class_61 = outside + "radek 1, sloupec 1: pocet predmetu 61 neni v zadne tride: trida m ma "
                                           "nejvyse 40 predmetu, trida z nejmene 1000";
    const std::vector<OutsideCase> cases = {
        {"a right test", "dobry.txt", "3\n1 2 3\n", none_wrong, {}},
        {"an even test with a division", "sudy.txt", "4\n1 2 3 4\n", none_right,
         {outside + "sudy pocet predmetu, ale rozdeleni existuje: predmety 1 4 (celkem 2)" + would_fail}},
        {"an odd test with an odd total", "lichy.txt", "3\n1 2 4\n", none_wrong,
         {outside + "lichy pocet predmetu, ale rozdeleni neexistuje: soucet je lichy" + would_fail}},
        {"an odd test with no half", "bez-poloviny.txt", "3\n2 4 8\n", none_wrong,
         {outside + "lichy pocet predmetu, ale rozdeleni neexistuje: zadny vyber nedava polovinu souctu" +
          would_fail}},
        {"in neither class, its promise kept", "trida.txt", forty_one, none_wrong,
         {outside + "radek 1, sloupec 1: pocet predmetu 41 neni v zadne tride: trida m ma nejvyse 40 predmetu, "
                    "trida z nejmene 1000"}},
        {"in neither class, its promise undecided", "nerozhodnuty.txt", sixty_one, none_wrong,
         {class_61, outside + "slib ulohy (pri lichem poctu predmetu rozdeleni existuje, pri sudem ne) nelze "
                              "rozhodnout, spravna odpoved muze dostat SPATNE"}},
        {"named like a test of the task: left to tarvik-over", "moje/m1a.txt", "3\n1 2 4\n", none_wrong, {}},
    };
    kit_test::Scratch scratch;
    fs::create_directory(scratch.work() / "moje");
    // Reads the input and answers "0".
    std::vector<std::string> arguments = {"read n < jorp.in; echo 0 > jorp.out"};
    // All the files run in one batch, so row i belongs to case i.
    for (const OutsideCase& c : cases) {
        scratch.put(c.file, c.input);
        arguments.push_back(c.file);
    }
    kit_test::Result result = batch(scratch, arguments);
    std::vector<Row> rows = rows_of(result.out);
    ASSERT_EQ(rows.size(), cases.size()) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].test, cases[i].file);
        EXPECT_NE(rows[i].time, "-") << "it ran";
        EXPECT_EQ(rows[i].result, cases[i].result);
        EXPECT_EQ(rows[i].notes, cases[i].notes);
    }
    // Only the even test with a division takes "no division" as right: 1 of 7.
    EXPECT_NE(result.out.find("\nPrijato 1 z 7 testu.\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 1);
}

// ---- what must not pass for success ----

TEST(BatchCommandNotFound, StopsAtTheFirstTestAndNamesTheCommand) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m1b.txt", one_item);
    // The command is not found, so it stops before the first row and exits with status 2.
    kit_test::Result result = batch(scratch, {"./no-such-solution arg"});
    EXPECT_EQ(result.out.rfind("Limity: ", 0), 0u) << result.out;
    EXPECT_TRUE(rows_of(result.out).empty()) << result.out;
    EXPECT_EQ(result.err.rfind("Prikaz nebyl nalezen: ./no-such-solution arg (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("no-such-solution"), std::string::npos);
    EXPECT_EQ(result.exit_status, 2);

    // Status 127 after writing an answer is the solution's own.
    kit_test::Result own = batch(scratch, {"echo 1 1 > jorp.out; exit 127"});
    std::vector<Row> rows = rows_of(own.out);
    // No test is named, so the task's tests are looked for and only m1a and m1b exist.
    ASSERT_EQ(rows.size(), 2u) << own.out;
    // An answer was written before exit 127, so it is not read as a command that was not found:
    // the row is accepted and the status stays as a note.
    EXPECT_EQ(rows[0].result, accepted);
    EXPECT_EQ(kit_test::without_waiting(rows[0].notes),
              std::vector<std::string>{"reseni skoncilo s navratovym kodem 127"});
    // Accepted rows still give status 1 when inputs of the task are absent.
    EXPECT_EQ(own.exit_status, 1) << "22 inputs are missing";
}

struct LostCase {
    const char* name;
    std::string redirection;
    std::vector<std::string> options;
    std::string err;
    bool table_out;     // standard output holds both rows and the summary
    bool junit_whole;   // the JUnit file report.xml holds every test
};

// The batch runs to its end whichever report is lost: the other one is whole,
// and only then does the status say that one was lost.
TEST(BatchLostReport, AReportThatCannotBeWrittenIsAnErrorAfterTheOtherIsWhole) {
    // Every case that sends standard output to /dev/full expects this message.
    const std::string full = "tarvik-vse: vysledky nelze zapsat na standardni vystup.\n";
    const std::vector<LostCase> cases = {
        {"standard output full", ">/dev/full", {}, full, false, false},
        {"standard output closed", ">&-", {}, "tarvik-vse: standardni vystup je zavreny, vysledky nelze vypsat.\n",
         false, false},
        {"JSON to a full output", ">/dev/full", {"--json"}, full, false, false},
        {"standard output full, the JUnit file written", ">/dev/full", {"--junit", "report.xml"}, full, false, true},
        {"JUnit into a missing folder", "", {"--junit", "no/such/folder.xml"},
         "tarvik-vse: soubor no/such/folder.xml nelze zapsat.\n", true, false},
        {"JUnit onto a folder", "", {"--junit", "folder"}, "tarvik-vse: soubor folder nelze zapsat.\n", true, false},
        {"both lost", ">/dev/full", {"--junit", "folder"}, full + "tarvik-vse: soubor folder nelze zapsat.\n", false,
         false},
    };
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m1b.txt", one_item);
        // The folder exists in every case and must stay an empty directory afterwards, whether or
        // not a report was aimed at it.
        fs::create_directory(scratch.work() / "folder");
        std::string options;
        // Each option is single-quoted for the shell line; the redirection applies to the exec'd
        // tarvik-vse, and ">&-" closes its standard output.
        for (const std::string& option : c.options) options += " '" + option + "'";
        kit_test::Result result = kit_test::run(
            scratch, {"/bin/sh", "-c", "exec \"$0\"" + options + " 'echo 1 1 > jorp.out' " + c.redirection,
                      TARVIK_VSE_PATH});
        EXPECT_EQ(result.err, c.err);
        // Status 3 in every case, however many reports were lost.
        EXPECT_EQ(result.exit_status, 3);
        if (c.table_out) {
            // Two tests ran and 22 of the task's 24 inputs are missing.
            EXPECT_EQ(rows_of(result.out).size(), 2u) << result.out;
            EXPECT_NE(result.out.find("\nPrijato 2 z 2 testu.\nChybi vstupy (22 z 24): "), std::string::npos)
                << result.out;
        }
        std::optional<std::string> junit = scratch.get("report.xml");
        EXPECT_EQ(junit.has_value(), c.junit_whole);
        if (c.junit_whole) {
            // m1b is the last test run, and the command stands escaped as the classname; the file
            // must end with its closing tags.
            EXPECT_NE(junit->find("<testcase classname=\"echo 1 1 &gt; jorp.out\" name=\"m1b\""), std::string::npos) << *junit;
            EXPECT_TRUE(junit->ends_with("  </testcase>\n</testsuite>\n")) << *junit;
        }
        EXPECT_TRUE(fs::is_directory(scratch.work() / "folder"));
        EXPECT_TRUE(fs::is_empty(scratch.work() / "folder"));
        // No name beginning with a dot may be left in the working folder after a failed write.
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left";
    }
}

// A tarvik of the test's own beside a copy of tarvik-vse runs the measured
// command, then prints lines that say one thing and ends with a status that
// says another.
TEST(BatchTampering, AVerdictThatDisagreesWithTarviksStatusIsNeverAccepted) {
    // Each fake prints lines that say one verdict and exits with a status that says another:
    // accepted with 1, rejected with 0, and both lines with 1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"printf 'Spoustim reseni od souteziciho... skoncilo za 1ms.\\nDOBRE: Soutezici navrhl spravne reseni.\\n'", 1},
        {"printf 'Spoustim reseni od souteziciho... skoncilo za 1ms.\\nSPATNE: Nelze otevrit soubor jorp.out!\\n'", 0},
        {"printf 'Spoustim reseni od souteziciho... skoncilo za 1ms.\\nSPATNE: Soutezici navrhl reseni, ale je "
         "chybne!\\nDOBRE: Soutezici navrhl spravne reseni.\\n'",
         1},
    };
    for (const auto& [lines, status] : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        fs::path bin = scratch.io() / "bin";
        fs::create_directory(bin);
        fs::copy_file(TARVIK_VSE_PATH, bin / "tarvik-vse");
        fs::copy_file(TARVIK_MERENI_PATH, bin / "tarvik-mereni");
        std::FILE* fake = std::fopen((bin / "tarvik").c_str(), "w");
        ASSERT_NE(fake, nullptr);
        // The fake runs its second argument as the command, so the solution still writes jorp.out,
        // and then prints the lines and exits.
        std::fprintf(fake, "#!/bin/sh\nsh -c \"$2\"\n%s\nexit %d\n", lines.c_str(), status);
        std::fclose(fake);
        fs::permissions(bin / "tarvik", fs::perms(0755));
        kit_test::Result result = kit_test::run(scratch, {(bin / "tarvik-vse").string(), "echo 1 1 > jorp.out", "m1a"});
        SCOPED_TRACE(lines);
        std::vector<Row> rows = rows_of(result.out);
        ASSERT_EQ(rows.size(), 1u) << result.out;
        // Whatever the printed lines say, the row records the disagreement and the test is not
        // accepted.
        EXPECT_EQ(rows[0].result, "SPATNE: vysledek nesouhlasi s navratovym kodem tarviku, byl podvrzen");
        EXPECT_NE(result.out.find("\nPrijato 0 z 1 testu.\nNeprijato: m1a.\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1);
    }
}

struct FolderCase {
    const char* name;
    // Called after both tests are written and before tarvik-vse runs.
    void (*prepare)(const kit_test::Scratch&);
    // Run as the user nobody, whom the prepared permissions keep out.
    bool unprivileged;
    std::string out_start;
    std::vector<std::string> results;  // of the rows m1a and m2a; none: nothing ran
};

TEST(BatchFolder, OldAnswerThatStaysAndInputThatCannotBeRead) {
    const std::vector<FolderCase> cases = {
        {"a folder named jorp.out",
         [](const kit_test::Scratch& s) { fs::create_directory(s.work() / "jorp.out"); }, false,
         "jorp.out je adresar, ne soubor: reseni se nespustilo, adresar zustal.\n", {}},
        {"another user's jorp.out in a sticky folder", [](const kit_test::Scratch& s) { s.put("jorp.out", "1\n1\n"); },
         true, "Stary soubor jorp.out nelze smazat, reseni se nespustilo.\n", {}},
        {"a test input that cannot be read",
         [](const kit_test::Scratch& s) { fs::permissions(s.work() / "m2a.txt", fs::perms::none); }, true, "Limity: ",
         {accepted, "SPATNE: Soubor m2a.txt se vstupnimi daty nelze cist!"}},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty text is the reason the run as nobody cannot be done; that case is reported
        // as skipped and the next one begins.
        std::string unable = c.unprivileged ? kit_test::cannot_run_as_nobody() : "";
        if (!unable.empty()) {
            std::printf("skipped \"%s\": %s, to run tarvik-vse as the user nobody\n", c.name, unable.c_str());
            continue;
        }
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m2a.txt", one_item);
        c.prepare(scratch);
        // ": > ran" creates the file ran, so its presence shows whether the solution started at
        // all.
        std::vector<std::string> argv = {TARVIK_VSE_PATH, ": > ran; echo 1 1 > jorp.out", "m1a", "m2a"};
        if (c.unprivileged) argv = kit_test::as_nobody(scratch, argv);
        kit_test::Result result = kit_test::run(scratch, argv);
        // The first two cases stop before the limits line and print only their message.
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        std::vector<std::string> results;
        for (const Row& row : rows_of(result.out)) results.push_back(row.result);
        EXPECT_EQ(results, c.results) << result.out;
        // The solution started exactly when rows were expected.
        EXPECT_EQ(fs::exists(scratch.work() / "ran"), !c.results.empty());
        // Status 1 in all three: nothing ran, or one test could not be read.
        EXPECT_EQ(result.exit_status, 1);
    }
}

// ---- reports for programs ----

// Prints what python3's json and xml modules read from the two reports, one
// line per object or element, fields separated by tabs.
const char* report_reader = R"(
import json, sys, xml.etree.ElementTree as ET
for line in open(sys.argv[1], encoding='utf-8').read().splitlines():
    o = json.loads(line)
    if o.get('summary'):
        s = o['slowest']
        print('\t'.join(map(str, ['summary', o['accepted'], o['ran'], o['all_accepted'], o['interrupted'],
              ','.join(o['not_accepted']), len(o['missing']), s['test'] in ('m1a', 'm2a', 'm3a'),
              0 <= s['share'] < 1 and s['stopped_by_limit'] is False and s['exact_cpu_ms'] is None, o['limits']['cpu_s'], o['limits']['time_bound_ms']])))
    else:
        print('\t'.join(map(str, ['test', o['test'], o['file'], o['accepted'], o['verdict'], o['cause'], o['runs'],
              o['accepted_runs'], '|'.join(o['notes']), o['cpu_ms'] >= 0 and o['wall_ms'] >= 0 and o['peak_kib'] > 0])))
root = ET.parse(sys.argv[2]).getroot()
print('\t'.join(map(str, ['suite', root.tag, root.get('tests'), root.get('failures'), root.get('skipped'),
      float(root.get('time')) >= 0])))
properties = {p.get('name'): p.get('value') for p in root.find('properties')}
print('\t'.join(['command', properties['prikaz'], properties['limity'][:7]]))
for case in root.findall('testcase'):
    failure, skipped, errors = case.find('failure'), case.find('skipped'), case.find('system-err')
    print('\t'.join(map(str, ['case', case.get('name'), float(case.get('time')) >= 0,
          '-' if failure is None else failure.get('type') + ': ' + failure.get('message') + ' / ' + failure.text,
          '-' if skipped is None else skipped.get('message'),
          '-' if errors is None else errors.text.strip().replace('\n', '|')])))
)";

TEST(BatchReports, JsonLinesAndJunitReadByStandardParsers) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to read the reports";
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", "3\n1 2 3\n");
    scratch.put("m2a.txt", "3\n1 2 4\n");
    scratch.put("m3a.txt", "3\n9 9 9\n");
    // m3a holds a 9, so grep finds it and the shell kills itself with SIGSEGV before answering.
    // Otherwise "1 3" is written, which is right for m1a (3 of 6) and wrong for m2a (4 of 7), and
    // a line with <, &, >, a quote and ESC goes to standard error.
    const std::string command =
        "grep -q 9 jorp.in && kill -SEGV $$; echo 1 3 > jorp.out; printf 'ladim <&> \"\\033\"\\n' >&2";
    fs::path xml = scratch.io() / "report.xml";
    {
        std::FILE* f = std::fopen(xml.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("an older report, replaced", f);
        std::fclose(f);
    }
    kit_test::Result result = batch(scratch, {"--json", "--junit", xml.string(), command});
    EXPECT_EQ(result.exit_status, 1);
    // The solution's error output becomes notes, so tarvik-vse itself writes nothing to standard
    // error.
    EXPECT_EQ(result.err, "");
    fs::path json = scratch.io() / "report.jsonl";
    kit_test::write_file(json, result.out);
    kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", report_reader, json.string(), xml.string()});
    ASSERT_EQ(read.exit_status, 0) << read.err << "\n" << result.out;

    const std::string debug_note = "chybovy vystup: ladim <&> \"\\x1b\"";
    const std::string wrong = "SPATNE: Soutezici navrhl reseni, ale je chybne!";
    const std::string sums = "soucet vybranych predmetu je 4, polovina souctu vsech predmetu je 3.5";
    const std::string crash =
        "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)";
    // JSON gives back the raw ESC byte, while JUnit shows it escaped. m3a has a cause but no
    // verdict, and no notes because it crashed before printing. Summary: 1 of 3 accepted, 21 of
    // the 24 missing, CPU 5 s, time bound 5000 ms. Suite: 24 cases, 2 failures, 21 skipped.
    std::string expected =
        "test\tm1a\tm1a.txt\tTrue\t" + accepted + "\tNone\t1\t1\tchybovy vystup: ladim <&> \"\x1b\"\tTrue\n"
        "test\tm2a\tm2a.txt\tFalse\t" + wrong + "\tNone\t1\t0\t" + sums + "|chybovy vystup: ladim <&> \"\x1b\"\tTrue\n"
        "test\tm3a\tm3a.txt\tFalse\tNone\t" + crash + "\t1\t0\t\tTrue\n"
        "summary\t1\t3\tFalse\tFalse\tm2a,m3a\t21\tTrue\tTrue\t5\t5000\n"
        "suite\ttestsuite\t24\t2\t21\tTrue\n"
        "command\t" + std::regex_replace(command, std::regex("\\\\"), "\\\\") + "\tLimity:\n"
        "case\tm1a\tTrue\t-\t-\t" + debug_note + "\n"
        "case\tm2a\tTrue\tverdikt: " + wrong + " / " + wrong + "\t-\t" + sums + "|" + debug_note + "\n"
        "case\tm3a\tTrue\tpricina: " + crash + " / " + crash + "\t-\t-\n";
    // Every other test of the task is a skipped case whose message names its missing input.
    for (const std::string& name : kit_test::test_names()) {
        if (name == "m1a" || name == "m2a" || name == "m3a") continue;
        expected += "case\t" + name + "\tTrue\t-\tchybi vstup ";
        expected += name + ".txt\t-\n";
    }
    EXPECT_EQ(kit_test::visible(read.out), kit_test::visible(expected)) << result.out;
}

// The test m1a and the test file own_test, right for any answer "1 1", and a
// command that prints the bytes as its error output, answers "1 1" and ends
// in a comment, for bytes of the command's own.
std::string printing_errors(const kit_test::Scratch& scratch, const std::string& own_test, const std::string& bytes) {
    scratch.put("m1a.txt", one_item);
    scratch.put(own_test, one_item);
    // A newline ends the bytes, so they form one line of error output.
    scratch.put("errors", bytes + "\n");
    return "cat errors >&2; echo 1 1 > jorp.out # ";
}

// Every byte a solution writes, and every byte of the command and of a test
// file's name, stands in the JUnit file as XML allows: what XML forbids is
// escaped as on the terminal, never passed through.
TEST(BatchReports, JunitIsWellFormedForEveryByteOfTheSolution) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to read the report";
    // The bytes as the solution writes them, and as the reports must show them.
    struct Bytes {
        std::string raw, shown;
    };
    const std::vector<Bytes> cases = {
        {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},          // U+FFFE
        {"\xef\xbf\xbf", "\\xef\\xbf\\xbf"},          // U+FFFF
        {"\xef\xb7\x90", "\\xef\\xb7\\x90"},          // U+FDD0, a non-character
        {"\xf0\x9f\xbf\xbf", "\\xf0\\x9f\\xbf\\xbf"},  // U+1FFFF
        {"\x01", "\\x01"},
        {"\x0b", "\\x0b"},
        {"\x1b", "\\x1b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a lone surrogate in UTF-8
        {"\xff", "\\xff"},
        {"\xe2\x82", "\\xe2\\x82"},                  // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                  // overlong
    };
    // All the cases are joined by spaces into a single line of error output.
    std::string raw, shown;
    for (const Bytes& c : cases) {
        raw += (raw.empty() ? "" : " ") + c.raw;
        shown += (shown.empty() ? "" : " ") + c.shown;
    }
    // The own test's name carries U+FFFE, so file names too must be escaped.
    const std::string own_test = "t\xef\xbf\xbe.txt";
    kit_test::Scratch scratch;
    // U+FFFF falls after "# ", inside a shell comment, so it is part of the command without
    // changing what runs.
    const std::string command = printing_errors(scratch, own_test, raw) + "\xef\xbf\xbf";
    fs::path xml = scratch.io() / "report.xml";
    kit_test::Result result = batch(scratch, {"--junit", xml.string(), command, "m1a", own_test});
    // Both tests are accepted whatever the error output holds.
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(result.out.find("\xef\xbf\xbe"), std::string::npos) << "the table too is escaped";
    const char* reader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print({p.get('name'): p.get('value') for p in root.find('properties')}['prikaz'])
for case in root.findall('testcase'):
    print(case.get('name'), case.find('system-err').text.strip())
)";
    kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", reader, xml.string()});
    ASSERT_EQ(read.exit_status, 0) << read.err << "\n" << kit_test::read_file(xml);
    // The command property, each testcase name and each system-err come back escaped, byte for
    // byte as the shown forms.
    EXPECT_EQ(read.out, "cat errors >&2; echo 1 1 > jorp.out # \\xef\\xbf\\xbf\n"
                        "m1a chybovy vystup: " + shown + "\n"
                        "t\\xef\\xbf\\xbe.txt chybovy vystup: " + shown + "\n");
}

// The characters that change how the text around them is shown (a
// right-to-left override makes a row read backwards, a line separator breaks
// it) stand in no report as they are: the table and JUnit escape them as
// control bytes, JSON writes them as \u escapes, which its readers decode to
// the solution's own bytes.
TEST(BatchReports, FormatCharactersAndSeparatorsAreEscapedInEveryReport) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to read the reports";
    // The raw UTF-8, its escaped form in the table and in JUnit, and its JSON escape; the
    // character beyond U+FFFF is written in JSON as a surrogate pair.
    struct Character {
        std::string raw, shown, json;
    };
    // NOLINTBEGIN(misc-misleading-bidirectional): the characters under test
    const std::vector<Character> characters = {
        {"\u202e", "\\xe2\\x80\\xae", "\\u202e"},                  // right-to-left override
        {"\u2066", "\\xe2\\x81\\xa6", "\\u2066"},                  // left-to-right isolate
        {"\u200f", "\\xe2\\x80\\x8f", "\\u200f"},                  // right-to-left mark
        {"\u061c", "\\xd8\\x9c", "\\u061c"},                        // Arabic letter mark
        {"\u2028", "\\xe2\\x80\\xa8", "\\u2028"},                  // line separator
        {"\u2029", "\\xe2\\x80\\xa9", "\\u2029"},                  // paragraph separator
        {"\u200b", "\\xe2\\x80\\x8b", "\\u200b"},                  // zero width space
        {"\ufeff", "\\xef\\xbb\\xbf", "\\ufeff"},                  // zero width no-break space
        {"\u00ad", "\\xc2\\xad", "\\u00ad"},                        // soft hyphen
        {"\U000e0001", "\\xf3\\xa0\\x80\\x81", "\\udb40\\udc01"},  // language tag
    };
    std::string raw, shown, json;
    for (const Character& c : characters) {
        // Angle brackets around each character keep its edges visible in the joined text.
        raw += "<" + c.raw + ">";
        shown += "<" + c.shown + ">";
        json += "<" + c.json + ">";
    }
    // The own test's name holds a right-to-left override.
    const std::string own_test = "t\u202e1.txt";
    kit_test::Scratch scratch;
    // The command ends, inside its shell comment, with an override and a line separator.
    const std::string command = printing_errors(scratch, own_test, raw) + "\u202e\u2028";
    // NOLINTEND(misc-misleading-bidirectional)
    auto has_raw = [&](const std::string& text) {
        return std::any_of(characters.begin(), characters.end(),
                           [&](const Character& c) { return text.find(c.raw) != std::string::npos; });
    };

    kit_test::Result table = batch(scratch, {command, "m1a", own_test});
    EXPECT_EQ(table.exit_status, 0) << table.out;
    // The table must contain none of the characters raw.
    EXPECT_FALSE(has_raw(table.out)) << table.out;
    std::vector<Row> rows = rows_of(table.out);
    ASSERT_EQ(rows.size(), 2U) << table.out;
    // The test's name appears in the table escaped as its UTF-8 bytes.
    EXPECT_EQ(rows[1].test, "t\\xe2\\x80\\xae1.txt");
    for (const Row& row : rows) EXPECT_EQ(kit_test::without_waiting(row.notes), std::vector<std::string>{"chybovy vystup: " + shown});

    fs::path xml = scratch.io() / "report.xml";
    kit_test::Result lines = batch(scratch, {"--json", "--junit", xml.string(), command, "m1a", own_test});
    EXPECT_EQ(lines.exit_status, 0) << lines.out;
    EXPECT_FALSE(has_raw(lines.out)) << lines.out;
    EXPECT_NE(lines.out.find("\"notes\":[\"chybovy vystup: " + json + "\"]"), std::string::npos) << lines.out;
    EXPECT_FALSE(has_raw(kit_test::read_file(xml)));
    fs::path jsonl = scratch.io() / "report.jsonl";
    kit_test::write_file(jsonl, lines.out);
    // Reads back the note of the first row, the file of the second, and the name of the summary,
    // which is the command when no name is given.
    const char* reader = R"(
import json, sys, xml.etree.ElementTree as ET
rows = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]
sys.stdout.buffer.write((rows[0]['notes'][0] + '\n' + rows[1]['file'] + '\n' + rows[2]['name'] + '\n').encode())
root = ET.parse(sys.argv[2]).getroot()
print({p.get('name'): p.get('value') for p in root.find('properties')}['prikaz'])
for case in root.findall('testcase'):
    print(case.get('name'), case.find('system-err').text.strip())
)";
    kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", reader, jsonl.string(), xml.string()});
    ASSERT_EQ(read.exit_status, 0) << read.err << "\n" << lines.out;
    // Through JSON the raw characters return, while JUnit shows the same escapes as the table.
    EXPECT_EQ(read.out, "chybovy vystup: " + raw + "\n" + own_test + "\n" + command + "\n" +
                            "cat errors >&2; echo 1 1 > jorp.out # \\xe2\\x80\\xae\\xe2\\x80\\xa8\n"
                            "m1a chybovy vystup: " + shown + "\n"
                            "t\\xe2\\x80\\xae1.txt chybovy vystup: " + shown + "\n");
}

}  // namespace

namespace {

struct ReportNameCase {
    const char* name;
    std::vector<std::string> options;
    std::string json_name;  // as JSON writes it
    std::string xml_name;   // as XML writes it
};

// The name keeps the reports of many solutions apart; named tests whose
// input is absent are missing, not run.
TEST(BatchReports, NameOfTheReportAndMissingNamedTests) {
    const std::string command = "echo 1 1 > jorp.out";
    // One name holds quotes and angle brackets so that both escapings are tested; without --nazev
    // the command stands as the name.
    const std::vector<ReportNameCase> cases = {
        {"named", {"--nazev", "Jan \"Novak\" <1>"}, "\"Jan \\\"Novak\\\" <1>\"", "Jan &quot;Novak&quot; &lt;1&gt;"},
        {"the command without a name", {}, "\"echo 1 1 > jorp.out\"", "echo 1 1 &gt; jorp.out"},
    };
    for (const ReportNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m3b.txt", one_item);
        fs::path xml = scratch.io() / "report.xml";
        // Options first, then the report options, the command and three tests, of which only z6b
        // has no input.
        std::vector<std::string> arguments = c.options;
        for (const std::string& argument : {std::string("--json"), std::string("--junit"), xml.string(), command,
                                            std::string("m1a"), std::string("m3b"), std::string("z6b")})
            arguments.push_back(argument);
        kit_test::Result result = batch(scratch, arguments);
        EXPECT_EQ(result.exit_status, 1) << "a test asked for is missing";
        std::string summary = result.out.substr(result.out.find("{\"summary\""));
        // The command is a shell builtin, so program is null; two tests ran and both were
        // accepted.
        EXPECT_EQ(summary.rfind("{\"summary\":true,\"name\":" + c.json_name + ",\"program\":null,\"accepted\":2,\"ran\":2,", 0), 0u)
            << summary;
        EXPECT_NE(summary.find(",\"missing\":[\"z6b\"],"), std::string::npos) << summary;
        // JSON writes a line for each test that ran and one for the summary; z6b is listed only
        // under missing.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << "two tests and the summary";

        std::ifstream file(xml);
        std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Three cases: the two that ran and z6b skipped.
        EXPECT_NE(report.find("<testsuite name=\"" + c.xml_name + "\" tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"1\""),
                  std::string::npos)
            << report;
        std::string classname = "<testcase classname=\"" + c.xml_name + "\" name=\"";
        std::size_t cases_named = 0;
        // Every testcase, the skipped one included, carries the name as its classname.
        for (std::size_t at = report.find(classname); at != std::string::npos; at = report.find(classname, at + 1))
            ++cases_named;
        EXPECT_EQ(cases_named, 3u) << report;
        // The missing test is skipped with time 0 and names its missing input.
        EXPECT_NE(report.find(classname + "z6b\" time=\"0\">\n    <skipped message=\"chybi vstup z6b.txt\"/>"),
                  std::string::npos)
            << report;
    }
}

struct SwappedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string hint;  // the line after the message; "" for none
    std::string message_start;
};

// The test name first and the command after it: the message shows the order
// that runs.
TEST(BatchCommandNotFound, SwappedArgumentsGetTheRightOrder) {
    const std::string not_found = "Prikaz nebyl nalezen: m3a (";
    // "./reseni" is an executable path, so a hint shows the order that would run. "./data.txt" is
    // not made executable, so it gets none. "./missing" comes before a real test name, so that
    // order is already right.
    const std::vector<SwappedCase> cases = {
        {"a solution by its path", {"m3a", "./reseni"}, "Prikaz patri pred testy, spravne poradi: tarvik-vse './reseni' m3a\n",
         not_found},
        {"and more tests after it", {"m3a", "./reseni", "m1a"},
         "Prikaz patri pred testy, spravne poradi: tarvik-vse './reseni' m3a m1a\n", not_found},
        {"a program found through PATH", {"m3a", "sh reseni.sh"},
         "Spravne poradi", "Spatny nazev testu sh reseni.sh: "},
        {"the later argument does not run", {"m3a", "./data.txt"}, "", not_found},
        {"a command that is no test name", {"./missing", "m1a"}, "", "Prikaz nebyl nalezen: ./missing ("},
    };
    for (const SwappedCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m3a.txt", one_item);
        scratch.put("data.txt", one_item);
        scratch.put("reseni", "#!/bin/sh\necho 1 1 > jorp.out\n");
        // Only reseni is made executable; data.txt keeps its ordinary permissions.
        fs::permissions(scratch.work() / "reseni", fs::perms::owner_all);
        kit_test::Result result = batch(scratch, c.arguments);
        // The command cannot be run, so the status is 2 and no row is printed.
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_TRUE(rows_of(result.out).empty()) << result.out;
        EXPECT_EQ(result.err.rfind(c.message_start, 0), 0u) << result.err;
        if (c.hint.empty()) {
            EXPECT_EQ(result.err.find("spravne poradi"), std::string::npos) << result.err;
        } else if (c.hint == "Spravne poradi") {
            EXPECT_NE(result.err.find("\nPrikaz patri pred testy, spravne poradi: tarvik-vse 'sh reseni.sh' m3a\n"),
                      std::string::npos)
                << result.err;
        } else {
            // The hint is everything after the first line of the message.
            EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), c.hint) << result.err;
        }
    }
}

}  // namespace

namespace {

struct ProgramCase {
    const char* name;
    std::string command;
    bool named;  // the file PATH found is named above the table
};

// A bare name runs whatever PATH finds first, which need not be the
// contestant's own file: the batch says which file it was.
TEST(BatchProgram, TheFileFoundThroughPathIsNamedOnce) {
    // Only a bare name, with or without arguments, is looked up through PATH; a path, a builtin
    // and a quoted name are not named.
    const std::vector<ProgramCase> cases = {
        {"a bare name", "reseni", true},
        {"a bare name with arguments", "reseni --rychle < /dev/null", true},
        {"a path", "./reseni", false},
        {"a builtin of the shell", "echo 1 1 > jorp.out", false},
        {"quoting", "'reseni'", false},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m2a.txt", one_item);
        // In the working folder: the run's /tmp may be a private one.
        fs::path folder = scratch.work() / "on path";
        fs::create_directory(folder);
        std::string script = "#!/bin/sh\necho 1 1 > jorp.out\n";
        scratch.put("reseni", script);
        fs::permissions(scratch.work() / "reseni", fs::perms::owner_all);
        // The copy in the folder with a space in its name is the one PATH finds, a different file
        // from ./reseni.
        fs::copy_file(scratch.work() / "reseni", folder / "reseni");
        // The folder comes first, so its reseni is found before anything in the system folders.
        std::string path = "PATH=" + folder.string() + ":/usr/bin:/bin";
        for (bool json : {false, true}) {
            // env sets PATH for tarvik-vse and every command it starts.
            std::vector<std::string> argv = {"/usr/bin/env", path, TARVIK_VSE_PATH};
            if (json) argv.emplace_back("--json");
            argv.insert(argv.end(), {c.command, "m1a", "m2a"});
            kit_test::Result result = kit_test::run(scratch, argv);
            EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
            // The line that names the file, as the text table prints it.
            std::string named = "reseni = " + (folder / "reseni").string();
            if (json) {
                // JSON carries the found file as program, or null when nothing was looked up
                // through PATH.
                std::string field = ",\"program\":" + (c.named ? "\"" + (folder / "reseni").string() + "\"" : "null") + ",";
                EXPECT_NE(result.out.find(field), std::string::npos) << result.out;
            } else if (c.named) {
                // The line comes first, before the limits, and appears only once.
                EXPECT_EQ(result.out.rfind(named + "\nLimity: ", 0), 0u) << result.out;
                EXPECT_EQ(result.out.find(named, 1), std::string::npos) << "once";
            } else {
                EXPECT_EQ(result.out.rfind("Limity: ", 0), 0u) << result.out;
            }
        }
    }
}

}  // namespace

namespace {

// Runs argv[1:] with standard output on a pseudo-terminal and prints what
// the terminal got, standard error left as it is.
const char* on_terminal = R"(
import os, subprocess, sys
master, slave = os.openpty()
child = subprocess.Popen(sys.argv[1:], stdout=slave, stdin=subprocess.DEVNULL)
os.close(slave)
got = b''
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    got += chunk
child.wait()
sys.stdout.buffer.write(got)
sys.exit(child.returncode)
)";

// On a terminal a line names the test that runs and its seconds, and makes
// room for its row; through a pipe, or with --json, nothing of it is printed.
TEST(BatchStatus, ALineWhileATestRunsOnATerminalOnly) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 for a pseudo-terminal";
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m2a.txt", one_item);
    // The sleep lets the counter on the status line reach 1 s during each test.
    const std::string command = "read n < jorp.in; sleep 1.2; echo 1 1 > jorp.out";
    kit_test::Result terminal =
        kit_test::run(scratch, {"/usr/bin/python3", "-c", on_terminal, TARVIK_VSE_PATH, command, "m1a", "m2a"});
    ASSERT_EQ(terminal.exit_status, 0) << terminal.err;
    const std::string& out = terminal.out;
    // The status line counts from 0 s, and the limits are printed before it.
    std::size_t limits = out.find("Limity: "), first = out.find("bezi test m1a: 0 s");
    ASSERT_NE(first, std::string::npos) << kit_test::visible(out);
    EXPECT_LT(limits, first) << "the limits and the heading come before the first test";
    // "\r\033[K" returns to the start of the line and erases it before each update of the status
    // line.
    EXPECT_NE(out.find("\r\033[Kbezi test m1a: 1 s"), std::string::npos) << kit_test::visible(out);
    EXPECT_NE(out.find("\r\033[Kbezi test m2a: 1 s"), std::string::npos) << kit_test::visible(out);
    for (const std::string& row : {std::string("m1a "), std::string("m2a ")})
        EXPECT_NE(out.find("\r\033[K" + row), std::string::npos) << "erased before the row: " << kit_test::visible(out);
    // After the last row no status line is printed.
    EXPECT_EQ(out.find("bezi test", out.find("\r\033[Km2a ")), std::string::npos) << kit_test::visible(out);

    // Through a pipe, with or without --json, no escape byte and no status line are printed.
    for (bool json : {false, true}) {
        std::vector<std::string> argv = {TARVIK_VSE_PATH, command, "m1a"};
        if (json) argv.insert(argv.begin() + 1, "--json");
        kit_test::Result piped = kit_test::run(scratch, argv);
        EXPECT_EQ(piped.out.find('\033'), std::string::npos) << kit_test::visible(piped.out);
        EXPECT_EQ(piped.out.find("bezi test"), std::string::npos) << piped.out;
        if (json) {
            // With --json, even a terminal gets neither the status line nor an escape byte.
            kit_test::Result typed =
                kit_test::run(scratch, {"/usr/bin/python3", "-c", on_terminal, TARVIK_VSE_PATH, "--json", command, "m1a"});
            EXPECT_EQ(typed.out.find("bezi test"), std::string::npos) << kit_test::visible(typed.out);
            EXPECT_EQ(typed.out.find('\033'), std::string::npos) << kit_test::visible(typed.out);
        }
    }
}

}  // namespace
