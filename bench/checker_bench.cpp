// Times checker on the largest task input, alternating over repeated runs
// with checker held to one processor (so that it reads on one thread) and
// three baselines that only read the same two files: a static program
// that read()s them through a 64 KiB buffer (this program, as
// "checker_bench --read-floor"), cat, and sh -c 'cat ...'. Also the ratios
// for a case a tenth and half that size, and for the largest case padded with
// ten times its size of spaces after the numbers, which judging must not read.
//
//   checker_bench [path-to-checker [runs]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int largest = 501011;  // the largest odd count the table holds

// A division exists by construction: every value of the chosen half appears
// once more among the other items, and the one item left over is 0.
void write_case(const fs::path& folder, int item_count, int padding) {
    std::mt19937_64 random(20261215);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same case every run
    std::uniform_int_distribution<int> value(-1000000000, 1000000000);
    int half = item_count / 2;
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(item_count));
    for (int i = 0; i < half; ++i) values.push_back(value(random));
    values.insert(values.end(), values.begin(), values.end());
    values.push_back(0);
    std::vector<int> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), random);

    fs::create_directory(folder);
    std::ofstream in(folder / "jorp.in");
    in << item_count << '\n';
    for (int position : order) in << values[static_cast<std::size_t>(position)] << '\n';
    std::ofstream out(folder / "jorp.out");
    out << half << '\n';
    for (std::size_t index = 0; index < order.size(); ++index)
        if (order[index] < half) out << index + 1 << ' ';
    out << '\n';
    for (std::ofstream* file : {&in, &out}) {
        std::string spaces(static_cast<std::size_t>(file->tellp()) * static_cast<std::size_t>(padding), ' ');
        file->write(spaces.data(), static_cast<std::streamsize>(spaces.size()));
    }
    if (!in.flush() || !out.flush()) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        std::exit(2);
    }
}

// The floor: both files read whole, nothing else.
int read_floor() {
    static char buffer[1 << 16];
    for (const char* name : {"jorp.in", "jorp.out"}) {
        int fd = open(name, O_RDONLY);
        if (fd < 0) return 1;
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    return 0;
}

struct Timing {
    double seconds;
    long peak_kib;
    int status;
};

// With one_processor, the program runs on the first processor this one may
// use, and so on one thread: the affinity is inherited through the spawn.
Timing run(std::vector<std::string> argv, bool one_processor = false) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    bool pinned = false;
    if (one_processor && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &first);
                break;
            }
        }
        pinned = sched_setaffinity(0, sizeof first, &first) == 0;
    }

    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    if (pinned) sched_setaffinity(0, sizeof allowed, &allowed);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Case {
    const char* name;
    int item_count;
    int padding;  // times the size of spaces after the numbers
};

struct Measured {
    double checker, one_processor, floor, cat, shell_cat;  // medians, seconds
    long peak_kib;
    double megabytes;
};

Measured measure(const fs::path& folder, const std::string& checker, const std::string& self, long runs) {
    fs::current_path(folder);
    std::vector<double> checker_times, one_processor_times, floor_times, cat_times, shell_times;
    long peak_kib = 0;
    run({"cat", "jorp.in", "jorp.out"});  // warm the page cache
    for (long i = 0; i < runs; ++i) {
        Timing judged = run({checker});
        Timing alone = run({checker}, true);
        if (judged.status != 0 || alone.status != 0) {
            std::fprintf(stderr, "checker did not accept the benchmark answer (status %d)\n",
                         judged.status != 0 ? judged.status : alone.status);
            std::exit(2);
        }
        checker_times.push_back(judged.seconds);
        one_processor_times.push_back(alone.seconds);
        peak_kib = std::max({peak_kib, judged.peak_kib, alone.peak_kib});
        floor_times.push_back(run({self, "--read-floor"}).seconds);
        cat_times.push_back(run({"cat", "jorp.in", "jorp.out"}).seconds);
        shell_times.push_back(run({"sh", "-c", "cat jorp.in jorp.out"}).seconds);
    }
    double size = static_cast<double>(fs::file_size("jorp.in") + fs::file_size("jorp.out"));
    return {median(checker_times), median(one_processor_times), median(floor_times), median(cat_times),
            median(shell_times), peak_kib, size / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--read-floor") == 0) return read_floor();
    std::string checker = fs::absolute(argc > 1 ? argv[1] : CHECKER_PATH).string();
    std::string self = fs::canonical("/proc/self/exe").string();
    long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 41;
    if (runs < 1 || runs > 10000) runs = 41;

    std::string pattern = (fs::temp_directory_path() / "jorp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    fs::path folder = pattern;
    const Case cases[] = {{"largest", largest, 0}, {"a tenth", largest / 10 | 1, 0}, {"half", largest / 2 | 1, 0},
                          {"largest, padded", largest, 10}};
    // Made in a child process: a program started from here reports at least
    // this process's peak memory as its own, so this one stays small.
    pid_t maker = fork();
    if (maker == 0) {
        for (const Case& c : cases) write_case(folder / c.name, c.item_count, c.padding);
        std::exit(0);
    }
    int made = 0;
    waitpid(maker, &made, 0);
    if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) return 2;

    std::printf("%ld alternating runs of each; medians of the wall-clock time\n", runs);
    double largest_floor = 0;
    for (const Case& c : cases) {
        Measured m = measure(folder / c.name, checker, self, runs);
        if (c.padding == 0 && c.item_count == largest) largest_floor = m.floor;
        std::printf("%s: %d items, %.1f MB\n", c.name, c.item_count, m.megabytes);
        std::printf("  checker    %7.2f ms, peak memory %ld KiB\n", m.checker * 1e3, m.peak_kib);
        std::printf("  on one processor %7.2f ms, checker / one processor %.2f\n", m.one_processor * 1e3,
                    m.checker / m.one_processor);
        if (c.padding == 0) {
            std::printf("  read floor %7.2f ms, checker / floor %.2f%s, on one processor / floor %.2f\n",
                        m.floor * 1e3, m.checker / m.floor, c.item_count == largest ? " (target: at most 2.0)" : "",
                        m.one_processor / m.floor);
            std::printf("  cat        %7.2f ms, checker / cat %.2f\n", m.cat * 1e3, m.checker / m.cat);
            std::printf("  sh -c cat  %7.2f ms, checker / sh -c cat %.2f\n", m.shell_cat * 1e3, m.checker / m.shell_cat);
        } else {
            std::printf("  checker / read floor of the unpadded case %.2f (the padding is not read)\n",
                        m.checker / largest_floor);
        }
    }
    fs::current_path(folder.parent_path());
    fs::remove_all(folder);
    return 0;
}
