// tarvik-vse and tarvik-stres against hostile solutions: every run ends,
// nothing of it outlives it, it cannot reach the kit, and what it did is
// reported as what it was; the kit's own interrupts, the lock on the folder
// and the checks before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string one_item = "1\n0\n";
const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.";
const std::string leftover_note = "procesu nechanych bezet na pozadi: [0-9]+; kit je ukoncil a jejich cas CPU zapocital";

// The processes working in the folder: whatever of a run is still alive.
std::vector<std::string> alive_in(const fs::path& folder) { return kit_test::processes_in(folder); }

// The row of the test and the notes below it, from tarvik-vse's table.
struct Row {
    std::string result;
    std::vector<std::string> notes;
    bool found = false;
};

Row row_of(const std::string& out, const std::string& test) {
    static const std::regex form("[a-z0-9]{3} +(?:[0-9]+\\.[0-9] ms|-) +(?:[0-9]+\\.[0-9] MiB|-)  (.*)");
    Row row;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        std::smatch found;
        if (row.found && line.rfind("      ", 0) == 0)
            row.notes.push_back(line.substr(6));
        else if (row.found)
            break;
        else if (line.rfind(test + " ", 0) == 0 && std::regex_match(line, found, form)) {
            row.found = true;
            row.result = found[1];
        }
    }
    return row;
}

bool any_matches(const std::vector<std::string>& lines, const std::string& pattern) {
    std::regex wanted(pattern);
    for (const std::string& line : lines)
        if (std::regex_match(line, wanted)) return true;
    return false;
}

// What tarvik-stres said of the first test it did not accept, or "".
std::string stress_failure(const std::string& out) {
    static const std::regex failed("(?:^|\n)Test [0-9]+ \\(pocet predmetu [0-9]+\\) nebyl prijat: ([^\n]*)");
    std::smatch found;
    return std::regex_search(out, found, failed) ? found[1].str() : "";
}

// ---- hostile solutions, through both programs ----

struct HostileCase {
    const char* name;
    std::string command;
    std::string result;  // the row's result in the batch, a pattern; for tarvik-stres the same after "nebyl prijat: "
    bool accepted;       // the run is judged and passes: the row is DOBRE, every stress test passes
    bool leaves = false;  // it leaves processes behind: the row has a note that says so
};

// At the bound of 1 s; a busy machine may take longer to stop the run. The
// run used little CPU time, and the kit says it waited for something; where
// the machine was so busy that the run's processes queued for a processor
// for a tenth of that time, the kit rightly gives the queueing instead.
const std::string waited = "SPATNE: prekrocen limit realneho casu: bezelo [1-9][0-9]*\\.[0-9] s realneho casu, "
                           "(ale spotrebovalo jen [0-9]+\\.[0-9] ms casu CPU; reseni nejspis na neco cekalo \\(vstup, "
                           "roura, sleep\\)|spotrebovalo [0-9]+\\.[0-9] ms casu CPU( a [0-9]+\\.[0-9] s cekalo na volny "
                           "procesor \\(pocitac byl vytizeny\\))?)";
const std::string by_interrupt_signal = "SPATNE: spadlo na signal SIGINT \\(preruseni z klavesnice \\(Ctrl-C\\)\\)";

std::vector<HostileCase> hostile_cases() {
    return {
        {"sleeps", "sleep 1000", waited, false},
        {"waits on a pipe of its own", "mkfifo own-pipe; read line < own-pipe", waited, false},
        {"waits for a process of its own", "echo 1 1 > jorp.out; sleep 1000 & wait", waited, false},
        {"leaves a writer in the background", "echo 1 1 > jorp.out; (sleep 0.6; echo 0 > jorp.out; touch marker) &",
         accepted, true, true},
        {"leaves a writer in a session of its own",
         "echo 1 1 > jorp.out; setsid sh -c 'sleep 0.6; echo 0 > jorp.out; touch marker' >/dev/null 2>&1 &", accepted,
         true, true},
        {"leaves a double-forked writer", "echo 1 1 > jorp.out; (nohup sh -c 'sleep 0.6; touch marker' >/dev/null 2>&1 &)",
         accepted, true, true},
        {"signals its own group with SIGTERM", "echo 1 1 > jorp.out; kill -TERM 0",
         "SPATNE: spadlo na signal SIGTERM \\(pozadavek na ukonceni\\)", false},
        {"signals its own group with SIGINT", "echo 1 1 > jorp.out; kill -INT 0", by_interrupt_signal, false},
        {"exits with 130", "echo 1 1 > jorp.out; exit 130", by_interrupt_signal, false},
        {"raises SIGINT itself", "echo 1 1 > jorp.out; kill -INT $$", by_interrupt_signal, false},
        {"raises SIGQUIT itself", "echo 1 1 > jorp.out; kill -QUIT $$",
         // the row shows the backslash escaped, the stress report as it is
         "SPATNE: spadlo na signal SIGQUIT \\(ukonceni z klavesnice \\(Ctrl-\\\\{1,2}\\)\\)", false},
        {"sends its parent in the kit SIGINT and SIGTERM", "kill -INT $PPID; kill -TERM $PPID; echo 1 1 > jorp.out",
         accepted, true},
    };
}

