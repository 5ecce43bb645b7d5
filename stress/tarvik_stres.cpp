// tarvik-stres [OPTIONS] COMMAND: runs the contestant's command on random
// tests of growing size, each judged as tarvik judges, until one is not
// accepted; then makes that test as small as it can, leaves it as jorp.in
// with the solution's answer as jorp.out, and saves it as stres-SEED-K.txt.
// The tests are fully determined by the seed.
//
// No reference solution is needed: the item count's parity decides whether a
// division exists, and a proposed division is checked by its sum. Every test
// is one that a solution has to handle, of class m (up to 40 items of any
// value) or z (1000 to 501012 items within 1000 of 0), as kit.h has them.
// Without a class chosen, a whole round of class m comes first, so that a
// solution wrong on small tests is caught small; then the two classes take
// turns, so that one too slow on large tests is caught within seconds.
#include "answer_checking.h"
#include "harness.h"
#include "kit.h"
#include "kit_version.h"
#include "sandbox_options.h"
#include "stress.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t default_seed = 1;
constexpr std::uint64_t default_seconds = 60;     // of a run given neither -n nor -t
constexpr std::uint64_t default_shrink_tries = 2000;
constexpr std::size_t shown_items = 30;        // a failing test up to this size is printed
constexpr std::size_t shown_answer = 2000;     // characters of the answer printed
constexpr std::size_t kept_answer = 64 << 10;  // bytes of an answer kept in memory, for the report
constexpr std::size_t shown_error_lines = 5;   // of the solution's standard error
constexpr std::size_t shown_width = 100;       // characters of one such line


// On every size, one test of each kind, in this order: up to 40 items the
// kinds of class m, above that those of class z.
const ValueKind m_kinds[] = {
    {-3, 3, false, false},                    // small, with many repeats and zeros
    {0, 9, false, false},                     // small, of one sign
    {-1000000, 1000000, true, false},         // both signs
    {-2147483648LL, 2147483647, true, true},  // near both ends of the 32-bit range
    {0, 2147483647, false, true},             // near 0 and near 2^31, one sign: sums overflow 32 bits
    {-2147483648LL, 0, false, true},
};
const ValueKind z_kinds[] = {
    {-3, 3, false, false},          // many repeats and zeros
    {0, 1000, false, false},        // of one sign
    {-1000, 1000, true, false},     // both signs
    {-1000, 1000, true, true, 50},  // near -1000 and 1000
    {0, 1000, false, true, 50},     // near 0 and near 1000, one sign
    {-1000, 0, false, true, 50},
};
static_assert(std::size(m_kinds) == std::size(z_kinds));
constexpr std::size_t kind_count = std::size(m_kinds);

// Made once, first thing in main: a string built at start-up could throw
// before main.
std::string usage_lines() {
    return
    std::string(    "Pouziti: tarvik-stres [VOLBY] spustitelne_reseni\n"
    " Zkousi reseni na nahodnych testech obou trid ulohy, od malych po nejvetsi,\n"
    " dokud nektery neprijme; ten pak zmensi, necha jako jorp.in (odpoved reseni\n"
    " v jorp.out) a ulozi. Bez -n a -t skonci, az kazda velikost obou trid projde\n"
    " se vsemi druhy hodnot, nejpozdeji za 60 s.\n"
    "   -t, --sekund sekund      nejvyse tolik sekund (vychozi 60; 0: az do Ctrl-C)\n"
    "   --trida m                jen testy tridy m: 1 az 40 predmetu libovolnych\n"
    "                            hodnot\n"
    "   --trida z                jen testy tridy z: 1000 az 501012 predmetu\n"
    "                            s hodnotami od -1000 do 1000\n"
    "   -m, --predmetu predmetu  nejvetsi pocet predmetu (vychozi 501012, s --trida m\n"
    "                            40)\n"
    "   -n, --testu testu        nejvyse tolik testu\n"
    "   -s, --seed seed          seed nahodnych testu (vychozi 1); stejny seed da\n"
    "                            stejne testy\n"
    "   -z, --zmensovani pokusu  nejvyse tolik behu pri zmensovani (vychozi 2000)\n"
    "   -w, --cekani sekund      nejvyse tolik sekund realneho casu na jeden beh\n"
    "                            reseni (vychozi 15)\n"
    "   --json                   zaverecnou zpravu vypise jako jeden objekt JSON\n") +
    sandbox_help(28) +
    "   --help                   vypise tuto napovedu, --version verzi\n"
    " Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.";
}
const char* usage = "";  // usage_lines(), from the start of main

