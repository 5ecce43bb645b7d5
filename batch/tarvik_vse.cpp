// tarvik-vse: runs tarvik on every test whose input is in the current folder
// (or on the tests named), in the order of the test names, and sums up what
// happened in a table: the solution's CPU time and peak memory, and the
// verdict or the exact reason why nothing was judged. How tarvik, tarvik-mereni
// and this program fit together is told in batch_protocol.h.
#include "batch_protocol.h"
#include "kit.h"
#include "kit_version.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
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
    "   --help       vypise tuto napovedu, --version verzi\n"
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
        posix_spawn_file_actions_adddup2(&actions, ends[figures][1], batch_protocol::figures_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[output][1], batch_protocol::output_fd);
        posix_spawn_file_actions_adddup2(&actions, ends[errors][1], batch_protocol::error_fd);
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

// How the run ended, from tarvik's lines and the figures of tarvik-mereni:
// tarvik tells whether it was judged, the figures tell why not.
RunEnd how_it_ended(const std::string& told, const batch_protocol::Figures& figures) {
    if (ends_with(told, too_slow_line)) return {Ending::too_slow, 0};
    if (!ends_with(told, killed_line)) return {Ending::ended, 0};
    RunFigures run;
    run.status = figures.status;
    run.user_us = figures.user_us;
    run.system_us = figures.system_us;
    int signal = figures.present ? ending_signal(figures.status) : 0;
    run.interrupted = interrupted && signal != 0;
    RunEnd end = classify(run);
    // Killed, but the figures do not tell by what.
    if (end.ending == Ending::ended || end.ending == Ending::too_slow) return {Ending::crashed, 0};
    return end;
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
    batch_protocol::Figures figures = batch_protocol::parse_figures(run.figures);
    char time[32] = "-", memory[32] = "-";
    if (figures.present) {
        std::snprintf(time, sizeof time, "%.1f ms", static_cast<double>(figures.user_us) / 1000);
        std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(figures.peak_kib) / 1024);
    }
    RunEnd end = how_it_ended(run.verdict_text, figures);
    std::string result;
    if (end.ending == Ending::ended)
        result = last_line(run.verdict_text);
    else if (end.ending == Ending::crashed && end.signal == 0)
        result = "SPATNE: " + std::string(killed_line).substr(0, std::string(killed_line).find('\n'));
    else
        result = "SPATNE: " + ending_text(end);
    if (result.empty()) result = "SPATNE: tarvik nevypsal zadny vysledek";
    std::fputs(batch_protocol::table_line(test, time, memory, result).c_str(), stdout);

    std::vector<std::string> printed = lines_of(run.output);
    if (result == "SPATNE: Nelze otevrit soubor jorp.out!" && !printed.empty())
        std::printf("%sreseni vypsalo na standardni vystup \"%s\", odpoved ale patri do souboru jorp.out\n",
                    batch_protocol::note_indent, shown(printed[0]).c_str());
    std::vector<std::string> errors = lines_of(run.errors);
    for (std::size_t i = 0; i < std::min(errors.size(), shown_error_lines); ++i)
        std::printf("%schybovy vystup: %s\n", batch_protocol::note_indent, shown(errors[i]).c_str());
    if (errors.size() > shown_error_lines)
        std::printf("%schybovy vystup: (a dalsich %zu radku)\n", batch_protocol::note_indent,
                    errors.size() - shown_error_lines);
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
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
    for (int found; (found = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (found) {
        case 'h': leave(0, usage);
        case 'V': leave(0, "tarvik-vse (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi prikaz, ktery spousti reseni.", usage);
    const std::string command = argv[optind];
    if (command.empty()) usage_error("Prikaz je prazdny.", usage);
    if (command[0] == '-') usage_error("Prikaz nesmi zacinat znakem -: " + command, usage);

    std::vector<std::string> tests;
    bool named = optind + 1 < argc;
    for (int i = optind + 1; i < argc; ++i) {
        std::string name = argv[i];
        if (!is_test_name(name.c_str()))
            usage_error("Spatny nazev testu " + name +
                            ": musi byt jedna z hodnot m1a, m1b, ..., m6b, z1a, ..., z6b. Obsahuje-li prikaz mezeru, "
                            "napiste ho cely v uvozovkach.",
                        usage);
        if (std::find(tests.begin(), tests.end(), name) == tests.end()) tests.push_back(name);
    }
    std::vector<std::string> missing;
    if (!named)
        for (int i = 0; i < test_count; ++i)
            (is_test_input(test_name(i) + ".txt") ? tests : missing).push_back(test_name(i));
    if (tests.empty()) leave(1, "V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt.");

    // Ctrl-C or Ctrl-\ ends the solution that runs; the tests after it are skipped.
    catch_interrupts();

    std::string tarvik = kit_program("tarvik"), measure = kit_program("tarvik-mereni");
    std::fputs(batch_protocol::table_heading().c_str(), stdout);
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