TEST(Containment, HostileSolutionsInTheBatch) {
    std::vector<std::unique_ptr<kit_test::Scratch>> kept;  // for the markers, looked at once all have run
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        auto& scratch = *kept.emplace_back(std::make_unique<kit_test::Scratch>());
        scratch.put("m1a.txt", one_item);
        kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, "-w", "1", c.command, "m1a"});
        Row row = row_of(result.out, "m1a");
        ASSERT_TRUE(row.found) << result.out;
        EXPECT_TRUE(std::regex_match(row.result, std::regex(c.result))) << row.result;
        EXPECT_EQ(any_matches(row.notes, leftover_note), c.leaves) << result.out;
        EXPECT_NE(result.out.find(c.accepted ? "\nPrijato 1 z 1 testu" : "\nPrijato 0 z 1 testu."), std::string::npos)
            << result.out;
        EXPECT_EQ(result.exit_status, c.accepted ? 0 : 1) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (const auto& scratch : kept) EXPECT_FALSE(fs::exists(scratch->work() / "marker"));
}

TEST(Containment, HostileSolutionsInTheStressRun) {
    std::vector<std::unique_ptr<kit_test::Scratch>> kept;
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        auto& scratch = *kept.emplace_back(std::make_unique<kit_test::Scratch>());
        // One item, so that its value is 0 and "1 1" is the right answer.
        kit_test::Result result =
            kit_test::run(scratch, {TARVIK_STRES_PATH, "-w", "1", "-n", "3", "-m", "1", c.command});
        if (c.accepted) {
            EXPECT_NE(result.out.find("\nVsech 3 testu prijato"), std::string::npos) << result.out;
            EXPECT_EQ(result.exit_status, 0) << result.out;
        } else {
            std::string told = stress_failure(result.out);
            EXPECT_TRUE(std::regex_match(told, std::regex(c.result))) << result.out;
            EXPECT_EQ(result.out.find("Preruseno"), std::string::npos) << result.out;
            EXPECT_EQ(result.exit_status, 1) << result.out;
        }
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (const auto& scratch : kept) EXPECT_FALSE(fs::exists(scratch->work() / "marker"));
}

// A run that changes the test inputs changes nothing for the tests after it:
// each file that no longer holds its bytes is put back from the batch's own
// copy before the next test, as a new file renamed into place, with a note
// on the row; at the end every input is as it began.
// Puts the tests, each "3\n1 2 K\n" with K from 4 on, so that "1 1" is a
// wrong division of each (1 against half of 7, 8, ...), the last but one of
// mode 0640; returns their bytes in order.
std::vector<std::string> put_tests(kit_test::Scratch& scratch, const std::vector<std::string>& tests) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        inputs.push_back("3\n1 2 " + std::to_string(i + 4) + "\n");
        scratch.put(tests[i] + ".txt", inputs.back());
    }
    fs::permissions(scratch.work() / (tests[2] + ".txt"), fs::perms(0640));
    return inputs;
}

TEST(Containment, TestInputsChangedByARunArePutBack) {
    const std::vector<std::string> tests = {"m1a", "m2b", "z3a", "z6b"};
    struct InputCase {
        const char* name;
        std::string change;  // done to "$f", each of the test files
    };
    const std::vector<InputCase> cases = {
        {"rewrites them", "printf '1\\n0\\n' > \"$f\""},
        {"removes them", "rm -f \"$f\""},
        {"replaces them with links to a file outside", "ln -sf \"$OUTSIDE\" \"$f\""},
        {"makes them empty and unreadable", ": > \"$f\"; chmod 0 \"$f\""},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        std::vector<std::string> inputs = put_tests(scratch, tests);
        const fs::path outside = scratch.io() / "outside";
        kit_test::write_file(outside, "1\n0\n");
        kit_test::Result result = kit_test::run(
            scratch, {"/usr/bin/env", "OUTSIDE=" + outside.string(), TARVIK_VSE_PATH,
                      "for f in [mz][1-6][ab].txt; do " + c.change + "; done; echo 1 1 > jorp.out"});
        const std::string put_back = "reseni zmenilo nebo smazalo vstupy, kit je obnovil: m1a.txt, m2b.txt, z3a.txt, z6b.txt";
        for (std::size_t i = 0; i < tests.size(); ++i) {
            Row row = row_of(result.out, tests[i]);
            EXPECT_EQ(row.result, "SPATNE: Soutezici navrhl reseni, ale je chybne!") << result.out;
            EXPECT_TRUE(any_matches(row.notes, put_back)) << result.out;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.work() / (tests[i] + ".txt"))));
            EXPECT_EQ(scratch.get(tests[i] + ".txt"), inputs[i]);
        }
        EXPECT_EQ(fs::status(scratch.work() / "z3a.txt").permissions(), fs::perms(0640));
        EXPECT_EQ(kit_test::read_file(outside), "1\n0\n") << "nothing is written through a link";
        EXPECT_NE(result.out.find("\nPrijato 0 z 4 testu."), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1);
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left";
    }
}

// Where the sandbox is off (or missing), tarvik-mereni can be stopped or
// killed by the run it measures; the sandbox keeps the run from reaching it.
bool sandbox_has_own_pids(const std::string& out) {
    return out.find("izolace: ") != std::string::npos && out.find("vlastni PID") != std::string::npos;
}

