// tarvik-vse: its table, the causes and figures in it, the notes below the
// rows, the summary, the exit status and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// The first line of every table starts with this; the wall-time bound after it varies with -w, so
// parse checks only this prefix.
const std::string limits_start = "Limity: CPU 5 s na proces a 5000 ms celkem, cas behu ";
const std::string heading = "test       cas CPU       pamet  vysledek";
const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.";
const std::string none_right = "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.";

// One table row as parse reads it; both figures stay -1 when the row shows dashes in place of the
// time and memory.
struct Row {
    std::string test;
    double milliseconds = -1;  // -1 for "-"
    double mebibytes = -1;
    std::string result;
    std::vector<std::string> notes;  // the indented lines below the row
};

// What parse recovers from tarvik-vse's standard output; when well_formed is false, problem names
// the line that failed (limits or heading) and nothing after it is read.
struct Table {
    std::vector<Row> rows;
    std::vector<std::string> summary;  // the lines after the rows but the slowest test's
    std::string slowest;               // "Nejpomalejsi test: ..."
    bool well_formed = true;
    std::string problem;
};

// Walks the output line by line: an optional "name = /path" line, then the limits line, then the
// exact heading, then rows. Until the first summary line, a line indented by six spaces is a note
// of the latest row and a line matching row_form is a new row. Afterwards both kinds go to
// summary. The "Nejpomalejsi test: " line goes to slowest at any point and does not end the notes.
Table parse(const std::string& out) {
    // Two alternatives: a name, at least two spaces, then "312.4 ms   1.2 MiB  result" fills
    // groups 1 to 4; a name, then "- -" and the result fills groups 5 and 6. Figures need exactly
    // one decimal.
    static const std::regex row_form("([^ ]+)  +([0-9]+\\.[0-9]) ms +([0-9]+\\.[0-9]) MiB  (.*)|"
                                     "([^ ]+)  +- +-  (.*)");
    Table table;
    std::istringstream lines(out);
    std::string line;
    // A command that PATH finds has its file named first.
    if (std::getline(lines, line) && std::regex_match(line, std::regex("[^ ]+ = /.*"))) std::getline(lines, line);
    // rfind at position 0 is a prefix test; if the output was empty, line is empty here and the
    // table is rejected.
    if (line.rfind(limits_start, 0) != 0) {
        table.well_formed = false;
        table.problem = "limits: " + line;
        return table;
    }
    // The heading must match exactly, spacing included.
    if (!std::getline(lines, line) || line != heading) {
        table.well_formed = false;
        table.problem = "heading: " + line;
        return table;
    }
    while (std::getline(lines, line)) {
        std::smatch found;
        // The summary.empty() test comes first, so once a summary line has appeared an indented
        // line is no longer taken as a note; an indented line before any row falls through to the
        // row and summary checks.
        if (table.summary.empty() && line.rfind("      ", 0) == 0 && !table.rows.empty()) {
            table.rows.back().notes.push_back(line.substr(6));
        } else if (table.summary.empty() && std::regex_match(line, found, row_form)) {
            // Only one alternative of row_form can match, so group 1 being matched tells a row
            // with figures from a row with dashes.
            if (found[1].matched)
                table.rows.push_back({found[1], std::stod(found[2]), std::stod(found[3]), found[4], {}});
            else
                table.rows.push_back({found[5], -1, -1, found[6], {}});
        } else if (line.rfind("Nejpomalejsi test: ", 0) == 0) {
            // Only the last such line is kept, and it never starts the summary.
            table.slowest = line;
        } else {
            // Any other line after the heading, including one that looks like a row once the
            // summary has begun.
            table.summary.push_back(line);
        }
    }
    return table;
}

// Prepends the tarvik-vse binary; arguments are taken by value, so the caller's vector is not
// changed.
kit_test::Result batch(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_VSE_PATH);
    return kit_test::run(scratch, arguments);
}

// A single-item test for which the answer "1 1" is accepted in the cases below.
const std::string one_item = "1\n0\n";

// ---- what a row says ----

struct CauseCase {
    const char* name;
    std::string command;
    std::string result;
    // Empty unless the case expects notes under its row; the input defaults to one_item.
    std::vector<std::string> notes = {};
    std::string input = one_item;
};

