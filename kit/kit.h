// What several programs of the kit do alike: the test names, writing a file so
// that it appears whole under its name, the run of a contestant's command under
// the CPU limit, and the random tests that follow the task's rule.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// program.cpp: what the kit's own programs do alike on their command line

// Prints the message and a line end on standard output and ends the process
// with the given status.
[[noreturn]] void leave(int status, const std::string& message);

// Set once Ctrl-C or Ctrl-\ reached this process after catch_interrupts; the
// programs also set it when a run they supervised ended by either.
extern volatile std::sig_atomic_t interrupted;
void catch_interrupts();

// A usage error: a line naming the fault, then the usage, both on standard
// error; ends the process with status 2.
[[noreturn]] void usage_error(const std::string& fault, const char* usage);

// The usage error for what getopt_long returned as '?' or ':' (the option
// string must begin with ':'): an unknown option or a missing value.
[[noreturn]] void option_error(int found, char** argv, const char* usage);

// The value of a numeric option: a whole number from least to most, or a
// usage error that gives the range.
std::uint64_t option_value(const char* option, const char* text, std::uint64_t least, std::uint64_t most,
                           const char* usage);

// test_names.cpp (also the command-line numbers)

constexpr int test_count = 24;

// m or z, a digit 1 to 6, a or b, compared as bytes.
bool is_test_name(const char* name);

// The name of test i (0 to 23) in the order m1a, m1b, ..., m6b, z1a, ..., z6b.
std::string test_name(int i);

// Reads a whole decimal number of digits only (no sign, no spaces) up to
// most; false for anything else, and then value is unchanged.
bool parse_count(const char* text, std::uint64_t most, std::uint64_t& value);

// text.cpp: what the kit prints of a solution's bytes

// The bytes as they may stand on a terminal: control bytes (DEL and the C1
// controls too), invalid UTF-8 and the backslash escaped (\x1b, \\), line
// ends kept only with keep_line_ends; cut after most_characters characters,
// never inside one, with "..." added when something was cut.
std::string printable(std::string_view bytes, std::size_t most_characters, bool keep_line_ends = false);

// The bytes as one JSON string, quotes included; a byte that is not valid
// UTF-8 becomes U+FFFD.
std::string json_quoted(std::string_view bytes);

// new_file.cpp

// Opens a file for reading only when it is a regular file (after following
// links), without blocking on a FIFO or opening a device; -1 otherwise.
int open_regular(const char* path);

// Both write a new file beside path and only then give it the name path, so
// that path is never seen half written and a link of that name is replaced,
// not written through. On any failure the new file is removed, path stays as
// it was, and the result is false. With replace false an existing path is
// never touched (and the result is false, with errno EEXIST).
bool write_new_file(const std::string& path, const char* bytes, std::size_t size, bool replace = true);
bool copy_to_new_file(int source, const std::string& path);

// supervised_run.cpp

constexpr int cpu_limit_s = 5;              // seconds of CPU time for each process of a run, user and system
constexpr long long time_bound_ms = 5000;   // milliseconds of user CPU time of a whole run, inclusive

// tarvik's two fixed lines for a run that was not judged, after its
// announcement; tarvik-vse recognises them by these same texts.
constexpr const char* killed_line = "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n";
constexpr const char* too_slow_line = "prekrocilo limit 5s!\nSPATNE\n";

// The CPU limit of every process of a run.
void limit_cpu();

// What is known of a run once it is over.
struct RunFigures {
    int status = -1;             // the shell's wait status; -1 when it could not be run or waited for
    long long measured_ms = 0;   // user CPU time of the finished children, in clock ticks turned into ms
    long long user_us = 0;       // the same from the process accounting, microseconds
    long long system_us = 0;     // system CPU time of the finished children, microseconds
    long long peak_kib = 0;      // the largest process of the run
    bool interrupted = false;    // the kit stopped it on an interrupt
};