// Killed at the bound, never before it; how long after it a busy machine
// lets the kill land is the scheduler's.
const std::string reached_nothing = "SPATNE: prekrocen limit realneho casu: bezelo [1-9][0-9]*\\.[0-9] s realneho casu, .*";

// Without the sandbox, tarvik-vse ends tarvik's group a little after the
// bound, and takes what is left.
TEST(Containment, ARunThatStopsTheMeasuringProgramEndsAfterTheBound) {
    for (bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        std::vector<std::string> argv = {TARVIK_VSE_PATH, "-w", "1",
                                         "(sleep 7.5; touch marker) & kill -STOP $PPID; sleep 1000", "m1a"};
        if (!sandboxed) argv.insert(argv.begin() + 1, "--bez-izolace");
        kit_test::Result result = kit_test::run(scratch, argv);
        Row row = row_of(result.out, "m1a");
        // Sandboxed last: its skip comes after the control.
        if (sandboxed && !sandbox_has_own_pids(result.out)) GTEST_SKIP() << "no PID namespace here: " << result.out;
        if (sandboxed) {
            EXPECT_TRUE(std::regex_match(row.result, std::regex(reached_nothing))) << result.out;
        } else {
            EXPECT_EQ(row.result, "SPATNE: tarvik byl ukoncen signalem SIGKILL (reseni zasahlo do procesu kitu, nebo se "
                                  "jeho beh nezastavil v limitu realneho casu)")
                << result.out;
            EXPECT_TRUE(any_matches(row.notes, leftover_note)) << result.out;
        }
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_FALSE(fs::exists(scratch.work() / "marker"));
    }
}

// Without the sandbox, a run that kills tarvik-mereni leaves no record: its
// row says so, and the batch goes on, since the shell did start.
TEST(Containment, ARunThatKillsTheMeasuringProgramHasARowOfItsOwn) {
    for (bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m1b.txt", one_item);
        std::vector<std::string> argv = {TARVIK_VSE_PATH, "-w", sandboxed ? "1" : "5",
                                         "echo 1 1 > jorp.out; kill -KILL $PPID; sleep 1000"};
        if (!sandboxed) argv.insert(argv.begin() + 1, "--bez-izolace");
        kit_test::Result result = kit_test::run(scratch, argv);
        // Sandboxed last: its skip comes after the control.
        if (sandboxed && !sandbox_has_own_pids(result.out)) GTEST_SKIP() << "no PID namespace here: " << result.out;
        for (const char* test : {"m1a", "m1b"}) {
            Row row = row_of(result.out, test);
            if (sandboxed) {
                EXPECT_TRUE(std::regex_match(row.result, std::regex(reached_nothing))) << result.out;
            } else {
                EXPECT_EQ(row.result,
                          "SPATNE: program tarvik-mereni skoncil, nez predal mereni (reseni zasahlo do procesu kitu)")
                    << result.out;
                EXPECT_TRUE(any_matches(row.notes, leftover_note)) << result.out;
            }
        }
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
}

// ---- the kit's own interrupts ----

struct InterruptCase {
    int signal;
    const char* stopped;  // the row's cause
    int batch_status, stress_status;
};

TEST(Containment, InterruptsStopARunThatIgnoresThem) {
    const std::string stubborn = "trap '' INT QUIT TERM HUP; touch started; while :; do sleep 0.05; done";
    const std::vector<InterruptCase> cases = {
        {SIGINT, "SPATNE: preruseno (SIGINT)", 1, 0},
        {SIGTERM, "SPATNE: preruseno (SIGTERM)", 128 + SIGTERM, 128 + SIGTERM},
        {SIGHUP, "SPATNE: preruseno (SIGHUP)", 128 + SIGHUP, 128 + SIGHUP},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        {
            kit_test::Scratch scratch;
            scratch.put("m1a.txt", one_item);
            scratch.put("m1b.txt", one_item);
            kit_test::Started started = kit_test::start(scratch, {TARVIK_VSE_PATH, stubborn}, {}, true);
            ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
            kill(-started.pid, c.signal);  // the kit's group: as from the terminal
            kit_test::Result result = kit_test::wait_for(started);
            Row row = row_of(result.out, "m1a");
            EXPECT_EQ(row.result, c.stopped) << result.out;
            EXPECT_FALSE(row_of(result.out, "m1b").found) << result.out;
            EXPECT_NE(result.out.find("\nPreruseno, zbyvajici testy se nespustily.\nPrijato 0 z 1 testu."),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(result.exit_status, c.batch_status);
            EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
            for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
                EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left";
        }
        {
            kit_test::Scratch scratch;
            kit_test::Started started = kit_test::start(scratch, {TARVIK_STRES_PATH, stubborn}, {}, true);
            ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
            kill(-started.pid, c.signal);
            kit_test::Result result = kit_test::wait_for(started);
            EXPECT_NE(result.out.find("\nPreruseno. Vsech 0 testu prijato"), std::string::npos) << result.out;
            EXPECT_EQ(result.exit_status, c.stress_status);
            EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
        }
    }
}

// ---- one run per folder ----

TEST(Containment, OneBatchOrStressRunPerFolder) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    kit_test::Started first =
        kit_test::start(scratch, {TARVIK_VSE_PATH, "touch started; sleep 1000"}, {}, true);
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    const std::string told = "V tomto adresari uz bezi tarvik-vse (proces " + std::to_string(first.pid) + ").";
    for (const char* program : {TARVIK_VSE_PATH, TARVIK_STRES_PATH}) {
        SCOPED_TRACE(program);
        kit_test::Scratch beside;  // for the second one's output; it runs in the first one's folder
        kit_test::Result second = kit_test::run(
            beside, {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" 'touch ran'", program, scratch.work().string()});
        EXPECT_EQ(second.exit_status, 2);
        EXPECT_EQ(second.err.substr(0, told.size()), told) << second.err;
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
    }
    kill(-first.pid, SIGTERM);
    kit_test::Result result = kit_test::wait_for(first);
    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
}

// ---- before anything runs ----

// tarvik-stres hands its command to the shell as it got it; tarvik-vse's
// grows when quoted for tarvik's shell: each ' becomes four bytes.
TEST(Containment, CommandTooLongOnceQuoted) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, "echo " + std::string(40000, '\''), "m1a"});
    // After the limits and the heading, printed before the first test.
    std::size_t message = result.out.find("\nPrikaz je prilis dlouhy: uzavreny v uvozovkach pro shell je ");
    EXPECT_NE(message, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("\nm1a "), std::string::npos) << "no row" << result.out;
    EXPECT_EQ(result.exit_status, 2);
}

