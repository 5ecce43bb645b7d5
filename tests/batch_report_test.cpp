// tarvik-vse beyond one run of a named test: repeated runs, test files of the
// contestant's own, the reports for programs (JSON Lines and JUnit XML, read
// by python3's parsers), and the cases in which it must not report success:
// a command not found, a report that is lost, a verdict that disagrees with
// tarvik's status, an old answer that stays, an input that cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.";
const std::string no_answer = "SPATNE: Nelze otevrit soubor jorp.out!";
const std::string one_item = "1\n0\n";

kit_test::Result batch(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_VSE_PATH);
    return kit_test::run(scratch, arguments);
}

struct Row {
    std::string test, time, result;
    std::vector<std::string> notes;
};

// The rows of a table and the notes below them; the lines before the first
// row and after the last are left out.
std::vector<Row> rows_of(const std::string& out) {
    static const std::regex row_form("([^ ]+)  +(-|[0-9.]+ ms(?: \\([0-9.]+-[0-9.]+\\))?) +(?:-|[0-9.]+ MiB)  (.*)");
    std::vector<Row> rows;
    std::istringstream lines(out);
    std::string line;
    bool in_table = false;
    while (std::getline(lines, line)) {
        std::smatch found;
        if (line.rfind("test ", 0) == 0) {
            in_table = true;
        } else if (in_table && line.rfind("      ", 0) == 0 && !rows.empty()) {
            rows.back().notes.push_back(line.substr(6));
        } else if (in_table && std::regex_match(line, found, row_form)) {
            rows.push_back({found[1], found[2], found[3], {}});
        } else {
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
    int status;
};

TEST(BatchRepeat, RowSumsUpTheRuns) {
    const std::string burn = std::string(BURN_CPU_PATH) + " 40; ";
    // Accepted on the first and third run, of three; the count kept in the
    // working folder, the one place a sandboxed run may write in that lasts.
    const std::string flaky = burn + "n=$(cat count 2>/dev/null || echo 0); n=$((n + 1)); echo $n > count; "
                                     "if [ $((n % 2)) = 1 ]; then echo 1 1 > jorp.out; fi";
    const std::vector<RepeatCase> cases = {
        {"every run accepted", burn + "echo 1 1 > jorp.out", accepted, {}, 0},
        {"every run the same wrong verdict", burn + "true", no_answer, {}, 1},
        {"runs that differ", flaky, "SPATNE: ruzne vysledky behu, prijato 2 z 3, neprijato 1",
         {"2x " + accepted, "1x " + no_answer}, 1},
    };
    static const std::regex time_form("([0-9.]+) ms \\(([0-9.]+)-([0-9.]+)\\)");
    for (const RepeatCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        kit_test::Result result = batch(scratch, {"-r", "3", c.command, "m1a"});
        SCOPED_TRACE(c.name);
        EXPECT_NE(result.out.find("\ntest           cas CPU (min-max)       pamet  vysledek\n"), std::string::npos)
            << result.out;
        std::vector<Row> rows = rows_of(result.out);
        ASSERT_EQ(rows.size(), 1u) << result.out;
        EXPECT_EQ(rows[0].result, c.result);
        EXPECT_EQ(rows[0].notes, c.notes) << result.out;
        std::smatch found;
        ASSERT_TRUE(std::regex_match(rows[0].time, found, time_form)) << rows[0].time;
        double median = std::stod(found[1]), least = std::stod(found[2]), most = std::stod(found[3]);
        EXPECT_LE(least, median);
        EXPECT_LE(median, most);
        EXPECT_GE(least, 38) << "each run burns 40 ms";
        EXPECT_LE(most, 200);
        EXPECT_EQ(result.exit_status, c.status);
    }
}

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
    kit_test::Result result = batch(scratch, {"sleep 1.3; echo 1 1 > jorp.out", "m1a"});
    std::vector<Row> rows = rows_of(result.out);
    ASSERT_EQ(rows.size(), 1u) << result.out;
    ASSERT_EQ(rows[0].notes.size(), 1u) << result.out;
    EXPECT_TRUE(std::regex_match(rows[0].notes[0], std::regex("cas behu 1\\.[3-9] s, cas CPU 0\\.0 s: reseni na neco cekalo")))
        << rows[0].notes[0];
    EXPECT_EQ(result.exit_status, 0);
}

TEST(BatchNotes, LimitsAboveTheTableAsInherited) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    // The address space as this test has it: the sanitizers need all of it.
    rlimit space{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
    std::string address_space =
        space.rlim_cur == RLIM_INFINITY ? "neomezen" : std::to_string(space.rlim_cur / 1024) + " KiB";
    kit_test::Result result = kit_test::run(
        scratch, {"/bin/sh", "-c", "ulimit -s 4096; exec \"$0\" -w 20 'echo 1 1 > jorp.out'", TARVIK_VSE_PATH});
    std::string first = result.out.substr(0, result.out.find('\n'));
    const std::string limits = "Limity: CPU 5 s na proces a 5000 ms celkem, cas behu 20 s, zasobnik 4096 KiB (ulimit -s), "
                               "adresovy prostor " + address_space + " (ulimit -v); izolace: ";
    EXPECT_EQ(first.substr(0, limits.size()), limits);
    EXPECT_EQ(first.back(), '.') << first;
    EXPECT_NE(result.out.find("\nNejpomalejsi test: m1a, "), std::string::npos) << result.out;
}

// ---- test files of the contestant's own ----

struct OwnCase {
    const char* name;
    std::string command;
    std::string input;
};

TEST(BatchOwnTests, StagedAndRunAsTarvikRunsANamedTest) {
    const std::vector<OwnCase> cases = {
        {"accepted", "echo 1 1 > jorp.out", one_item},
        {"wrong division", "echo 1 3 > jorp.out", "3\n1 2 4\n"},
        {"crash", "echo 1 1 > jorp.out; kill -SEGV $$", one_item},
        {"printed instead", "echo 1 1; echo ladim >&2; exit 4", one_item},
        {"sees the test input", "cmp -s jorp.in m1a.txt && echo 1 1 > jorp.out", "3\r\n0 0 0"},
    };
    for (const OwnCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", c.input);
        fs::create_directory(scratch.work() / "moje");
        scratch.put("moje/t1.txt", c.input);
        scratch.put("stres-1-5.txt", c.input);
        scratch.put("bez-pripony", c.input);
        kit_test::Result result =
            batch(scratch, {c.command, "m1a", "moje/t1.txt", "stres-1-5.txt", "./bez-pripony", "moje/zadny.txt"});
        SCOPED_TRACE(c.name);
        std::vector<Row> rows = rows_of(result.out);
        ASSERT_EQ(rows.size(), 5u) << result.out;
        EXPECT_EQ(rows[1].test, "moje/t1.txt");
        EXPECT_EQ(rows[2].test, "stres-1-5.txt");
        EXPECT_EQ(rows[3].test, "./bez-pripony");
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(rows[i].result, rows[0].result) << result.out;
            EXPECT_EQ(rows[i].notes, rows[0].notes) << result.out;
        }
        EXPECT_EQ(rows[4].result, "Chybi soubor moje/zadny.txt se vstupnimi daty!");
        EXPECT_EQ(scratch.get("jorp.in"), c.input) << "the last test that ran was staged";
        EXPECT_EQ(result.exit_status, 1);
    }
}

