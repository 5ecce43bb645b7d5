// What several programs of the kit do alike: the test names, writing a file so
// that it appears whole under its name, the run of a contestant's command under
// the CPU limit, and the random tests that follow the task's rule.
#pragma once

#include "sandbox.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// program.cpp: what the kit's own programs do alike on their command line

// The exit statuses of tarvik-vse, tarvik-stres and ukazkove-testy; after an
// interrupt, status_after_interrupt.
constexpr int status_all_right = 0;    // every test accepted, or every file written
constexpr int status_failed = 1;       // a test not accepted, or a file of the run that cannot be used
constexpr int status_cannot_run = 2;   // a usage error, or what a run needs cannot be had
constexpr int status_report_lost = 3;  // the report could not be written

// Prints the message and a line end on standard output and ends the process
// with the given status.
[[noreturn]] void leave(int status, const std::string& message);

// The signals that the kit handles or ignores, which a process it starts gets
// back as the default: first the four that ask the kit to stop (Ctrl-C,
// Ctrl-\, SIGTERM, SIGHUP), then SIGPIPE and SIGXFSZ.
constexpr int kit_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr std::span<const int> interrupt_signals(kit_signals, 4);

// Set to the signal's number once one of the interrupt signals reached this
// process after catch_interrupts, unless a process of a run sent it.
extern volatile std::sig_atomic_t interrupted;

// The kit's own signals for a program that supervises runs: the interrupt
// signals set interrupted; SIGPIPE and SIGXFSZ are ignored, so that a failed
// write is an error like any other; and the process is not dumpable, so that
// no process of a run can open its descriptors or memory through /proc or
// ptrace it.
void catch_interrupts();

// Readable once interrupted has been set, so that a wait with poll ends at
// once; -1 before catch_interrupts. drain_interrupts empties it.
int interrupt_fd();
void drain_interrupts();

// The exit status after an interrupt: 128 + the signal after SIGTERM or
// SIGHUP, which ask the kit to end; status otherwise.
int status_after_interrupt(int status);

// One batch or stress run per folder: locks the working folder itself for as
// long as this process lives, or ends with status 2 and a message on standard
// error that names the program and process holding it, or why the folder
// cannot be locked (it cannot be opened for reading, or the lock failed).
void lock_folder();

// A program of the kit: beside this one (in the build, or in bin/), or in the
// kit's libexec folder; otherwise the name alone, for PATH.
std::string kit_program(const std::string& name);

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

// The text as one word for the shell, in single quotes.
std::string shell_quoted(const std::string& text);

// The lines of the text, without their line ends; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text);

// The number as a printf format with one double conversion gives it: "%.1f".
std::string decimal(const char* format, double value);

// For a command that was not found (command_not_found): names it and the
// shell's first line of error output on standard error, then the hint (lines
// of the caller's, when not empty), and ends the process with
// status_cannot_run.
[[noreturn]] void leave_command_not_found(const std::string& command, const std::string& errors,
                                          const std::string& hint = "");

// The file PATH finds for a name without a /, as the shell searches it (an
// empty entry is the current folder); "" when none.
std::string search_path(const std::string& name);

// The file the shell runs for the first word of the command when that is a
// bare name found through PATH, as /bin/sh looks it up (no builtin of the
// shell, no keyword, no assignment or quoting); "" otherwise.
std::string program_on_path(const std::string& command);

// "reseni = /usr/local/bin/reseni" for such a command, the path made
// printable; "" for any other.
std::string program_on_path_line(const std::string& command);

// Whether the first word of the argument is a program that runs: with a / a
// regular file that may be executed, otherwise one found through PATH.
bool runs_as_command(const std::string& argument);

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

// The bytes as they may stand on a terminal and in XML: control bytes (DEL
// and the C1 controls too), non-characters (U+FFFE, U+FDD0), invalid UTF-8
// and the backslash escaped (\x1b, \\), line ends kept only with
// keep_line_ends; cut after most_characters characters, never inside one,
// with "..." added when something was cut.
std::string printable(std::string_view bytes, std::size_t most_characters, bool keep_line_ends = false);

// The bytes as one JSON string, quotes included; a byte that is not valid
// UTF-8 becomes U+FFFD.
std::string json_quoted(std::string_view bytes);

// new_file.cpp