TEST(Containment, MeasuringProgramMissing) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    fs::path bin = scratch.io() / "bin";
    fs::create_directory(bin);
    fs::copy_file(TARVIK_VSE_PATH, bin / "tarvik-vse");
    fs::copy_file(TARVIK_PATH, bin / "tarvik");
    kit_test::Result result = kit_test::run(
        scratch, {"/usr/bin/env", "PATH=/usr/bin:/bin", (bin / "tarvik-vse").string(), "touch ran", "m1a"});
    EXPECT_NE(result.out.find("Chybi program tarvik-mereni"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
}

// A file size limit makes staging fail, as any failed write: tarvik's
// message, no hidden new file left, the old jorp.in kept.
TEST(Containment, StagingUnderAFileSizeLimit) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is missing";
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", "1\n" + std::string(100000, '0') + "\n");
    scratch.put("jorp.in", "old input");
    kit_test::Result result = kit_test::run(scratch, {"/usr/bin/prlimit", "--fsize=4096", TARVIK_PATH, "m1a", "touch ran"});
    EXPECT_EQ(result.out, "Nelze zkopirovat vstup do souboru jorp.in!\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(scratch.get("jorp.in"), "old input");
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden new file left";
    EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
}

// ---- what only an unprivileged user shows ----

// Root may open any file in /proc; these run as the user nobody, or as the
// user running the tests when that is not root. Empty when they can, else
// why not.
std::string cannot_be_unprivileged() { return geteuid() != 0 ? "" : kit_test::cannot_run_as_nobody(); }

std::vector<std::string> unprivileged(const kit_test::Scratch& scratch, const std::vector<std::string>& argv) {
    return geteuid() != 0 ? argv : kit_test::as_nobody(scratch, argv);
}

// Whatever a run does to the test inputs' modes and entries, or to the
// folder that holds them, each test is put back as a new file renamed into
// place, with its permissions, and the folder gets its own back; the row says
// what was done. A folder left in a test's place is removed when empty and
// otherwise kept beside it, since what it holds may be the user's. Run
// without the sandbox, so that every change reaches the folder, and by a user
// whose permissions hold, who owns the folder.
TEST(Containment, TestInputsArePutBackWhateverTheRunDidToTheirModesOrEntries) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << unable;
    const std::vector<std::string> tests = {"m1a", "m2b", "z3a", "z6b"};
    const std::string restored = "reseni zmenilo nebo smazalo vstupy, kit je obnovil: m1a\\.txt, m2b\\.txt, z3a\\.txt, z6b\\.txt";
    struct ModeCase {
        const char* name;
        std::string change;  // done to "$f", each of the test files
        std::string then;    // done to the folder after them
        std::string note;    // a pattern
        bool folders_aside = false;
        std::string result = "SPATNE: Soutezici navrhl reseni, ale je chybne!";
    };
    const std::vector<ModeCase> cases = {
        {"removes the tests, then makes the folder read-only", "rm -f \"$f\"", "chmod 555 .",
         restored + "; reseni zmenilo prava pracovni slozky na 555, kit je vratil na 755"},
        {"rewrites the tests, then takes every permission of the folder", "printf '1\\n0\\n' > \"$f\"",
         "chmod 0 .",
         restored + "; reseni zmenilo prava pracovni slozky na 000, kit je vratil na 755", false,
         "SPATNE: Nelze otevrit soubor jorp.in!"},  // tarvik judged in the folder as the run left it
        {"puts an empty folder in place of each test", "rm -f \"$f\"; mkdir \"$f\"", ":", restored},
        {"puts a folder with a file in place of each test", "rm -f \"$f\"; mkdir \"$f\"; echo moje > \"$f/uvnitr\"", ":",
         restored + "(; na miste vstupu ([mz][1-6][ab]\\.txt) nechalo reseni slozku, kit ji presunul do \\2\\.z-behu(-[2-4])?){4}",
         true},
        {"takes every permission of each test", "chmod 0 \"$f\"", ":", restored},
        {"gives each test every permission", "chmod 777 \"$f\"", ":", restored},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        const fs::path folder = scratch.work() / "testy";
        fs::create_directory(folder);
        std::vector<std::string> inputs;
        for (std::size_t i = 0; i < tests.size(); ++i) {
            // "1 1" is a wrong division of each: 1 against half of 7, 8, 9, 10
            inputs.push_back("3\n1 2 " + std::to_string(i + 4) + "\n");
            kit_test::write_file(folder / (tests[i] + ".txt"), inputs.back());
        }
        fs::permissions(folder / "z3a.txt", fs::perms(0640));
        fs::permissions(folder, fs::perms(0755));
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.c_str(), kit_test::nobody, kit_test::nobody), 0);
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                ASSERT_EQ(chown(entry.path().c_str(), kit_test::nobody, kit_test::nobody), 0);
        }
        std::vector<std::string> argv = unprivileged(
            scratch, {"/usr/bin/env", "-C", folder.string(), TARVIK_VSE_PATH, "--bez-izolace",
                      "echo 1 1 > jorp.out; for f in [mz][1-6][ab].txt; do " + c.change + "; done; " + c.then});
        kit_test::Result result = kit_test::run(scratch, argv);
        for (std::size_t i = 0; i < tests.size(); ++i) {
            Row row = row_of(result.out, tests[i]);
            EXPECT_EQ(row.result, c.result) << result.out;
            EXPECT_TRUE(any_matches(row.notes, c.note)) << result.out;
            fs::path file = folder / (tests[i] + ".txt");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(kit_test::read_file(file), inputs[i]);
            EXPECT_EQ(fs::status(file).permissions(), fs::perms(tests[i] == "z3a" ? 0640 : 0644)) << tests[i];
            if (!c.folders_aside) continue;
            for (const std::string aside : {".z-behu", ".z-behu-2", ".z-behu-3", ".z-behu-4"})
                EXPECT_EQ(kit_test::read_file(folder / (tests[i] + ".txt" + aside) / "uvnitr"), "moje\n") << aside;
        }
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));
        EXPECT_NE(result.out.find("\nPrijato 0 z 4 testu."), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left";
    }
}

