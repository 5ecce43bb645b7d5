#include "kit.h"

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
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long limit_reached_us = 4000000;  // CPU time after which a SIGKILL is the limit's: the accounting lags on a busy machine (0.4 s seen)
constexpr long long busy_share_inverse = 10;  // computing: at least a tenth of the time on CPU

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

long long microseconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void add_usage(RunFigures& figures, const rusage& usage) {
    figures.user_us += microseconds(usage.ru_utime);
    figures.system_us += microseconds(usage.ru_stime);
    figures.peak_kib = std::max<long long>(figures.peak_kib, usage.ru_maxrss);
}

// The children of this process, zombies included. The kernel lists them for
// each thread; without that list, every process's parent is looked up.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
        const char* at = text.c_str();
        for (char* end = nullptr;; at = end) {
            long pid = std::strtol(at, &end, 10);
            if (end == at) break;
            found.push_back(static_cast<pid_t>(pid));
        }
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

// The CPU time so far of the processes of the run still running: the
// descendants of this process but spare, from /proc.
long long running_cpu_us(pid_t spare) {
    long long ticks = 0;
    std::vector<pid_t> waiting = children();
    std::erase(waiting, spare);
    for (std::size_t i = 0; i < waiting.size() && i < 100000; ++i) {
        std::string folder = "/proc/" + std::to_string(waiting[i]);
        if (std::FILE* stat = std::fopen((folder + "/stat").c_str(), "re")) {
            char line[1024];
            const char* after_name = std::fgets(line, sizeof line, stat) != nullptr ? std::strrchr(line, ')') : nullptr;
            long long own[4] = {};
            // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt, then utime and stime,
            // and cutime and cstime of the children it has waited for
            // NOLINTNEXTLINE(cert-err34-c): the kernel's own numbers; a line not as expected fails the count
            if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld",
                                                     &own[0], &own[1], &own[2], &own[3]) == 4)
                ticks += own[0] + own[1] + own[2] + own[3];
            std::fclose(stat);
        }
        if (DIR* tasks = opendir((folder + "/task").c_str())) {
            while (dirent* task = readdir(tasks)) {
                if (task->d_name[0] == '.') continue;
                if (std::FILE* list = std::fopen((folder + "/task/" + task->d_name + "/children").c_str(), "re")) {
                    // NOLINTNEXTLINE(cert-err34-c): the kernel's list of process ids
                    for (long child; std::fscanf(list, "%ld", &child) == 1;) waiting.push_back(static_cast<pid_t>(child));
                    std::fclose(list);
                }
            }
            closedir(tasks);
        }
    }
    return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

// Reaps the children but spare that have ended, without waiting; true when
// one of them was the shell, whose status is then kept.
bool reap_ended(pid_t shell, pid_t spare, RunFigures& figures) {
    bool shell_ended = false;
    for (pid_t child : children()) {
        if (child == spare) continue;
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, WNOHANG, &usage) != child) continue;
        add_usage(figures, usage);
        if (child == shell) {
            figures.status = status;
            shell_ended = true;
        }
    }
    return shell_ended;
}


}  // namespace

void limit_cpu() {
    rlimit limit{cpu_limit_s, cpu_limit_s};
    setrlimit(RLIMIT_CPU, &limit);
}

