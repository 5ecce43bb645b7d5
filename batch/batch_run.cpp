#include "batch.h"

#include "batch_protocol.h"
#include "harness.h"

#include "accounting.h"
#include "kit.h"
#include "sandbox_options.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kept_output = 1 << 16;  // bytes kept of each output, from its start

constexpr long long backstop_us = 3000000;  // beyond the bound, or after an interrupt, before tarvik's group is killed

std::string measure_options;  // tarvik-mereni's options of the sandbox, each followed by a space

// A channel whose ends are above the descriptors 0 to 6 that tarvik gets, and
// are closed in every program started: a pipe for the solution's own output,
// a socket for what only the kit writes, since a socket cannot be opened
// again through /proc/PID/fd as a pipe can.
bool make_channel(int ends[2], bool as_pipe) {
    int low[2];
    if ((as_pipe ? pipe(low) : socketpair(AF_UNIX, SOCK_STREAM, 0, low)) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(low[i], F_DUPFD_CLOEXEC, 10);
        close(low[i]);
    }
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close(ends[i]);
    return false;
}

enum { verdict, output, errors, figures, control, channels };

// Redrawn when the shown second changes; written out at once, as nothing
// else is printed meanwhile.
void draw_status(StatusLine& status, long long started_us, long long& shown_second) {
    if (!status.on_terminal) return;
    long long second = (monotonic_us() - started_us) / 1000000;
    if (status.shown && second == shown_second) return;
    shown_second = second;
    std::printf("\r\033[Kbezi test %s: %lld s", printable(status.test, 60).c_str(), second);
    std::fflush(stdout);
    status.shown = true;
}

constexpr long long stopped_check_us = 250000;  // how often a kit stopped by the run is looked for, after the bound

// Whether tarvik, or the process of the kit it started (tarvik-mereni), is
// stopped: a run stopped it, and it cannot end the run at its bound.
bool kit_stopped(pid_t tarvik) {
    std::vector<pid_t> kit = {tarvik};
    for (std::size_t i = 0; i < kit.size(); ++i) {
        std::string folder = "/proc/" + std::to_string(kit[i]);
        std::string stat = proc_text(folder + "/stat");
        std::size_t name_end = stat.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < stat.size() &&
            (stat[name_end + 2] == 'T' || stat[name_end + 2] == 't'))
            return true;
        if (i > 0) continue;  // below tarvik-mereni is the run
        std::string children = proc_text(folder + "/task/" + std::to_string(kit[i]) + "/children");
        for (const char* at = children.c_str(); *at != '\0';) {
            char* end = nullptr;
            long child = std::strtol(at, &end, 10);
            if (end == at) break;
            kit.push_back(static_cast<pid_t>(child));
            at = end;
        }
    }
    return false;
}

// Makes the channels, starts the test's process with their far ends (it
// returns its pid, or -1), and reads tarvik's lines, the solution's output
// and error and the figures until the process has ended. tarvik-mereni bounds
// the run; an interrupt is passed on to it. Should it not end the run (it was
// stopped, or killed), tarvik's group is killed a little after the bound, and
// whatever the run left comes to this process, a child subreaper, and is
// killed here.
template <typename Start>
Run run_with_channels(int wall_seconds, StatusLine& status, Start start) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Run run;
    int ends[channels][2];
    int made = 0;
    while (made < channels && make_channel(ends[made], made == output || made == errors)) ++made;
    if (made < channels) {
        run.start_error = errno;
        for (int i = 0; i < made; ++i) close(ends[i][0]), close(ends[i][1]);
        return run;
    }
    // tarvik-mereni reads the control socket: this process keeps the other end.
    std::swap(ends[control][0], ends[control][1]);

    pid_t pid = start(ends);
    run.started = pid > 0;
    if (!run.started) run.start_error = errno;
    for (int i = 0; i < channels; ++i) close(ends[i][1]);
    for (int i = 0; i < channels; ++i) fcntl(ends[i][0], F_SETFL, O_NONBLOCK);

    std::string* into[] = {&run.verdict_text, &run.output, &run.errors, &run.figures};
    LineCount error_lines;
    LineCount* counted[] = {nullptr, nullptr, &error_lines, nullptr};
    if (run.started) {
        long long started_us = monotonic_us(), shown_second = -1;
        long long bound_us = static_cast<long long>(wall_seconds) * 1000000;
        long long last_chance = started_us + last_wall_bound_us(bound_us) + backstop_us;
        // tarvik-mereni moves the bound on for a run that keeps computing;
        // one that it stopped instead costs no more than the bound.
        long long stopped_check = started_us + bound_us + backstop_us;
        bool told = false;
        // tarvik's output ends when tarvik and its shell have ended.
        pollfd watched[4] = {{ends[verdict][0], POLLIN, 0}, {ends[output][0], POLLIN, 0},
                             {ends[errors][0], POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        while (watched[0].fd >= 0) {
            if (interrupted != 0 && !told) {
                auto byte = static_cast<unsigned char>(interrupted);
                told = true;
                if (write(ends[control][0], &byte, 1) != 1) kill(-pid, SIGKILL);
                last_chance = std::min(last_chance, monotonic_us() + backstop_us);
            }
            draw_status(status, started_us, shown_second);
            long long now = monotonic_us();
            if (now >= stopped_check) {
                if (kit_stopped(pid)) last_chance = now;
                stopped_check = now + stopped_check_us;
            }
            long long left = last_chance - now;
            if (left <= 0) {
                kill(-pid, SIGKILL);
                last_chance = stopped_check = never;
                continue;
            }
            long long next = std::min(last_chance, stopped_check);
            if (status.on_terminal) next = std::min(next, now + 1000000 - (now - started_us) % 1000000);
            if (poll(watched, 4, poll_timeout_ms(next, now)) < 0) continue;
            if (watched[3].revents != 0) drain_interrupts();
            for (int i = 0; i < 3; ++i)
                if (watched[i].fd >= 0 && watched[i].revents != 0 && !read_kept(watched[i].fd, *into[i], kept_output, counted[i]))
                    watched[i].fd = -1;
        }
        while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
        }
        for (int i = output; i <= figures; ++i) read_kept(ends[i][0], *into[i], kept_output, counted[i]);
        RunRecord escaped;
        run.escaped = end_leftovers(-1, escaped);
    }
    for (auto& end : ends) close(end[0]);
    run.error_lines = error_lines.line_ends + (error_lines.open_line ? 1 : 0);
    return run;
}