// Whether path is a regular file (after following links) that holds exactly
// these bytes; at most one byte more than these is read.
bool holds_exactly(const char* path, std::string_view bytes);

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
constexpr int default_wall_bound_s = 15;    // seconds of wall-clock time of a run in the batch and stress runs
constexpr int most_wall_bound_s = 86400;
constexpr int busy_bound_factor = 4;        // the wall-clock bound of a run that keeps computing, in bounds
constexpr std::size_t kept_errors = 1 << 16;  // bytes kept of a run's standard error, from its start
constexpr std::size_t kept_output = 1 << 12;  // bytes kept of a run's standard output, when collected

// Lines of a whole stream, also of the bytes that are not kept.
struct LineCount {
    std::size_t line_ends = 0;
    bool open_line = false;  // bytes after the last line end
};

// Reads what a pipe from a run holds now, keeping the stream's first most
// bytes and reading the rest only to drop it, so that the run never waits on
// a full pipe; counts the lines when asked. False once the pipe is at its end
// or failed.
bool read_kept(int fd, std::string& into, std::size_t most, LineCount* lines = nullptr);

// The CPU limit of every process of a run.
void limit_cpu();

// The monotonic clock, microseconds.
long long monotonic_us();

// How a run ended. Only an ended run is judged; every other way has a cause
// of its own.
enum class Ending {
    ended,        // normally, within the time bound
    crashed,      // by a signal
    cpu_limit,    // a process reached the CPU limit
    too_slow,     // more than the time bound in all
    wall_clock,   // killed at the wall-clock bound, having used little CPU time
    stopped,      // by the kit, on an interrupt
};
constexpr int ending_count = 6;

struct RunEnd {
    Ending ending = Ending::ended;
    int signal = 0;  // the signal that ended the command (stopped: the interrupt's), or 0
    bool operator==(const RunEnd&) const = default;
};

// What is known of a run once it is over, and how it ended, as the process
// that ran it measured and classified it. The batch run carries it from
// tarvik-mereni to tarvik-vse (batch_protocol.h), errors aside.
struct RunRecord {
    int status = -1;             // the shell's wait status; -1 when it could not be run or waited for
    long long measured_ms = 0;   // user CPU time of the finished children, in clock ticks turned into ms
    long long user_us = 0;       // the same from the process accounting, microseconds
    long long system_us = 0;     // system CPU time of the finished children, microseconds
    long long peak_kib = 0;      // the largest process of the run
    long long wall_us = 0;       // from the start of the shell to its end (contained runs)
    int leftovers = 0;           // processes of the run still running at its end, killed by the kit
    bool wall_bound = false;     // killed at the wall-clock bound
    bool interrupted = false;    // the kit stopped it: on an interrupt, or when the time of the whole run was up
    int stop_signal = 0;         // the interrupt's signal; 0 when the time was up
    int start_error = 0;         // errno when the shell could not be started
    int input_opened = -1;       // whether the run opened or read jorp.in: 1, 0, or -1 when not watched
    long long queued_us = -1;    // time its processes waited for a processor, summed; -1 where the kernel keeps no such figure
    long long limit_counted_us = -1;  // the most CPU time one of its processes had at its end as the CPU limit counts it; -1: no end seen
    RunEnd end;                  // classify's, once the run is over
    std::string errors;          // the start of the command's standard error, when collected
    std::string output;          // the start of its standard output, when collected
};

// User and system CPU time of the run, microseconds.
long long cpu_us(const RunRecord& run);

// The CPU time that reports show for the run, microseconds. Normally the user
// time of all its processes, which the time bound counts. For a run that the
// CPU limit stopped, the user and system time of the process that it stopped,
// as the limit counted it, where the kit saw that process end (it ran in the
// shell's place, or outlived its parent); where it did not, the user and
// system time of all the run's processes.
long long shown_cpu_us(const RunRecord& run);

// Why a run that the CPU limit stopped shows less than the limit; "" for any
// other run.
std::string limit_note(const RunRecord& run);

// A thread of a run as the scheduler's statistics showed it.
struct ThreadSeen {
    pid_t id = 0;
    long long queued_ns = 0;  // waiting on a run queue
};

// What the scheduler tells of a run's processes, from looks at them while
// they run and, for each that the kit reaps, one more as it ends. A process
// reaped by another of the run is missed from its last look on. Each
// interval between looks counts the longest that one thread of the run waited
// in it, so that many threads each waiting a little are not many times the
// time; and the run is credited at most the time since its start and the
// processor time that the machine spent on others meanwhile, so that threads
// queued behind the run's own are not taken for a busy machine.
struct SchedulerLooks {
    std::vector<ThreadSeen> threads;   // at the last look, by id
    long long waited_ns = 0;           // for the intervals closed so far
    long long start_us = -1;           // of the monotonic clock; -1: not begun
    long long interval_waited_ns = 0;  // the longest that one thread waited since then
    long long start_busy_ticks = -1;   // the machine's busy time at the run's start, summed over its processors
    long long cost_ns = 0;             // CPU time that the looks cost this process
    int taken = 0;                     // looks at the whole run
    long long limit_counted_ns = -1;   // the most that one process had at its end, as the CPU limit counts it
};

