#include "kit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long limit_reached_us = 4000000;  // CPU time after which a SIGKILL is the limit's: the accounting lags on a busy machine (0.4 s seen)
constexpr long long busy_share_inverse = 10;  // computing: at least a tenth of the time on CPU or queued for one
constexpr long long cpu_limit_us = cpu_limit_s * 1000000LL;
constexpr long long look_every_us = 100000;          // at most this often the run is looked at
constexpr long long most_look_cost_ns = 1000000000;  // CPU time the looks at one run may cost in all

struct SignalText {
    int number;
    const char* name;
    const char* meaning;
};

const SignalText signal_texts[] = {
    {SIGHUP, "SIGHUP", "odpojeni terminalu"},
    {SIGINT, "SIGINT", "preruseni z klavesnice (Ctrl-C)"},
    {SIGQUIT, "SIGQUIT", "ukonceni z klavesnice (Ctrl-\\)"},
    {SIGILL, "SIGILL", "neplatna instrukce"},
    {SIGTRAP, "SIGTRAP", "ladici past"},
    {SIGABRT, "SIGABRT", "abort(), napr. neplatny assert nebo nezachycena vyjimka"},
    {SIGBUS, "SIGBUS", "chybny pristup do pameti"},
    {SIGFPE, "SIGFPE", "aritmeticka chyba, napr. deleni nulou"},
    {SIGKILL, "SIGKILL", "zabito"},
    {SIGSEGV, "SIGSEGV", "neplatny pristup do pameti, napr. mimo pole nebo preteceni zasobniku"},
    {SIGPIPE, "SIGPIPE", "zapis do uzavrene roury"},
    {SIGALRM, "SIGALRM", "budik"},
    {SIGTERM, "SIGTERM", "pozadavek na ukonceni"},
    {SIGXCPU, "SIGXCPU", "prekrocen limit casu CPU"},
    {SIGXFSZ, "SIGXFSZ", "prekrocena povolena velikost souboru"},
    {SIGSYS, "SIGSYS", "neplatne systemove volani"},
};

const SignalText* find_signal(int signal) {
    for (const SignalText& text : signal_texts)
        if (text.number == signal) return &text;
    return nullptr;
}

long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

void add_usage(RunRecord& run, const rusage& usage) {
    run.user_us += microseconds(usage.ru_utime);
    run.system_us += microseconds(usage.ru_stime);
    run.peak_kib = std::max<long long>(run.peak_kib, usage.ru_maxrss);
}

long long children_ticks() {
    tms now{};
    times(&now);
    return static_cast<long long>(now.tms_cutime);
}

long long ticks_to_ms(long long ticks) { return ticks * 1000 / sysconf(_SC_CLK_TCK); }

// The process ids listed in text, as the kernel lists them: decimal numbers
// separated by spaces.
void add_pids(const std::string& text, std::vector<pid_t>& into) {
    const char* at = text.c_str();
    for (char* end = nullptr;; at = end) {
        long pid = std::strtol(at, &end, 10);
        if (end == at) return;
        into.push_back(static_cast<pid_t>(pid));
    }
}

// The children of this process, zombies included. The kernel lists them for
// each thread; without that list, every process's parent is looked up.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
    if (access(path, R_OK) == 0) {
        add_pids(proc_text(path), found);
        return found;
    }
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return found;
    pid_t self = getpid();
    while (dirent* entry = readdir(processes)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE* stat = std::fopen(path, "re");
        if (stat == nullptr) continue;
        char line[512];
        bool read_line = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // pid (name) state parent ...: the name may hold anything, even ") ".
        const char* after_name = read_line ? std::strrchr(line, ')') : nullptr;
        int parent = 0;
        // NOLINTNEXTLINE(cert-err34-c): the kernel's own numbers; a line not as expected fails the count
        if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %d", &parent) == 1 && parent == self)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(processes);
    return found;
}

// The thread ids of a process, from /proc.
std::vector<pid_t> threads_of(pid_t pid) {
    std::vector<pid_t> found;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* tasks = opendir(folder.c_str())) {
        while (dirent* task = readdir(tasks))
            if (task->d_name[0] != '.') found.push_back(static_cast<pid_t>(std::strtol(task->d_name, nullptr, 10)));
        closedir(tasks);
    }
    return found;
}

