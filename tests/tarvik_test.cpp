// tarvik end to end: its command line, the staging of the test input and the
// supervised run, each seen through standard output, exit status and the files
// left in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Expected output when the argument count is wrong: each case below that passes zero, one, three
// or four arguments gets exactly this text and exit status 1, so a command with spaces must arrive
// as a single argument.
const std::string usage =
    "Pouziti: tarvik vstup spustitelne_reseni\n"
    " kde -vstup je m1a, m1b, m2a, ..., m6b, z1a, ... z6b\n"
    "     -spustitelne reseni je prikaz, ktery spousti reseni souteziciho.\n"
    "        Pokud obsahuje mezeru, napiste cely prikaz v uvozovkach.\n";
// Expected output for a name outside the accepted set: the cases show that matching is
// case-sensitive, the digit must be 1 to 6, the letter only a or b, and no suffix, path or empty
// name is taken.
const std::string bad_name =
    "Spatny nazev vstupu: musi byt jedna z hodnot m1a, m1b, m2a, ..., m6b, z1a, ..., z6b\n";
const std::string cannot_stage = "Nelze zkopirovat vstup do souboru jorp.in!\n";
// Printed just before the command starts. Tests treat output that begins with it as proof that a
// run happened.
const std::string announce = "Spoustim reseni od souteziciho... ";
// Follows the announcement directly, with no time line, when the command crashed or was killed.
const std::string killed = "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n";
const std::string right_division = "DOBRE: Soutezici navrhl spravne reseni.\n";
const std::string no_answer = "SPATNE: Nelze otevrit soubor jorp.out!\n";

// One item of value 0: the answer "1 1" is right.
const std::string one_item = "1\n0\n";

// Takes the arguments by value, so adding TARVIK_PATH in front as the program to run leaves the
// caller's vector unchanged. The input string is fed to tarvik as its standard input.
kit_test::Result tarvik(const kit_test::Scratch& scratch, std::vector<std::string> arguments,
                        const std::string& input = {}) {
    arguments.insert(arguments.begin(), TARVIK_PATH);
    return kit_test::run(scratch, arguments, input);
}

// The output with the measured time replaced by #, and the time itself.
struct Timed {
    std::string out;
    // Stays -1 when the output has no time line.
    long long milliseconds = -1;
};

// Finds the first line "skoncilo za Nms." and keeps N, then rebuilds the output with # in its
// place so expected texts can be compared exactly. For example, "A skoncilo za 12ms.\nB" gives out
// "A skoncilo za #ms.\nB" and milliseconds 12. Without a match, out is the input unchanged.
Timed without_time(const std::string& out) {
    // Static, so the pattern is compiled once. A minus sign is accepted, so a negative measurement
    // is still masked and not left in the output.
    static const std::regex time_line("skoncilo za (-?[0-9]+)ms\\.\n");
    std::smatch found;
    Timed timed{out};
    if (std::regex_search(out, found, time_line)) {
        timed.milliseconds = std::stoll(found[1]);
        timed.out = found.prefix().str();
        timed.out += "skoncilo za #ms.\n";
        timed.out += found.suffix().str();
    }
    return timed;
}


// ---- command line and test names ----

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string out;
};