// Begins the first interval, at the run's start. Returns when to look first
// (microseconds from now).
long long begin_looks(SchedulerLooks& looks);

// Looks at every process below this one but spare and closes the interval.
// Returns when to look next (microseconds from now), so that looking costs at
// most a thousandth of the time; -1 once it has cost a second, after which
// nothing more is looked at, so that the looker stays far from its own CPU
// limit.
long long look_at_run(SchedulerLooks& looks, pid_t spare);

// Reaps the child pid (-1: any) as wait4 with flags (WNOHANG, __WALL) would,
// retrying on EINTR, having looked at it as it ended (looks may be null).
// Returns what wait4 returned.
pid_t reap_child(pid_t pid, int& status, rusage* usage, int flags, SchedulerLooks* looks);

// The time the run waited for a processor while others had it, as far as
// the looks tell, nanoseconds, given the run's own CPU time so far; 0 for
// looks never begun.
long long waited_for_others_ns(SchedulerLooks& looks, long long run_cpu_ns);

// The looks' figures into the record's queued_us and limit_counted_us, its
// CPU time being the whole run's.
void add_looks(RunRecord& run, SchedulerLooks& looks);

// Decided once from the figures: an interrupt first, then the wall-clock
// bound, then the signal that ended the command, then the time bound.
RunEnd classify(const RunRecord& run);

// Why a run that did not end normally was not judged, in Czech: the text of
// a batch row or a stress report after "SPATNE: ".
std::string ending_text(const RunRecord& run);

// tarvik's run: runs command through /bin/sh under the CPU limit and waits
// for it, ignoring SIGINT and SIGQUIT meanwhile, as system() does; the shell
// shares this process's group, standard streams and terminal and has no
// wall-clock bound. The record is classified.
RunRecord run_supervised(const char* command);

// How a contained run is bounded and where its output goes.
struct Containment {
    long long wall_bound_us = 0;  // killed once it has lasted this long; 0: no bound
    double stop_at = 0;           // of the monotonic clock (seconds): stopped then, as on an interrupt; 0: never
    int control_fd = -1;          // a byte n on it stops the run with signal n; its end stops it with SIGKILL
    int output_fd = -1;           // the command's standard output; -1: /dev/null
    int error_fd = -1;            // the command's standard error; -1: /dev/null
    bool collect_errors = false;  // standard error into RunRecord::errors instead (up to kept_errors)
    bool collect_output = false;  // standard output into RunRecord::output instead (up to kept_output)
    bool watch_input = false;     // jorp.in of the working folder watched, into RunRecord::input_opened
    SandboxSettings sandbox;      // on unless disabled; the memory limit holds either way
};

// A contained run between its start and its wait. The fields are the wait's.
struct ContainedRun {
    Containment containment;
    pid_t shell = -1;           // the shell, or the sandbox's init, which stands for it
    SandboxRun sandbox;         // the sandboxed run, when the sandbox is on
    int start_error = 0;        // errno when the shell could not be started; then nothing runs
    int ended_fd = -1;          // SIGCHLD, read as a descriptor
    int errors_fd = -1;         // the pipe of the command's standard error, when collected
    int output_fd = -1;         // the pipe of its standard output, when collected
    int input_watch = -1;       // inotify on jorp.in, when watched
    sigset_t old_mask{};        // this process's, given back by the wait
    long long started_us = 0;   // of the monotonic clock
    long long ticks_before = 0; // user CPU time of the finished children before the run, clock ticks
};

// The batch and stress runs' run: as tarvik's, but contained and, unless the
// settings turn it off, sandboxed (sandbox.h). The shell gets a process group
// (with the sandbox, a session) of its own and standard input /dev/null; this
// process is a child subreaper, so whatever the run leaves behind, however it
// detached, is killed and reaped with the shell's end and counted in the
// record, its CPU time included. Between the start and the wait, the caller may start one
// process of its own beside the run, which the wait spares, and must not wait
// for children meanwhile. A start that failed has start_error set, and its
// wait returns at once.
ContainedRun start_contained(const char* command, const Containment& containment);

