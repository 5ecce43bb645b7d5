// shell_floor N COMMAND: runs sh -c COMMAND N times, one after another, and
// prints the rate. The floor of any loop that runs a solution through the
// shell: what tarvik-stres does beyond this is its own cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <spawn.h>
#include <sys/wait.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    long runs = std::strtol(argv[1], nullptr, 10);
    char shell[] = "sh", option[] = "-c";
    char* args[] = {shell, option, argv[2], nullptr};
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < runs; ++i) {
        pid_t pid;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args, environ) != 0) return 1;
        int status;
        waitpid(pid, &status, 0);
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", static_cast<double>(runs) / took.count());
    return 0;
}