// The processes below this one but spare: its children, theirs, and so on.
std::vector<pid_t> descendants(pid_t spare) {
    std::vector<pid_t> found = children();
    std::erase(found, spare);
    for (std::size_t i = 0; i < found.size() && i < 100000; ++i) {
        pid_t pid = found[i];
        for (pid_t thread : threads_of(pid))
            add_pids(proc_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/children"), found);
    }
    return found;
}

// The CPU time so far of the processes of the run still running: the
// descendants of this process but spare, from /proc.
long long running_cpu_us(pid_t spare) {
    long long ticks = 0;
    for (pid_t pid : descendants(spare)) {
        std::string line = proc_text("/proc/" + std::to_string(pid) + "/stat");
        const char* after_name = std::strrchr(line.c_str(), ')');
        long long own[4] = {};
        // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt, then utime and stime,
        // and cutime and cstime of the children it has waited for
        // NOLINTNEXTLINE(cert-err34-c): the kernel's own numbers; a line not as expected fails the count
        if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld",
                                                 &own[0], &own[1], &own[2], &own[3]) == 4)
            ticks += own[0] + own[1] + own[2] + own[3];
    }
    return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

// Whether the kernel keeps each thread's time waiting on a run queue (the
// scheduler's statistics).
bool run_delay_kept() {
    // A kernel with the statistics switched off shows zeros.
    static const bool kept = std::strtoll(proc_text("/proc/self/schedstat").c_str(), nullptr, 10) > 0;
    return kept;
}

// The time a thread waited on a run queue, from its schedstat file: the
// second figure, after its time on a processor. False when it cannot be read.
bool read_schedstat(const std::string& path, ThreadSeen& seen) {
    std::string text = proc_text(path);
    const char* at = text.c_str();
    char* end = nullptr;
    std::strtoll(at, &end, 10);
    if (end == at) return false;
    at = end;
    seen.queued_ns = std::strtoll(at, &end, 10);
    return end != at;
}

// The thread's wait since the last look, into the interval when it is the
// longest of the interval's; returns its entry of the last look, if any. A
// figure below the last is a new thread of a reused id.
std::vector<ThreadSeen>::iterator add_since(SchedulerLooks& looks, const ThreadSeen& now) {
    auto found = std::lower_bound(looks.threads.begin(), looks.threads.end(), now.id,
                                  [](const ThreadSeen& seen, pid_t id) { return seen.id < id; });
    bool same = found != looks.threads.end() && found->id == now.id;
    long long before = same && found->queued_ns <= now.queued_ns ? found->queued_ns : 0;
    looks.interval_waited_ns = std::max(looks.interval_waited_ns, now.queued_ns - before);
    return same ? found : looks.threads.end();
}

// The machine's busy time so far, summed over its processors, in clock
// ticks: what the first line of /proc/stat counts as neither idle nor waiting
// for input or output (user, nice, system, irq, softirq and steal, which is
// time that the machine's host gave to others). -1 when it cannot be read.
long long machine_busy_ticks() {
    std::string text = proc_text("/proc/stat");
    if (!text.starts_with("cpu ")) return -1;
    const char* at = text.c_str() + 4;
    long long ticks[8] = {};
    for (long long& count : ticks) {
        char* end = nullptr;
        count = std::strtoll(at, &end, 10);
        if (end == at) return -1;
        at = end;
    }
    return ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7];
}

// Counts the interval that ends now and begins the next. A thread's wait is
// added to its figure only when it gets a processor, so a long one lands in
// a single interval whole: no interval's count is cut to its length.
void close_interval(SchedulerLooks& looks) {
    looks.waited_ns += looks.interval_waited_ns;
    looks.interval_waited_ns = 0;
}

long long thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The CPU clock that the CPU limit reads, of another process: user and
// system time as the clock tick finds the process running, summed over its
// threads, where the scheduler's own figures count exactly. The kernel's
// encoding: the inverted pid above three bits, 0 for this clock.
clockid_t limit_clock(pid_t pid) { return static_cast<clockid_t>(~static_cast<unsigned>(pid) << 3U); }

// A child that has ended and is not yet reaped, seen one last time.
void look_at_end(SchedulerLooks& looks, pid_t pid) {
    ThreadSeen now{pid, 0};
    if (run_delay_kept() && read_schedstat("/proc/" + std::to_string(pid) + "/schedstat", now)) {
        auto entry = add_since(looks, now);
        if (entry != looks.threads.end()) *entry = now;
    }
    timespec counted{};
    if (clock_gettime(limit_clock(pid), &counted) == 0)
        looks.limit_counted_ns = std::max(looks.limit_counted_ns, static_cast<long long>(counted.tv_sec) * 1000000000 + counted.tv_nsec);
}

