// tarvik-vse's modules: running tarvik on one test, the layout of the table
// on a terminal, and the rest in tarvik_vse.cpp.
#pragma once

#include "mistakes.h"
#include "sandbox.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// batch_run.cpp

struct Run {
    bool started = false;
    int start_error = 0;       // errno when tarvik could not be started
    int status = -1;           // tarvik's wait status
    std::string verdict_text;  // tarvik's output
    std::string output, errors, figures;  // the solution's output and error, tarvik-mereni's figures
    std::size_t error_lines = 0;          // of the whole error output, also beyond the bytes kept
    int escaped = 0;           // processes of the run that outlived tarvik-mereni, killed here
};

// The line on a terminal that names the test that runs and its seconds so
// far, redrawn each second while it runs.
struct StatusLine {
    bool on_terminal = false;  // standard output is a terminal and no JSON is printed
    std::string test;          // as its row names it
    bool shown = false;        // the line stands on the terminal
};

// Erases the status line, so that a row takes its place.
void erase_status(StatusLine& status);

// The sandbox of every run from now on, passed on to tarvik-mereni (default:
// on, with the default process bound and no memory limit).
void sandbox_runs(const SandboxSettings& settings);

// Runs tarvik on one test with empty standard input, collecting its output
// until it has ended; tarvik-mereni bounds the run to wall_seconds, and an
// interrupt (interrupted set) stops it. Whatever outlives tarvik comes to
// this process, a child subreaper, and is killed. The status line is shown
// meanwhile, and left standing.
Run run_tarvik(const std::string& tarvik, const std::string& measure, const std::string& test,
               const std::string& command, int wall_seconds, StatusLine& status);

// Runs a test file of the contestant's own as tarvik runs a named test, in a
// child of this process; the same channels, the same lines.
Run run_own_test(const std::string& measure, const std::string& test_file, const std::string& command,
                 int wall_seconds, StatusLine& status);

// Why tarvik could not be started, in Czech: a command too long once quoted
// for the shell, or the system's reason.
std::string start_failure(const std::string& program, const Run& run);

// tarvik-mereni, or "" when it is nowhere to be found.
std::string find_measure();

// tarvik_vse.cpp

// A test's or a test file's name as a row shows it.
std::string shown_name(const std::string& name);

// test_inputs.cpp: the test inputs are the kit's, and so is the test judged

// What lstat showed of a test input when the batch last knew it to hold its
// bytes.
struct FileSeen {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;  // type and permissions
    off_t size = 0;
    timespec changed{}, modified{};
    // Changed long enough before it was seen that any later change shows in
    // its change time, however coarse the file system's clock.
    bool settled = false;
};

// A test input as the batch keeps it, from before the first run to the end.
struct KeptInput {
    bool there = false;                // something stood under its name before the first run
    std::optional<std::string> bytes;  // none when the file could not be read whole
    mode_t mode = 0;                   // its permissions
    FileSeen seen;
};

struct BatchTest {
    std::string name;  // as the row shows it
    std::string file;  // its test input
    bool own;          // a file of the contestant's own, run by a child of this process
    KeptInput input{};
};

// Reads every test input before the first run, and notes the folders that
// hold them. Each run is staged from the file, which holds these bytes then.
// Every test name of the working folder (m1a.txt to z6b.txt) is kept too,
// also where the batch does not run it: what stands under it, or that
// nothing does, so that no run leaves a test (a link to a file it cannot
// read, say) for a later batch to stage.
void keep_inputs(std::vector<BatchTest>& tests);

// After a run: puts back what the run changed of the test inputs, the test
// names of the working folder and the folders that hold them, each test as a
// new file renamed into place (never written through a link that the run left
// there); removes what the run made under a test name where there was none
// (or moves it aside as NAME.z-behu when it is a folder or holds data), and
// says what it did and what it could not do, in Czech; "" when the run
// changed nothing. A test is read again only when lstat says that it may have
// changed.
std::string put_back_inputs(std::vector<BatchTest>& tests);

// Stages jorp.in again from the bytes of the test, as a new file renamed into
// place; false, with errno, when it cannot.
bool stage_again(const std::string& staged);

// The judge's verdict on jorp.out against jorp.in, given in a child of this
// process as tarvik gives it. The line is the verdict, or why there is none,
// beginning "SPATNE".
struct Verdict {
    bool accepted = false;
    std::string line;
};
Verdict judge_answer();

// table.cpp

// The names, in the order of order, with each run of three or more that
// follow each other there as "FIRST az LAST": "m1a, m1b az m3b".
std::string ranged(const std::vector<std::string>& names, const std::vector<std::string>& order);

// The notes said once in the table: a note of the same kind (the kit's words
// the same, the solution's bytes in it maybe not) is shown only under the
// first test, and the summary says for which tests it held too.
struct SaidHint {
    std::string key, label;          // its kind, and the kit's words that begin it
    std::string first;               // the test it was shown under
    std::vector<std::string> later;  // the tests it held for too, in order
};
struct SaidOnce {
    std::vector<SaidHint> hints;
};

// True when the note is to be shown under the test's row: it was not said
// before (another note of the test may be of its kind too); otherwise the test
// is counted for it.
bool say_once(SaidOnce& said, const Hint& note, const std::string& test);

// The summary's lines for the notes that held for more tests than the first:
// "Upozorneni "reseni neotevrelo soubor jorp.in" (u m1a) plati u vsech 24
// testu." order holds the tests that ran, in the table's order.
std::vector<std::string> said_once_lines(const SaidOnce& said, const std::vector<std::string>& order);