// How a run ended. Only an ended run is judged; every other way has a cause
// of its own.
enum class Ending {
    ended,        // normally, within the time bound
    crashed,      // by a signal
    cpu_limit,    // a process reached the CPU limit
    too_slow,     // more than the time bound in all
    stopped,      // by the kit, on an interrupt
};

struct RunEnd {
    Ending ending = Ending::ended;
    int signal = 0;  // the signal that ended the command, or 0
};

// Decided once from the figures: an interrupt first, then the signal that
// ended the command, then the time bound.
RunEnd classify(const RunFigures& figures);

// Why a run that did not end normally was not judged, in Czech: the text of
// a batch row or a stress report after "SPATNE: ".
std::string ending_text(const RunEnd& end);

// Runs command through /bin/sh under the CPU limit and waits for it, ignoring
// SIGINT and SIGQUIT meanwhile, as system() does. With quiet set, the
// command's standard input, output and error are /dev/null; otherwise it
// shares them. while_running, when given, is called once the command has
// started, before waiting for it.
RunFigures run_supervised(const char* command, bool quiet, const std::function<void()>& while_running = {});

// The signal that ended the command, or 0. The shell ran it as a child of its
// own (as /bin/sh does even for a single program), so it shows either as the
// shell ending by that signal or as the exit status 128 + the signal number.
int ending_signal(int status);

// answer_sums.cpp: the sums behind the verdict on a wrong division

struct DivisionSums {
    std::int64_t chosen = 0;  // of the chosen items, each as often as it is named
    std::int64_t total = 0;   // of all items
};

// Reads the task input and the answer as the judge does (white space skipped,
// an optional sign, the digits held at the nearer 32-bit bound; in the task
// input a value that is no number and every later one count as 0, a lone sign
// counts as 0 and reading goes on) and adds up exactly. Nothing when the
// answer proposes no division with every index in range.
std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer);
// The same for two files; nothing also when one cannot be read whole.
std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path);

// "soucet vybranych predmetu je S, polovina souctu vsech predmetu je H", the
// half exact (7.5 for a total of 15).
std::string division_sums_text(const DivisionSums& sums);

// random_tests.cpp

// splitmix64: the same numbers on every platform, unlike the standard
// library's distributions.
struct Random {
    std::uint64_t state;
    std::uint64_t next();
    std::int64_t between(std::int64_t low, std::int64_t high);
};

struct Test {
    std::vector<std::int64_t> values;
    std::vector<bool> chosen;  // a division for an odd count: the chosen items add up to half
};

// Values in [low, high], with low <= 0 <= high, low < high, both within 32
// bits. With both_signs the first two values drawn are negative and positive;
// with extremes every value drawn lies within near of low or of high.
struct ValueKind {
    std::int64_t low, high;
    bool both_signs;
    bool extremes;
    std::int64_t near = 1000;
};

// The task's two classes of tests, as the sample tests m and z have them:
// m, at most 40 items of any 32-bit value; z, 1,000 to 501,012 items of
// values within 1000 of 0. Mixed is what a contestant's solution has to
// handle: up to 40 items any value, above that only values of class z.
enum class TestClass { mixed, m, z };
constexpr std::size_t class_m_most_items = 40;
constexpr std::size_t class_z_least_items = 1000;
constexpr std::size_t class_z_most_items = 501012;
constexpr std::int64_t class_z_bound = 1000;

// The least and the most items of a test of the class, and whether a value
// may stand in one of item_count items.
std::size_t least_items(TestClass test_class);
std::size_t most_items(TestClass test_class);
bool value_allowed(TestClass test_class, std::size_t item_count, std::int64_t value);

bool in_class(const Test& test, TestClass test_class);

// An odd count gets a division built in and hidden by shuffling; an even count
// gets an odd total, so that no division exists.
Test make_test(int item_count, const ValueKind& kind, Random& random);

// The test in the format of jorp.in, and its built division in that of jorp.out.
std::string input_text(const Test& test);
std::string answer_text(const Test& test);