// Each case stages its input as test m2a, runs the command on that one test, and checks the row's
// cause and notes, the exit status, and that jorp.in is left as staged.
TEST(BatchRow, ResultsAndCauses) {
    // The crash case runs PAD_PATH after writing the answer; the expected row names the signal and
    // this note carries the error output.
    const std::string segv_note = "chybovy vystup: Segmentation fault";
    const std::vector<CauseCase> cases = {
        {"accepted", "echo 1 1 > jorp.out", accepted},
        {"crash", "echo 1 1 > jorp.out; " + std::string(PAD_PATH),
         "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)",
         {segv_note}},
        {"abort", "sh -c 'kill -ABRT $$'",
         "SPATNE: spadlo na signal SIGABRT (abort(), napr. neplatny assert nebo nezachycena vyjimka)",
         {"chybovy vystup: Aborted"}},
        {"division by zero", "sh -c 'kill -FPE $$'",
         "SPATNE: spadlo na signal SIGFPE (aritmeticka chyba, napr. deleni nulou)",
         {"chybovy vystup: Floating point exception"}},
        {"the shell itself killed", "kill -TERM $$", "SPATNE: spadlo na signal SIGTERM (pozadavek na ukonceni)"},
        {"answer printed instead of written", "read n < jorp.in; echo 1 1", "SPATNE: Nelze otevrit soubor jorp.out!",
         {"reseni vypsalo na standardni vystup \"1 1\", odpoved ale patri do souboru jorp.out"}},
        {"no answer and nothing printed", "read n < jorp.in", "SPATNE: Nelze otevrit soubor jorp.out!"},
        {"a long first line is cut", "read n < jorp.in; printf '%0150d\\n' 0", "SPATNE: Nelze otevrit soubor jorp.out!",
         {"reseni vypsalo na standardni vystup \"" + std::string(100, '0') +
          "...\", odpoved ale patri do souboru jorp.out"}},
        {"error output, a few lines of it",
         "for i in 1 2 3 4 5; do echo ladim $i >&2; done; echo 1 1 > jorp.out", accepted,
         {"chybovy vystup: ladim 1", "chybovy vystup: ladim 2", "chybovy vystup: ladim 3",
          "chybovy vystup: (a dalsich 2 radku)"}},
        {"a faked time and verdict line, then killed",
         "echo 1 1 > jorp.out; echo 'skoncilo za 1ms.'; echo '" + accepted + "'; kill -KILL $$",
         "SPATNE: spadlo na signal SIGKILL (zabito)"},
        {"a solution that reads standard input gets an empty one", "cat; echo 1 1 > jorp.out", accepted},
        {"a background process still holding the output", "echo 1 1 > jorp.out; sleep 1000 & echo late", accepted,
         {"procesu nechanych bezet na pozadi: 1; kit je ukoncil a jejich cas CPU zapocital"}},
        {"the exit status when not 0", "echo 1 1 > jorp.out; exit 3", accepted,
         {"reseni skoncilo s navratovym kodem 3"}},
        {"a wrong division with its sums", "read n < jorp.in; echo 1 3 > jorp.out", "SPATNE: Soutezici navrhl reseni, ale je chybne!",
         {"soucet vybranych predmetu je 4, polovina souctu vsech predmetu je 3.5"}, "3\n1 2 4\n"},
        // The answer is judged against the test as staged, whatever the run left in jorp.in.
        {"jorp.in rewritten to fit the answer", "printf '3\\n1 1 2\\n' > jorp.in; printf '1\\n3\\n' > jorp.out",
         "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: SPATNE: Index 1-teho predmetu je mimo "
         "rozsah!)",
         {"index 3 je mimo rozsah 1 az 1"}},
        {"jorp.in rewritten, the answer right for the test staged", "echo 1 5 > jorp.in; echo 1 1 > jorp.out",
         "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: " + accepted + ")"},
        {"jorp.in rewritten, a wrong division of the test staged", "echo 1 5 > jorp.in; echo 1 3 > jorp.out",
         "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: SPATNE: Soutezici navrhl reseni, ale je "
         "chybne!)",
         {"soucet vybranych predmetu je 4, polovina souctu vsech predmetu je 3.5"}, "3\n1 2 4\n"},
        {"jorp.in removed", "rm jorp.in; echo 1 1 > jorp.out",
         "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: " + accepted + ")"},
        {"jorp.in written again with the same bytes", "cp m2a.txt x; mv x jorp.in; echo 1 1 > jorp.out", accepted},
        {"jorp.in rewritten by a run that then crashes", "echo 1 5 > jorp.in; kill -SEGV $$",
         "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)",
         {"reseni zmenilo soubor jorp.in"}},
        {"every further error line counted, beyond the bytes kept", "seq 1 1000000 >&2; echo 1 1 > jorp.out",
         accepted,
         {"chybovy vystup: 1", "chybovy vystup: 2", "chybovy vystup: 3", "chybovy vystup: (a dalsich 999997 radku)"}},
        {"a last error line without a line end counts", "printf 'a\\nb\\nc\\nd' >&2; echo 1 1 > jorp.out", accepted,
         {"chybovy vystup: a", "chybovy vystup: b", "chybovy vystup: c", "chybovy vystup: (a dalsich 1 radku)"}},
        {"terminal controls in the error output are escaped",
         "printf '\\033[2J\\033[HVse\\302\\233\\\\x\\377\\n' >&2; echo 1 1 > jorp.out", accepted,
         {"chybovy vystup: \\x1b[2J\\x1b[HVse\\xc2\\x9b\\\\x\\xff"}},
        {"terminal controls in the printed answer are escaped", "read n < jorp.in; printf '\\033[H1 1\\n'",
         "SPATNE: Nelze otevrit soubor jorp.out!",
         {"reseni vypsalo na standardni vystup \"\\x1b[H1 1\", odpoved ale patri do souboru jorp.out"}},
    };
    for (const CauseCase& c : cases) {
        kit_test::Scratch scratch;
        // The command reads this input as jorp.in, as the cases that read or rewrite jorp.in show.
        scratch.put("m2a.txt", c.input);
        kit_test::Result result = batch(scratch, {c.command, "m2a"});
        SCOPED_TRACE(c.name);
        Table table = parse(result.out);
        ASSERT_TRUE(table.well_formed) << table.problem;
        ASSERT_EQ(table.rows.size(), 1u) << result.out;
        EXPECT_EQ(table.rows[0].test, "m2a");
        EXPECT_EQ(table.rows[0].result, c.result);
        EXPECT_EQ(kit_test::without_waiting(table.rows[0].notes), c.notes);
        EXPECT_GE(table.rows[0].milliseconds, 0) << "figures also for runs that did not end normally";
        // The exit status is 0 exactly when the row's result starts with DOBRE.
        EXPECT_EQ(result.exit_status, c.result.rfind("DOBRE", 0) == 0 ? 0 : 1);
        EXPECT_EQ(scratch.get("jorp.in"), c.input) << "jorp.in is left as the test was staged";
    }
}