// Every case gets a fresh folder with a valid m1a.txt, old jorp.in and jorp.out, and a folder
// named z6b.txt. A rejection must leave the old files as they were, write nothing to standard
// error, and never start the command.
TEST(TarvikCommandLine, RejectedBeforeTouchingTheFolder) {
    const std::vector<CommandLineCase> cases = {
        {{}, usage},
        {{"m1a"}, usage},
        {{"m1a", "./reseni", "navic"}, usage},
        {{"m1a", "python3", "reseni.py", "x"}, usage},
        {{"M1A", "true"}, bad_name},
        {{"m0a", "true"}, bad_name},
        {{"m7a", "true"}, bad_name},
        {{"m1c", "true"}, bad_name},
        {{"x1a", "true"}, bad_name},
        {{"m1", "true"}, bad_name},
        {{"m1ab", "true"}, bad_name},
        {{"m1a.txt", "true"}, bad_name},
        {{"", "true"}, bad_name},
        {{"../m1a", "true"}, bad_name},
        {{"m3b", "touch ran"}, "Chybi soubor m3b.txt se vstupnimi daty!\n"},
        {{"z6b", "touch ran"}, "Chybi soubor z6b.txt se vstupnimi daty!\n"},  // z6b.txt is a folder
    };
    for (const CommandLineCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        scratch.put("jorp.in", "old input");
        scratch.put("jorp.out", "old answer");
        // A folder under a valid test's name, so the z6b case checks that an input that is not a
        // file is reported as missing.
        fs::create_directory(scratch.work() / "z6b.txt");
        kit_test::Result result = tarvik(scratch, c.arguments);

        std::string shown;
        // The arguments joined into one string for the failure trace.
        for (const std::string& a : c.arguments) shown += kit_test::visible(a) + " ";
        SCOPED_TRACE("arguments: " + shown);
        EXPECT_EQ(kit_test::visible(result.out), kit_test::visible(c.out));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(scratch.get("jorp.in"), "old input");
        EXPECT_EQ(scratch.get("jorp.out"), "old answer");
        // "ran" is what the command "touch ran" would create, so its absence shows the command
        // never started.
        EXPECT_FALSE(fs::exists(scratch.work() / "ran"));
    }
}

// Each name from test_names gets a single item of value 0, for which the answer "1 1" is right.
// The redirection in the command only works if tarvik hands the command to a shell.
TEST(TarvikCommandLine, EveryValidNameRunsItsTest) {
    const std::string accepted = announce + "skoncilo za #ms.\n" + right_division;
    for (const std::string& name : kit_test::test_names()) {
        kit_test::Scratch scratch;
        scratch.put(name + ".txt", one_item);
        kit_test::Result result = tarvik(scratch, {name, "echo 1 1 > jorp.out"});
        SCOPED_TRACE(name);
        EXPECT_EQ(without_time(result.out).out, accepted);
        EXPECT_EQ(result.exit_status, 0);
    }
}

// ---- staging ----

TEST(TarvikStaging, CopiesTheTestInputByteForByte) {
    // The cases are an empty input, CRLF line ends, NUL and 0xff bytes with no final line end, and
    // 200001 bytes. The explicit length is needed because a plain C string would stop at the first
    // NUL.
    const std::vector<std::string> inputs = {
        "",
        "3\r\n1\r\n1\r\n2\r\n",
        std::string("1\n0\0\0\xff tail without line end", 25),
        std::string(200000, '7') + "\n",
    };
    for (const std::string& bytes : inputs) {
        kit_test::Scratch scratch;
        scratch.put("m2b.txt", bytes);
        // Longer than every input, so a copy that overwrites without truncating would leave a tail
        // behind and fail the comparison.
        scratch.put("jorp.in", "an older and longer input that must not survive in part");
        // The command saves what it found in jorp.in as "seen" and writes an answer. Only the
        // announcement prefix is checked, because the verdict depends on the input.
        kit_test::Result result = tarvik(scratch, {"m2b", "cp jorp.in seen; echo 0 > jorp.out"});
        SCOPED_TRACE("input " + kit_test::visible(bytes.substr(0, 40)));
        EXPECT_EQ(scratch.get("seen"), bytes) << "what the command found";
        EXPECT_EQ(scratch.get("jorp.in"), bytes);
        EXPECT_EQ(scratch.get("m2b.txt"), bytes);
        EXPECT_EQ(without_time(result.out).out.substr(0, announce.size()), announce);
    }
}

// An empty input is not refused. It is judged, and the answer 0 is accepted as a right "none".
TEST(TarvikStaging, EmptyTestInputGoesOnToJudging) {
    kit_test::Scratch scratch;
    scratch.put("m1b.txt", "");
    kit_test::Result result = tarvik(scratch, {"m1b", "echo 0 > jorp.out"});
    EXPECT_EQ(without_time(result.out).out,
              announce + "skoncilo za #ms.\nDOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n");
    EXPECT_EQ(result.exit_status, 0);
}