// What the whole stress run is.
struct Settings {
    std::uint64_t seed = default_seed;
    TestClass test_class = TestClass::mixed;
    std::string command;
    std::string sandbox_options;  // as the rerun line of a failure repeats them
    bool json = false;
    long long stop_at_us = never;    // of monotonic_us(), the end of the search for a failing test
    long long hard_stop_us = never;  // the end of -t, which cuts the shrinking too
    int shrink_tries = static_cast<int>(default_shrink_tries);
    std::size_t width = 0;  // of the terminal the report goes to; 0: a pipe, lines as they are
};

// The sizes that a class's tests go through, and how many of its tests a run
// has made.
struct ClassRun {
    TestClass test_class;
    std::vector<int> sizes;  // none: the class is not run
    std::uint64_t tests = 0;
    std::size_t least = 0, most = 0;  // items of its tests run
};

// Which test comes when: both classes' sizes, and how far each got.
struct Schedule {
    ClassRun m{TestClass::m, {}}, z{TestClass::z, {}};
};

// A failing run as it was seen: its test, how it ended, and what it left as
// jorp.out.
struct Failure {
    Test test;
    TestRun outcome;
    bool answered = false;      // jorp.out was a regular file
    std::string answer;         // its first bytes, up to kept_answer
    std::uint64_t answer_size = 0;
    // The file itself, open: once later runs have removed its name, no run
    // can reach it, and it is left as jorp.out again from here, whatever its
    // size, without being held in memory.
    std::shared_ptr<const int> answer_file;
};

// The seconds from since_us to now_us, both of monotonic_us(), as a report
// gives them.
double seconds_since(long long since_us, long long now_us = monotonic_us()) {
    return static_cast<double>(now_us - since_us) / 1e6;
}

// The progress line on a terminal.
struct Progress {
    bool on_terminal = false;
    bool shown = false;  // a progress line stands on the terminal
    long long shown_at_us = 0;  // of monotonic_us()
};

// The report is the product: one that could not be written is an error.
void check_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    std::fprintf(stderr, "tarvik-stres: zpravu nelze zapsat na standardni vystup.\n");
    std::_Exit(status_report_lost);
}

// Text of several lines for a terminal: each line wrapped to its width; a
// line end that closes the text stays.
std::string fitted(const Settings& settings, const std::string& text) {
    if (settings.width == 0) return text;
    std::string out = wrapped_lines(text, settings.width);
    if (!text.ends_with('\n')) out.pop_back();
    return out;
}

// A line of the human report; in JSON the report is one object at the end.
void say(const Settings& settings, const std::string& line) {
    if (!settings.json) std::printf("%s\n", fitted(settings, line).c_str());
}

void clear_progress(Progress& progress) {
    if (progress.shown) std::fputs("\r\033[K", stdout);
    progress.shown = false;
}

const char* class_name(TestClass test_class) {
    switch (test_class) {
    case TestClass::m: return "m";
    case TestClass::z: return "z";
    case TestClass::mixed: break;
    }
    return "obe";
}

// The sizes of a class's tests up to max_items: every count of class m, and
// from 1000 on growing by a quarter, with the largest last.
std::vector<int> sizes_up_to(TestClass test_class, std::uint64_t max_items) {
    std::vector<int> sizes;
    std::uint64_t most = std::min<std::uint64_t>(max_items, most_items(test_class));
    for (std::uint64_t n = least_items(test_class); n <= most; n = test_class == TestClass::m ? n + 1 : n + n / 4)
        sizes.push_back(static_cast<int>(n));
    if (!sizes.empty() && static_cast<std::uint64_t>(sizes.back()) != most) sizes.push_back(static_cast<int>(most));
    return sizes;
}

Schedule schedule_for(TestClass test_class, std::uint64_t max_items) {
    Schedule schedule;
    if (test_class != TestClass::z) schedule.m.sizes = sizes_up_to(TestClass::m, max_items);
    if (test_class != TestClass::m) schedule.z.sizes = sizes_up_to(TestClass::z, max_items);
    return schedule;
}

// The tests of a class that give every size each kind of values once.
std::uint64_t round_of(const ClassRun& run) { return run.sizes.size() * kind_count; }

