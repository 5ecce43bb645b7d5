// tarvik-vse: runs tarvik on every test whose input is in the current folder
// (or on the tests named), in the order of the test names, and sums up what
// happened in a table: the solution's CPU time and peak memory, and the
// verdict or the exact reason why nothing was judged.
//
// Each run goes through tarvik unchanged; the command tarvik gets runs the
// contestant's command under tarvik-mereni, which hands back exact figures and
// the command's own output on descriptors of their own. So nothing that the
// solution prints can reach tarvik's output, from which the row is read.
#include "kit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kept_output = 1 << 16;  // bytes kept of each output, from its start
constexpr std::size_t shown_error_lines = 3;
constexpr std::size_t shown_width = 100;      // characters of a shown line of the solution's output

const char* usage =
    "Pouziti: tarvik-vse [--help] [--version] spustitelne_reseni [test ...]\n"
    " Spusti tarvik na vsechny testy m1a.txt az z6b.txt v aktualnim adresari, nebo jen\n"
    " na zadane testy (m1a, m1b, ..., z6b), a vypise tabulku: cas CPU reseni, jeho pamet\n"
    " a vysledek kazdeho testu.\n"
    "        Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.";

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

struct Run {
    bool started = false;
    int status = -1;           // tarvik's wait status
    std::string verdict_text;  // tarvik's output
    std::string output, errors, figures;  // the solution's output and error, tarvik-mereni's figures
};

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
        posix_spawn_file_actions_adddup2(&actions, ends[figures][1], 3);
        posix_spawn_file_actions_adddup2(&actions, ends[output][1], 4);
        posix_spawn_file_actions_adddup2(&actions, ends[errors][1], 5);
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

struct Figures {
    bool present = false;
    int status = 0;  // the shell's wait status
    long long user_us = 0, system_us = 0, peak_kib = 0;
};

// Four decimal numbers separated by spaces, as tarvik-mereni writes them.
Figures read_figures(const std::string& text) {
    Figures figures;
    long long numbers[4];
    const char* at = text.c_str();
    for (long long& number : numbers) {
        char* end = nullptr;
        errno = 0;
        number = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) return figures;
        at = end;
    }
    figures.status = static_cast<int>(numbers[0]);
    figures.user_us = numbers[1];
    figures.system_us = numbers[2];
    figures.peak_kib = numbers[3];
    figures.present = true;
    return figures;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last line that is not empty; the index verdicts end without a line end.
std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    std::size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end + 1 - start);
}

// Why a run that tarvik reports as killed ended.
std::string killed_cause(const Figures& figures) {
    int signal = figures.present ? ending_signal(figures.status) : 0;
    if (signal == 0) return "reseni spadlo nebo bylo zabito po 5 sekundach.";
    if (interrupted) return "preruseno (" + std::string(signal == SIGQUIT ? "SIGQUIT" : "SIGINT") + ")";
    return abnormal_end(signal, figures.user_us + figures.system_us);
}

// A line of the solution's output as it may stand in the table.
std::string shown(const std::string& line) {
    std::string text;
    for (char c : line.substr(0, shown_width)) text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return line.size() > shown_width ? text + "..." : text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One row and the notes below it; true when the test was accepted.
bool print_row(const std::string& test, const Run& run) {
    Figures figures = read_figures(run.figures);
    char time[32] = "-", memory[32] = "-";
    if (figures.present) {
        std::snprintf(time, sizeof time, "%.1f ms", static_cast<double>(figures.user_us) / 1000);
        std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(figures.peak_kib) / 1024);
    }
    const std::string& told = run.verdict_text;
    std::string result;
    if (ends_with(told, "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n"))
        result = "SPATNE: " + killed_cause(figures);
    else if (ends_with(told, "prekrocilo limit 5s!\nSPATNE\n"))
        result = "SPATNE: " + abnormal_end(0, 0);
    else
        result = last_line(told);
    if (result.empty()) result = "SPATNE: tarvik nevypsal zadny vysledek";
    std::printf("%-5s %12s %11s  %s\n", test.c_str(), time, memory, result.c_str());

    std::vector<std::string> printed = lines_of(run.output);
    if (result == "SPATNE: Nelze otevrit soubor jorp.out!" && !printed.empty())
        std::printf("      reseni vypsalo na standardni vystup \"%s\", odpoved ale patri do souboru jorp.out\n",
                    shown(printed[0]).c_str());
    std::vector<std::string> errors = lines_of(run.errors);
    for (std::size_t i = 0; i < std::min(errors.size(), shown_error_lines); ++i)
        std::printf("      chybovy vystup: %s\n", shown(errors[i]).c_str());
    if (errors.size() > shown_error_lines)
        std::printf("      chybovy vystup: (a dalsich %zu radku)\n", errors.size() - shown_error_lines);
    return run.started && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

bool is_test_input(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "-h" || arguments[0] == "--help")) leave(0, usage);
    if (!arguments.empty() && arguments[0] == "--version") leave(0, "tarvik-vse (jorp kit) " KIT_VERSION);
    if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') leave(2, usage);
    const std::string command = arguments[0];

    std::vector<std::string> tests;
    bool named = arguments.size() > 1;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!is_test_name(arguments[i].c_str()))
            leave(2, "Spatny nazev testu " + arguments[i] + ": musi byt jedna z hodnot m1a, m1b, ..., m6b, z1a, ..., z6b");
        if (std::find(tests.begin(), tests.end(), arguments[i]) == tests.end()) tests.push_back(arguments[i]);
    }
    std::vector<std::string> missing;
    if (!named)
        for (int i = 0; i < test_count; ++i)
            (is_test_input(test_name(i) + ".txt") ? tests : missing).push_back(test_name(i));
    if (tests.empty()) leave(1, "V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt.");

    // Ctrl-C or Ctrl-\ ends the solution that runs; the tests after it are skipped.
    catch_interrupts();

    std::string tarvik = kit_program("tarvik"), measure = kit_program("tarvik-mereni");
    std::printf("%-5s %12s %11s  %s\n", "test", "cas CPU", "pamet", "vysledek");
    std::vector<std::string> failed;
    std::size_t ran = 0;
    for (const std::string& test : tests) {
        if (interrupted) break;
        std::fflush(stdout);
        Run run = run_tarvik(tarvik, measure, test, command);
        if (!run.started) leave(1, "Nelze spustit program " + tarvik + "!");
        if (!print_row(test, run)) failed.push_back(test);
        ++ran;
    }
    if (interrupted) std::printf("Preruseno, zbyvajici testy se nespustily.\n");
    bool all_right = failed.empty() && missing.empty() && ran == tests.size();
    std::printf("Prijato %zu z %zu testu%s.\n", ran - failed.size(), ran, all_right ? ", vse v poradku" : "");
    if (!failed.empty()) std::printf("Neprijato: %s.\n", listed(failed).c_str());
    if (!missing.empty()) std::printf("Chybi vstupy (%zu z 24): %s.\n", missing.size(), listed(missing).c_str());
    return all_right ? 0 : 1;
}
