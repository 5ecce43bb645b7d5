// tarvik-vse: runs tarvik on every test whose input is in the current folder,
// in the order of the test names, and sums up the verdicts in a table.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <limits.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kept_output = 1 << 16;  // bytes of tarvik's output kept, from its end

volatile std::sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

// tarvik is installed beside this program; otherwise it is looked up in PATH.
std::string tarvik_path() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, static_cast<std::size_t>(length));
        path = path.substr(0, path.rfind('/') + 1) + "tarvik";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "tarvik";
}

bool is_test_input(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct Run {
    std::string output;  // its end only
    int status = -1;
    long peak_kib = 0;   // the largest process of the run: tarvik, the shell or what it started
    bool started = false;
};

Run run_tarvik(const std::string& tarvik, const std::string& test, const std::string& command) {
    Run run;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<std::string> argv = {tarvik, test, command};
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid;
    run.started = posix_spawnp(&pid, tarvik.c_str(), &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (run.started) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            run.output.append(buffer, static_cast<std::size_t>(got));
            if (run.output.size() > 2 * kept_output) run.output.erase(0, run.output.size() - kept_output);
        }
        rusage usage{};
        int status = 0;
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peak_kib = usage.ru_maxrss;
    }
    close(pipe_ends[0]);
    return run;
}

struct Row {
    std::string time = "-";
    std::string verdict;
};

// The last line that is not empty; the index verdicts end without a line end.
std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    std::size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end + 1 - start);
}

// What tarvik printed after the run: the measured time and the verdict line
// that follows it, or the reason why nothing was judged.
Row read_row(const std::string& output) {
    static const std::string time_start = "skoncilo za ", time_end = "ms.\n";
    Row row;
    std::size_t at = output.rfind(time_start);
    std::size_t digits = at == std::string::npos ? 0 : at + time_start.size();
    std::size_t end = at == std::string::npos ? std::string::npos : output.find(time_end, digits);
    bool timed = end != std::string::npos && end > digits &&
                 output.find_first_not_of("-0123456789", digits) == end;
    if (timed) {
        row.time = output.substr(digits, end - digits) + " ms";
        row.verdict = last_line(output.substr(end + time_end.size()));
    } else if (output.find("reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE") != std::string::npos) {
        row.verdict = "SPATNE: reseni spadlo nebo bylo zabito po 5 sekundach.";
    } else if (output.find("prekrocilo limit 5s!\nSPATNE") != std::string::npos) {
        row.verdict = "SPATNE: prekrocilo limit 5s!";
    } else {
        row.verdict = last_line(output);
    }
    if (row.verdict.empty()) row.verdict = "SPATNE: tarvik nevypsal zadny vysledek";
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf(
            "Pouziti: tarvik-vse spustitelne_reseni\n"
            " Spusti tarvik na vsechny testy m1a.txt az z6b.txt, ktere jsou v aktualnim adresari.\n"
            "        Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.\n");
        return 1;
    }
    // An interrupt ends the solution that runs; the tests after it are skipped.
    struct sigaction on_interrupt{};
    on_interrupt.sa_handler = note_interrupt;
    sigaction(SIGINT, &on_interrupt, nullptr);

    std::string tarvik = tarvik_path();
    int ran = 0, accepted = 0;
    for (char series : {'m', 'z'}) {
        for (char digit = '1'; digit <= '6'; ++digit) {
            for (char variant : {'a', 'b'}) {
                std::string test{series, digit, variant};
                if (interrupted || !is_test_input(test + ".txt")) continue;
                if (ran == 0) std::printf("%-5s %10s %11s  %s\n", "test", "cas", "pamet", "vysledek");
                std::fflush(stdout);
                Run run = run_tarvik(tarvik, test, argv[1]);
                if (!run.started) {
                    std::printf("Nelze spustit program %s!\n", tarvik.c_str());
                    return 1;
                }
                Row row = read_row(run.output);
                std::printf("%-5s %10s %7.1f MiB  %s\n", test.c_str(), row.time.c_str(),
                            static_cast<double>(run.peak_kib) / 1024, row.verdict.c_str());
                ++ran;
                accepted += run.status == 0;
            }
        }
    }
    if (ran == 0) {
        std::printf("V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt.\n");
        return 1;
    }
    if (interrupted) std::printf("Preruseno, zbyvajici testy se nespustily.\n");
    std::printf("Prijato %d z %d testu%s.\n", accepted, ran, accepted == ran && !interrupted ? ", vse v poradku" : "");
    return accepted == ran && !interrupted ? 0 : 1;
}