// Whether test k (from 1) is of class m, and its place among that class's
// tests: with both classes, a round of class m first, then z and m in turn.
std::pair<bool, std::uint64_t> place_of(const Schedule& schedule, std::uint64_t k) {
    if (schedule.z.sizes.empty()) return {true, k - 1};
    if (schedule.m.sizes.empty()) return {false, k - 1};
    std::uint64_t first = round_of(schedule.m);
    if (k <= first) return {true, k - 1};
    std::uint64_t after = k - 1 - first;
    return after % 2 == 0 ? std::pair{false, after / 2} : std::pair{true, first + after / 2};
}

// Class m's test i: each size with every kind in turn. Class z's: every size
// once a round, each with another kind than in the round before, so that the
// largest comes soon.
std::pair<int, std::size_t> size_and_kind(const ClassRun& run, std::uint64_t i) {
    std::uint64_t count = run.sizes.size();
    if (run.test_class == TestClass::m) return {run.sizes[(i / kind_count) % count], i % kind_count};
    std::uint64_t place = i % count;
    return {run.sizes[place], (i / count + place) % kind_count};
}

Random random_for(std::uint64_t seed, std::uint64_t k, std::uint64_t purpose) {
    Random mixer{seed ^ (k * 0xd1b54a32d192ed03) ^ (purpose << 62)};
    return Random{mixer.next()};
}

// Test k, counted in its class's figures. Each test has a random source of
// its own, so it depends only on the seed and its number.
Test test_number(std::uint64_t seed, std::uint64_t k, Schedule& schedule) {
    auto [of_m, i] = place_of(schedule, k);
    ClassRun& run = of_m ? schedule.m : schedule.z;
    auto [size, kind] = size_and_kind(run, i);
    Random random = random_for(seed, k, 0);
    return make_test(size, (of_m ? m_kinds : z_kinds)[kind], random);
}

void count_run(Schedule& schedule, const Test& test) {
    std::size_t n = test.values.size();
    ClassRun& run = class_of_size(n) == TestClass::m ? schedule.m : schedule.z;
    run.least = run.tests == 0 ? n : std::min(run.least, n);
    run.most = std::max(run.most, n);
    ++run.tests;
}

// The rounds that cover a class: class m's cost little, and its two rounds
// see each small size twelve times; class z's one round sees each of its
// sizes six times, each with another kind of values.
std::uint64_t rounds_to_cover(const ClassRun& run) { return run.test_class == TestClass::m ? 2 : 1; }

// Every class of the run has had its rounds.
bool covered(const Schedule& schedule) {
    for (const ClassRun* run : {&schedule.m, &schedule.z})
        if (run->tests < rounds_to_cover(*run) * round_of(*run)) return false;
    return true;
}

// What the run covered of a class: the sizes it ran, and whether every size
// had every kind of values.
std::string coverage_line(const ClassRun& run) {
    std::string line = std::string("  trida ") + (run.test_class == TestClass::m ? "m" : "z") + ": ";
    if (run.tests == 0) return line + "zadny test";
    line += std::to_string(run.least) + " az " + std::to_string(run.most) + " predmetu, " + std::to_string(run.tests) +
            " testu";
    std::uint64_t rounds = run.tests / round_of(run);
    if (rounds > 0) return line + ", vsechny velikosti a druhy hodnot " + std::to_string(rounds) + "x";
    if (static_cast<int>(run.most) < run.sizes.back())
        return line + "; k " + std::to_string(run.sizes.back()) + " predmetum nedoslo";
    return line + "; ne vsechny druhy hodnot";
}

std::string coverage_json(const ClassRun& run) {
    std::string object = "{\"tests\": " + std::to_string(run.tests);
    if (run.tests > 0)
        object += ", \"least_items\": " + std::to_string(run.least) + ", \"most_items\": " + std::to_string(run.most);
    if (!run.sizes.empty()) object += ", \"rounds\": " + std::to_string(run.tests / round_of(run));
    return object + "}";
}

// What the run left as jorp.out.
Failure seen(const Test& test, const TestRun& outcome) {
    Failure failure{test, outcome, false, {}, 0, nullptr};
    int fd = open_regular("jorp.out");
    if (fd < 0) return failure;
    failure.answered = true;
    failure.answer_file = {new int(fd), [](const int* file) {
                               close(*file);
                               delete file;
                           }};
    struct stat info{};
    if (fstat(fd, &info) == 0) failure.answer_size = static_cast<std::uint64_t>(info.st_size);
    failure.answer.resize(kept_answer);
    std::size_t have = 0;
    for (ssize_t got; have < kept_answer; have += static_cast<std::size_t>(got)) {
        got = pread(fd, failure.answer.data() + have, kept_answer - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) got = 0;
        else if (got <= 0) break;
    }
    failure.answer.resize(have);
    return failure;
}

