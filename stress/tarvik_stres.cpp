// tarvik-stres [-n TESTS] [-s SEED] [-m MAX_ITEMS] [-t SECONDS] COMMAND:
// runs the contestant's command on random tests of growing size, each judged
// as tarvik judges, until one is not accepted; then makes that test as small
// as it can, leaves it as jorp.in with the solution's answer as jorp.out, and
// saves it as stres-SEED-K.txt. The tests are fully determined by the seed.
//
// No reference solution is needed: the item count's parity decides whether a
// division exists, and a proposed division is checked by its sum.
#include "answer_checking.h"
#include "kit.h"
#include "kit_version.h"
#include "stress.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t default_seed = 1;
constexpr std::uint64_t default_max_items = 30;
constexpr double shrink_seconds = 10;
constexpr std::size_t shown_items = 30;      // a failing test up to this size is printed
constexpr std::size_t shown_answer = 2000;   // bytes of the answer printed

// On every size, one test of each kind, in this order.
const ValueKind kinds[] = {
    {-3, 3, false, false},                    // small, with many repeats and zeros
    {0, 9, false, false},                     // small, of one sign
    {-1000000, 1000000, true, false},         // both signs
    {-2147483648LL, 2147483647, true, true},  // near both ends of the 32-bit range
    {0, 2147483647, false, true},             // near 0 and near 2^31, one sign: sums overflow 32 bits
    {-2147483648LL, 0, false, true},
};
constexpr std::size_t kind_count = std::size(kinds);

const char* usage =
    "Pouziti: tarvik-stres [-n testu] [-s seed] [-m predmetu] [-t sekund] spustitelne_reseni\n"
    " Zkousi reseni na nahodnych testech rostouci velikosti, dokud nektery neprijme;\n"
    " ten pak zmensi, necha jako jorp.in (a odpoved reseni v jorp.out) a ulozi.\n"
    "   -n testu     nejvyse tolik testu\n"
    "   -s seed      seed nahodnych testu (vychozi 1); stejny seed da stejne testy\n"
    "   -m predmetu  nejvetsi pocet predmetu (vychozi 30, nejvyse 501012)\n"
    "   -t sekund    nejvyse tolik sekund\n"
    "   --help       vypise tuto napovedu, --version verzi\n"
    "        Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.";

// The progress line on a terminal.
struct Progress {
    bool on_terminal = false;
    bool shown = false;  // a progress line stands on the terminal
    double shown_at = 0;
};

void clear_progress(Progress& progress) {
    if (progress.shown) std::fputs("\r\033[K", stdout);
    progress.shown = false;
}

// Test k (from 1): sizes from 1 up to the largest, one test of each kind on
// each size, and again from 1 after the largest. Each test has a random
// source of its own, so it depends only on the seed and its number.
std::vector<int> sizes_up_to(std::uint64_t max_items) {
    std::vector<int> sizes;
    for (std::uint64_t n = 1; n <= max_items; n = n < 30 ? n + 1 : n + n / 4) sizes.push_back(static_cast<int>(n));
    if (static_cast<std::uint64_t>(sizes.back()) != max_items) sizes.push_back(static_cast<int>(max_items));
    return sizes;
}

Random random_for(std::uint64_t seed, std::uint64_t k, std::uint64_t purpose) {
    Random mixer{seed ^ (k * 0xd1b54a32d192ed03) ^ (purpose << 62)};
    return Random{mixer.next()};
}

Test test_number(std::uint64_t seed, std::uint64_t k, const std::vector<int>& sizes) {
    std::uint64_t place = (k - 1) % (sizes.size() * kind_count);
    Random random = random_for(seed, k, 0);
    return make_test(sizes[place / kind_count], kinds[place % kind_count], random);
}

std::string answer_file() {
    std::FILE* file = std::fopen("jorp.out", "rb");
    if (file == nullptr) return "(reseni soubor jorp.out nezapsalo)\n";
    std::string text(shown_answer, '\0');
    text.resize(std::fread(text.data(), 1, shown_answer, file));
    bool more = std::fgetc(file) != EOF;
    std::fclose(file);
    if (text.empty() || text.back() != '\n') text += '\n';
    return more ? text + "...\n" : text;
}

std::string saved_as(std::uint64_t seed, std::uint64_t k, const Test& test) {
    std::string text = input_text(test);
    std::string base = "stres-" + std::to_string(seed) + "-" + std::to_string(k);
    for (int copy = 1;; ++copy) {
        std::string name = base + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".txt";
        if (write_new_file(name, text.data(), text.size(), false)) return name;
        if (errno != EEXIST) leave(1, "Nelze zapsat soubor " + name + ": " + std::strerror(errno));
    }
}

