#include "kit.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long limit_reached_us = 4500000;  // CPU time after which a SIGKILL is the limit's: the accounting lags on a busy machine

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

std::string signal_name(int signal) {
    if (const SignalText* text = find_signal(signal)) return text->name;
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    return "signal " + std::to_string(signal);
}

long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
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

int ending_signal(int status) {
    if (status == -1) return 0;
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) <= 128 + SIGRTMAX)
        return WEXITSTATUS(status) - 128;
    return 0;
}

RunEnd classify(const RunFigures& figures) {
    int signal = ending_signal(figures.status);
    if (figures.interrupted) return {Ending::stopped, signal};
    if (signal != 0) {
        bool at_limit = signal == SIGXCPU || (signal == SIGKILL && figures.user_us + figures.system_us >= limit_reached_us);
        return {at_limit ? Ending::cpu_limit : Ending::crashed, signal};
    }
    if (figures.measured_ms > time_bound_ms) return {Ending::too_slow, 0};
    return {Ending::ended, 0};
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
    case Ending::stopped: return "preruseno (" + std::string(end.signal == SIGQUIT ? "SIGQUIT" : "SIGINT") + ")";
    }
    return "";
}
