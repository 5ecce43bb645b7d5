// A run of a contestant's command: its limits, the record of how it went and
// how it ended (classify), tarvik's run under the CPU limit, and the batch and
// stress programs' contained run, which the launcher starts (launcher.h) and
// the accounting counts (accounting.h).
#pragma once

#include "sandbox.h"

#include <csignal>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/types.h>

class Launcher;

constexpr int cpu_limit_s = 5;              // seconds of CPU time for each process of a run, user and system
constexpr long long time_bound_ms = 5000;   // milliseconds of user CPU time of a whole run, inclusive
constexpr int default_wall_bound_s = 15;    // seconds of wall-clock time of a run in the batch and stress runs
constexpr int most_wall_bound_s = 86400;
constexpr int busy_bound_factor = 4;        // the wall-clock bound of a run that keeps computing, in bounds
constexpr std::size_t kept_errors = 1 << 16;  // bytes kept of a run's standard error, from its start
constexpr std::size_t kept_output = 1 << 12;  // bytes kept of a run's standard output, when collected

// The CPU limit of every process of a run, for this process (launcher.cpp).
void limit_cpu();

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

// The monotonic clock, microseconds. Every deadline of the kit is a time of
// this clock; never is none.
long long monotonic_us();
constexpr long long never = std::numeric_limits<long long>::max();

// The timeout for poll that ends at the deadline: whole milliseconds, rounded
// up, at most about 12 days; -1 for never.
int poll_timeout_ms(long long deadline_us, long long now_us);

// How far the wall-clock bound of a run that keeps computing may be moved on.
constexpr long long last_wall_bound_us(long long bound_us) { return bound_us * busy_bound_factor; }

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
    long long stop_at_us = never; // stopped then, as on an interrupt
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
    std::shared_ptr<Launcher> launcher;  // which started it (launcher.h)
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

// The signal that ended the command, or 0. The shell ran it as a child of its
// own (as /bin/sh does even for a single program), so it shows either as the
// shell ending by that signal or as the exit status 128 + the signal number.
int ending_signal(int status);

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