// Reaps the children but spare that have ended, without waiting; true when
// one of them was the shell, whose status is then kept. The shell's end goes
// into shell_looks, the others' into looks.
bool reap_ended(pid_t shell, pid_t spare, RunRecord& run, SchedulerLooks* shell_looks, SchedulerLooks* looks) {
    bool shell_ended = false;
    for (pid_t child : children()) {
        if (child == spare) continue;
        int status = 0;
        rusage usage{};
        if (reap_child(child, status, &usage, WNOHANG, child == shell ? shell_looks : looks) != child) continue;
        add_usage(run, usage);
        if (child == shell) {
            run.status = status;
            shell_ended = true;
        }
    }
    return shell_ended;
}


// What the shell of a contained run starts with, kept in memory before the
// start: the child borrows this process's registers until it execs.
struct ShellStart {
    char* const* argv;  // sh -c command
    int streams[3];     // its standard input, output and error
    rlimit address_space{RLIM_INFINITY, RLIM_INFINITY};
    rlimit cpu{cpu_limit_s, cpu_limit_s};
};

// The run's first process, from its creation to the exec of the shell: all
// that the run is given to start with is given here, and only here. It gets a
// process group of its own, the signals the kit handles as the default (as in
// a process the kit had not touched: an ignored SIGPIPE or SIGXFSZ would pass
// through exec, and a handler of the kit must not run in the child before
// it), none blocked, the CPU limit, the memory limit if any, its three
// streams and no other descriptor. The child only makes system calls before
// it execs, so it may borrow this process's memory instead of copying it, as
// posix_spawn does: a copy of the caller would cost more than the rest of a
// short run. Every signal is blocked in the caller meanwhile. Returns the
// shell's pid, or -1 with start_error set.
pid_t start_shell(const ShellStart& start, int& start_error) {
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigset_t none;
    sigemptyset(&none);
    bool address_space = start.address_space.rlim_cur != RLIM_INFINITY;
    volatile int exec_error = 0;
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        setpgid(0, 0);
        for (int signal : kit_signals) sigaction(signal, &by_default, nullptr);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setrlimit(RLIMIT_CPU, &start.cpu);
        if (address_space && setrlimit(RLIMIT_AS, &start.address_space) != 0) {
            exec_error = errno;
            _exit(127);
        }
        for (int fd = 0; fd < 3; ++fd) dup2(start.streams[fd], fd);
        close_range(3, ~0U, 0);
        execve("/bin/sh", start.argv, environ);
        exec_error = errno;
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    start_error = pid < 0 ? errno : exec_error;
    if (pid > 0 && start_error != 0) {
        // The shell did not start: the child has ended.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    if (pid < 0) return -1;
    setpgid(pid, pid);  // also here, before the group is signalled
    return pid;
}

// The address-space limit of MiB, never above the hard limit there is.
rlimit address_space_limit(long long memory_mib) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    auto most = static_cast<rlim_t>(memory_mib) << 20;
    if (limit.rlim_max == RLIM_INFINITY || most < limit.rlim_max) limit.rlim_max = most;
    limit.rlim_cur = limit.rlim_max;
    return limit;
}

// A contained run being waited for. Each of the deadlines is read by one
// function of its own below; never means none.
constexpr long long never = std::numeric_limits<long long>::max();

struct Wait {
    ContainedRun& run;
    RunRecord record{};
    pid_t spare = -1;
    long long wall_end = never;     // the wall-clock bound, moved on while the run computes
    long long wall_last = never;    // up to busy_bound_factor times the bound
    long long checked_at = 0;       // when the run's CPU time was last looked at, and what it was
    long long cpu_at_check = 0;
    long long stop_end = never;     // when the time of the whole run is up
    long long kill_end = never;     // after an interrupt: SIGKILL then
    bool stopping = false;
    bool shell_ended = false;
    bool cut = false;               // a deadline ended the wait; the shell is killed
    int control = -1;
    SchedulerLooks looks{};         // of the processes this process reaps, or looks at meanwhile
    long long look_end = never;     // when they are next looked at, unless the sandbox's init does
    SchedulerLooks bound_looks{};   // with the sandbox, of those running, at the wall-clock bound's checks
    long long bound_look_end = 0;   // when those may be looked at again
};

// The shell's end tells of the run only where it is no sandbox's init, which
// looks at the run itself.
SchedulerLooks* shell_looks(Wait& wait) { return wait.run.sandbox.pid > 0 ? nullptr : &wait.looks; }

void stop(Wait& wait, int signal) {
    if (wait.stopping && signal != SIGKILL) return;
    wait.stopping = true;
    wait.record.interrupted = true;
    if (wait.record.stop_signal == 0) wait.record.stop_signal = signal;
    if (wait.run.sandbox.pid > 0)
        signal_sandboxed(wait.run.sandbox, signal);
    else
        kill(-wait.run.shell, signal);
    wait.kill_end = monotonic_us() + (signal == SIGKILL ? 0 : 1000000);
}