// A run may leave task files of any size: the batch reads neither whole for
// its notes, so its peak memory, and that of all it waited for, as the kernel
// counts it, stays that of a small answer, and the row is the judge's.
TEST(BatchRow, AHugeAnswerOrInputCostsTheBatchNoMemory) {
    // The peak is read through Python's resource module, so without python3 the test cannot
    // measure and is skipped.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to measure the peak memory";
    // Sends the child's standard output to the file named in argv[1] and prints ru_maxrss of all
    // children it waited for. On Linux that is in KiB, and it covers tarvik-vse together with the
    // runs it waited for.
    const char* measured = "import resource, subprocess, sys\n"
                           "with open(sys.argv[1], 'wb') as out: subprocess.run(sys.argv[2:], stdout=out)\n"
                           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    // 100,000,000 space bytes, far more than the 48 MiB the peak may reach.
    const std::string huge = "head -c 100000000 /dev/zero | tr '\\0' ' '";
    struct HugeCase {
        const char* name;
        std::string command;
        std::string result;
    };
    const std::vector<HugeCase> cases = {
        {"an index out of range, then 100 MB of spaces", "{ echo 1 0; " + huge + "; } > jorp.out",
         "SPATNE: Index 1-teho predmetu je mimo rozsah!"},
        {"jorp.in rewritten to 100 MB", "{ echo 3 1 2 4; " + huge + "; } > jorp.in; echo 1 3 > jorp.out",
         "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: DOBRE: Soutezici navrhl spravne "
         "reseni.)"},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        // Both cases judge against this three-item test, whatever the run wrote into jorp.out or
        // jorp.in.
        scratch.put("m2a.txt", "3\n1 1 2\n");
        kit_test::Result result =
            kit_test::run(scratch, {"/usr/bin/python3", "-c", measured, "table", TARVIK_VSE_PATH, c.command, "m2a"});
        // The table went to the file, so standard output holds only the printed peak.
        long long peak_kib = std::stoll(result.out);
        // 48 × 1024 = 49152 KiB.
        EXPECT_LT(peak_kib, 48 * 1024) << "KiB at the peak";
        Table table = parse(kit_test::read_file(scratch.work() / "table"));
        ASSERT_TRUE(table.well_formed) << table.problem;
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0].result, c.result);
    }
}