RunFigures run_supervised(const char* command, bool quiet, const std::function<void()>& while_running) {
    RunFigures end;
    tms before{}, after{};
    times(&before);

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

    // The child only makes system calls before it execs the shell, so it may
    // borrow this process's memory instead of copying it, as posix_spawn does:
    // a copy of the caller would cost more than the rest of a short run. A
    // signal the caller catches is set to the default, as exec would, so that
    // no handler of the caller runs in the child.
    char shell[] = "/bin/sh", name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(command), nullptr};
    rlimit limit{cpu_limit_s, cpu_limit_s};
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    const struct sigaction* interrupt_in_child = old_interrupt.sa_handler == SIG_IGN ? &ignore : &by_default;
    const struct sigaction* quit_in_child = old_quit.sa_handler == SIG_IGN ? &ignore : &by_default;
    int null = quiet ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        sigaction(SIGINT, interrupt_in_child, nullptr);
        sigaction(SIGQUIT, quit_in_child, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        setrlimit(RLIMIT_CPU, &limit);
        if (null >= 0)
            for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        execve(shell, argv, environ);
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    if (null >= 0) close(null);
    if (pid > 0 && while_running) while_running();
    if (pid > 0) {
        rusage usage{};
        int status = 0;
        pid_t waited;
        while ((waited = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        if (waited == pid) {
            end.status = status;
            end.user_us = microseconds(usage.ru_utime);
            end.system_us = microseconds(usage.ru_stime);
            end.peak_kib = usage.ru_maxrss;
        }
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    times(&after);
    long long ticks = static_cast<long long>(after.tms_cutime) - static_cast<long long>(before.tms_cutime);
    end.measured_ms = ticks * 1000 / sysconf(_SC_CLK_TCK);
    return end;
}

RunFigures run_contained(const char* command, const Containment& containment) {
    RunFigures figures;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    tms before{}, after{};
    times(&before);

    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int errors[2] = {-1, -1};
    if (containment.collect_errors && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
    // The run's standard input, output and error; kept in memory, since the
    // child borrows this process's registers until it execs.
    const int streams[3] = {null, containment.output_fd >= 0 ? containment.output_fd : null,
                            containment.collect_errors ? errors[1]
                            : containment.error_fd >= 0 ? containment.error_fd
                                                        : null};

    // Nothing is delivered between the fork and the child's own dispositions;
    // afterwards the run's ends are read from a descriptor, and an interrupt
    // is taken at once, while its sender can still be looked up.
    sigset_t everything, old_mask, ends, while_running;
    sigfillset(&everything);
    sigprocmask(SIG_SETMASK, &everything, &old_mask);
    sigemptyset(&ends);
    sigaddset(&ends, SIGCHLD);
    while_running = old_mask;
    sigaddset(&while_running, SIGCHLD);
    int ended = signalfd(-1, &ends, SFD_NONBLOCK | SFD_CLOEXEC);

    // The child only makes system calls before it execs the shell, as in
    // run_supervised. The signals the kit handles are the default in the
    // run, as in a process the kit had not touched: an ignored SIGPIPE or
    // SIGXFSZ would pass through exec, and a handler of the kit must not run
    // in the child before it.
    char shell[] = "/bin/sh", name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(command), nullptr};
    rlimit limit{cpu_limit_s, cpu_limit_s};
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigset_t none;
    sigemptyset(&none);
    volatile int exec_error = 0;
    long long started_us = microseconds_now();
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = ended < 0 || null < 0 ? -1 : vfork();
    if (pid == 0) {
        setpgid(0, 0);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaction(signal, &by_default, nullptr);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setrlimit(RLIMIT_CPU, &limit);
        for (int fd = 0; fd < 3; ++fd) dup2(streams[fd], fd);
        close_range(3, ~0U, 0);
        execve(shell, argv, environ);
        exec_error = errno;
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    int start_error = pid < 0 ? errno : exec_error;
    if (errors[1] >= 0) close(errors[1]);
    if (null >= 0) close(null);
    sigprocmask(SIG_SETMASK, &while_running, nullptr);
    if (pid > 0 && start_error != 0) {
        // The shell did not start: the child has ended.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    if (pid < 0) {
        figures.start_error = start_error != 0 ? start_error : EAGAIN;
        if (errors[0] >= 0) close(errors[0]);
        if (ended >= 0) close(ended);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        return figures;
    }
    setpgid(pid, pid);
    pid_t spare = containment.while_running ? containment.while_running() : -1;
    if (errors[0] >= 0) fcntl(errors[0], F_SETFL, O_NONBLOCK);

    long long wall_end = containment.wall_bound_us > 0 ? started_us + containment.wall_bound_us : 0;
    // A run that keeps computing is left to the CPU limit, which a busy
    // machine may make it reach only after the wall-clock bound: the bound
    // is moved on a second at a time while it does, up to busy_bound_factor
    // times the bound.
    long long wall_last = containment.wall_bound_us > 0 ? started_us + containment.wall_bound_us * busy_bound_factor : 0;
    long long checked_at = started_us, cpu_at_check = 0;
    long long stop_end = containment.stop_at > 0 ? static_cast<long long>(containment.stop_at * 1e6) : 0;
    long long kill_end = 0;  // after an interrupt: SIGKILL then
    bool stopping = false, shell_ended = false;
    int control = containment.control_fd, error_end = errors[0];
    auto stop = [&](int signal) {
        if (stopping && signal != SIGKILL) return;
        stopping = true;
        figures.interrupted = true;
        if (figures.stop_signal == 0) figures.stop_signal = signal;
        kill(-pid, signal);
        kill_end = signal == SIGKILL ? microseconds_now() : microseconds_now() + 1000000;
    };
    while (!shell_ended) {
        if (interrupted != 0) stop(interrupted);
        long long now = microseconds_now();
        if (wall_end != 0 && now >= wall_end && !stopping) {
            long long cpu = figures.user_us + figures.system_us + running_cpu_us(spare);
            bool busy = (cpu - cpu_at_check) * busy_share_inverse >= now - checked_at;
            checked_at = now;
            cpu_at_check = cpu;
            if (!busy || now >= wall_last) {
                figures.wall_bound = true;
                break;
            }
            wall_end = std::min(now + 1000000, wall_last);
            continue;
        }
        if (stop_end != 0 && now >= stop_end && !stopping) {
            figures.interrupted = true;
            break;
        }
        if (kill_end != 0 && now >= kill_end) break;
        long long next = 0;
        for (long long end : {stopping ? 0 : wall_end, stopping ? 0 : stop_end, kill_end})
            if (end != 0 && (next == 0 || end < next)) next = end;
        pollfd watched[4] = {{ended, POLLIN, 0}, {control, POLLIN, 0}, {error_end, POLLIN, 0},
                             {interrupt_fd(), POLLIN, 0}};
        int wait_ms = next == 0 ? -1 : static_cast<int>((std::max(0LL, next - now) + 999) / 1000);
        if (poll(watched, 4, wait_ms) < 0) continue;
        if (watched[3].revents != 0) drain_interrupts();
        if (watched[2].revents != 0 && !read_kept(error_end, figures.errors, kept_errors)) {
            close(error_end);
            error_end = errors[0] = -1;
        }
        if (watched[1].revents != 0) {
            unsigned char byte = 0;
            ssize_t got = read(control, &byte, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            control = -1;  // one word on it is all there is
            stop(got == 1 && byte > 0 && byte < NSIG ? byte : SIGKILL);
        }
        if (watched[0].revents != 0) {
            signalfd_siginfo info;
            while (read(ended, &info, sizeof info) > 0) {
            }
            int status = 0;
            rusage usage{};
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                add_usage(figures, usage);
                figures.status = status;
                shell_ended = true;
            } else {
                // Something the run left ended: reaped now, so that ended
                // processes never pile up while the shell runs.
                shell_ended = reap_ended(pid, spare, figures);
            }
        }
    }
    if (!shell_ended) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        rusage usage{};
        int status = 0;
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        add_usage(figures, usage);
        figures.status = status;
    }
    figures.wall_us = microseconds_now() - started_us;
    // Left behind are only what outlived a shell that ended of itself; a run
    // that was killed has its cause already.
    kill(-pid, SIGKILL);
    int left = end_leftovers(spare, figures);
    if (!figures.wall_bound && !figures.interrupted) figures.leftovers = left;
    if (error_end >= 0) {
        read_kept(error_end, figures.errors, kept_errors);
        close(error_end);
    }
    signalfd_siginfo info;
    while (read(ended, &info, sizeof info) > 0) {
    }
    close(ended);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    times(&after);
    long long ticks = static_cast<long long>(after.tms_cutime) - static_cast<long long>(before.tms_cutime);
    figures.measured_ms = ticks * 1000 / sysconf(_SC_CLK_TCK);
    return figures;
}

int end_leftovers(pid_t spare, RunFigures& figures) {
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
            if (wait4(child, &status, WNOHANG, &usage) != child) continue;
            reaped = true;
            add_usage(figures, usage);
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

RunEnd classify(const RunFigures& figures) {
    int signal = ending_signal(figures.status);
    long long cpu_us = figures.user_us + figures.system_us;
    if (figures.interrupted) return {Ending::stopped, figures.stop_signal, cpu_us, figures.wall_us};
    if (figures.wall_bound) return {Ending::wall_clock, signal, cpu_us, figures.wall_us};
    if (signal != 0) {
        bool at_limit = signal == SIGXCPU || (signal == SIGKILL && cpu_us >= limit_reached_us);
        return {at_limit ? Ending::cpu_limit : Ending::crashed, signal, cpu_us, figures.wall_us};
    }
    if (figures.measured_ms > time_bound_ms) return {Ending::too_slow, 0, cpu_us, figures.wall_us};
    return {Ending::ended, 0, cpu_us, figures.wall_us};
}

std::string ending_text(const RunEnd& end) {
    std::string name = signal_name(end.signal);
    const SignalText* text = find_signal(end.signal);
    switch (end.ending) {
    case Ending::ended: return "";
    case Ending::crashed:
        return "spadlo na signal " + name + " (" + (text != nullptr ? text->meaning : "jiny signal") + ")";
    case Ending::cpu_limit: return "prekrocen limit 5 s casu CPU jednoho procesu (" + name + ")";
    case Ending::too_slow: return "prekrocilo limit 5 s (soucet casu CPU vsech procesu)";
    case Ending::wall_clock: {
        char figures[160];
        bool waited = end.cpu_us * busy_share_inverse < end.wall_us;
        std::snprintf(figures, sizeof figures, "bezelo %.1f s realneho casu, %s %.1f ms casu CPU",
                      static_cast<double>(end.wall_us) / 1e6, waited ? "ale spotrebovalo jen" : "spotrebovalo",
                      static_cast<double>(end.cpu_us) / 1e3);
        return "prekrocen limit realneho casu: " + std::string(figures) +
               (waited ? "; reseni nejspis na neco cekalo (vstup, roura, sleep)" : "");
    }
    case Ending::stopped: return end.signal == 0 ? "preruseno (vyprsel cas)" : "preruseno (" + signal_name(end.signal) + ")";
    }
    return "";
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
