// tarvik-vse: runs tarvik on every test whose input is in the current folder
// (or on the tests named), in the order of the test names, and sums up what
// happened in a table: the solution's CPU time and peak memory, and the
// verdict or the exact reason why nothing was judged. How tarvik, tarvik-mereni
// and this program fit together is told in batch_protocol.h.
#include "batch.h"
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

constexpr std::size_t shown_error_lines = 3;
constexpr std::size_t shown_width = 100;      // characters of a shown line of the solution's output

const char* usage =
    "Pouziti: tarvik-vse [--help] [--version] spustitelne_reseni [test ...]\n"
    " Spusti tarvik na vsechny testy m1a.txt az z6b.txt v aktualnim adresari, nebo jen\n"
    " na zadane testy (m1a, m1b, ..., z6b), a vypise tabulku: cas CPU reseni, jeho pamet\n"
    " a vysledek kazdeho testu.\n"
    "   --help       vypise tuto napovedu, --version verzi\n"
    "        Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.";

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