// ---- what must not pass for success ----

TEST(BatchCommandNotFound, StopsAtTheFirstTestAndNamesTheCommand) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m1b.txt", one_item);
    kit_test::Result result = batch(scratch, {"./no-such-solution arg"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("Prikaz nebyl nalezen: ./no-such-solution arg (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("no-such-solution"), std::string::npos);
    EXPECT_EQ(result.exit_status, 2);

    // Status 127 after writing an answer is the solution's own.
    kit_test::Result own = batch(scratch, {"echo 1 1 > jorp.out; exit 127"});
    std::vector<Row> rows = rows_of(own.out);
    ASSERT_EQ(rows.size(), 2u) << own.out;
    EXPECT_EQ(rows[0].result, accepted);
    EXPECT_EQ(rows[0].notes, std::vector<std::string>{"reseni skoncilo s navratovym kodem 127"});
    EXPECT_EQ(own.exit_status, 1) << "22 inputs are missing";
}

struct LostCase {
    const char* name;
    std::string redirection;
    std::vector<std::string> options;
    std::string err;
};

TEST(BatchLostReport, AReportThatCannotBeWrittenIsAnError) {
    const std::vector<LostCase> cases = {
        {"standard output full", ">/dev/full", {}, "tarvik-vse: vysledky nelze zapsat na standardni vystup.\n"},
        {"standard output closed", ">&-", {}, "tarvik-vse: standardni vystup je zavreny, vysledky nelze vypsat.\n"},
        {"JSON to a full output", ">/dev/full", {"--json"}, "tarvik-vse: vysledky nelze zapsat na standardni vystup.\n"},
        {"JUnit into a missing folder", ">/dev/null", {"--junit", "no/such/folder.xml"},
         "tarvik-vse: soubor no/such/folder.xml nelze zapsat.\n"},
    };
    for (const LostCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m1b.txt", one_item);
        std::string options;
        for (const std::string& option : c.options) options += " '" + option + "'";
        kit_test::Result result = kit_test::run(
            scratch, {"/bin/sh", "-c", "exec \"$0\"" + options + " 'echo 1 1 > jorp.out' " + c.redirection,
                      TARVIK_VSE_PATH});
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, 3);
    }
}

// A tarvik of the test's own beside a copy of tarvik-vse runs the measured
// command, then prints lines that say one thing and ends with a status that
// says another.
TEST(BatchTampering, AVerdictThatDisagreesWithTarviksStatusIsNeverAccepted) {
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
        std::fprintf(fake, "#!/bin/sh\nsh -c \"$2\"\n%s\nexit %d\n", lines.c_str(), status);
        std::fclose(fake);
        fs::permissions(bin / "tarvik", fs::perms(0755));
        kit_test::Result result = kit_test::run(scratch, {(bin / "tarvik-vse").string(), "echo 1 1 > jorp.out", "m1a"});
        SCOPED_TRACE(lines);
        std::vector<Row> rows = rows_of(result.out);
        ASSERT_EQ(rows.size(), 1u) << result.out;
        EXPECT_EQ(rows[0].result, "SPATNE: vysledek nesouhlasi s navratovym kodem tarviku, byl podvrzen");
        EXPECT_NE(result.out.find("\nPrijato 0 z 1 testu.\nNeprijato: m1a.\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1);
    }
}

struct FolderCase {
    const char* name;
    void (*prepare)(const kit_test::Scratch&);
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
        if (c.unprivileged && !kit_test::can_run_as_nobody()) {
            std::printf("skipped \"%s\": needs root and setpriv to run tarvik-vse as another user\n", c.name);
            continue;
        }
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m2a.txt", one_item);
        c.prepare(scratch);
        std::vector<std::string> argv = {TARVIK_VSE_PATH, "touch ran; echo 1 1 > jorp.out", "m1a", "m2a"};
        if (c.unprivileged) argv = kit_test::as_nobody(scratch, argv);
        kit_test::Result result = kit_test::run(scratch, argv);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        std::vector<std::string> results;
        for (const Row& row : rows_of(result.out)) results.push_back(row.result);
        EXPECT_EQ(results, c.results) << result.out;
        EXPECT_EQ(fs::exists(scratch.work() / "ran"), !c.results.empty());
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
              0 <= s['share'] < 1, o['limits']['cpu_s'], o['limits']['time_bound_ms']])))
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
    EXPECT_EQ(result.err, "");
    fs::path json = scratch.io() / "report.jsonl";
    {
        std::FILE* f = std::fopen(json.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(result.out.c_str(), f);
        std::fclose(f);
    }
    kit_test::Result read = kit_test::run(scratch, {"/usr/bin/python3", "-c", report_reader, json.string(), xml.string()});
    ASSERT_EQ(read.exit_status, 0) << read.err << "\n" << result.out;

    const std::string debug_note = "chybovy vystup: ladim <&> \"\\x1b\"";
    const std::string wrong = "SPATNE: Soutezici navrhl reseni, ale je chybne!";
    const std::string sums = "soucet vybranych predmetu je 4, polovina souctu vsech predmetu je 3.5";
    const std::string crash =
        "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku)";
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
    for (const std::string& name : kit_test::test_names()) {
        if (name == "m1a" || name == "m2a" || name == "m3a") continue;
        expected += "case\t" + name + "\tTrue\t-\tchybi vstup ";
        expected += name + ".txt\t-\n";
    }
    EXPECT_EQ(kit_test::visible(read.out), kit_test::visible(expected)) << result.out;
}

}  // namespace
