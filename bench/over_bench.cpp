// over_bench ROUNDS TARVIK_OVER: writes the hardest tests of each class into
// the current folder and runs tarvik-over on each ROUNDS times, printing the
// median wall-clock time, the user CPU time of that run and the largest
// resident size seen: the largest test of class z with a division, the same
// size with no division to find (every value even, half of the total odd),
// and 40 items of class m with and without one; then outside the classes,
// the hardest that the sums and the small values decide, and one left
// undecided.
#include "kit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Even values cycling through 2, 4, ..., most, the last one moved so that half
// of the total is odd.
Test even_values(int count, std::int64_t most, std::int64_t scale) {
    Test test;
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        std::int64_t value = 2 * (i % (most / 2) + 1) * scale;
        test.values.push_back(i % 2 == 0 ? value : -value);
        total += test.values.back();
    }
    if (total % 4 == 0) test.values.back() += test.values.back() > 0 ? -2 : 2;
    return test;
}

struct Case {
    const char* name;
    Test test;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    long rounds = std::strtol(argv[1], nullptr, 10);
    Random random{20261216};
    std::vector<Case> cases;
    cases.push_back({"z, 501011 items, a division", make_test(501011, {-1000, 1000, true, false}, random)});
    cases.push_back({"z, 501012 items, none (even values)", even_values(501012, 1000, 1)});
    cases.push_back({"z, 501011 items, none (even values)", even_values(501011, 1000, 1)});
    cases.push_back({"m, 39 items, a division", make_test(39, {-2147483648LL, 2147483647, true, false}, random)});
    cases.push_back({"m, 40 items, none (even values)", even_values(40, 40, 40000000)});
    // Outside the classes, the hardest that each further method decides,
    // and one that none does.
    cases.push_back({"45 items, sum near 2^25, none (sums)", even_values(45, 44, 33000)});
    cases.push_back({"501011 items to 1500, none (small)", even_values(501011, 1500, 1)});
    cases.push_back({"60 items of 32 bits (undecided)", even_values(60, 60, 35000000)});
    // The tests are written and dropped before any run: a started process's
    // peak counts this one's memory at the start.
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string text = input_text(cases[c].test);
        if (!write_new_file("over" + std::to_string(c) + ".txt", text.data(), text.size())) return 1;
        cases[c].test = {};
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string file = "over" + std::to_string(c) + ".txt";
        std::vector<std::pair<double, double>> runs;  // wall, user ms
        long peak_kib = 0;
        for (long r = 0; r < rounds; ++r) {
            char* args[] = {argv[2], file.data(), nullptr};
            auto start = std::chrono::steady_clock::now();
            // fork, not posix_spawn: a child sharing this process's memory
            // until exec would count this process's peak as its own.
            pid_t pid = fork();
            if (pid < 0) return 1;
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                execv(argv[2], args);
                _exit(127);
            }
            int status;
            struct rusage usage{};
            wait4(pid, &status, 0, &usage);
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            double user = static_cast<double>(usage.ru_utime.tv_sec) * 1e3 + static_cast<double>(usage.ru_utime.tv_usec) / 1e3;
            runs.emplace_back(took.count(), user);
            peak_kib = std::max(peak_kib, usage.ru_maxrss);
        }
        std::sort(runs.begin(), runs.end());
        auto [wall, user] = runs[runs.size() / 2];
        std::printf("%-38s %8.1f ms wall, %8.1f ms user, peak %ld KiB\n", cases[c].name, wall, user, peak_kib);
    }
    return 0;
}
