#include "batch.h"

#include "batch_protocol.h"
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kept_output = 1 << 16;  // bytes kept of each output, from its start

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A pipe whose ends are above the descriptors 0 to 5 that tarvik gets, and
// are closed in every program started.
bool high_pipe(int ends[2]) {
    int low[2];
    if (pipe(low) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = fcntl(low[i], F_DUPFD_CLOEXEC, 10);
        close(low[i]);
    }
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close(ends[i]);
    return false;
}

// Lines of a whole stream, also of the bytes that are not kept.
struct LineCount {
    std::size_t line_ends = 0;
    bool open_line = false;  // bytes after the last line end
};

// Reads what there is now; false at end of file or error. Bytes beyond
// kept_output are read and dropped, and counted in lines when asked.
bool read_some(int fd, std::string& into, LineCount* lines = nullptr) {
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
        std::size_t room = kept_output - std::min(into.size(), kept_output);
        into.append(buffer, std::min(room, size));
    }
}

enum { verdict, output, errors, figures, channels };

// Makes the four pipes, starts the test's process with their write ends (it
// returns its pid, or -1), and reads tarvik's lines, the solution's output
// and error and the figures until the process has ended: whatever the
// solution left running in the background holds only its own output, and is
// not waited for.
template <typename Start>
Run run_with_pipes(Start start) {
    Run run;
    int ends[channels][2];
    int made = 0;
    while (made < channels && high_pipe(ends[made])) ++made;
    if (made < channels) {
        for (int i = 0; i < made; ++i) close(ends[i][0]), close(ends[i][1]);
        return run;
    }
    pid_t pid = start(ends);
    run.started = pid > 0;
    for (auto& end : ends) close(end[1]);
    for (auto& end : ends) fcntl(end[0], F_SETFL, O_NONBLOCK);

    std::string* into[channels] = {&run.verdict_text, &run.output, &run.errors, &run.figures};
    LineCount error_lines;
    LineCount* counted[channels] = {nullptr, nullptr, &error_lines, nullptr};
    if (run.started) {
        // tarvik's output ends when tarvik and its shell have ended.
        pollfd watched[3] = {{ends[verdict][0], POLLIN, 0}, {ends[output][0], POLLIN, 0},
                             {ends[errors][0], POLLIN, 0}};
        while (watched[0].fd >= 0) {
            if (poll(watched, 3, -1) < 0 && errno != EINTR) break;
            for (int i = 0; i < 3; ++i)
                if (watched[i].fd >= 0 && watched[i].revents != 0 && !read_some(watched[i].fd, *into[i], counted[i]))
                    watched[i].fd = -1;
        }
        while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
        }
        for (int i = 1; i < channels; ++i) read_some(ends[i][0], *into[i], counted[i]);
    }
    for (auto& end : ends) close(end[0]);
    run.error_lines = error_lines.line_ends + (error_lines.open_line ? 1 : 0);
    return run;
}

}  // namespace

// A program of the kit: beside this one (in the build, or in bin/), or in the
// kit's libexec folder; tarvik may also come from PATH.
std::string kit_program(const std::string& name) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
        std::string beside = folder + name, in_libexec = folder;
        in_libexec += "../libexec/jorp-kit/";
        in_libexec += name;
        for (const std::string& path : {beside, in_libexec})
            if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

// Runs tarvik on one test with empty standard input, collecting its output
// until it has ended.
Run run_tarvik(const std::string& tarvik, const std::string& measure, const std::string& test,
               const std::string& command) {
    return run_with_pipes([&](int ends[channels][2]) -> pid_t {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[verdict][1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[figures][1], batch_protocol::figures_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[output][1], batch_protocol::output_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[errors][1], batch_protocol::error_fd);
        std::string measured = shell_quoted(measure) + " " + shell_quoted(command);
        std::string program = tarvik;
        std::string name = test;
        char* argv[] = {program.data(), name.data(), measured.data(), nullptr};
        pid_t pid;
        bool started = posix_spawnp(&pid, tarvik.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started ? pid : -1;
    });
}

// The same for a test file of the contestant's own: a child of this process
// takes tarvik's steps with the same descriptors, so that its lines are the
// ones tarvik would print. Standard output must be flushed before: the child
// inherits its buffer.
Run run_own_test(const std::string& measure, const std::string& test_file, const std::string& command) {
    return run_with_pipes([&](int ends[channels][2]) -> pid_t {
        std::string measured = shell_quoted(measure) + " " + shell_quoted(command);
        pid_t pid = fork();
        if (pid != 0) return pid;
        // As in a program just started: no handler of the batch, input empty.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(ends[verdict][1], 1) < 0 ||
            dup2(ends[figures][1], batch_protocol::figures_fd) < 0 ||
            dup2(ends[output][1], batch_protocol::output_fd) < 0 || dup2(ends[errors][1], batch_protocol::error_fd) < 0)
            _exit(127);
        if (null > batch_protocol::error_fd) close(null);
        for (int i = 0; i < channels; ++i) close(ends[i][0]), close(ends[i][1]);
        run_test(test_file, measured.c_str());
    });
}
