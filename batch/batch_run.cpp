#include "batch.h"

#include "batch_protocol.h"

#include <algorithm>
#include <cerrno>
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

// Reads what there is now; false at end of file or error. Bytes beyond
// kept_output are read and dropped.
bool read_some(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN;
        if (got == 0) return false;
        std::size_t room = kept_output - std::min(into.size(), kept_output);
        into.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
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
// until it has ended: whatever the solution left running in the background
// holds only its own output, and is not waited for.
Run run_tarvik(const std::string& tarvik, const std::string& measure, const std::string& test,
               const std::string& command) {
    enum { verdict, output, errors, figures, channels };
    Run run;
    int ends[channels][2];
    int made = 0;
    while (made < channels && high_pipe(ends[made])) ++made;
    if (made == channels) {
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
        run.started = posix_spawnp(&pid, tarvik.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        for (auto& end : ends) close(end[1]);
        for (auto& end : ends) fcntl(end[0], F_SETFL, O_NONBLOCK);

        std::string* into[channels] = {&run.verdict_text, &run.output, &run.errors, &run.figures};
        if (run.started) {
            // tarvik's output ends when tarvik and its shell have ended.
            pollfd watched[3] = {{ends[verdict][0], POLLIN, 0}, {ends[output][0], POLLIN, 0},
                                 {ends[errors][0], POLLIN, 0}};
            while (watched[0].fd >= 0) {
                if (poll(watched, 3, -1) < 0 && errno != EINTR) break;
                for (int i = 0; i < 3; ++i)
                    if (watched[i].fd >= 0 && watched[i].revents != 0 && !read_some(watched[i].fd, *into[i]))
                        watched[i].fd = -1;
            }
            while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
            }
            for (int i = 1; i < channels; ++i) read_some(ends[i][0], *into[i]);
        }
        for (auto& end : ends) close(end[0]);
        return run;
    }
    for (int i = 0; i < made; ++i) close(ends[i][0]), close(ends[i][1]);
    return run;
}