// tarvik-mereni's command line, as one command for tarvik's shell, which
// becomes tarvik-mereni instead of waiting for it.
std::string measured_command(const std::string& measure, int wall_seconds, const std::string& command) {
    return "exec " + shell_quoted(measure) + " " + measure_options + std::to_string(wall_seconds) + " " +
           shell_quoted(command);
}

}  // namespace

void sandbox_runs(const SandboxSettings& settings) {
    SandboxSettings passed = settings;
    if (passed.enabled) passed.namespaces_known = sandbox_facts(settings).own_pids ? 1 : 0;
    measure_options = sandbox_options(passed);
}

std::string find_measure() {
    std::string found = kit_program("tarvik-mereni");
    return found.find('/') != std::string::npos ? found : search_path(found);
}

std::string start_failure(const std::string& program, const Run& run) {
    if (run.start_error == E2BIG)
        return "Prikaz je prilis dlouhy: uzavreny v uvozovkach pro shell je delsi, nez system dovoli predat "
               "programu " + program + " jako jeden argument.";
    return "Nelze spustit program " + program + " (" + std::strerror(run.start_error) + ")!";
}

void erase_status(StatusLine& status) {
    if (status.shown) std::fputs("\r\033[K", stdout);
    status.shown = false;
}

// Runs tarvik on one test with empty standard input, collecting its output
// until it has ended. tarvik is started as if by hand: in a process group of
// its own, which an interrupt typed at the terminal does not reach (this
// process stops the run instead), with every signal the default.
Run run_tarvik(const std::string& tarvik, const std::string& measure, const std::string& test,
               const std::string& command, int wall_seconds, StatusLine& status) {
    return run_with_channels(wall_seconds, status, [&](int ends[channels][2]) -> pid_t {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[verdict][1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[figures][1], batch_protocol::figures_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[output][1], batch_protocol::output_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[errors][1], batch_protocol::error_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[control][1], batch_protocol::control_fd);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int signal : kit_signals) sigaddset(&defaults, signal);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::string measured = measured_command(measure, wall_seconds, command);
        std::string program = tarvik;
        std::string name = test;
        char* argv[] = {program.data(), name.data(), measured.data(), nullptr};
        pid_t pid;
        int failed = posix_spawnp(&pid, tarvik.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        errno = failed;
        return failed == 0 ? pid : -1;
    });
}

// The same for a test file of the contestant's own: a child of this process
// takes tarvik's steps with the same descriptors, so that its lines are the
// ones tarvik would print. Standard output must be flushed before: the child
// inherits its buffer.
Run run_own_test(const std::string& measure, const std::string& test_file, const std::string& command,
                 int wall_seconds, StatusLine& status) {
    return run_with_channels(wall_seconds, status, [&](int ends[channels][2]) -> pid_t {
        std::string measured = measured_command(measure, wall_seconds, command);
        if (measured.size() >= std::size_t{128} * 1024) {  // what exec takes as one argument
            errno = E2BIG;
            return -1;
        }
        pid_t pid = fork();
        if (pid > 0) setpgid(pid, pid);  // also here, before the group is signalled
        if (pid != 0) return pid;
        // As in a program just started: a process group of its own, no
        // handler of the batch, input empty.
        setpgid(0, 0);
        for (int signal : kit_signals) std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(ends[verdict][1], 1) < 0 ||
            dup2(ends[figures][1], batch_protocol::figures_fd) < 0 ||
            dup2(ends[output][1], batch_protocol::output_fd) < 0 ||
            dup2(ends[errors][1], batch_protocol::error_fd) < 0 ||
            dup2(ends[control][1], batch_protocol::control_fd) < 0)
            _exit(127);
        if (null > batch_protocol::control_fd) close(null);
        for (int i = 0; i < channels; ++i) close(ends[i][0]), close(ends[i][1]);
        run_test(test_file, measured.c_str());
    });
}
