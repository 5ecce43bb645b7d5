#include "run.h"

#include "kit.h"

#include "accounting.h"
#include "launcher.h"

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
// A run whose exact CPU time passes the time bound hid its time from the
// clock ticks where it is more than this many times the user time that they
// saw (an honest run's system time stays below its user time), or where it
// passes the bound by more than the tolerance that honest system time fits
// in: a second, or a quarter of the ticked time where that is more. Time
// hidden in several processes, none past the limit, is then no more than
// that beyond the bound, not as much again as the ticks saw.
constexpr long long hidden_time_factor = 2;
constexpr long long hidden_time_tolerance_us = 1000000, hidden_time_tolerance_share_inverse = 4;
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

long long children_ticks() {
    tms now{};
    times(&now);
    return static_cast<long long>(now.tms_cutime);
}

long long ticks_to_ms(long long ticks) { return ticks * 1000 / sysconf(_SC_CLK_TCK); }

// A contained run being waited for. Each of the deadlines is read by one
// function of its own below.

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
SchedulerLooks* shell_looks(Wait& wait) { return wait.run.launcher->looks_here() ? &wait.looks : nullptr; }

void stop(Wait& wait, int signal) {
    if (wait.stopping && signal != SIGKILL) return;
    wait.stopping = true;
    wait.record.interrupted = true;
    if (wait.record.stop_signal == 0) wait.record.stop_signal = signal;
    wait.run.launcher->signal(signal);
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
    bool looked_elsewhere = !wait.run.launcher->looks_here();
    SchedulerLooks& looks = looked_elsewhere ? wait.bound_looks : wait.looks;
    if (looked_elsewhere && now >= wait.bound_look_end) {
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
    if (poll(watched, 5, poll_timeout_ms(next, now)) < 0) return;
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
        run.launcher->end_everything();
        rusage usage{};
        int status = 0;
        reap_child(run.shell, status, &usage, 0, shell_looks(wait));
        add_usage(record, usage);
        record.status = status;
    }
    record.wall_us = monotonic_us() - run.started_us;
    // The launcher's account of the shell's end: with the sandbox, the init's
    // status stands for the shell's, which it reports with what it killed of
    // the run at the shell's end.
    LaunchEnd end = run.launcher->finish(record.status);
    record.status = end.status;
    record.start_error = end.start_error;
    int left = end.leftovers;
    record.queued_us = end.queued_us;
    record.limit_counted_us = end.limit_counted_us;
    record.exact_most_us = end.exact_most_us;
    // Killed at a bound, the launcher gave no account: what the bound's
    // checks saw stands for it.
    if (end.queued_us < 0 && wait.bound_looks.taken > 0)
        record.queued_us = waited_for_others_ns(wait.bound_looks, cpu_us(record) * 1000) / 1000;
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

int poll_timeout_ms(long long deadline_us, long long now_us) {
    if (deadline_us == never) return -1;
    // Far deadlines are capped before rounding up, so that one just below
    // never cannot overflow.
    long long left_us = std::min(std::max(0LL, deadline_us - now_us), (1LL << 30) * 1000);
    return static_cast<int>((left_us + 999) / 1000);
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

    // A signal the caller catches is set to the default, as exec would, so
    // that no handler of the caller runs in the child; one it ignores stays
    // ignored.
    char name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(command), nullptr};
    int defaults[2], ignored[2];
    std::size_t default_count = 0, ignored_count = 0;
    for (auto [signal, old] : {std::pair{SIGINT, &old_interrupt}, std::pair{SIGQUIT, &old_quit}}) {
        if (old->sa_handler == SIG_IGN) ignored[ignored_count++] = signal;
        else defaults[default_count++] = signal;
    }
    ChildPlan plan{.argv = argv,
                   .defaults = std::span<const int>(defaults, default_count),
                   .ignored = std::span<const int>(ignored, ignored_count),
                   .mask = &old_mask};
    int start_error = 0;
    // An exec that failed ends the child with 127, the shell's own status for
    // a command that cannot run.
    pid_t pid = start_child(plan, start_error);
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
    const int streams[3] = {null,
                            output[1] >= 0                 ? output[1]
                            : containment.output_fd >= 0 ? containment.output_fd
                                                         : null,
                            containment.collect_errors ? errors[1]
                            : containment.error_fd >= 0 ? containment.error_fd
                                                        : null};
    run.launcher = launcher_for(containment.sandbox);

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
    if (run.ended_fd >= 0 && null >= 0) run.shell = run.launcher->start(command, streams, run.start_error);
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
              .wall_last = wall_bound_us > 0 ? run.started_us + last_wall_bound_us(wall_bound_us) : never,
              .checked_at = run.started_us,
              .stop_end = containment.stop_at_us,
              .control = containment.control_fd};
    if (run.shell < 0) {
        wait.record.start_error = run.start_error;
        return wait.record;
    }
    // The bound's checks have looks of their own only where the launcher
    // looks at the run elsewhere.
    if (run.launcher->looks_here())
        wait.look_end = run.started_us + begin_looks(wait.looks);
    else
        begin_looks(wait.bound_looks);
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