int report_failure(std::uint64_t seed, std::uint64_t k, const Test& test, const Outcome& outcome,
                   const std::string& command, Judge& judge, Progress& progress) {
    clear_progress(progress);
    std::printf("Test %llu (pocet predmetu %zu) nebyl prijat: %s\n", static_cast<unsigned long long>(k),
                test.values.size(), describe(outcome).c_str());
    Test smallest = test;
    if (test.values.size() > 1) {  // one item is the smallest test there is
        std::printf("Zmensuji test (nejvyse %.0f s)...\n", shrink_seconds);
        std::fflush(stdout);
        auto fails_the_same = [&](const Test& candidate) {
            return same_failure(run_test(candidate, command, judge), outcome);
        };
        Random random = random_for(seed, k, 1);
        int tries = 0;
        double start = seconds_now();
        smallest = shrink(test, TestClass::mixed, fails_the_same, start + shrink_seconds, interrupted, random, tries);
        double took = seconds_now() - start;
        Outcome last = run_test(smallest, command, judge);  // so that jorp.in and jorp.out are this test's
        std::printf("Nejmensi nalezeny test se stejnou chybou: pocet predmetu %zu (%d pokusu za %.1f s).\n",
                    smallest.values.size(), tries, took);
        std::printf("Vysledek: %s\n", describe(last).c_str());
    }
    if (smallest.values.size() <= shown_items) {
        std::string values;
        for (std::int64_t value : smallest.values) values += " " + std::to_string(value);
        std::printf("Vstup (jorp.in):\n%zu\n%s\n", smallest.values.size(), values.empty() ? "" : values.c_str() + 1);
        std::printf("Odpoved reseni (jorp.out):\n%s", answer_file().c_str());
    }
    std::string name = saved_as(seed, k, smallest);
    std::printf("Test je ulozen v souboru %s a jako jorp.in, odpoved reseni je v jorp.out;\n"
                "checker ukaze verdikt znovu. Znovu spustite: cp %s jorp.in; %s; checker\n",
                name.c_str(), name.c_str(), command.c_str());
    return 1;
}

void show_progress(Progress& progress, std::uint64_t done, int size, double since) {
    if (!progress.on_terminal) return;
    double now = seconds_now();
    if (now - progress.shown_at < 0.2) return;
    progress.shown_at = now;
    std::printf("\r\033[Ktestu %llu, velikost %d, %.0f testu/s", static_cast<unsigned long long>(done), size,
                static_cast<double>(done) / (now - since));
    std::fflush(stdout);
    progress.shown = true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t tests = 0, seconds = 0, seed = default_seed, max_items = default_max_items;
    const option options[] = {{"testu", required_argument, nullptr, 'n'},    {"seed", required_argument, nullptr, 's'},
                              {"predmetu", required_argument, nullptr, 'm'}, {"sekund", required_argument, nullptr, 't'},
                              {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
                              {}};
    constexpr std::uint64_t most_tests = 1000000000, most_seconds = 1000000000;
    for (int found; (found = getopt_long(argc, argv, ":n:s:m:t:h", options, nullptr)) != -1;) {
        switch (found) {
        case 'n': tests = option_value("-n", optarg, 1, most_tests, usage); break;
        case 's': seed = option_value("-s", optarg, 0, UINT64_MAX, usage); break;
        case 'm': max_items = option_value("-m", optarg, 1, item_room, usage); break;
        case 't': seconds = option_value("-t", optarg, 1, most_seconds, usage); break;
        case 'h': leave(0, usage);
        case 'V': leave(0, "tarvik-stres (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi prikaz, ktery spousti reseni.", usage);
    if (argc - optind > 1)
        usage_error("Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.", usage);
    const std::string command = argv[optind];
    if (command.empty()) usage_error("Prikaz je prazdny.", usage);
    if (command[0] == '-') usage_error("Prikaz nesmi zacinat znakem -: " + command, usage);

    catch_interrupts();

    std::printf("tarvik-stres: seed %llu, nejvyse %llu predmetu", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(max_items));
    if (tests != 0) std::printf(", nejvyse %llu testu", static_cast<unsigned long long>(tests));
    if (seconds != 0) std::printf(", nejvyse %llu s", static_cast<unsigned long long>(seconds));
    std::printf("\n");
    std::fflush(stdout);

    Judge judge;
    Progress progress;
    progress.on_terminal = isatty(1) != 0;
    std::vector<int> sizes = sizes_up_to(max_items);
    std::uint64_t passed = 0;
    std::size_t largest = 0;
    double start = seconds_now();
    for (std::uint64_t k = 1; tests == 0 || k <= tests; ++k) {
        if (interrupted || (seconds != 0 && seconds_now() - start >= static_cast<double>(seconds))) break;
        Test test = test_number(seed, k, sizes);
        Outcome outcome = run_test(test, command, judge);
        if (outcome.end.ending == Ending::stopped) break;
        if (!outcome.accepted) return report_failure(seed, k, test, outcome, command, judge, progress);
        ++passed;
        largest = std::max(largest, test.values.size());
        show_progress(progress, passed, static_cast<int>(test.values.size()), start);
    }
    clear_progress(progress);
    if (interrupted) std::printf("Preruseno. ");
    std::printf("Vsech %llu testu prijato (nejvetsi mel %zu predmetu, %.1f s).\n",
                static_cast<unsigned long long>(passed), largest, seconds_now() - start);
    return 0;
}