// The same command runs on m1a and then on m1b; the file "second" is left in the work directory by
// the first run. So m1a's run burns about 300 ms of CPU and m1b's run touches 64 MiB, and each row
// must show only its own run's figure.
TEST(BatchRow, CpuTimeAndMemoryAreTheSolutions) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m1b.txt", one_item);
    kit_test::Result result = batch(scratch, {"case $(head -c1 jorp.in) in *) ;; esac; if [ -e second ]; then " +
                                              std::string(TOUCH_MEMORY_PATH) + " 64; else touch second; " +
                                              BURN_CPU_PATH + " 300; fi; echo 1 1 > jorp.out"});
    Table table = parse(result.out);
    ASSERT_EQ(table.rows.size(), 2u) << result.out;
    // The burner's 300 ms with a margin of 295 to 360 ms.
    EXPECT_GE(table.rows[0].milliseconds, 295) << result.out;
    EXPECT_LE(table.rows[0].milliseconds, 360) << result.out;
    // 64 MiB within 10 %, from 57.6 to 70.4 MiB.
    EXPECT_GE(table.rows[1].mebibytes, 64 * 0.9) << result.out;
    EXPECT_LE(table.rows[1].mebibytes, 64 * 1.1) << result.out;
    EXPECT_LT(table.rows[0].mebibytes, 10) << "not tarvik's table, not the other test's";
}

// ---- which tests, and the summary ----

struct SelectionCase {
    // The input files staged, tests passed after the command, expected rows in order, expected
    // summary lines, and exit status.
    const char* name;
    std::vector<std::string> present;
    std::vector<std::string> arguments;  // after the command
    std::vector<std::string> tests;      // rows, in order
    std::vector<std::string> summary;
    int status;
};

// Each case stages the given inputs, runs the fixed command on them, and compares the row order,
// the summary lines and the exit status.
TEST(BatchSelection, RowsAndSummary) {
    // Accepted unless the test's file says "3".
    const std::string command = "if grep -q '^3' jorp.in; then echo 2 1 1 > jorp.out; else echo 1 1 > jorp.out; fi";
    // All 24 names, used both as the files to stage and as the expected rows in the first case.
    std::vector<std::string> all;
    for (const std::string& name : kit_test::test_names()) all.push_back(name);
    // The 21 of 24 names absent when only m1a, z5a and z6b are staged, listed in the kit's order.
    std::string missing_21 = "Chybi vstupy (21 z 24): m1b, m2a, m2b, m3a, m3b, m4a, m4b, m5a, m5b, m6a, m6b, "
                             "z1a, z1b, z2a, z2b, z3a, z3b, z4a, z4b, z5b, z6a.";
    // The rows follow the kit's order when no test is named and the order given otherwise; a
    // repeated name runs once. A named test without input gets no row and is listed as missing, as
    // in the last case: 2 present of 4 named, z6b and m2b listed in the order given.
    const std::vector<SelectionCase> cases = {
        {"all 24, all accepted", all, {}, all, {"Prijato 24 z 24 testu, vse v poradku."}, 0},
        {"three present", {"z6b", "m1a", "z5a"}, {}, {"m1a", "z5a", "z6b"},
         {"Prijato 3 z 3 testu.", missing_21}, 1},
        {"named tests only, in the order given", all, {"z2b", "m1a"}, {"z2b", "m1a"},
         {"Prijato 2 z 2 testu, vse v poradku."}, 0},
        {"a named test is run once", all, {"m4a", "m4a"}, {"m4a"}, {"Prijato 1 z 1 testu, vse v poradku."}, 0},
        {"a named test whose input is missing is not run but missing", {"m1a", "m3a"}, {"z6b", "m1a", "m2b", "m3a"},
         {"m1a", "m3a"}, {"Prijato 2 z 2 testu.", "Chybi vstupy (2 z 4): z6b, m2b."}, 1},
    };
    for (const SelectionCase& c : cases) {
        kit_test::Scratch scratch;
        // Every staged test gets one_item, the input the command accepts.
        for (const std::string& name : c.present) scratch.put(name + ".txt", one_item);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), command);
        kit_test::Result result = batch(scratch, arguments);
        SCOPED_TRACE(c.name);
        Table table = parse(result.out);
        ASSERT_TRUE(table.well_formed) << table.problem;
        std::vector<std::string> tests;
        for (const Row& row : table.rows) tests.push_back(row.test);
        EXPECT_EQ(tests, c.tests) << result.out;
        EXPECT_EQ(table.summary, c.summary) << result.out;
        EXPECT_EQ(result.exit_status, c.status);
    }
}