// Names in the folder, for checking that nothing was left behind.
std::vector<std::string> folder_names(const kit_test::Scratch& scratch) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.work()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct StagingFailure {
    const char* name;
    void (*prepare)(const kit_test::Scratch&);
    // Defaults to empty, so only the case that needs the size limit changes the shell line.
    std::string prefix = {};  // shell words before tarvik: a file size limit
};

// tarvik runs under /bin/sh -c with exec, so the ulimit in the prefix applies to tarvik itself and
// the exit status seen is tarvik's own. Each failure must give cannot_stage, leave no new file
// such as a temporary copy, and start nothing.
TEST(TarvikStaging, FailedCopyKeepsTheOldInputAndRunsNothing) {
    const std::vector<StagingFailure> failures = {
        {"jorp.in is a folder",
         [](const kit_test::Scratch& s) {
             // A folder in place of jorp.in cannot be overwritten with a copy.
             fs::remove(s.work() / "jorp.in");
             fs::create_directory(s.work() / "jorp.in");
         }},
        {"writing the copy fails (file size limit)",
         [](const kit_test::Scratch& s) { s.put("m4a.txt", "1\n0\n" + std::string(4096, ' ')); },
         "ulimit -f 1; trap '' XFSZ; "},  // 512 bytes: room for tarvik's message, not for the copy
        {"reading the test input fails",
         [](const kit_test::Scratch& s) {
             fs::remove(s.work() / "m4a.txt");
             // /proc/self/mem is seen as a regular file, so the missing-input check passes, but
             // reading it from the start fails. The expected message is therefore cannot_stage,
             // not the missing-file one.
             fs::create_symlink("/proc/self/mem", s.work() / "m4a.txt");
         }},
    };
    for (const StagingFailure& failure : failures) {
        kit_test::Scratch scratch;
        scratch.put("m4a.txt", one_item);
        scratch.put("jorp.in", "old input");
        scratch.put("jorp.out", "1 1");
        failure.prepare(scratch);
        // Taken after prepare, so the folder created for jorp.in is part of the expected listing.
        std::vector<std::string> before = folder_names(scratch);
        // The path and the command are each single-quoted so the shell passes them as one word
        // apiece.
        std::string tarvik_words = std::string("'") + TARVIK_PATH + "' m4a 'touch ran'";
        kit_test::Result result = kit_test::run(scratch, {"/bin/sh", "-c", failure.prefix + "exec " + tarvik_words});
        SCOPED_TRACE(failure.name);
        EXPECT_EQ(result.out, cannot_stage);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(folder_names(scratch), before) << "no new file is left, nothing ran";
        // Compared only while jorp.in is still a file, because in the folder case it is a
        // directory.
        if (fs::is_regular_file(scratch.work() / "jorp.in")) {
            EXPECT_EQ(scratch.get("jorp.in"), "old input");
        }
        // jorp.out still holds "1 1": a failed staging ends before the old answer would be
        // deleted.
        EXPECT_EQ(scratch.get("jorp.out"), "1 1") << "the old answer is deleted only before a run";
    }
}

struct LinkCase {
    const char* name;
    void (*link)(const kit_test::Scratch&, const fs::path& outside);
};