// Each deadline: when due, what it does, and then when it is next due
// (never, once it has ended the wait).

// A run that keeps computing is left to the CPU limit, which a busy machine
// may make it reach only after the wall-clock bound: the bound is moved on a
// second at a time while it does, up to busy_bound_factor times the bound.
long long wall_clock_due(Wait& wait, long long now) {
    if (wait.stopping || wait.wall_end == never) return never;
    if (now < wait.wall_end) return wait.wall_end;
    // Without the sandbox, this process looks at the run anyway; with it,
    // the init does, and these looks come only as often as they may cost.
    bool sandboxed = wait.run.sandbox.pid > 0;
    SchedulerLooks& looks = sandboxed ? wait.bound_looks : wait.looks;
    if (sandboxed && now >= wait.bound_look_end) {
        long long after_us = look_at_run(looks, wait.spare);
        wait.bound_look_end = after_us < 0 ? never : now + after_us;
    }
    // Waiting for a processor that others have is computing that a busy
    // machine delays.
    long long cpu = cpu_us(wait.record) + running_cpu_us(wait.spare);
    cpu += waited_for_others_ns(looks, cpu * 1000) / 1000;
    bool busy = (cpu - wait.cpu_at_check) * busy_share_inverse >= now - wait.checked_at;
    wait.checked_at = now;
    wait.cpu_at_check = cpu;
    if (!busy || now >= wait.wall_last) {
        wait.record.wall_bound = true;
        wait.cut = true;
        return never;
    }
    wait.wall_end = std::min(now + 1000000, wait.wall_last);
    return wait.wall_end;
}

long long time_up_due(Wait& wait, long long now) {
    if (wait.stopping || wait.stop_end == never) return never;
    if (now < wait.stop_end) return wait.stop_end;
    wait.record.interrupted = true;
    wait.cut = true;
    return never;
}

// The processes that the run reaps itself are looked at while they run.
long long look_due(Wait& wait, long long now) {
    if (wait.look_end == never) return never;
    if (now < wait.look_end) return wait.look_end;
    long long after_us = look_at_run(wait.looks, wait.spare);
    wait.look_end = after_us < 0 ? never : now + after_us;
    return wait.look_end;
}

long long kill_due(Wait& wait, long long now) {
    if (wait.kill_end == never) return never;
    if (now < wait.kill_end) return wait.kill_end;
    wait.cut = true;
    return never;
}

// The run's control word: a signal's number stops it with that signal; its
// end, or anything else, with SIGKILL.
void read_control(Wait& wait) {
    unsigned char byte = 0;
    ssize_t got = read(wait.control, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    wait.control = -1;  // one word on it is all there is
    stop(wait, got == 1 && byte > 0 && byte < NSIG ? byte : SIGKILL);
}

void read_errors(Wait& wait) {
    if (read_kept(wait.run.errors_fd, wait.record.errors, kept_errors)) return;
    close(wait.run.errors_fd);
    wait.run.errors_fd = -1;
}

void read_output(Wait& wait) {
    if (read_kept(wait.run.output_fd, wait.record.output, kept_output)) return;
    close(wait.run.output_fd);
    wait.run.output_fd = -1;
}

// Any event on the watch is an open or a read of jorp.in since the start:
// only the run touches it meanwhile.
int input_opened(ContainedRun& run) {
    if (run.input_watch < 0) return -1;
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = read(run.input_watch, events, sizeof events)) < 0 && errno == EINTR) {
    }
    close(run.input_watch);
    run.input_watch = -1;
    return got > 0 ? 1 : 0;
}

void take_ends(Wait& wait) {
    signalfd_siginfo info;
    while (read(wait.run.ended_fd, &info, sizeof info) > 0) {
    }
    int status = 0;
    rusage usage{};
    if (reap_child(wait.run.shell, status, &usage, WNOHANG, shell_looks(wait)) == wait.run.shell) {
        add_usage(wait.record, usage);
        wait.record.status = status;
        wait.shell_ended = true;
    } else {
        // Something the run left ended: reaped now, so that ended processes
        // never pile up while the shell runs.
        wait.shell_ended = reap_ended(wait.run.shell, wait.spare, wait.record, shell_looks(wait), &wait.looks);
    }
}