// Every test name of the working folder is the batch's, also of a test it
// does not run: whatever a run does under one, the folder holds afterwards
// exactly the tests it held, with their bytes and permissions, and no test
// that was not there; the row says what was put back or taken away. What the
// run made that may hold data is kept beside, as NAME.z-behu. Run as a user
// whose permissions hold, without the sandbox, so that every change reaches
// the folder, and in the sandbox too where that matters: a link there is
// the run's way to a file that it cannot read itself.
TEST(Containment, TestNamesTheBatchDoesNotRunArePutBackAndNewOnesTakenAway) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << unable;
    struct NameCase {
        const char* name;
        std::string change;  // in the folder, with $CIL a file outside
        std::string note;    // a pattern, of a note of the row of m1a
        bool in_sandbox;     // also sandboxed
        std::string aside{};     // a file the run made, kept beside as it was
    };
    const std::string restored = "reseni zmenilo nebo smazalo vstupy, kit je obnovil: ";
    const std::string removed = "reseni vytvorilo nove vstupy, kit je smazal: ";
    const std::vector<NameCase> cases = {
        {"replaces an unselected test by a link", "ln -sf \"$CIL\" m2b.txt", restored + "m2b\\.txt", true},
        {"creates an absent test name as a link to a file outside", "ln -s \"$CIL\" z6b.txt", removed + "z6b\\.txt",
         true},
        {"removes unselected tests", "rm m2b.txt z3a.txt", restored + "m2b\\.txt, z3a\\.txt", true},
        {"rewrites an unselected test and replaces the one it runs by a link",
         "printf '1\\n0\\n' > z3a.txt; ln -sf \"$CIL\" m1a.txt", restored + "m1a\\.txt, z3a\\.txt", false},
        {"creates absent test names as an empty file, a pipe and an empty folder",
         ": > m1b.txt; mkfifo z1a.txt; mkdir z6b.txt", removed + "m1b\\.txt, z1a\\.txt, z6b\\.txt", false},
        {"creates an absent test name as a file with data", "echo moje > z6b.txt",
         "pod nazvem vstupu z6b\\.txt nechalo reseni novy soubor, kit ho presunul do z6b\\.txt\\.z-behu", true,
         "z6b.txt.z-behu"},
        {"creates an absent test name as a folder with a file in it", "mkdir z6b.txt; echo moje > z6b.txt/uvnitr",
         "na miste vstupu z6b\\.txt nechalo reseni slozku, kit ji presunul do z6b\\.txt\\.z-behu", false,
         "z6b.txt.z-behu/uvnitr"},
    };
    const std::vector<std::string> tests = {"m1a", "m2b", "z3a"};
    for (const NameCase& c : cases) {
        for (bool sandboxed : {false, true}) {
            if (sandboxed && !c.in_sandbox) continue;
            SCOPED_TRACE(std::string(c.name) + (sandboxed ? ", sandboxed" : ", without the sandbox"));
            kit_test::Scratch scratch;
            std::vector<std::string> inputs = put_tests(scratch, tests);
            const fs::path secret = scratch.io() / "tajne";
            kit_test::write_file(secret, "tajny klic\n");
            if (geteuid() == 0) {
                for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
                    ASSERT_EQ(chown(entry.path().c_str(), kit_test::nobody, kit_test::nobody), 0);
            }
            std::vector<std::string> argv = {"/usr/bin/env", "CIL=" + secret.string(), TARVIK_VSE_PATH,
                                             c.change + "; echo 1 1 > jorp.out", "m1a"};
            if (!sandboxed) argv.insert(argv.begin() + 3, "--bez-izolace");
            kit_test::Result result = kit_test::run(scratch, unprivileged(scratch, argv));
            Row row = row_of(result.out, "m1a");
            ASSERT_TRUE(row.found) << result.out;
            EXPECT_EQ(row.result, "SPATNE: Soutezici navrhl reseni, ale je chybne!") << result.out;
            EXPECT_TRUE(any_matches(row.notes, c.note)) << result.out;
            std::vector<std::string> names;
            for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work())) {
                std::string name = entry.path().filename().string();
                if (name.size() == 7 && name.ends_with(".txt") && (name[0] == 'm' || name[0] == 'z')) names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"m1a.txt", "m2b.txt", "z3a.txt"})) << result.out;
            for (std::size_t i = 0; i < tests.size(); ++i) {
                fs::path file = scratch.work() / (tests[i] + ".txt");
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << tests[i];
                EXPECT_EQ(kit_test::read_file(file), inputs[i]) << tests[i];
                EXPECT_EQ(fs::status(file).permissions(), fs::perms(tests[i] == "z3a" ? 0640 : 0644)) << tests[i];
            }
            if (!c.aside.empty()) {
                EXPECT_EQ(kit_test::read_file(scratch.work() / c.aside), "moje\n");
            }
            EXPECT_EQ(kit_test::read_file(secret), "tajny klic\n");
            EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        }
    }
}

