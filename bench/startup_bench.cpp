// startup_bench RUNS PROGRAM...: runs each program RUNS times in the current
// folder, alternating between them, and prints the median wall-clock time of
// one run of each, in microseconds. With a small case in the folder, that is
// the cost of starting the program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    long runs = std::strtol(argv[1], nullptr, 10);
    std::vector<std::vector<double>> times(static_cast<std::size_t>(argc - 2));
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    for (long r = 0; r < runs; ++r) {
        for (std::size_t p = 0; p < times.size(); ++p) {
            char* args[] = {argv[p + 2], nullptr};
            auto start = std::chrono::steady_clock::now();
            pid_t pid;
            if (posix_spawn(&pid, argv[p + 2], &quiet, nullptr, args, environ) != 0) return 1;
            int status;
            waitpid(pid, &status, 0);
            std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            times[p].push_back(took.count());
        }
    }
    for (std::size_t p = 0; p < times.size(); ++p) {
        std::sort(times[p].begin(), times[p].end());
        std::printf("%s: %.0f us\n", argv[p + 2], times[p][times[p].size() / 2]);
    }
    return 0;
}