// Waits until next (of the monotonic clock; never: as long as it takes) for
// the run's ends, its control word, its error output or an interrupt.
void wait_for_events(Wait& wait, long long next, long long now) {
    pollfd watched[5] = {{wait.run.ended_fd, POLLIN, 0}, {wait.control, POLLIN, 0},
                         {wait.run.errors_fd, POLLIN, 0}, {interrupt_fd(), POLLIN, 0},
                         {wait.run.output_fd, POLLIN, 0}};
    int wait_ms = next == never ? -1 : static_cast<int>(std::min((std::max(0LL, next - now) + 999) / 1000, 1LL << 30));
    if (poll(watched, 5, wait_ms) < 0) return;
    if (watched[3].revents != 0) drain_interrupts();
    if (watched[4].revents != 0) read_output(wait);
    if (watched[2].revents != 0) read_errors(wait);
    if (watched[1].revents != 0) read_control(wait);
    if (watched[0].revents != 0) take_ends(wait);
}

// After the shell's end, or a deadline that ended the wait: the shell and
// whatever is left of the run killed and reaped, the rest of its error
// output read, and this process's signals as they were.
void finish_wait(Wait& wait) {
    ContainedRun& run = wait.run;
    RunRecord& record = wait.record;
    if (!wait.shell_ended) {
        if (run.sandbox.pid > 0) signal_sandboxed(run.sandbox, SIGKILL);
        kill(-run.shell, SIGKILL);
        kill(run.shell, SIGKILL);
        rusage usage{};
        int status = 0;
        reap_child(run.shell, status, &usage, 0, shell_looks(wait));
        add_usage(record, usage);
        record.status = status;
    }
    record.wall_us = monotonic_us() - run.started_us;
    // The init's status stands for the shell's, which it reports with what it
    // killed of the run at the shell's end.
    int left = 0;
    if (run.sandbox.pid > 0) {
        SandboxEnd end = end_sandboxed(run.sandbox, record.status);
        record.status = end.status;
        record.start_error = end.start_error;
        left = end.leftovers;
        record.queued_us = end.queued_us;
        record.limit_counted_us = end.limit_counted_us;
        // Killed at a bound, the init gave no account: what the bound's
        // checks saw stands for it.
        if (end.queued_us < 0 && wait.bound_looks.taken > 0)
            record.queued_us = waited_for_others_ns(wait.bound_looks, cpu_us(record) * 1000) / 1000;
    } else {
        record.queued_us = 0;
    }
    // Left behind are only what outlived a shell that ended of itself; a run
    // that was killed has its cause already.
    kill(-run.shell, SIGKILL);
    left += end_leftovers(wait.spare, record, &wait.looks);
    add_looks(record, wait.looks);
    if (!record.wall_bound && !record.interrupted) record.leftovers = left;
    if (run.errors_fd >= 0) {
        read_kept(run.errors_fd, record.errors, kept_errors);
        close(run.errors_fd);
        run.errors_fd = -1;
    }
    if (run.output_fd >= 0) {
        read_kept(run.output_fd, record.output, kept_output);
        close(run.output_fd);
        run.output_fd = -1;
    }
    record.input_opened = input_opened(run);
    signalfd_siginfo info;
    while (read(run.ended_fd, &info, sizeof info) > 0) {
    }
    close(run.ended_fd);
    run.ended_fd = -1;
    sigprocmask(SIG_SETMASK, &run.old_mask, nullptr);
    record.measured_ms = ticks_to_ms(children_ticks() - run.ticks_before);
}


}  // namespace

long long monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void limit_cpu() {
    rlimit limit{cpu_limit_s, cpu_limit_s};
    setrlimit(RLIMIT_CPU, &limit);
}

