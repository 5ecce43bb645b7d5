// burn_cpu MS: uses user CPU time until this process has used MS milliseconds
// of it, then ends with status 0. A stand-in for a contestant's slow solution.
#include <cstdlib>

#include <sys/resource.h>

static long long user_milliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_utime.tv_sec) * 1000 + usage.ru_utime.tv_usec / 1000;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    long long wanted = std::strtoll(argv[1], nullptr, 10);
    volatile unsigned long long work = 0;
    while (user_milliseconds() < wanted)
        for (int i = 0; i < 100000; ++i) work = work + static_cast<unsigned long long>(i);
    return 0;
}
