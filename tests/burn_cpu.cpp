// burn_cpu MS [MARK]: uses user CPU time until this process has used MS
// milliseconds of it, then ends with status 0. A stand-in for a contestant's
// slow solution. With MARK it then makes the file MARK and burns on until it
// is killed, so that a test waits for CPU time used rather than for a time
// that a busy machine may not give it.
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

static long long user_milliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_utime.tv_sec) * 1000 + usage.ru_utime.tv_usec / 1000;
}

static void burn_until(long long wanted) {
    volatile unsigned long long work = 0;
    while (user_milliseconds() < wanted)
        for (int i = 0; i < 100000; ++i) work = work + static_cast<unsigned long long>(i);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    burn_until(std::strtoll(argv[1], nullptr, 10));
    if (argc == 2) return 0;
    std::FILE* mark = std::fopen(argv[2], "w");
    if (mark == nullptr || std::fclose(mark) != 0) return 1;
    for (;;) burn_until(user_milliseconds() + 1000);
}
