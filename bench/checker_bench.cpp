// Times checker on the largest task input against plainly reading the same two
// files with cat, alternating the two over repeated runs, and prints the ratio
// of the median wall-clock times.
//
//   checker_bench [path-to-checker [runs]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int item_count = 501011;  // the largest odd count the table holds

// A division exists by construction: every value of the chosen half appears
// once more among the other items, and the one item left over is 0.
void write_case(const fs::path& folder) {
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

    std::ofstream in(folder / "jorp.in");
    in << item_count << '\n';
    for (int position : order) in << values[static_cast<std::size_t>(position)] << '\n';
    std::ofstream out(folder / "jorp.out");
    out << half << '\n';
    for (std::size_t index = 0; index < order.size(); ++index)
        if (order[index] < half) out << index + 1 << ' ';
    out << '\n';
    if (!in.flush() || !out.flush()) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        std::exit(2);
    }
}

struct Timing {
    double seconds;
    long peak_kib;
    int status;
};

Timing run(std::vector<std::string> argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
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

}  // namespace

int main(int argc, char** argv) {
    fs::path checker = fs::absolute(argc > 1 ? argv[1] : CHECKER_PATH);
    long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 41;
    if (runs < 1 || runs > 10000) runs = 41;

    std::string pattern = (fs::temp_directory_path() / "jorp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    fs::path folder = pattern;
    // Made in a child process: a program started from here reports at least
    // this process's peak memory as its own, so this one stays small.
    pid_t maker = fork();
    if (maker == 0) {
        write_case(folder);
        std::exit(0);
    }
    int made = 0;
    waitpid(maker, &made, 0);
    if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) return 2;
    fs::current_path(folder);

    std::vector<double> checker_times, cat_times;
    long peak_kib = 0, cat_peak_kib = 0;
    run({"cat", "jorp.in", "jorp.out"});  // warm the page cache
    for (long i = 0; i < runs; ++i) {
        Timing judged = run({checker.string()});
        if (judged.status != 0) {
            std::fprintf(stderr, "checker did not accept the benchmark answer (status %d)\n", judged.status);
            return 2;
        }
        checker_times.push_back(judged.seconds);
        peak_kib = std::max(peak_kib, judged.peak_kib);
        Timing plain = run({"cat", "jorp.in", "jorp.out"});
        cat_times.push_back(plain.seconds);
        cat_peak_kib = std::max(cat_peak_kib, plain.peak_kib);
    }

    auto size = fs::file_size("jorp.in") + fs::file_size("jorp.out");
    fs::current_path(folder.parent_path());
    fs::remove_all(folder);

    double checker_median = median(checker_times), cat_median = median(cat_times);
    std::printf("files: %d items, %.1f MB together; %ld runs each\n", item_count, static_cast<double>(size) / 1e6,
                runs);
    std::printf("checker median: %.2f ms, peak memory %ld KiB\n", checker_median * 1e3, peak_kib);
    std::printf("cat median:     %.2f ms, peak memory %ld KiB\n", cat_median * 1e3, cat_peak_kib);
    std::printf("ratio: %.2f (target: at most 2.5)\n", checker_median / cat_median);
    return 0;
}