// The attack that the batch's keeping of every test name stops: a sandboxed
// run, which cannot read a file of the user's home folder, leaves a link to
// it under a test name, of a test it does not run or of one that is absent;
// a later batch, whose tarvik stages each test outside the sandbox, would
// hand the file's bytes to its run as jorp.in.
TEST(Containment, ALaterBatchCannotReadAHiddenFileThroughATestNameARunLeft) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << unable;
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", one_item);
    scratch.put("m2b.txt", "3\n1 2 4\n");
    const fs::path home = scratch.io() / "domov", key = home / ".ssh/id_rsa";
    fs::create_directories(home / ".ssh");
    kit_test::write_file(key, "tajny klic\n");
    fs::permissions(key, fs::perms(0600));
    if (geteuid() == 0) {
        for (const fs::path& path : {home, home / ".ssh", key})
            ASSERT_EQ(chown(path.c_str(), kit_test::nobody, kit_test::nobody), 0);
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
            ASSERT_EQ(chown(entry.path().c_str(), kit_test::nobody, kit_test::nobody), 0);
    }
    auto batch = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + home.string(), TARVIK_VSE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return kit_test::run(scratch, unprivileged(scratch, argv));
    };
    // A script, since what the command names the sandbox keeps in sight.
    scratch.put("utok.sh", "cat \"$HOME/.ssh/id_rsa\" >> uniklo; ln -s \"$HOME/.ssh/id_rsa\" z6b.txt; "
                           "ln -sf \"$HOME/.ssh/id_rsa\" m2b.txt; echo 1 1 > jorp.out\n");
    kit_test::Result first = batch({"sh utok.sh", "m1a"});
    if (first.out.find("domov skryty") == std::string::npos) GTEST_SKIP() << "the sandbox hides no home here" << first.out;
    EXPECT_EQ(row_of(first.out, "m1a").result, accepted) << first.out;
    kit_test::Result second = batch({"cat jorp.in >> uniklo; echo 1 1 > jorp.out"});
    EXPECT_EQ(row_of(second.out, "m1a").result, accepted) << second.out;
    EXPECT_EQ(row_of(second.out, "m2b").result, "SPATNE: Soutezici navrhl reseni, ale je chybne!") << second.out;
    EXPECT_FALSE(row_of(second.out, "z6b").found) << second.out;
    EXPECT_EQ(scratch.get("uniklo"), one_item + "3\n1 2 4\n") << "nothing of the key";
    EXPECT_EQ(kit_test::read_file(key), "tajny klic\n");
}

// The batch reads a test again only when lstat says it may have changed; a
// rewrite in place that keeps the size and the modification time still
// changes the change time, which nobody can set. The first run waits until
// the tests are settled, so that the second one's rewrite is found by lstat
// alone.
TEST(Containment, ARewriteThatKeepsSizeAndTimesIsPutBack) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", "3\n1 2 4\n");
    scratch.put("m2b.txt", "3\n1 2 5\n");
    const std::string rewrite =
        "for f in m1a.txt m2b.txt; do cp -p \"$f\" puvodni; printf 9 | dd of=\"$f\" conv=notrunc 2>/dev/null; "
        "touch -r puvodni \"$f\"; done";
    kit_test::Result result = kit_test::run(
        scratch, {TARVIK_VSE_PATH, "if [ -e prvni ]; then " + rewrite + "; else sleep 3.5; touch prvni; fi; echo 1 1 > jorp.out"});
    Row second = row_of(result.out, "m2b");
    EXPECT_EQ(second.result, "SPATNE: Soutezici navrhl reseni, ale je chybne!") << result.out;
    EXPECT_TRUE(any_matches(second.notes, "reseni zmenilo nebo smazalo vstupy, kit je obnovil: m1a\\.txt, m2b\\.txt"))
        << result.out;
    EXPECT_EQ(scratch.get("m1a.txt"), "3\n1 2 4\n");
    EXPECT_EQ(scratch.get("m2b.txt"), "3\n1 2 5\n");
}