// Whatever the name jorp.in points at, staging gives it a copy of its own and
// changes nothing else.
TEST(TarvikStaging, LinkNamedJorpInIsReplacedNotWrittenThrough) {
    const std::vector<LinkCase> cases = {
        {"hard link to the test input", [](const kit_test::Scratch& s, const fs::path&) {
             fs::create_hard_link(s.work() / "m3a.txt", s.work() / "jorp.in");
         }},
        {"symbolic link to the test input", [](const kit_test::Scratch& s, const fs::path&) {
             fs::create_symlink("m3a.txt", s.work() / "jorp.in");
         }},
        {"symbolic link to an outside file", [](const kit_test::Scratch& s, const fs::path& outside) {
             fs::create_symlink(outside, s.work() / "jorp.in");
         }},
        {"symbolic link to /dev/null", [](const kit_test::Scratch& s, const fs::path&) {
             fs::create_symlink("/dev/null", s.work() / "jorp.in");
         }},
    };
    // 5 = 3 + 2, so a division exists and the answer "0" must be judged wrong. That verdict
    // appears only if the solution read these items through jorp.in.
    const std::string three_items = "3\n5 3 2\n";
    for (const LinkCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("m3a.txt", three_items);
        fs::path outside = scratch.io() / "outside";
        { std::FILE* f = std::fopen(outside.c_str(), "w"); std::fputs("precious", f); std::fclose(f); }
        c.link(scratch, outside);
        // A wrong "none" is caught only when the solution sees the real input.
        kit_test::Result result = tarvik(scratch, {"m3a", "cp jorp.in seen; echo 0 > jorp.out"});
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_time(result.out).out,
                  announce + "skoncilo za #ms.\nSPATNE: Soutezici chybne rekl, ze reseni neexistuje!\n");
        EXPECT_EQ(scratch.get("m3a.txt"), three_items);
        EXPECT_EQ(scratch.get("seen"), three_items);
        // Reads back as the test input even in the /dev/null case, so jorp.in must have been
        // replaced by a file and not written through the link.
        EXPECT_EQ(scratch.get("jorp.in"), three_items) << "a regular file of its own";
        std::FILE* f = std::fopen(outside.c_str(), "r");
        // Zeroed and larger than the 8 bytes of "precious", so EXPECT_STREQ finds a terminator. A
        // count of exactly 8 shows the target was neither truncated nor extended.
        char kept[16] = {};
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fread(kept, 1, sizeof kept, f), 8u);
        std::fclose(f);
        EXPECT_STREQ(kept, "precious");
        // /dev/null must still be a character device after staging.
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
}

// Each kind of non-file z2b.txt must count as missing: a FIFO with no writer would block an open
// for reading, /dev/zero never ends, and a dangling link has nothing behind it. The folder and the
// old files must stay as they were.
TEST(TarvikStaging, TestInputThatIsNoRegularFileCountsAsMissing) {
    const std::vector<std::pair<const char*, void (*)(const fs::path&)>> cases = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"link to a FIFO", [](const fs::path& p) {
             // The FIFO sits beside z2b.txt, and the link to it is relative to that folder.
             ASSERT_EQ(mkfifo((p.parent_path() / "fifo").c_str(), 0644), 0);
             fs::create_symlink("fifo", p);
         }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.txt", p); }},
    };
    for (const auto& [name, make] : cases) {
        kit_test::Scratch scratch;
        scratch.put("jorp.in", "old input");
        scratch.put("jorp.out", "old answer");
        make(scratch.work() / "z2b.txt");
        std::vector<std::string> before = folder_names(scratch);
        kit_test::Result result = tarvik(scratch, {"z2b", "touch ran"});  // a blocking open would hang here
        SCOPED_TRACE(name);
        EXPECT_EQ(result.out, "Chybi soubor z2b.txt se vstupnimi daty!\n");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(folder_names(scratch), before);
        EXPECT_EQ(scratch.get("jorp.in"), "old input");
        EXPECT_EQ(scratch.get("jorp.out"), "old answer");
    }
}

// ---- the supervised run ----

struct RunCase {
    const char* name;
    std::string command;
    std::string out;  // with the measured time as #
    int status;
    // Defaults to empty, so only the case that reads a line supplies standard input.
    std::string input = {};
};