// Leaves the failing test as jorp.in and its answer as jorp.out again, after
// later runs replaced them.
void leave_files_of(const Failure& failure) {
    std::string text = input_text(failure.test);
    if (!write_new_file("jorp.in", text.data(), text.size()))
        leave(status_failed, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    std::string stays = remove_old_answer();
    if (!stays.empty()) leave(status_failed, stays);
    if (failure.answered &&
        (lseek(*failure.answer_file, 0, SEEK_SET) != 0 || !copy_to_new_file(*failure.answer_file, "jorp.out")))
        leave(status_failed, std::string("Nelze zapsat soubor jorp.out: ") + std::strerror(errno));
}

bool answer_left() {
    struct stat info;
    return lstat("jorp.out", &info) == 0;
}

std::string saved_as(std::uint64_t seed, std::uint64_t k, const Test& test) {
    std::string text = input_text(test);
    std::string base = "stres-" + std::to_string(seed) + "-" + std::to_string(k);
    for (int copy = 1;; ++copy) {
        std::string name = base + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".txt";
        if (write_new_file(name, text.data(), text.size(), false)) return name;
        if (errno != EEXIST) leave(status_failed, "Nelze zapsat soubor " + name + ": " + std::strerror(errno));
    }
}

// The built division's item indices: the chosen side, or the other one when
// no item is chosen, as an answer names them.
std::vector<std::size_t> built_division(const Test& test) {
    bool any = false;
    for (bool chosen : test.chosen) any = any || chosen;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < test.chosen.size(); ++i)
        if (test.chosen[i] == any) indices.push_back(i + 1);
    return indices;
}

// One JSON object, built a member at a time.
void add(std::string& object, const char* key, const std::string& value) {
    object += object.empty() ? "{" : ", ";
    object += json_quoted(key) + ": " + value;
}

std::string closed(const std::string& object) { return object.empty() ? "{}" : object + "}"; }

// The hints on the usual mistakes, as the batch notes them.
void show_hints(const Failure& failure, const std::string& input, const Settings& settings, std::string& json) {
    const TestRun& outcome = failure.outcome;
    if (outcome.run.end.ending != Ending::ended || outcome.verdict.empty()) return;
    std::optional<std::string_view> answer;
    if (failure.answered && failure.answer.size() < kept_answer) answer = failure.answer;  // whole
    std::string listed;
    for (const Hint& hint : mistake_hints({outcome.run, outcome.verdict, outcome.run.output, input, answer})) {
        say(settings, "Pozor: " + hint.before + printable(hint.solution_bytes, shown_width) + hint.after + ".");
        if (!listed.empty()) listed += ',';
        listed += json_quoted(hint.before + hint.solution_bytes + hint.after);
    }
    if (!listed.empty()) add(json, "hints", "[" + listed + "]");
}

