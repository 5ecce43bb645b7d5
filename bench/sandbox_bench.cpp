// sandbox_bench RUNS [COMMAND]: the cost of a run's sandbox. Starts COMMAND
// (default true) and waits for it RUNS times each way, alternating: as
// tarvik runs it (run_supervised), through the sandbox's init with the
// sandbox disabled, and sandboxed; prints the median wall-clock time of one
// run of each, in microseconds, and what the sandbox had in force.
#include "kit.h"
#include "sandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double sandbox_run_us(const char* command, const SandboxSettings& settings, const int streams[3]) {
    auto start = std::chrono::steady_clock::now();
    SandboxRun run = start_sandboxed(command, streams, settings);
    if (run.pid < 0) std::exit(1);
    int status = 0;
    rusage usage{};
    while (wait4(run.pid, &status, 0, &usage) < 0) {
    }
    end_sandboxed(run, status);
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    long runs = std::strtol(argv[1], nullptr, 10);
    const char* command = argc > 2 ? argv[2] : "true";
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int streams[3] = {null, null, null};
    SandboxSettings on, off;
    off.enabled = false;
    std::printf("%s\n", sandbox_text(sandbox_facts(on)).c_str());
    std::vector<double> alone, disabled, sandboxed;
    for (long r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        run_supervised(command);
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        alone.push_back(took.count());
        disabled.push_back(sandbox_run_us(command, off, streams));
        sandboxed.push_back(sandbox_run_us(command, on, streams));
    }
    for (auto* times : {&alone, &disabled, &sandboxed}) std::sort(times->begin(), times->end());
    auto median = [](const std::vector<double>& times) { return times[times.size() / 2]; };
    std::printf("sh -c '%s' as tarvik runs it %.0f us, through the init without the sandbox %.0f us, sandboxed %.0f us "
                "(the sandbox costs %.0f us a run)\n",
                command, median(alone), median(disabled), median(sandboxed), median(sandboxed) - median(alone));
    return 0;
}