RunRecord run_supervised(const char* command) {
    RunRecord run;
    long long ticks_before = children_ticks();

    // As system(): an interrupt typed at the terminal reaches the command, not
    // the caller, and no SIGCHLD handler of the caller sees this child.
    struct sigaction ignore{}, old_interrupt{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigset_t child_signal, old_mask;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_signal, &old_mask);

    // The child only makes system calls before it execs the shell, as in a
    // contained run. A signal the caller catches is set to the default, as
    // exec would, so that no handler of the caller runs in the child.
    char shell[] = "/bin/sh", name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(command), nullptr};
    rlimit limit{cpu_limit_s, cpu_limit_s};
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    const struct sigaction* interrupt_in_child = old_interrupt.sa_handler == SIG_IGN ? &ignore : &by_default;
    const struct sigaction* quit_in_child = old_quit.sa_handler == SIG_IGN ? &ignore : &by_default;
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        sigaction(SIGINT, interrupt_in_child, nullptr);
        sigaction(SIGQUIT, quit_in_child, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        setrlimit(RLIMIT_CPU, &limit);
        execve(shell, argv, environ);
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    if (pid > 0) {
        rusage usage{};
        int status = 0;
        pid_t waited;
        while ((waited = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        if (waited == pid) {
            run.status = status;
            add_usage(run, usage);
        }
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    run.measured_ms = ticks_to_ms(children_ticks() - ticks_before);
    run.end = classify(run);
    return run;
}

ContainedRun start_contained(const char* command, const Containment& containment) {
    ContainedRun run;
    run.containment = containment;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    run.ticks_before = children_ticks();

    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int errors[2] = {-1, -1}, output[2] = {-1, -1};
    if (containment.collect_errors && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
    if (containment.collect_output && pipe2(output, O_CLOEXEC) != 0) output[0] = output[1] = -1;
    // Watched before the shell starts, so that its first open is seen.
    if (containment.watch_input) {
        run.input_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (run.input_watch >= 0 && inotify_add_watch(run.input_watch, "jorp.in", IN_OPEN | IN_ACCESS) < 0) {
            close(run.input_watch);
            run.input_watch = -1;
        }
    }
    char name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(command), nullptr};
    ShellStart start{argv,
                     {null, output[1] >= 0                 ? output[1]
                            : containment.output_fd >= 0 ? containment.output_fd
                                                         : null,
                      containment.collect_errors ? errors[1]
                      : containment.error_fd >= 0 ? containment.error_fd
                                                  : null}};
    const SandboxSettings& sandbox = containment.sandbox;
    if (!sandbox.enabled && sandbox.memory_mib > 0) start.address_space = address_space_limit(sandbox.memory_mib);
    if (sandbox.cpu_limit_s > 0) start.cpu.rlim_cur = start.cpu.rlim_max = static_cast<rlim_t>(sandbox.cpu_limit_s);

    // Nothing is delivered between the start and the child's own
    // dispositions; afterwards the run's ends are read from a descriptor, and
    // an interrupt is taken at once, while its sender can still be looked up.
    sigset_t everything, ends, while_running;
    sigfillset(&everything);
    sigprocmask(SIG_SETMASK, &everything, &run.old_mask);
    sigemptyset(&ends);
    sigaddset(&ends, SIGCHLD);
    while_running = run.old_mask;
    sigaddset(&while_running, SIGCHLD);
    run.ended_fd = signalfd(-1, &ends, SFD_NONBLOCK | SFD_CLOEXEC);

    run.started_us = monotonic_us();
    if (run.ended_fd >= 0 && null >= 0 && sandbox.enabled) {
        run.sandbox = start_sandboxed(command, start.streams, sandbox);
        run.shell = run.sandbox.pid;
        run.start_error = run.sandbox.start_error;
    } else if (run.ended_fd >= 0 && null >= 0) {
        run.shell = start_shell(start, run.start_error);
    }
    if (errors[1] >= 0) close(errors[1]);
    if (output[1] >= 0) close(output[1]);
    if (null >= 0) close(null);
    sigprocmask(SIG_SETMASK, &while_running, nullptr);
    run.errors_fd = errors[0];
    run.output_fd = output[0];
    if (run.shell < 0) {
        if (run.start_error == 0) run.start_error = EAGAIN;
        for (int* fd : {&run.errors_fd, &run.output_fd, &run.ended_fd, &run.input_watch}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        sigprocmask(SIG_SETMASK, &run.old_mask, nullptr);
        return run;
    }
    if (run.errors_fd >= 0) fcntl(run.errors_fd, F_SETFL, O_NONBLOCK);
    if (run.output_fd >= 0) fcntl(run.output_fd, F_SETFL, O_NONBLOCK);
    return run;
}

RunRecord wait_contained(ContainedRun& run, pid_t spare) {
    const Containment& containment = run.containment;
    long long wall_bound_us = containment.wall_bound_us;
    Wait wait{.run = run,
              .spare = spare,
              .wall_end = wall_bound_us > 0 ? run.started_us + wall_bound_us : never,
              .wall_last = wall_bound_us > 0 ? run.started_us + wall_bound_us * busy_bound_factor : never,
              .checked_at = run.started_us,
              .stop_end = containment.stop_at > 0 ? static_cast<long long>(containment.stop_at * 1e6) : never,
              .control = containment.control_fd};
    // The bound's checks have looks of their own only where the init keeps
    // the run's.
    if (run.sandbox.pid > 0)
        begin_looks(wait.bound_looks);
    else
        wait.look_end = run.started_us + begin_looks(wait.looks);
    if (run.shell < 0) {
        wait.record.start_error = run.start_error;
        return wait.record;
    }
    while (!wait.shell_ended) {
        if (interrupted != 0) stop(wait, interrupted);
        long long now = monotonic_us();
        long long next = never;
        for (auto* deadline : {wall_clock_due, time_up_due, look_due, kill_due}) {
            next = std::min(next, deadline(wait, now));
            if (wait.cut) break;
        }
        if (wait.cut) break;
        wait_for_events(wait, next, now);
    }
    finish_wait(wait);
    wait.record.end = classify(wait.record);
    return wait.record;
}

int end_leftovers(pid_t spare, RunRecord& run, SchedulerLooks* looks) {
    int killed = 0;
    for (;;) {
        std::vector<pid_t> left = children();
        std::erase(left, spare);
        if (left.empty()) return killed;
        // A killed process's children become this process's before it can
        // be reaped, so each round reaches one generation further.
        for (pid_t child : left) kill(child, SIGKILL);
        bool reaped = false;
        for (pid_t child : left) {
            int status = 0;
            rusage usage{};
            if (reap_child(child, status, &usage, WNOHANG, looks) != child) continue;
            reaped = true;
            add_usage(run, usage);
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
        }
        if (!reaped) {
            timespec moment{0, 1000000};
            nanosleep(&moment, nullptr);
        }
    }
}

std::string signal_name(int signal) {
    if (const SignalText* text = find_signal(signal)) return text->name;
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    return "signal " + std::to_string(signal);
}

int ending_signal(int status) {
    if (status == -1) return 0;
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) <= 128 + SIGRTMAX)
        return WEXITSTATUS(status) - 128;
    return 0;
}

long long cpu_us(const RunRecord& run) { return run.user_us + run.system_us; }

long long shown_cpu_us(const RunRecord& run) {
    if (run.end.ending != Ending::cpu_limit) return run.user_us;
    if (run.limit_counted_us >= cpu_limit_us) return run.limit_counted_us;
    return cpu_us(run);
}

std::string limit_note(const RunRecord& run) {
    // A SIGXCPU far from the limit was sent by someone, not the limit.
    if (run.end.ending != Ending::cpu_limit || shown_cpu_us(run) >= cpu_limit_us || cpu_us(run) < limit_reached_us) return "";
    return "limit " + std::to_string(cpu_limit_s) +
           " s pocita cas CPU procesu po tiknutich hodin a proces ho dosahl; presne zmereny cas behu muze "
           "byt mensi, hlavne na vytizenem pocitaci";
}

long long begin_looks(SchedulerLooks& looks) {
    close_interval(looks);
    looks.start_us = monotonic_us();
    looks.start_busy_ticks = machine_busy_ticks();
    return look_every_us;
}

long long look_at_run(SchedulerLooks& looks, pid_t spare) {
    if (looks.cost_ns >= most_look_cost_ns) return -1;
    long long started_ns = thread_cpu_ns();
    if (run_delay_kept()) {
        std::vector<ThreadSeen> seen;
        for (pid_t pid : descendants(spare))
            for (pid_t thread : threads_of(pid)) {
                ThreadSeen now{thread, 0};
                if (!read_schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/schedstat", now))
                    continue;
                add_since(looks, now);
                seen.push_back(now);
            }
        std::sort(seen.begin(), seen.end(), [](const ThreadSeen& a, const ThreadSeen& b) { return a.id < b.id; });
        looks.threads = std::move(seen);
    }
    close_interval(looks);
    ++looks.taken;
    long long cost_ns = thread_cpu_ns() - started_ns;
    looks.cost_ns += cost_ns;
    // A look that cost c nanoseconds waits c microseconds for the next.
    return std::max(look_every_us, cost_ns);
}

pid_t reap_child(pid_t pid, int& status, rusage* usage, int flags, SchedulerLooks* looks) {
    if (looks != nullptr) {
        siginfo_t info{};
        int got;
        while ((got = waitid(pid < 0 ? P_ALL : P_PID, pid < 0 ? 0 : static_cast<id_t>(pid), &info,
                             WEXITED | WNOWAIT | flags)) < 0 &&
               errno == EINTR) {
        }
        if (got < 0) return -1;
        if (info.si_pid == 0) return 0;  // none has ended yet
        pid = info.si_pid;
        look_at_end(*looks, pid);
    }
    pid_t reaped;
    while ((reaped = wait4(pid, &status, flags, usage)) < 0 && errno == EINTR) {
    }
    return reaped;
}

long long waited_for_others_ns(SchedulerLooks& looks, long long run_cpu_ns) {
    if (looks.start_us < 0 || looks.start_busy_ticks < 0) return 0;
    long long busy = machine_busy_ticks();
    if (busy < 0) return 0;
    close_interval(looks);
    long long others_ns = (busy - looks.start_busy_ticks) * (1000000000 / sysconf(_SC_CLK_TCK)) - run_cpu_ns;
    long long elapsed_ns = (monotonic_us() - looks.start_us) * 1000;
    return std::max(0LL, std::min({looks.waited_ns, others_ns, elapsed_ns}));
}

void add_looks(RunRecord& run, SchedulerLooks& looks) {
    long long waited_ns = waited_for_others_ns(looks, cpu_us(run) * 1000);
    // Unknown stays unknown: a sandbox's init that gave no account.
    if (!run_delay_kept()) run.queued_us = -1;
    if (run.queued_us >= 0) run.queued_us += waited_ns / 1000;
    if (looks.limit_counted_ns >= 0) run.limit_counted_us = std::max(run.limit_counted_us, looks.limit_counted_ns / 1000);
}

RunEnd classify(const RunRecord& run) {
    int signal = ending_signal(run.status);
    if (run.interrupted) return {Ending::stopped, run.stop_signal};
    if (run.wall_bound) return {Ending::wall_clock, signal};
    if (signal != 0) {
        bool at_limit = signal == SIGXCPU ||
                        (signal == SIGKILL && (cpu_us(run) >= limit_reached_us || run.limit_counted_us >= cpu_limit_us));
        return {at_limit ? Ending::cpu_limit : Ending::crashed, signal};
    }
    if (run.measured_ms > time_bound_ms) return {Ending::too_slow, 0};
    return {Ending::ended, 0};
}

std::string ending_text(const RunRecord& run) {
    std::string name = signal_name(run.end.signal);
    const SignalText* text = find_signal(run.end.signal);
    switch (run.end.ending) {
    case Ending::ended: return "";
    case Ending::crashed:
        return "spadlo na signal " + name + " (" + (text != nullptr ? text->meaning : "jiny signal") + ")";
    case Ending::cpu_limit: return "prekrocen limit 5 s casu CPU jednoho procesu (" + name + ")";
    case Ending::too_slow: return "prekrocilo limit 5 s (soucet casu CPU vsech procesu)";
    case Ending::wall_clock: {
        char figures[160];
        long long queued = std::max(0LL, run.queued_us);
        bool waited = (cpu_us(run) + queued) * busy_share_inverse < run.wall_us;
        std::snprintf(figures, sizeof figures, "bezelo %.1f s realneho casu, %s %.1f ms casu CPU",
                      static_cast<double>(run.wall_us) / 1e6, waited ? "ale spotrebovalo jen" : "spotrebovalo",
                      static_cast<double>(cpu_us(run)) / 1e3);
        std::string busy = !waited && queued >= 1000000
                               ? " a " + decimal("%.1f", static_cast<double>(queued) / 1e6) +
                                     " s cekalo na volny procesor (pocitac byl vytizeny)"
                               : "";
        return "prekrocen limit realneho casu: " + std::string(figures) + busy +
               (waited ? "; reseni nejspis na neco cekalo (vstup, roura, sleep)" : "");
    }
    case Ending::stopped: return run.end.signal == 0 ? "preruseno (vyprsel cas)" : "preruseno (" + signal_name(run.end.signal) + ")";
    }
    return "";
}

bool short_of_memory(const RunRecord& run, long long memory_mib, std::string_view errors) {
    // Out of time is its own cause, whatever the memory.
    if (memory_mib <= 0 || (run.end.ending != Ending::ended && run.end.ending != Ending::crashed)) return false;
    // What the runtimes print first when an allocation fails: C++, Python,
    // C's perror and strerror, Java, Go, Rust.
    static const std::string_view told[] = {"bad_alloc", "MemoryError", "Cannot allocate memory", "OutOfMemoryError",
                                            "out of memory", "memory allocation of"};
    std::string_view start = errors.substr(0, 4096);
    bool failed_to_allocate = std::any_of(std::begin(told), std::end(told), [&](std::string_view text) {
        return start.find(text) != std::string_view::npos;
    });
    return failed_to_allocate || run.peak_kib * 10 >= memory_mib * 1024 * 9;
}

std::string memory_cause(long long memory_mib, std::string_view result) {
    if (result.starts_with("SPATNE: ")) result.remove_prefix(8);
    return "SPATNE: prekrocen limit pameti " + std::to_string(memory_mib) + " MiB (" + std::string(result) + ")";
}

bool command_not_found(const RunRecord& run) {
    struct stat info;
    return run.end.ending == Ending::ended && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 127 &&
           lstat("jorp.out", &info) != 0;
}

bool read_kept(int fd, std::string& into, std::size_t most, LineCount* lines) {
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN;
        if (got == 0) return false;
        auto size = static_cast<std::size_t>(got);
        if (lines != nullptr) {
            lines->line_ends += static_cast<std::size_t>(std::count(buffer, buffer + size, '\n'));
            lines->open_line = buffer[size - 1] != '\n';
        }
        into.append(buffer, std::min(most - std::min(into.size(), most), size));
    }
}

std::string proc_text(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}