// Waits for the run to end, or ends it at its bounds. An interrupt
// (interrupted set, before or while it runs) sends its signal to the run's
// group, then SIGKILL to all of it after at most a second. Every child of
// this process but spare (-1: none) counts as the run's. The record is
// classified.
RunRecord wait_contained(ContainedRun& run, pid_t spare = -1);

// Kills and reaps every child of this process but spare (-1: none), and
// whatever they leave, until none is left; their CPU time and memory go into
// the record, their ends into looks (when given). Returns how many were killed.
int end_leftovers(pid_t spare, RunRecord& run, SchedulerLooks* looks = nullptr);

// The signal that ended the command, or 0. The shell ran it as a child of its
// own (as /bin/sh does even for a single program), so it shows either as the
// shell ending by that signal or as the exit status 128 + the signal number.
int ending_signal(int status);

// A file of /proc (or another small file), whole; "" when it cannot be read.
std::string proc_text(const std::string& path);

// The name of a signal: SIGINT, SIGRTMIN+3, "signal 99".
std::string signal_name(int signal);

// Whether a run under the memory limit (memory_mib, 0: none) that was not
// accepted, having crashed or given a wrong answer or none, failed for want of
// memory: its peak memory came within a tenth of
// the limit, or its standard error begins by telling that an allocation failed.
bool short_of_memory(const RunRecord& run, long long memory_mib, std::string_view errors);

// The result of such a run: "SPATNE: prekrocen limit pameti N MiB", then in
// parentheses what it was without the limit in mind (result, after "SPATNE: ").
std::string memory_cause(long long memory_mib, std::string_view result);

// The shell's status 127 with jorp.out not written: the command was not found
// (tarvik-vse also asks that the run printed nothing).
bool command_not_found(const RunRecord& run);

// answer_sums.cpp: the sums behind the verdict on a wrong division

struct DivisionSums {
    std::int64_t chosen = 0;  // of the chosen items, each as often as it is named
    std::int64_t total = 0;   // of all items
};

// Reads the task input and the answer with the judge's integer read, as the
// judge does (in the task input a value that is no number and every later one
// count as 0, a lone sign counts as 0 and reading goes on) and adds up exactly. Nothing when the
// answer proposes no division with every index in range.
std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer);
// The same with the answer read from the file fd, from its start, a block at
// a time, so that an answer of any size costs no more memory than a small one.
std::optional<DivisionSums> division_sums(std::string_view input, int answer_fd);
// The same for two files, the answer read a block at a time; nothing also
// when one cannot be read whole.
std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path);

// "soucet vybranych predmetu je S, polovina souctu vsech predmetu je H", the
// half exact (7.5 for a total of 15).
std::string division_sums_text(const DivisionSums& sums);

// mistakes.cpp: the notes of the batch and the lines of the stress report on
// the usual mistakes of a solution, beside its verdict

// Text of the kit's own around bytes of the solution's, which the caller
// makes printable.
struct Hint {
    std::string before;
    std::string solution_bytes;
    std::string after;
};

// What is known of a run that ended and was judged.
struct JudgedRun {
    const RunRecord& run;
    std::string_view verdict;  // the judge's line
    std::string_view printed;  // the start of the solution's standard output
    std::string_view input;    // jorp.in as judged
    std::optional<std::string_view> answer;  // jorp.out, when it could be read
};

// The hints for a judged run that was not accepted: jorp.in never opened, an
// index out of range or missing, the answer on standard output instead of
// jorp.out.
std::vector<Hint> mistake_hints(const JudgedRun& judged);

// The whole file, or nothing when it cannot be read whole as a regular file
// or holds more than most bytes: a run may leave a task file of any size,
// while a right one is a few MB.
constexpr std::size_t whole_file_most = std::size_t{64} << 20;
std::optional<std::string> whole_file(const std::string& path, std::size_t most = whole_file_most);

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
// values within 1000 of 0. Mixed is either of them, what a contestant's
// solution has to handle; a test of 41 to 999 items is of neither.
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

// The class that a test of this many items can be of (z for a count between
// the classes, which no test of the kit's has).
TestClass class_of_size(std::size_t item_count);

// An odd count gets a division built in and hidden by shuffling; an even count
// gets an odd total, so that no division exists.
Test make_test(int item_count, const ValueKind& kind, Random& random);

// The test in the format of jorp.in, and its built division in that of jorp.out.
std::string input_text(const Test& test);
std::string answer_text(const Test& test);
