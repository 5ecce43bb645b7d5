// tarvik-over [--json] [--odpovedi] [--prepsat] [FILE ...]: checks test
// inputs of the task without running anything: that the judge reads exactly
// the values each file shows, that it is a test of class m or z (of the one
// its name says, for m1a.txt to z6b.txt), and that it keeps the task's
// promise, decided exactly: an odd item count has a division into halves,
// shown, and an even one has none. Without FILE, the test inputs m1a.txt to
// z6b.txt present in the folder. With --odpovedi, the division of each odd
// test as NAME.ans in the format of jorp.out, never replacing a file that
// differs unless --prepsat says so.
#include "kit.h"
#include "kit_version.h"
#include "test_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int all_right = 0;
constexpr int some_wrong = 1;
constexpr int output_lost = 3;  // exit status when the report could not be written

const char* usage =
    "Pouziti: tarvik-over [VOLBY] [soubor ...]\n"
    " Zkontroluje testove vstupy: ze je soudce precte presne tak, jak jsou zapsane,\n"
    " ze patri do tridy m nebo z (a do te, kterou rika nazev m1a.txt az z6b.txt),\n"
    " a ze plati slib ulohy: pri lichem poctu predmetu rozdeleni existuje, pri\n"
    " sudem ne. Bez souboru zkontroluje testy m1a.txt az z6b.txt, ktere jsou\n"
    " v adresari. Volby:\n"
    "   --json      jeden objekt JSON na radek za kazdy soubor\n"
    "   --odpovedi  ke kazdemu testu s lichym poctem predmetu zapise NAZEV.ans,\n"
    "               nalezene rozdeleni ve formatu jorp.out (--answers je totez)\n"
    "   --prepsat   prepise soubory .ans, ktere uz existuji a lisi se\n"
    "   --help      vypise tuto napovedu, --version verzi";

void check_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    std::fprintf(stderr, "tarvik-over: zpravu nelze zapsat na standardni vystup.\n");
    std::_Exit(output_lost);
}

std::string answer_path(const std::string& test) {
    std::size_t slash = test.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (test.size() > base + 4 && test.compare(test.size() - 4, 4, ".txt") == 0)
        return test.substr(0, test.size() - 4) + ".ans";
    return test + ".ans";
}

// Writes the division beside the test; empty when done (or already there with
// these bytes), else why not.
std::string write_answer(const std::string& path, const std::string& bytes, bool replace) {
    struct stat info;
    bool exists = lstat(path.c_str(), &info) == 0;
    if (exists && S_ISREG(info.st_mode) && holds_exactly(path.c_str(), bytes)) return {};
    if (exists && S_ISDIR(info.st_mode)) return "je to adresar";
    std::string taken = "soubor uz existuje a lisi se, prepsat ho dovoli volba --prepsat";
    if (exists && !replace) return taken;
    if (write_new_file(path, bytes.data(), bytes.size(), replace)) return {};
    if (errno == EEXIST) return taken;
    return std::strerror(errno);
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false, answers = false, overwrite = false;
    const option options[] = {{"json", no_argument, nullptr, 'j'},     {"odpovedi", no_argument, nullptr, 'a'},
                              {"answers", no_argument, nullptr, 'a'},  {"prepsat", no_argument, nullptr, 'p'},
                              {"help", no_argument, nullptr, 'h'},     {"version", no_argument, nullptr, 'V'},
                              {}};
    for (int found; (found = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (found) {
        case 'j': json = true; break;
        case 'a': answers = true; break;
        case 'p': overwrite = true; break;
        case 'h': leave(0, usage);
        case 'V': leave(0, "tarvik-over (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    std::vector<std::string> files;
    for (int i = optind; i < argc; ++i) {
        if (*argv[i] == '\0') usage_error("Nazev souboru je prazdny.", usage);
        files.emplace_back(argv[i]);
    }
    if (fcntl(1, F_GETFD) == -1) {
        std::fprintf(stderr, "tarvik-over: standardni vystup je zavreny, zpravu nelze vypsat.\n");
        return output_lost;
    }
    std::atexit(check_output);
    if (files.empty()) {
        for (int i = 0; i < test_count; ++i) {
            std::string name = test_name(i) + ".txt";
            struct stat info;
            if (lstat(name.c_str(), &info) == 0) files.push_back(name);
        }
        if (files.empty()) leave(some_wrong, "V adresari neni zadny test m1a.txt az z6b.txt.");
    }

    int status = all_right;
    std::size_t width = json ? 0 : terminal_width();
    for (const std::string& file : files) {
        TestCheck check = check_test_file(file);
        if (!check.valid) status = some_wrong;
        std::string report = json ? check_json(check) + "\n" : check_report(check);
        if (answers && check.items.value_or(0) % 2 != 0 && check.decision.exists) {
            std::string path = answer_path(file);
            std::string fault = write_answer(path, division_answer(check), overwrite);
            if (!fault.empty()) {
                status = some_wrong;
                std::string line = "Odpoved " + printable(path, 200) + " nezapsana: " + fault;
                if (json) std::fprintf(stderr, "tarvik-over: %s\n", line.c_str());
                else report += "  " + line + "\n";
            } else if (!json) {
                report += "  odpoved: " + printable(path, 200) + "\n";
            }
        }
        std::fputs(width == 0 ? report.c_str() : wrapped_lines(report, width).c_str(), stdout);
    }
    return status;
}