// Everything known of a failing run: its exit status, CPU time, processes
// left behind, standard error, for a wrong division its sums, for a false
// "none" the division the test has, and a small test with its answer.
void show_failure(const Failure& failure, const Settings& settings, std::string& json) {
    const TestRun& outcome = failure.outcome;
    const RunRecord& run = outcome.run;
    int exit_status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    if (exit_status > 0) say(settings, "Navratovy kod reseni: " + std::to_string(exit_status));
    add(json, "exit_status", exit_status >= 0 ? std::to_string(exit_status) : "null");
    double cpu_ms = static_cast<double>(shown_cpu_us(run)) / 1000;
    std::string why = limit_note(run);
    say(settings, "Cas CPU: " + decimal("%.1f", cpu_ms) + " ms" + (why.empty() ? "" : " (" + why + ")"));
    add(json, "cpu_ms", decimal("%.1f", cpu_ms));
    if (run.leftovers > 0)
        say(settings, "Reseni nechalo bezet " + std::to_string(run.leftovers) + " procesu; kit je ukoncil.");
    add(json, "leftovers", std::to_string(run.leftovers));

    std::vector<std::string> errors = lines_of(run.errors);
    if (!errors.empty()) {
        say(settings, "Chybovy vystup reseni:");
        for (std::size_t i = 0; i < errors.size() && i < shown_error_lines; ++i)
            say(settings, "  " + printable(errors[i], shown_width));
        if (errors.size() > shown_error_lines)
            say(settings, "  (a " + std::string(run.errors.size() >= kept_errors ? "nejmene " : "") +
                              std::to_string(errors.size() - shown_error_lines) + " dalsich radku)");
    }
    add(json, "stderr", json_quoted(run.errors));

    std::string input = input_text(failure.test);
    show_hints(failure, input, settings, json);
    if (outcome.verdict == verdicts::wrong_division && failure.answered)
        if (std::optional<DivisionSums> sums = division_sums(input, *failure.answer_file)) {
            say(settings, "V odpovedi: " + division_sums_text(*sums) + ".");
            add(json, "chosen_sum", std::to_string(sums->chosen));
            add(json, "half_total", decimal("%.1f", static_cast<double>(sums->total) / 2));
        }

    bool shown = failure.test.values.size() <= shown_items;
    if (shown && outcome.verdict == verdicts::false_none) {
        std::string indices, listed;
        for (std::size_t index : built_division(failure.test)) {
            indices += " " + std::to_string(index);
            listed += (listed.empty() ? "" : ", ") + std::to_string(index);
        }
        say(settings, "Rozdeleni, ktere test ma (indexy vybranych predmetu):" + indices);
        add(json, "division", "[" + listed + "]");
    }
    if (shown) {
        std::string values;
        for (std::int64_t value : failure.test.values) values += " " + std::to_string(value);
        say(settings, "Vstup (jorp.in):\n" + std::to_string(failure.test.values.size()) + "\n" +
                          (values.empty() ? "" : values.substr(1)));
        add(json, "input", json_quoted(input));
        std::string answer = printable(failure.answer, shown_answer, true);
        if (!failure.answered) answer = "(reseni soubor jorp.out nezapsalo)";
        if (answer.empty() || answer.back() != '\n') answer += '\n';
        // fitted keeps the line end that closes the answer, so the next line
        // starts on a line of its own.
        if (!settings.json) std::printf("Odpoved reseni (jorp.out):\n%s", fitted(settings, answer).c_str());
    }
    add(json, "answer", failure.answered ? json_quoted(failure.answer) : "null");
    add(json, "answer_bytes", failure.answered ? std::to_string(failure.answer_size) : "null");
    add(json, "answer_cut", failure.answer_size > failure.answer.size() ? "true" : "false");
}

// A run stopped by an interrupt or because the time of -t was up.
bool cut_short(const Settings& settings) {
    return interrupted != 0 || monotonic_us() >= settings.hard_stop_us;
}

const char* cut_short_text() { return interrupted != 0 ? "Preruseno" : "Cas vyprsel"; }

const char* shrink_end_name(ShrinkEnd end) {
    switch (end) {
    case ShrinkEnd::fixpoint: return "fixpoint";
    case ShrinkEnd::budget: return "budget";
    case ShrinkEnd::cut_short: break;
    }
    return "cut_short";
}

// Makes the repeating failure smaller, runs the smallest once more, so that
// jorp.in and jorp.out are its own, and says why the shrinking ended; when
// the failure does not repeat then, or the run was cut short, the last
// failing run's files are left. Returns the state of the failure.
std::string shrink_failure(const Settings& settings, std::uint64_t k, const TestRun& outcome, const Test& failing,
                           Judge& judge, Failure& shown, std::string& json) {
    say(settings, "Zmensuji test (nejvyse " + std::to_string(settings.shrink_tries) + " behu)...");
    std::fflush(stdout);
    auto fails_the_same = [&](const Test& candidate) {
        TestRun tried = try_test(candidate, settings.command, judge, settings.hard_stop_us);
        if (!same_failure(tried, outcome)) return false;
        shown = seen(candidate, tried);
        return true;
    };
    Random random = random_for(settings.seed, k, 1);
    long long start_us = monotonic_us();
    Shrunk shrunk = shrink(failing, class_of_size(failing.values.size()), fails_the_same,
                           {settings.shrink_tries, settings.hard_stop_us, &interrupted}, random);
    double took = seconds_since(start_us);
    std::string state = "repeated";
    TestRun last =
        cut_short(settings) ? TestRun{} : try_test(shrunk.smallest, settings.command, judge, settings.hard_stop_us);
    if (cut_short(settings) || last.run.end.ending == Ending::stopped) {
        state = "cut_short";
        shrunk.end = ShrinkEnd::cut_short;
        say(settings, std::string(cut_short_text()) +
                          " pri zmensovani; nize je nejmensi dosud nalezeny test s touto chybou.");
        leave_files_of(shown);
    } else if (!same_failure(last, outcome)) {
        state = "stopped_repeating";
        say(settings, "Nejmensi test znovu spusteny dopadl jinak: " + describe(last));
        say(settings, "Chyba se prestala opakovat; nize je posledni test, ktery ji mel.");
        leave_files_of(shown);
    } else {
        shown = seen(shrunk.smallest, last);
    }
    say(settings, "Nejmensi nalezeny test se stejnou chybou: pocet predmetu " +
                      std::to_string(shown.test.values.size()) + ".");
    std::string spent = std::to_string(shrunk.tries) + " behu za " + decimal("%.1f", took) + " s";
    if (shrunk.end == ShrinkEnd::fixpoint)
        say(settings, "nejmensi: zadny krok uz test nezmensi (" + spent + ").");
    else if (shrunk.end == ShrinkEnd::budget)
        say(settings, "Zmensovani zastavil rozpocet -z " + std::to_string(settings.shrink_tries) + " behu (za " +
                          decimal("%.1f", took) + " s); mensi test muze existovat.");
    else
        say(settings, "Zmensovani nedobehlo (" + spent + "); mensi test muze existovat.");
    say(settings, "Vysledek: " + describe(shown.outcome));
    add(json, "tries", std::to_string(shrunk.tries));
    add(json, "shrink", "{\"end\": " + json_quoted(shrink_end_name(shrunk.end)) + ", \"tries\": " +
                            std::to_string(shrunk.tries) + ", \"budget\": " + std::to_string(settings.shrink_tries) +
                            ", \"seconds\": " + decimal("%.1f", took) + "}");
    return state;
}