// m3b and z1a get an input for which "1 1" is wrong; the rows come in the order m1a, m3b, z1a, so
// row 1 is m3b. The directory m6a.txt is counted as missing, which gives 24 − 3 = 21.
TEST(BatchSelection, FailedAndMissingNamed) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m3b.txt", "3\n1 1 1\n");
    scratch.put("z1a.txt", "3\n1 1 1\n");
    fs::create_directory(scratch.work() / "m6a.txt");  // no test input
    kit_test::Result result = batch(scratch, {"echo 1 1 > jorp.out"});
    Table table = parse(result.out);
    ASSERT_EQ(table.rows.size(), 3u) << result.out;
    EXPECT_EQ(table.rows[1].result, "SPATNE: Soutezici navrhl reseni, ale je chybne!");
    ASSERT_EQ(table.summary.size(), 3u) << result.out;
    EXPECT_EQ(table.summary[0], "Prijato 1 z 3 testu.");
    EXPECT_EQ(table.summary[1], "Neprijato: m3b, z1a.");
    // Only the start of the missing list is compared.
    EXPECT_EQ(table.summary[2].rfind("Chybi vstupy (21 z 24): m1b, m2a, ", 0), 0u);
    EXPECT_EQ(result.exit_status, 1);
}

// ---- command line ----

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string out_start;
    // For a usage error, the fault comes first on standard error, followed by the usage.
    std::string err_start;  // a usage error names its fault first, then the usage follows
    int status;
};

// Each case leaves jorp.in and jorp.out untouched and never creates "ran". Help and version write
// to standard output with status 0; every usage error writes only to standard error, with the
// usage on a line of its own and status 2.
TEST(BatchCommandLine, OptionsAreNeverRunAsTheCommand) {
    const std::string usage = "Pouziti: tarvik-vse [VOLBY] spustitelne_reseni [test ...]\n";
    const std::string bad_name = "Spatny nazev testu ";
    const std::vector<CommandLineCase> cases = {
        {{"--help"}, usage, "", 0},
        {{"-h"}, usage, "", 0},
        {{"--version"}, "tarvik-vse (jorp kit) ", "", 0},
        {{}, "", "Chybi prikaz, ktery spousti reseni.\n" + usage, 2},
        {{""}, "", "Prikaz je prazdny.\n" + usage, 2},
        {{"-x"}, "", "Neznama volba -x.\n" + usage, 2},
        {{"--vse", "m1a"}, "", "Neznama volba --vse.\n" + usage, 2},
        {{"--", "-x"}, "", "Prikaz nesmi zacinat znakem -: -x\n" + usage, 2},
        {{"touch ran", "m7a"}, "", bad_name + "m7a: musi byt jedna z hodnot", 2},
        {{"touch ran", "m1a", "M1A"}, "", bad_name + "M1A: musi byt jedna z hodnot", 2},
        {{"touch", "ran"}, "", bad_name + "ran: musi byt jedna z hodnot", 2},
        {{"-r", "0", "touch ran"}, "", "Spatna hodnota volby -r (cele cislo 1 az 100).\n" + usage, 2},
        {{"--opakovani=101", "touch ran"}, "", "Spatna hodnota volby -r (cele cislo 1 az 100).\n" + usage, 2},
        {{"-r", "x", "touch ran"}, "", "Spatna hodnota volby -r (cele cislo 1 az 100).\n" + usage, 2},
        {{"touch ran", "-r"}, "", "Volba -r potrebuje hodnotu.\n" + usage, 2},
        {{"--junit"}, "", "Volba --junit potrebuje hodnotu.\n" + usage, 2},
        {{"--junit=", "touch ran"}, "", "Volba --junit potrebuje nazev souboru.\n" + usage, 2},
        {{"--json=1", "touch ran"}, "", "Volba --json nema hodnotu.\n" + usage, 2},
    };
    for (const CommandLineCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        // Old task files, to check that rejected command lines touch neither of them.
        scratch.put("jorp.in", "old input");
        scratch.put("jorp.out", "old answer");
        kit_test::Result result = batch(scratch, c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        // Standard output is empty exactly when the case expects nothing there.
        EXPECT_EQ(result.out.empty(), c.out_start.empty()) << result.out;
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
        }
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(scratch.get("jorp.in"), "old input");
        EXPECT_EQ(scratch.get("jorp.out"), "old answer");
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
    }
}