// Each case starts with a stale right answer in jorp.out, so "true" yielding no_answer shows the
// old answer is deleted first. The command's exit status, 128 and 255 included, never changes the
// verdict. A signal that ends the shell, or the program the shell ran last, gives the killed text
// with no time line.
TEST(TarvikRun, OutcomesOfTheCommand) {
    const std::vector<RunCase> cases = {
        {"right answer", "echo 1 1 > jorp.out", announce + "skoncilo za #ms.\n" + right_division, 0},
        {"non-zero exit with a right answer", "echo 1 1 > jorp.out; exit 3",
         announce + "skoncilo za #ms.\n" + right_division, 0},
        {"killed after writing a right answer", "echo 1 1 > jorp.out; kill -KILL $$", announce + killed, 1},
        {"crash of the shell", "echo 1 1 > jorp.out; kill -SEGV $$", announce + killed, 1},
        {"crash of the program the shell ran last, after a right answer",
         "echo 1 1 > jorp.out; sh -c 'kill -SEGV $$'", announce + killed, 1},
        {"a program that crashed earlier is not looked at", "sh -c 'kill -SEGV $$'; echo 1 1 > jorp.out",
         announce + "skoncilo za #ms.\n" + right_division, 0},
        {"exit status 255 is not a signal", "echo 1 1 > jorp.out; exit 255",
         announce + "skoncilo za #ms.\n" + right_division, 0},
        {"exit status 128 is not a signal", "echo 1 1 > jorp.out; exit 128",
         announce + "skoncilo za #ms.\n" + right_division, 0},
        {"missing command", "./no-such-solution", announce + "skoncilo za #ms.\n" + no_answer, 1},
        {"empty command", "", announce + "skoncilo za #ms.\n" + no_answer, 1},
        {"stale answer is deleted first", "true", announce + "skoncilo za #ms.\n" + no_answer, 1},
        {"a command that rewrites jorp.in changes what is judged", "echo 2 5 5 > jorp.in; echo 0 > jorp.out",
         announce + "skoncilo za #ms.\nDOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n", 0},
        {"command shares standard input and output, in order",
         "read line; echo \"got $line\"; echo 1 1 > jorp.out",
         announce + "got hello\nskoncilo za #ms.\n" + right_division, 0, "hello\n"},
        {"output without a line end stays on the announced line", "printf ok; echo 1 1 > jorp.out",
         announce + "okskoncilo za #ms.\n" + right_division, 0},
    };
    for (const RunCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("z3a.txt", one_item);
        scratch.put("jorp.out", "1 1\n");  // a stale right answer
        kit_test::Result result = tarvik(scratch, {"z3a", c.command}, c.input);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit_test::visible(without_time(result.out).out), kit_test::visible(c.out));
        EXPECT_EQ(result.exit_status, c.status);
        // tarvik itself always exits normally, even when the command was killed.
        EXPECT_EQ(result.signal, 0);
    }
}

TEST(TarvikRun, MissingCommandIsReportedByTheShell) {
    kit_test::Scratch scratch;
    scratch.put("m5a.txt", one_item);
    kit_test::Result result = tarvik(scratch, {"m5a", "./no-such-solution"});
    // The shell's complaint about the missing program reaches standard error.
    EXPECT_NE(result.err.find("no-such-solution"), std::string::npos) << result.err;
    // The shell's own start may take a clock tick of CPU time: what tarvik
    // decides is that the run ended, unanswered.
    EXPECT_EQ(without_time(result.out).out, announce + "skoncilo za #ms.\nSPATNE: Nelze otevrit soubor jorp.out!\n");
    EXPECT_EQ(result.exit_status, 1);
}

// The command waits, without using CPU time, until the test lets it go on.
const std::string waiting_command =
    "touch started; while [ ! -e go ]; do sleep 0.02; done; echo 1 1 > jorp.out";

// SIGINT and SIGQUIT go to tarvik's process alone while the command waits. tarvik must survive
// them and judge normally once "go" exists.
TEST(TarvikRun, InterruptSentToTheHarnessAloneIsIgnored) {
    kit_test::Scratch scratch;
    scratch.put("m6a.txt", one_item);
    kit_test::Started started = kit_test::start(scratch, {TARVIK_PATH, "m6a", waiting_command});
    // Waits until the command has started, so the signals arrive during the run and not during
    // staging.
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    kill(started.pid, SIGINT);
    kill(started.pid, SIGQUIT);
    scratch.put("go", "");
    kit_test::Result result = kit_test::wait_for(started);
    EXPECT_EQ(without_time(result.out).out, announce + "skoncilo za #ms.\n" + right_division);
    EXPECT_EQ(result.exit_status, 0);
}