// After the first failing test. A failure of time is saved as it is: a
// smaller test that is too slow as well tells nothing new, and each run of
// it costs the limit. Any other failing test runs again, and only a failure
// that repeats is made smaller.
int report_failure(const Settings& settings, std::uint64_t k, const Failure& first, Judge& judge,
                   Progress& progress, std::string& json) {
    clear_progress(progress);
    const TestRun& outcome = first.outcome;
    std::size_t items = first.test.values.size();
    // The judge's verdict is never broken: on a terminal where the line does
    // not fit, the verdict stands whole below it.
    std::string head = "Test " + std::to_string(k) + " (pocet predmetu " + std::to_string(items) + ") nebyl prijat:";
    std::string result = describe(outcome);
    bool below = settings.width != 0 && result == outcome.verdict && columns(head + " " + result) > settings.width;
    say(settings, head + (below ? "\n  " : " ") + result);
    add(json, "test", std::to_string(k));
    add(json, "items", std::to_string(items));
    add(json, "verdict", json_quoted(describe(outcome)));

    Failure shown = first;
    std::string state;
    if (out_of_time(outcome)) {
        state = "time";
        say(settings, "Reseni nestihlo cas na testu o " + std::to_string(items) + " predmetech; test se nezmensuje:\n"
                      "mensi a take pomaly test nerekne nic noveho a kazdy jeho beh stoji sekundy.");
    } else {
        TestRun again = try_test(first.test, settings.command, judge, settings.hard_stop_us);
        if (again.run.end.ending == Ending::stopped) {
            state = "cut_short";
            say(settings, std::string(cut_short_text()) + " pri opakovani testu; test se nezmensuje.");
            leave_files_of(first);
        } else if (!same_failure(again, outcome)) {
            state = "not_repeated";
            say(settings, "Znovu spusteny stejny test dopadl jinak: " + describe(again));
            say(settings, "Reseni se nechova pokazde stejne (napr. neinicializovana pamet, zavislost na case nebo na "
                          "adresach v pameti); test se nezmensuje.");
            leave_files_of(first);
        } else {
            shown = seen(first.test, again);
            state = shrink_failure(settings, k, outcome, first.test, judge, shown, json);
        }
    }
    add(json, "repeats", state == "not_repeated" ? "false" : state == "time" ? "null" : "true");
    add(json, "state", json_quoted(state));

    std::string smallest;
    add(smallest, "items", std::to_string(shown.test.values.size()));
    add(smallest, "verdict", json_quoted(describe(shown.outcome)));
    show_failure(shown, settings, smallest);

    std::string name = saved_as(settings.seed, k, shown.test);
    std::string rerun = "tarvik-vse " + settings.sandbox_options + shell_quoted(settings.command) + " " + name;
    if (answer_left())
        say(settings, "Test je ulozen v souboru " + name + " a jako jorp.in, odpoved reseni je v jorp.out;\n"
                      "checker ukaze verdikt znovu. Znovu spustite: " + rerun);
    else
        say(settings, "Test je ulozen v souboru " + name + " a jako jorp.in; reseni soubor jorp.out nezapsalo.\n"
                      "Znovu spustite: " + rerun);
    add(smallest, "saved_as", json_quoted(name));
    add(smallest, "seed", std::to_string(settings.seed));
    add(smallest, "rerun", json_quoted(rerun));
    add(json, "smallest", closed(smallest));
    return status_failed;
}

