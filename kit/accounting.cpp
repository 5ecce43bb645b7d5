#include "accounting.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static constexpr long long look_every_us = 100000;          // at most this often the run is looked at
static constexpr long long most_look_cost_ns = 1000000000;  // CPU time the looks at one run may cost in all

static long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

void add_usage(RunRecord& run, const rusage& usage) {
    run.user_us += microseconds(usage.ru_utime);
    run.system_us += microseconds(usage.ru_stime);
    run.peak_kib = std::max<long long>(run.peak_kib, usage.ru_maxrss);
}

// The process ids listed in text, as the kernel lists them: decimal numbers
// separated by spaces.
static void add_pids(const std::string& text, std::vector<pid_t>& into) {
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
static std::vector<pid_t> threads_of(pid_t pid) {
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
static std::vector<pid_t> descendants(pid_t spare) {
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
static bool run_delay_kept() {
    // A kernel with the statistics switched off shows zeros. The time on a
    // processor may be 0 too in a process just started, which is not yet
    // accounted; how often it got one is at least 1 in any that runs.
    static const bool kept = [] {
        std::string text = proc_text("/proc/self/schedstat");
        char* end = nullptr;
        std::strtoll(text.c_str(), &end, 10);
        std::strtoll(end, &end, 10);
        return std::strtoll(end, nullptr, 10) > 0;
    }();
    return kept;
}

// The time a thread waited on a run queue, from its schedstat file: the
// second figure, after its time on a processor. False when it cannot be read.
static bool read_schedstat(const std::string& path, ThreadSeen& seen) {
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
static std::vector<ThreadSeen>::iterator add_since(SchedulerLooks& looks, const ThreadSeen& now) {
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
static long long machine_busy_ticks() {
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
static void close_interval(SchedulerLooks& looks) {
    looks.waited_ns += looks.interval_waited_ns;
    looks.interval_waited_ns = 0;
}

static long long thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The CPU clock that the CPU limit reads, of another process: user and
// system time as the clock tick finds the process running, summed over its
// threads, where the scheduler's own figures count exactly. The kernel's
// encoding: the inverted pid above three bits, 0 for this clock.
static clockid_t limit_clock(pid_t pid) { return static_cast<clockid_t>(~static_cast<unsigned>(pid) << 3U); }

// A child that has ended and is not yet reaped, seen one last time.
static void look_at_end(SchedulerLooks& looks, pid_t pid) {
    ThreadSeen now{pid, 0};
    if (run_delay_kept() && read_schedstat("/proc/" + std::to_string(pid) + "/schedstat", now)) {
        auto entry = add_since(looks, now);
        if (entry != looks.threads.end()) *entry = now;
    }
    timespec counted{};
    if (clock_gettime(limit_clock(pid), &counted) == 0)
        looks.limit_counted_ns = std::max(looks.limit_counted_ns, static_cast<long long>(counted.tv_sec) * 1000000000 + counted.tv_nsec);
}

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