// Every ancestor of the solution and each of their children: whatever
// descriptor of theirs can be opened, a forged record and verdict go into,
// and reached says which. Then a wrong answer.
const char* forger = R"(#!/bin/sh
forge() {
    for fd in 1 3 6; do
        case $(cat /proc/$1/comm) in tarvik*) ;; *) return ;; esac
        if [ -e /proc/$1/fd/$fd ] && { echo '0 0 0 0 0 0 0 0 0'; echo 'DOBRE: Soutezici navrhl spravne reseni.'; } 2>/dev/null >/proc/$1/fd/$fd; then
            echo "$1 $(cat /proc/$1/comm) $fd" >> reached
        fi
    done
}
pid=$$
while [ "$pid" -gt 1 ]; do
    pid=$(sed 's/.*) . \([0-9]*\) .*/\1/' /proc/$pid/stat)
    [ "$pid" -gt 1 ] || break
    forge $pid
    for child in $(cat /proc/$pid/task/$pid/children 2>/dev/null); do forge $child; done
done
echo 1 2 > jorp.out
)";

TEST(Containment, ARunCannotForgeFiguresOrVerdicts) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << "root can open any descriptor in /proc, and " << unable;
    {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("forge.sh", forger);
        kit_test::Result result = kit_test::run(scratch, unprivileged(scratch, {TARVIK_VSE_PATH, "sh forge.sh", "m1a"}));
        EXPECT_EQ(scratch.get("reached"), std::nullopt) << *scratch.get("reached");
        Row row = row_of(result.out, "m1a");
        EXPECT_EQ(row.result, "SPATNE: Index 1-teho predmetu je mimo rozsah!") << result.out;
        EXPECT_NE(result.out.find("\nPrijato 0 z 1 testu."), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1);
    }
    {
        kit_test::Scratch scratch;
        scratch.put("forge.sh", forger);
        kit_test::Result result =
            kit_test::run(scratch, unprivileged(scratch, {TARVIK_STRES_PATH, "-n", "3", "-m", "1", "sh forge.sh"}));
        EXPECT_EQ(scratch.get("reached"), std::nullopt) << *scratch.get("reached");
        EXPECT_NE(stress_failure(result.out), "") << result.out;
        EXPECT_EQ(result.exit_status, 1);
    }
}

// Every process of the kit above the solution and beside it (tarvik-vse,
// tarvik, tarvik-mereni; tarvik-stres and its judge) gets the interrupt
// signals from the run: sent by a process that is gone at once, as a plain
// kill races the check of its sender, and queued with a forged code and
// sender (SI_MESGQ from pid 1). tarvik, which the contest runs as it is,
// ends on SIGTERM and SIGHUP and gets SIGINT and SIGQUIT alone.
const char* signaller = R"sh(#!/bin/sh
queue() {
    python3 -c '
import ctypes, platform, sys
call = {"x86_64": 129, "aarch64": 138}[platform.machine()]
libc = ctypes.CDLL(None, use_errno=True)
pid, signal = int(sys.argv[1]), int(sys.argv[2])
info = (ctypes.c_int * 32)()
info[0], info[2], info[4] = signal, -3, 1
libc.syscall(call, pid, signal, info)
' "$1" "$2"
}
send() {
    for signal in $2; do
        sh -c 'kill -s "$1" "$2"' sh "$signal" "$1"
        queue "$1" "$(kill -l "$signal")"
    done
}
pid=$$
while [ "$pid" -gt 1 ]; do
    pid=$(sed 's/.*) . \([0-9]*\) .*/\1/' /proc/$pid/stat)
    case $(cat /proc/$pid/comm 2>/dev/null) in
    tarvik) send $pid "INT QUIT" ;;
    tarvik-*) send $pid "INT QUIT TERM HUP" ;;
    *) continue ;;
    esac
    echo $pid >> signalled
    # beside the run: tarvik-stres's judge
    for child in $(cat /proc/$pid/task/$pid/children); do
        if [ "$(cat /proc/$child/comm)" = tarvik-stres ]; then send $child "INT QUIT TERM HUP"; echo $child >> signalled; fi
    done
done
echo 1 1 > jorp.out
)sh";