void show_progress(Progress& progress, std::uint64_t done, int size, long long since_us) {
    constexpr long long shown_every_us = 200000;
    if (!progress.on_terminal) return;
    long long now_us = monotonic_us();
    if (now_us - progress.shown_at_us < shown_every_us) return;
    progress.shown_at_us = now_us;
    std::printf("\r\033[Ktestu %llu, velikost %d, %.0f testu/s", static_cast<unsigned long long>(done), size,
                static_cast<double>(done) / seconds_since(since_us, now_us));
    std::fflush(stdout);
    progress.shown = true;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string usage_text = usage_lines();
    usage = usage_text.c_str();
    std::uint64_t tests = 0, max_items = 0;
    std::optional<std::uint64_t> seconds;
    Settings settings;
    const option own_options[] = {{"testu", required_argument, nullptr, 'n'},    {"seed", required_argument, nullptr, 's'},
                                  {"predmetu", required_argument, nullptr, 'm'}, {"sekund", required_argument, nullptr, 't'},
                                  {"cekani", required_argument, nullptr, 'w'},   {"trida", required_argument, nullptr, 'c'},
                                  {"json", no_argument, nullptr, 'j'},           {"help", no_argument, nullptr, 'h'},
                                  {"version", no_argument, nullptr, 'V'},        {"zmensovani", required_argument, nullptr, 'z'}};
    const std::vector<option> options = with_sandbox_options(own_options);
    SandboxSettings sandbox;
    constexpr std::uint64_t most_tests = 1000000000, most_seconds = 1000000000, most_shrink_tries = 1000000000;
    for (int found; (found = getopt_long(argc, argv, ":n:s:m:t:w:z:h", options.data(), nullptr)) != -1;) {
        if (take_sandbox_option(found, sandbox, usage)) continue;
        switch (found) {
        case 'n': tests = option_value("-n", optarg, 1, most_tests, usage); break;
        case 's': settings.seed = option_value("-s", optarg, 0, UINT64_MAX, usage); break;
        case 'm': max_items = option_value("-m", optarg, 1, item_room, usage); break;
        case 't': seconds = option_value("-t", optarg, 0, most_seconds, usage); break;
        case 'w': bound_wall_clock(option_value("-w", optarg, 1, most_wall_bound_s, usage)); break;
        case 'z':
            settings.shrink_tries = static_cast<int>(option_value("-z", optarg, 1, most_shrink_tries, usage));
            break;
        case 'c':
            if (std::strcmp(optarg, "m") == 0) settings.test_class = TestClass::m;
            else if (std::strcmp(optarg, "z") == 0) settings.test_class = TestClass::z;
            else usage_error("Spatna hodnota volby --trida (m nebo z).", usage);
            break;
        case 'j': settings.json = true; break;
        case 'h': leave(status_all_right, usage);
        case 'V': leave(status_all_right, "tarvik-stres (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi prikaz, ktery spousti reseni.", usage);
    if (argc - optind > 1)
        usage_error("Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.", usage);
    settings.command = argv[optind];
    const std::string& command = settings.command;
    if (command.empty()) usage_error("Prikaz je prazdny.", usage);
    if (command[0] == '-') usage_error("Prikaz nesmi zacinat znakem -: " + command, usage);
    if (max_items == 0) max_items = most_items(settings.test_class);
    if (max_items > most_items(settings.test_class))
        usage_error("S volbou --trida m je nejvyse " + std::to_string(class_m_most_items) + " predmetu (-m).", usage);
    if (max_items < least_items(settings.test_class))
        usage_error("S volbou --trida z je nejmene " + std::to_string(class_z_least_items) + " predmetu (-m).", usage);

    if (fcntl(1, F_GETFD) == -1) {
        std::fprintf(stderr, "tarvik-stres: standardni vystup je zavreny, zpravu nelze vypsat; nic se nespustilo.\n");
        return status_report_lost;
    }
    settings.width = settings.json ? 0 : terminal_width();
    lock_folder();
    catch_interrupts();
    std::string stays = remove_old_answer();
    if (!stays.empty()) leave(status_failed, stays);

    // Neither a count nor a time: the run ends when it has covered the task,
    // or after the default time.
    bool until_covered = tests == 0 && !seconds;
    if (until_covered) seconds = default_seconds;
    std::string heading = "tarvik-stres: seed " + std::to_string(settings.seed);
    if (settings.test_class != TestClass::mixed) heading += std::string(", trida ") + class_name(settings.test_class);
    heading += ", nejvyse " + std::to_string(max_items) + " predmetu";
    if (tests != 0) heading += ", nejvyse " + std::to_string(tests) + " testu";
    if (*seconds != 0) heading += ", nejvyse " + std::to_string(*seconds) + " s";
    if (until_covered) heading += " nebo do pokryti";
    say(settings, heading);
    std::string program = program_on_path_line(command);
    if (!program.empty()) say(settings, program);
    sandbox_runs(sandbox);
    settings.sandbox_options = sandbox_options(sandbox);
    SandboxFacts facts = sandbox_facts(sandbox);
    say(settings, sandbox_text(facts));
    std::fflush(stdout);
    if (std::ferror(stdout)) check_output();  // nothing is run for a report that cannot be written

    std::string json;
    add(json, "seed", std::to_string(settings.seed));
    add(json, "class", json_quoted(class_name(settings.test_class)));
    add(json, "max_items", std::to_string(max_items));
    add(json, "shrink_budget", std::to_string(settings.shrink_tries));
    std::string program_path = program_on_path(command);
    add(json, "program", program_path.empty() ? "null" : json_quoted(program_path));
    add(json, "sandbox", sandbox_json(facts));
    Judge judge;
    Progress progress;
    progress.on_terminal = !settings.json && isatty(1) != 0;
    Schedule schedule = schedule_for(settings.test_class, max_items);
    std::uint64_t passed = 0;
    std::size_t largest = 0;
    long long start_us = monotonic_us();
    if (*seconds != 0) settings.stop_at_us = start_us + static_cast<long long>(*seconds) * 1000000;
    if (!until_covered) settings.hard_stop_us = settings.stop_at_us;
    int status = status_all_right;
    std::string failure;
    bool time_up = false;
    for (std::uint64_t k = 1; tests == 0 || k <= tests; ++k) {
        if (until_covered && covered(schedule)) break;
        time_up = monotonic_us() >= settings.stop_at_us;
        if (interrupted != 0 || time_up) break;
        Test test = test_number(settings.seed, k, schedule);
        TestRun outcome = try_test(test, command, judge, settings.stop_at_us);
        if (outcome.run.end.ending == Ending::stopped) {
            time_up = interrupted == 0;
            break;
        }
        if (k == 1 && command_not_found(outcome.run)) leave_command_not_found(command, outcome.run.errors);
        if (!outcome.accepted) {
            status = report_failure(settings, k, seen(test, outcome), judge, progress, failure);
            break;
        }
        ++passed;
        count_run(schedule, test);
        largest = std::max(largest, test.values.size());
        show_progress(progress, passed, static_cast<int>(test.values.size()), start_us);
    }
    clear_progress(progress);
    if (status == status_all_right) {
        std::string cut = interrupted != 0 ? "Preruseno. " : time_up ? "Cas vyprsel. " : "";
        say(settings, cut + "Vsech " + std::to_string(passed) + " testu prijato (nejvetsi mel " +
                          std::to_string(largest) + " predmetu, " + decimal("%.1f", seconds_since(start_us)) + " s):");
        for (const ClassRun* run : {&schedule.m, &schedule.z})
            if (!run->sizes.empty()) say(settings, coverage_line(*run));
    }
    add(json, "accepted", std::to_string(passed));
    add(json, "largest_items", std::to_string(largest));
    add(json, "seconds", decimal("%.1f", seconds_since(start_us)));
    add(json, "interrupted", interrupted != 0 ? "true" : "false");
    add(json, "time_up", time_up ? "true" : "false");
    add(json, "covered", covered(schedule) ? "true" : "false");
    std::string classes;
    for (const ClassRun* run : {&schedule.m, &schedule.z})
        if (!run->sizes.empty()) add(classes, class_name(run->test_class), coverage_json(*run));
    add(json, "classes", closed(classes));
    add(json, "failure", status == status_all_right ? "null" : closed(failure));
    if (settings.json) std::printf("%s\n", closed(json).c_str());
    check_output();
    return status_after_interrupt(status);
}