TEST(TarvikRun, InterruptFromTheTerminalEndsTheCommandNotTheHarness) {
    kit_test::Scratch scratch;
    scratch.put("m6b.txt", one_item);
    kit_test::Started started = kit_test::start(scratch, {TARVIK_PATH, "m6b", waiting_command}, {}, true);
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    // A negative pid signals the whole process group, so the command receives the interrupt as
    // well.
    kill(-started.pid, SIGINT);  // the whole foreground group, as a typed interrupt
    kit_test::Result result = kit_test::wait_for(started);
    EXPECT_EQ(result.out, announce + killed);
    EXPECT_EQ(result.exit_status, 1);
    // The command dies and is reported as killed, while tarvik exits with status 1 and not by the
    // signal.
    EXPECT_EQ(result.signal, 0);
}

// ---- an old answer that stays ----

// A file of another user in a sticky, world-writable folder cannot be removed
// by anyone else: seen only when the test can run tarvik as the user nobody.
struct StaleCase {
    const char* name;
    void (*prepare)(const kit_test::Scratch&, const fs::path& outside);
    std::string out;
    int status;
    // True only for the case that needs tarvik run as the user nobody.
    bool unprivileged = false;
};

// An old jorp.out is removed before the run only when it is a file or a link. A folder stays and a
// file that cannot be removed stays, and in both cases nothing runs.
TEST(TarvikOldAnswer, OnlyAFileOrALinkIsRemovedAndOneThatStaysRunsNothing) {
    const std::string folder = "jorp.out je adresar, ne soubor: reseni se nespustilo, adresar zustal.\n";
    const std::vector<StaleCase> cases = {
        {"an empty folder", [](const kit_test::Scratch& s, const fs::path&) {
             fs::create_directory(s.work() / "jorp.out");
         }, folder, 1},
        {"a folder with a file", [](const kit_test::Scratch& s, const fs::path&) {
             fs::create_directory(s.work() / "jorp.out");
             s.put("jorp.out/1", "1 1\n");
         }, folder, 1},
        {"a link to an outside answer", [](const kit_test::Scratch& s, const fs::path& outside) {
             fs::create_symlink(outside, s.work() / "jorp.out");
         }, announce + "skoncilo za #ms.\n" + no_answer, 1},
        {"another user's file in a sticky folder", [](const kit_test::Scratch& s, const fs::path&) {
             s.put("jorp.out", "1\n1\n");
         }, "Stary soubor jorp.out nelze smazat, reseni se nespustilo.\n", 1, true},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty reason means tarvik cannot run as nobody here, so that case is reported as
        // skipped and not failed.
        std::string unable = c.unprivileged ? kit_test::cannot_run_as_nobody() : "";
        if (!unable.empty()) {
            std::printf("skipped \"%s\": %s, to run tarvik as the user nobody\n", c.name, unable.c_str());
            continue;
        }
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        fs::path outside = scratch.io() / "outside";
        { std::FILE* f = std::fopen(outside.c_str(), "w"); std::fputs("1 1\n", f); std::fclose(f); }
        c.prepare(scratch, outside);
        std::vector<std::string> argv = {TARVIK_PATH, "m1a", "touch ran"};
        if (c.unprivileged) argv = kit_test::as_nobody(scratch, argv);
        kit_test::Result result = kit_test::run(scratch, argv);
        EXPECT_EQ(without_time(result.out).out, c.out);
        EXPECT_EQ(result.exit_status, c.status);
        // The run happened exactly when the output begins with the announcement; rfind at position
        // 0 is a prefix test.
        bool runs = c.out.rfind(announce, 0) == 0;
        EXPECT_EQ(fs::exists(scratch.work() / "ran"), runs);
        if (fs::is_directory(scratch.work() / "jorp.out")) {
            // A folder left in place is allowed only when the folder message was printed.
            EXPECT_EQ(c.out, folder) << "a folder is never removed";
        }
        if (c.unprivileged) {
            // The other user's file keeps its contents.
            EXPECT_EQ(scratch.get("jorp.out"), "1\n1\n");
        }
        std::FILE* f = std::fopen(outside.c_str(), "r");
        // Removing the link must not remove the file it pointed to.
        ASSERT_NE(f, nullptr) << "what a link points to stays";
        std::fclose(f);
    }
}

}  // namespace