bool exact_limit_passed(const RunRecord& run) { return run.exact_most_us >= cpu_limit_us; }

bool time_hidden_from_ticks(const RunRecord& run) {
    long long bound_us = time_bound_ms * 1000, ticked_us = run.measured_ms * 1000;
    if (run.exact_most_us < 0 || cpu_us(run) <= bound_us) return false;
    long long tolerance_us = std::max(hidden_time_tolerance_us, ticked_us / hidden_time_tolerance_share_inverse);
    return cpu_us(run) > hidden_time_factor * ticked_us || cpu_us(run) - bound_us > tolerance_us;
}

RunEnd classify(const RunRecord& run) {
    int signal = ending_signal(run.status);
    if (run.interrupted) return {Ending::stopped, run.stop_signal};
    if (run.wall_bound) return {Ending::wall_clock, signal};
    if (exact_limit_passed(run)) return {Ending::cpu_limit, signal != 0 ? signal : SIGKILL};
    if (signal != 0) {
        bool at_limit = signal == SIGXCPU ||
                        (signal == SIGKILL && (cpu_us(run) >= limit_reached_us || run.limit_counted_us >= cpu_limit_us));
        return {at_limit ? Ending::cpu_limit : Ending::crashed, signal};
    }
    if (run.measured_ms > time_bound_ms || time_hidden_from_ticks(run)) return {Ending::too_slow, 0};
    return {Ending::ended, 0};
}

std::string ending_text(const RunRecord& run) {
    std::string name = signal_name(run.end.signal);
    const SignalText* text = find_signal(run.end.signal);
    switch (run.end.ending) {
    case Ending::ended: return "";
    case Ending::crashed:
        return "spadlo na signal " + name + " (" + (text != nullptr ? text->meaning : "jiny signal") + ")";
    case Ending::cpu_limit: {
        std::string cause = "prekrocen limit 5 s casu CPU jednoho procesu (" + name + ")";
        if (!exact_limit_passed(run)) return cause;
        cause += ": presne " + decimal("%.2f", static_cast<double>(run.exact_most_us) / 1e6) + " s";
        if (run.limit_counted_us >= 0)
            cause += ", podle tiku hodin " + decimal("%.2f", static_cast<double>(run.limit_counted_us) / 1e6) + " s";
        return cause;
    }
    case Ending::too_slow:
        if (run.measured_ms <= time_bound_ms)
            return "prekrocilo limit 5 s: presny cas CPU vsech procesu " +
                   decimal("%.2f", static_cast<double>(cpu_us(run)) / 1e6) + " s, podle tiku hodin " +
                   decimal("%.2f", static_cast<double>(run.measured_ms) / 1e3) + " s";
        return "prekrocilo limit 5 s (soucet casu CPU vsech procesu)";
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