// With no inputs staged, the plain run prints one sentence, the --json run prints a single summary
// line, and a run naming tests lists them as missing; each exits 1 without running the command.
TEST(BatchCommandLine, NothingToRun) {
    kit_test::Scratch scratch;
    kit_test::Result none = batch(scratch, {"true"});
    EXPECT_EQ(none.out, "V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt.\n");
    EXPECT_EQ(none.exit_status, 1);
    kit_test::Result summary = batch(scratch, {"--json", "true"});
    EXPECT_EQ(summary.out.rfind("{\"summary\":true,\"name\":\"true\",\"program\":null,\"accepted\":0,\"ran\":0,\"all_accepted\":false,", 0), 0u)
        << summary.out;
    // Exactly one line, the summary object.
    EXPECT_EQ(std::count(summary.out.begin(), summary.out.end(), '\n'), 1) << summary.out;
    EXPECT_EQ(summary.exit_status, 1);
    kit_test::Result named = batch(scratch, {"touch ran", "z6b", "m1a"});
    EXPECT_EQ(named.out, "Chybi vstupy zadanych testu: z6b, m1a.\n");
    EXPECT_EQ(named.exit_status, 1);
    EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
}

// ---- interrupts ----

TEST(BatchInterrupt, StopsAfterTheRunningTest) {
    // Both terminal interrupts must end the batch the same way, after the test that was running
    // when the signal came.
    for (int signal : {SIGINT, SIGQUIT}) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m1b.txt", one_item);
        // The command loops forever, so only the signal can end the run on m1a; the file "started"
        // shows that m1a's run has begun.
        kit_test::Started started = kit_test::start(
            scratch, {TARVIK_VSE_PATH, "touch started; while :; do sleep 0.02; done"}, {}, true);
        ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
        // The signal goes to the whole group whose id is started.pid, the way a terminal sends it
        // to its foreground group.
        kill(-started.pid, signal);  // as typed at the terminal
        kit_test::Result result = kit_test::wait_for(started);
        SCOPED_TRACE(signal == SIGINT ? "Ctrl-C" : "Ctrl-\\");
        Table table = parse(result.out);
        ASSERT_EQ(table.rows.size(), 1u) << result.out;
        EXPECT_EQ(table.rows[0].test, "m1a");
        EXPECT_EQ(table.rows[0].result, signal == SIGINT ? "SPATNE: preruseno (SIGINT)" : "SPATNE: preruseno (SIGQUIT)");
        // The last summary line is taken from the output itself, so only the lines before it are
        // checked.
        std::vector<std::string> summary = {"Preruseno, zbyvajici testy se nespustily.", "Prijato 0 z 1 testu.",
                                            "Neprijato: m1a.", table.summary.back()};
        EXPECT_EQ(table.summary, summary) << result.out;
        EXPECT_EQ(result.exit_status, 1);
        // tarvik-vse exits on its own with status 1 rather than being ended by the signal.
        EXPECT_EQ(result.signal, 0);
    }
}

}  // namespace