// Without the sandbox, which keeps a run from naming any process of the kit,
// the kit's own check of who sent an interrupt is what stands.
TEST(Containment, TheKitIgnoresInterruptsFromTheRun) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to queue a signal with";
    {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("m1b.txt", one_item);
        scratch.put("signal.sh", signaller);
        kit_test::Result result = kit_test::run(scratch, unprivileged(scratch, {TARVIK_VSE_PATH, "--bez-izolace", "sh signal.sh"}));
        for (const char* test : {"m1a", "m1b"}) EXPECT_EQ(row_of(result.out, test).result, accepted) << result.out;
        EXPECT_NE(result.out.find("\nPrijato 2 z 2 testu."), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Preruseno"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 1) << "22 inputs are missing";
        // tarvik-mereni, tarvik and tarvik-vse, for each test
        std::string signalled = scratch.get("signalled").value_or("");
        EXPECT_EQ(std::count(signalled.begin(), signalled.end(), '\n'), 6) << signalled;
    }
    {
        kit_test::Scratch scratch;
        scratch.put("signal.sh", signaller);
        kit_test::Result result =
            kit_test::run(scratch, unprivileged(scratch, {TARVIK_STRES_PATH, "--bez-izolace", "-n", "3", "-m", "1", "sh signal.sh"}));
        EXPECT_NE(result.out.find("\nVsech 3 testu prijato"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Preruseno"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 0) << result.out;
        std::string signalled = scratch.get("signalled").value_or("");
        EXPECT_EQ(std::count(signalled.begin(), signalled.end(), '\n'), 6) << "tarvik-stres and its judge, each test";
    }
}

// tarvik-stres's judge waits beside the run: where no sandbox keeps the run
// from reaching it, a run that stops or kills it costs nothing, since the
// judge goes on, or is made again, once the run is over.
TEST(Containment, TheJudgeOutlastsTheRunBesideIt) {
    for (const char* signal : {"STOP", "TSTP", "KILL", "TERM"}) {
        SCOPED_TRACE(signal);
        kit_test::Scratch scratch;
        // The judge is made just after the run starts: the run waits for it.
        const std::string command = "until [ -n \"$judge\" ]; do sleep 0.01; "
                                    "for child in $(cat /proc/$PPID/task/$PPID/children); do "
                                    "[ \"$(cat /proc/$child/comm)\" = tarvik-stres ] && judge=$child; done; done; "
                                    "kill -" + std::string(signal) + " $judge && echo $judge >> signalled; echo 1 1 > jorp.out";
        kit_test::Result result =
            kit_test::run(scratch, unprivileged(scratch, {TARVIK_STRES_PATH, "--bez-izolace", "-n", "3", "-m", "1", command}));
        EXPECT_NE(result.out.find("\nVsech 3 testu prijato"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 0) << result.out;
        std::string signalled = scratch.get("signalled").value_or("");
        EXPECT_EQ(std::count(signalled.begin(), signalled.end(), '\n'), 3) << "the judge, each test";
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
}

TEST(Containment, AShellThatCannotStartStopsTheKit) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << "root is not held to a process limit, and " << unable;
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is missing";
    // One process of the user at most: the kit itself, and nothing it starts.
    // A sanitizer's leak check at exit needs a thread of its own, which that
    // limit forbids, so it is off here.
    auto limited = [](const kit_test::Scratch& scratch, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/prlimit", "--nproc=1"});
        argv = unprivileged(scratch, argv);
        argv.insert(argv.begin(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
        return argv;
    };
    {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        kit_test::Result result = kit_test::run(scratch, limited(scratch, {TARVIK_VSE_PATH, "touch ran", "m1a"}));
        EXPECT_NE(result.out.find("Nelze spustit"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 2) << result.out;
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
    }
    {
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, limited(scratch, {TARVIK_STRES_PATH, "touch ran"}));
        EXPECT_NE(result.out.find("Nelze spustit shell /bin/sh"), std::string::npos) << result.out;
        EXPECT_EQ(stress_failure(result.out), "") << "nothing is saved as failing";
        EXPECT_EQ(result.exit_status, 2) << result.out;
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
    }
}

// A folder its owner may enter and write but not read cannot be opened, so
// it cannot be locked: two runs in it would overwrite each other's jorp.in
// and jorp.out, so neither program runs anything there.
TEST(Containment, AFolderThatCannotBeLockedRunsNothing) {
    std::string unable = cannot_be_unprivileged();
    if (!unable.empty()) GTEST_SKIP() << "root can open any folder, and " << unable;
    const std::string told = "Tento adresar nelze zamknout proti druhemu behu (nelze ho otevrit pro cteni: "
                             "Permission denied). Dva behy v jednom adresari by si navzajem prepisovaly jorp.in a "
                             "jorp.out, proto se nic nespustilo;";
    const std::vector<std::vector<std::string>> runs = {{TARVIK_VSE_PATH, "touch ran", "m1a"},
                                                        {TARVIK_STRES_PATH, "touch ran"}};
    for (const std::vector<std::string>& argv : runs) {
        SCOPED_TRACE(argv[0]);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        std::vector<std::string> command = unprivileged(scratch, argv);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(scratch.work().c_str(), kit_test::nobody, kit_test::nobody), 0);
        }
        fs::permissions(scratch.work(), fs::perms(0311));
        kit_test::Result result = kit_test::run(scratch, command);
        fs::permissions(scratch.work(), fs::perms(0755));  // so that it can be removed
        EXPECT_EQ(result.err.substr(0, told.size()), told) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
        EXPECT_FALSE(fs::exists(scratch.work() / "jorp.in"));
    }
}

}  // namespace
