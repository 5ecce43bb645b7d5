// tarvik-hodnoceni [options] FOLDER ...: grades a class of solutions, one a
// folder, on the tests of one folder. The tests are read and checked once;
// each solution is built (when it is a source) in a private folder of the
// kit's, then graded by tarvik-vse in a private work folder of its own that
// holds its copy of the tests, several solutions at once, each on a processor
// of its own. The results make a matrix of solutions and tests, and also
// JSON Lines, JUnit XML and a page. --dil grades one part of the class, as a
// job of an engine does; --spojit makes the same reports from the JSON Lines
// of the parts, once they prove the whole class graded once and alike.
#include "grading.h"
#include "kit.h"
#include "kit_version.h"
#include "sandbox_options.h"
#include "test_check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "answer_checking.h"

namespace {

constexpr long long build_wall_bound_s = 120;      // of a build, wall-clock
constexpr int build_cpu_bound_s = 60;              // of each process of a build: a compiler's, not a run's
// CPU time after which a failed build counts as stopped by the CPU bound: the
// accounting lags behind the limit on a busy machine.
constexpr long long build_cpu_reached_us = (build_cpu_bound_s - 1) * 1000000LL;
constexpr std::uint64_t most_parts = 100000;
constexpr std::size_t kept_build_lines = 20;       // of the compiler's output
constexpr std::size_t kept_errors_bytes = 1 << 16;  // of tarvik-vse's standard error
constexpr std::size_t kept_output_bytes = 1 << 24;  // of its JSON Lines
constexpr long long resend_ms = 1000;              // an interrupt sent again to runs that go on
constexpr long long kill_after_ms = 20000;         // after the interrupt, what still runs is killed
constexpr std::size_t shown_width = 100;
constexpr std::size_t live_width = 79;
constexpr unsigned long long most_jobs = 1024;

const char* usage =
    "Pouziti: tarvik-hodnoceni [VOLBY] [--dil K/N] ADRESAR ...\n"
    "        tarvik-hodnoceni --spojit [--i-tak] [VOLBY] SOUBOR.jsonl ...\n"
    " Ohodnoti reseni cele tridy: kazdy ADRESAR je jedno reseni pojmenovane podle\n"
    " adresare (spustitelne reseni, reseni.cpp, reseni.c nebo reseni.py), na\n"
    " testech m1a.txt az z6b.txt, a vypise matici reseni a testu.\n"
    "   --testy ADRESAR    testy jsou v tomto adresari (vychozi aktualni)\n"
    "   --json             misto matice radky JSON: hlavicka, kazde reseni a test\n"
    "   --junit SOUBOR     zapise navic JUnit XML, testsuite za kazde reseni\n"
    "   --html SOUBOR      zapise navic stranku s matici a casy\n"
    "   -j, --soubezne N   nejvys N reseni najednou (vychozi: pocet procesoru)\n"
    "   --dil K/N          jen K-ty z N dilu tridy; bez K/N dil podle promennych\n"
    "                      SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX (s --dil N)\n"
    "                      nebo CI_NODE_INDEX\n"
    "   --podobnost PROCENT  ukaze dvojice zdrojovych kodu podobne aspon z PROCENT\n"
    "                      (vychozi 50); jen napoveda, ne verdikt\n"
    "   --spojit           vysledky z radku JSON dilu misto hodnoceni\n"
    "   --i-tak            hodnoti i se spatnym testem; spoji i neuplne dily\n"
    "   --prikaz SABLONA   prikaz reseni, {} je absolutni cesta jeho adresare\n"
    "   -w, --cekani S     nejvys S sekund realneho casu na beh (vychozi 15)\n"
    "   --procesy N, --pamet MiB, --bez-izolace  pro behy i preklad\n"
    "   --vidi CESTA, --skryt CESTA  co beh uvidi navic, co ne (predano tarvik-vse)\n"
    "   --help             vypise tuto napovedu, --version verzi\n"
    " Navratova hodnota: 0 vse prijato, 1 neco neprijato nebo reseni nelze\n"
    " hodnotit, 2 chyba pouziti nebo odmitnute spojeni, 3 sada nemohla pracovat\n"
    " (zkusit znovu), 128+n po signalu n.";

// ---- small helpers ----

[[noreturn]] void fail(int status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik-hodnoceni: %s\n", message.c_str());
    std::exit(status);
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Whether path lies in folder (both absolute, resolved).
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// A report's file, resolved through its folder (the file need not exist).
std::string resolved_report(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string found = absolute(folder);
    if (found.empty()) return "";
    return (found == "/" ? "" : found) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Removes the folder and everything in it, whatever a run left: folders
// without permissions, links (never followed), deep trees.
void remove_tree(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    fchmod(fd, 0700);
    if (DIR* folder = fdopendir(fd)) {
        std::vector<std::string> names;
        while (dirent* entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        for (const std::string& inner : names)
            if (unlinkat(dirfd(folder), inner.c_str(), 0) != 0) remove_tree(dirfd(folder), inner.c_str());
        closedir(folder);
    } else {
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// ---- the class ----

struct TestInput {
    std::string name;   // m1a
    std::string bytes;
};

// One solution to grade, and its run while it lasts.
struct Grading {
    Solution solution;
    std::string folder;          // absolute
    std::string command;         // for tarvik-vse
    std::string build_command;   // empty: nothing to build
    std::string program_file;    // the solution's file, copied into the private folder first; empty with --prikaz
    std::string root;            // its private folder, while it runs
    pid_t pid = -1;
    int fds[3] = {-1, -1, -1};   // tarvik-vse's standard output and error, the worker's own account
    std::string kept[3];
    bool started = false, finished = false;
};

enum { output_channel, errors_channel, account_channel };

struct Settings {
    std::string command_template, tests_folder = ".";
    bool anyway = false, json = false, merge = false;
    std::string junit, html, part;  // part: --dil as given
    unsigned long long jobs = 0;
    std::vector<std::string> passed;  // to tarvik-vse
    long long wall_s = default_wall_bound_s;
    SandboxSettings sandbox;          // of the runs, passed to tarvik-vse after passed, and of the builds
    double likeness_threshold = default_likeness_threshold;
    bool likeness_given = false;  // --podobnost, which also raises the threshold of merged parts
};

// The options that change a verdict, as a part's record names them, so that
// parts graded otherwise are not merged.
std::vector<std::pair<std::string, std::string>> verdict_options(const Settings& settings) {
    return {{"cekani_s", std::to_string(settings.wall_s)},
            {"procesy", std::to_string(settings.sandbox.processes)},
            {"pamet_mib", std::to_string(settings.sandbox.memory_mib)},
            {"izolace", settings.sandbox.enabled ? "true" : "false"},
            {"prikaz", settings.command_template.empty() ? "null" : json_quoted(settings.command_template)}};
}

struct Part {
    std::size_t index = 0, count = 1;  // from 0
    std::string source;                // the engine's variables it was taken from; "" for --dil or none
};

// An engine's variable as a whole number; nothing when it is not set.
std::optional<std::uint64_t> engine_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    if (!parse_count(text, UINT32_MAX, value))
        usage_error("Promenna " + std::string(name) + " neni cele cislo: " + printable(text, shown_width) + ".", usage);
    return value;
}

// The part to grade: --dil K/N; else the index that an engine gives its job
// (a Slurm job array, a Kubernetes Indexed Job, a GitLab parallel job), with
// the count the engine gives or that of --dil N; else the whole class.
Part chosen_part(const std::string& option) {
    std::optional<std::uint64_t> count;
    if (!option.empty()) {
        std::size_t slash = option.find('/');
        std::uint64_t k = 0, n = 0;
        bool read = slash == std::string::npos
                        ? parse_count(option.c_str(), most_parts, n)
                        : parse_count(option.substr(0, slash).c_str(), most_parts, k) &&
                              parse_count(option.substr(slash + 1).c_str(), most_parts, n);
        if (!read || n == 0 || (slash != std::string::npos && (k == 0 || k > n)))
            usage_error("Spatna hodnota volby --dil: " + printable(option, shown_width) +
                            " (K/N, 1 <= K <= N <= " + std::to_string(most_parts) + ", nebo jen N).",
                        usage);
        if (slash != std::string::npos) return {k - 1, n, ""};
        count = n;
    }
    struct Engine {
        const char* index;
        const char* count;  // nullptr: the count is --dil N
        std::uint64_t first;
    };
    constexpr Engine engines[] = {
        {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", 0},
        {"JOB_COMPLETION_INDEX", nullptr, 0},
        {"CI_NODE_INDEX", "CI_NODE_TOTAL", 1},
    };
    for (const Engine& engine : engines) {
        std::optional<std::uint64_t> index = engine_number(engine.index);
        if (!index) continue;
        std::string source = engine.index;
        std::uint64_t first = engine.first, step = 1;
        if (source == "SLURM_ARRAY_TASK_ID") {
            // An array of --array=1-8 or 0-14:2 counts from its least index by its step.
            first = engine_number("SLURM_ARRAY_TASK_MIN").value_or(0);
            step = std::max<std::uint64_t>(1, engine_number("SLURM_ARRAY_TASK_STEP").value_or(1));
        }
        std::optional<std::uint64_t> told = engine.count != nullptr ? engine_number(engine.count) : std::nullopt;
        if (engine.count != nullptr && !told)
            usage_error("Promenna " + source + " je nastavena, ale " + engine.count + " ne.", usage);
        if (told && count && *told != *count)
            usage_error("Volba --dil " + std::to_string(*count) + " nesouhlasi s " + engine.count + "=" +
                            std::to_string(*told) + ".",
                        usage);
        if (!told && !count)
            usage_error("Promenna " + source + " je nastavena, ale pocet dilu ne: zadejte --dil N.", usage);
        std::uint64_t parts = told ? *told : *count;
        if (*index < first || (*index - first) % step != 0 || (*index - first) / step >= parts || parts > most_parts)
            usage_error("Dil z promenne " + std::string(engine.index) + "=" + std::to_string(*index) + " neni mezi " +
                            std::to_string(parts) + " dily.",
                        usage);
        return {static_cast<std::size_t>((*index - first) / step), static_cast<std::size_t>(parts), source};
    }
    if (count)
        usage_error("--dil N: chybi SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX i CI_NODE_INDEX.", usage);
    return {};
}

// The solutions of the roster that the part holds: the roster, sorted by
// name, cut into count runs whose sizes differ by one at most, the same on
// every machine; a name added to the class moves at most one name across
// each cut.
std::vector<std::string> part_members(std::vector<std::string> roster, std::size_t index, std::size_t count) {
    std::sort(roster.begin(), roster.end());
    std::size_t from = roster.size() * index / count, to = roster.size() * (index + 1) / count;
    return {roster.begin() + static_cast<std::ptrdiff_t>(from), roster.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::string folder_name(const std::string& absolute_folder) {
    std::size_t slash = absolute_folder.rfind('/');
    return absolute_folder.substr(slash + 1);
}

bool executable_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What runs for the folder: its program, or a source built into the private
// folder's preklad/reseni; else why nothing can.
Grading prepare(const std::string& argument, const Settings& settings) {
    Grading grading;
    grading.folder = absolute(argument);
    std::string trimmed = argument;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    grading.solution.name = grading.folder.empty() ? folder_name("/" + trimmed) : folder_name(grading.folder);
    if (grading.solution.name.empty()) grading.solution.name = "/";
    auto refuse = [&](const std::string& reason) {
        grading.solution.state = SolutionState::not_graded;
        grading.solution.reason = reason;
        return grading;
    };
    DIR* folder = grading.folder.empty() ? nullptr : opendir(grading.folder.c_str());
    if (folder == nullptr) return refuse("adresar " + printable(argument, shown_width) + " nelze cist (" + std::strerror(errno) + ")");
    closedir(folder);
    const std::string& path = grading.folder;
    if (!settings.command_template.empty()) {
        std::string command = settings.command_template;
        for (std::size_t at = 0; (at = command.find("{}", at)) != std::string::npos;) {
            std::string quoted = shell_quoted(path);
            command.replace(at, 2, quoted);
            at += quoted.size();
        }
        grading.command = command;
        return grading;
    }
    // Built or copied into the private folder, so that no run reaches the
    // student's folder, and the runs see it also where their /tmp is private.
    if (executable_file(path + "/reseni")) {
        grading.program_file = path + "/reseni";
        grading.command = "./reseni";
    } else if (regular_file(path + "/reseni.cpp")) {
        grading.program_file = path + "/reseni.cpp";
        grading.build_command = "g++ -std=c++20 -O2 -o reseni reseni.cpp";
        grading.command = "./reseni";
    } else if (regular_file(path + "/reseni.c")) {
        grading.program_file = path + "/reseni.c";
        grading.build_command = "gcc -O2 -o reseni reseni.c -lm";
        grading.command = "./reseni";
    } else if (regular_file(path + "/reseni.py")) {
        grading.program_file = path + "/reseni.py";
        grading.command = "python3 reseni.py";
    } else {
        return refuse("v adresari neni spustitelne reseni, reseni.cpp, reseni.c ani reseni.py");
    }
    return grading;
}

std::vector<TestInput> read_tests(const Settings& settings) {
    std::vector<TestInput> tests;
    bool wrong = false;
    for (int i = 0; i < test_count; ++i) {
        std::string name = test_name(i), path = settings.tests_folder + "/" + name + ".txt";
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        std::optional<std::string> bytes = whole_file(path, SIZE_MAX);
        if (!bytes) fail(status_refused, "test " + printable(path, shown_width) + " nelze cist.");
        TestInput test{name, std::move(*bytes)};
        TestCheck check = check_test_bytes(name + ".txt", test.bytes);
        if (!check.valid) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s", check_report(check).c_str());
            wrong = true;
        }
        tests.push_back(std::move(test));
    }
    if (tests.empty())
        fail(status_refused, "v adresari " + printable(settings.tests_folder, shown_width) +
                                    " neni zadny test m1a.txt az z6b.txt.");
    if (wrong && !settings.anyway)
        fail(status_refused, "nektery test neni spravny (viz vyse), hodnoceni nezacalo; --i-tak hodnoti presto.");
    return tests;
}

// ---- a worker: builds the solution, then becomes tarvik-vse ----

void account(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

// What the worker tells of the build on its account channel: the first
// byte says what happened, the rest is the text.
constexpr char told_not_built = 'N';    // the compiler failed, or a bound stopped it: the cause's line, then its lines
constexpr char told_kit_failed = 'E';   // the kit could not work: why
constexpr char told_unreadable = 'F';   // the solution's own file could not be read: why
constexpr char told_interrupted = 'I';

// Why the build did not give a program, when a bound of the build stopped
// it: the bound's text; "" when the compiler itself failed.
std::string build_bound(const RunRecord& record, const SandboxSettings& bounds) {
    if (record.wall_bound) return "";
    // A compiler driver names the signal that ended the compiler proper in
    // its error, by the signal's description.
    auto told = [&](int signal) { return record.errors.find(strsignal(signal)) != std::string::npos; };
    if (cpu_us(record) >= build_cpu_reached_us || record.exact_most_us >= build_cpu_bound_s * 1000000LL ||
        record.end.signal == SIGXCPU || told(SIGXCPU))
        return "preklad zastaven limitem " + std::to_string(build_cpu_bound_s) + " s casu CPU prekladace";
    // Under an address-space limit a compiler crashes where an allocation
    // that it does not check fails.
    if (bounds.memory_mib > 0 &&
        (short_of_memory(record, bounds.memory_mib, record.errors) || told(SIGSEGV) || told(SIGABRT) || told(SIGBUS)))
        return "preklad zastaven limitem pameti " + std::to_string(bounds.memory_mib) + " MiB";
    // A fork refused for the process bound is named by the error's text, or
    // by the shell's own words for it.
    if (sandbox_facts(bounds).processes > 0 && (record.errors.find(std::strerror(EAGAIN)) != std::string::npos ||
                                                record.errors.find("Cannot fork") != std::string::npos))
        return "preklad zastaven limitem " + std::to_string(bounds.processes) + " procesu";
    return "";
}

// The build runs in the runs' sandbox (build_settings), under their --pamet
// and --procesy, and sees no more than they do.
[[noreturn]] void work(const Grading& grading, const std::vector<std::string>& argv_words, int cpu,
                       const int channels[3], const SandboxSettings& build_settings) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    dup2(channels[output_channel], 1);
    dup2(channels[errors_channel], 2);
    int told = channels[account_channel];
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(cpu), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    if (!grading.program_file.empty()) {
        std::string copy = grading.root + (grading.build_command.empty() ? "/testy/" : "/preklad/") +
                           folder_name(grading.program_file);
        int source = open_regular(grading.program_file.c_str());
        if (source < 0) {
            account(told, told_unreadable + std::string("soubor ") + printable(grading.program_file, shown_width) +
                              " nelze cist (" + std::strerror(errno) + ")");
            _exit(status_not_accepted);
        }
        bool copied = copy_to_new_file(source, copy) && chmod(copy.c_str(), 0700) == 0;
        close(source);
        if (!copied) {
            account(told, told_kit_failed + std::string("soubor ") + printable(grading.program_file, shown_width) +
                              " nelze zkopirovat (" + std::strerror(errno) + ")");
            _exit(status_kit_failed);
        }
    }
    if (!grading.build_command.empty()) {
        if (chdir((grading.root + "/preklad").c_str()) != 0) {
            account(told, told_kit_failed + std::string("adresar pro preklad nelze otevrit (") + std::strerror(errno) + ")");
            _exit(status_kit_failed);
        }
        Containment bounds;
        bounds.wall_bound_us = build_wall_bound_s * 1000000;
        bounds.collect_errors = true;
        bounds.sandbox = build_settings;
        bounds.sandbox.cpu_limit_s = build_cpu_bound_s;
        ContainedRun run = start_contained(grading.build_command.c_str(), bounds);
        RunRecord record = wait_contained(run);
        if (interrupted != 0) {
            account(told, std::string(1, told_interrupted));
            _exit(status_kit_failed);
        }
        // Built when the compiler says so: a run's bounds of 5 s per process
        // and in all are no bounds of a build, which has its own.
        bool built = record.start_error == 0 && !record.wall_bound && WIFEXITED(record.status) &&
                     WEXITSTATUS(record.status) == 0 && executable_file("reseni");
        if (!built) {
            std::string compiler = grading.build_command.substr(0, grading.build_command.find(' '));
            if (record.start_error != 0)
                account(told, told_kit_failed + std::string("prekladac nelze spustit: ") + std::strerror(record.start_error));
            else if (record.wall_bound)
                account(told, told_kit_failed + std::string("preklad zastaven limitem ") +
                                  std::to_string(build_wall_bound_s) + " s realneho casu (pocitac je nejspis vytizeny)");
            else if (WIFEXITED(record.status) && WEXITSTATUS(record.status) == 127 &&
                     search_path(compiler).empty())
                account(told, told_kit_failed + std::string("chybi prekladac ") + compiler);
            else {
                std::string bound = build_bound(record, build_settings);
                std::string cause = !bound.empty() ? bound
                                    : ending_signal(record.status) != 0
                                        ? std::string(not_built_cause) + " (prekladac skoncil signalem " +
                                              signal_name(ending_signal(record.status)) + ")"
                                        : std::string(not_built_cause);
                account(told, told_not_built + cause + "\n" +
                                  record.errors.substr(std::min(record.errors.find_first_not_of('\n'), record.errors.size())));
            }
            _exit(status_not_accepted);
        }
        if (rename("reseni", (grading.root + "/testy/reseni").c_str()) != 0) {
            account(told, told_kit_failed + std::string("prelozene reseni nelze presunout (") + std::strerror(errno) + ")");
            _exit(status_kit_failed);
        }
    }
    if (chdir((grading.root + "/testy").c_str()) != 0) {
        account(told, told_kit_failed + std::string("pracovni adresar nelze otevrit (") + std::strerror(errno) + ")");
        _exit(status_kit_failed);
    }
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int signal : kit_signals) sigaction(signal, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    argv.reserve(argv_words.size() + 1);
    for (const std::string& word : argv_words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    account(told, told_kit_failed + std::string("program ") + argv_words[0] + " nelze spustit (" + std::strerror(errno) + ")");
    _exit(status_kit_failed);
}

// ---- the grading ----

struct Class {
    std::vector<Grading> gradings;
    std::vector<TestInput> tests;
    std::string tarvik_vse, temporary;
    std::vector<int> cpus;  // this process may use
    unsigned long long jobs = 1;
    std::vector<std::string> passed;
    SandboxSettings build_sandbox;  // the runs', with what they do not see
    bool live = false;
    std::size_t live_shown = 0;  // characters of the live line on the terminal
};

// What no sandboxed run or build sees: the folders that hold the class's
// solutions (each solution's own where it lies right below /), the tests,
// the reports and the folder of the kit's private folders.
std::vector<std::string> hidden_from_runs(const Class& grading_class, const Settings& settings) {
    std::vector<std::string> hidden;
    auto add = [&](const std::string& path) {
        if (!path.empty() && path != "/" && std::find(hidden.begin(), hidden.end(), path) == hidden.end()) hidden.push_back(path);
    };
    for (const Grading& grading : grading_class.gradings) {
        std::size_t slash = grading.folder.rfind('/');
        add(slash == 0 || slash == std::string::npos ? grading.folder : grading.folder.substr(0, slash));
    }
    add(absolute(settings.tests_folder));
    for (const std::string& report : {settings.junit, settings.html})
        if (!report.empty()) add(resolved_report(report));
    add(absolute(grading_class.temporary));
    return hidden;
}

// Makes the solution's private folder with its copy of the tests, and starts
// its worker; false (and the solution not graded) when it cannot.
bool start_grading(Class& grading_class, Grading& grading, int cpu) {
    grading.started = true;
    auto refuse = [&](const std::string& reason) {
        grading.solution.state = SolutionState::not_graded;
        grading.solution.reason = reason;
        grading.solution.kit_fault = true;
        grading.finished = true;
        if (!grading.root.empty()) remove_tree(AT_FDCWD, grading.root.c_str());
        grading.root.clear();
        return false;
    };
    std::string pattern = grading_class.temporary + "/tarvik-hodnoceni.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return refuse("docasny adresar nelze vytvorit (" + std::string(std::strerror(errno)) + ")");
    grading.root = pattern;
    for (const char* inner : {"/testy", "/preklad"})
        if (mkdir((grading.root + inner).c_str(), 0700) != 0)
            return refuse("docasny adresar nelze vytvorit (" + std::string(std::strerror(errno)) + ")");
    for (const TestInput& test : grading_class.tests) {
        std::string path = grading.root + "/testy/" + test.name + ".txt";
        if (!write_new_file(path, test.bytes.data(), test.bytes.size()))
            return refuse("kopii testu nelze zapsat (" + std::string(std::strerror(errno)) + ")");
    }
    std::vector<std::string> argv = {grading_class.tarvik_vse, "--json", "--nazev", grading.solution.name};
    argv.insert(argv.end(), grading_class.passed.begin(), grading_class.passed.end());
    argv.push_back(grading.command);

    int far[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            for (int k = 0; k < i; ++k) close(grading.fds[k]), close(far[k]);
            return refuse("rouru nelze vytvorit (" + std::string(std::strerror(errno)) + ")");
        }
        grading.fds[i] = ends[0];
        far[i] = ends[1];
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) work(grading, argv, cpu, far, grading_class.build_sandbox);
    for (int fd : far) close(fd);
    if (pid < 0) {
        for (int& fd : grading.fds) close(fd), fd = -1;
        return refuse("proces nelze spustit (" + std::string(std::strerror(errno)) + ")");
    }
    setpgid(pid, pid);
    grading.pid = pid;
    return true;
}

// Reads what the worker's channels hold now; closes those at their end.
void read_channels(Grading& grading) {
    constexpr std::size_t most[3] = {kept_output_bytes, kept_errors_bytes, kept_errors_bytes};
    for (int i = 0; i < 3; ++i) {
        if (grading.fds[i] < 0) continue;
        if (!read_kept(grading.fds[i], grading.kept[i], most[i])) {
            close(grading.fds[i]);
            grading.fds[i] = -1;
        }
    }
}

// The solution's results once its worker has ended with the given status.
void finish_grading(Grading& grading, int status) {
    grading.finished = true;
    if (!grading.root.empty()) remove_tree(AT_FDCWD, grading.root.c_str());
    grading.root.clear();
    Solution& solution = grading.solution;
    const std::string& told = grading.kept[account_channel];
    if (!told.empty()) {
        std::string text = told.substr(1);
        if (told[0] == told_not_built) {
            solution.state = SolutionState::not_built;
            std::vector<std::string> lines = lines_of(text);
            solution.build_cause = lines.empty() ? not_built_cause : lines[0];
            if (!lines.empty()) lines.erase(lines.begin());
            if (lines.size() > kept_build_lines) lines.resize(kept_build_lines);
            solution.build_errors = lines;
        } else {
            solution.state = SolutionState::not_graded;
            solution.interrupted = told[0] == told_interrupted;
            solution.kit_fault = told[0] != told_unreadable;
            solution.reason = solution.interrupted ? "preruseno pri prekladu" : text;
        }
        return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == status_cannot_run) {
        // tarvik-vse could not run what it was given: a program it needs, or
        // the solution's interpreter, is missing.
        std::vector<std::string> lines = lines_of(grading.kept[errors_channel]);
        solution.state = SolutionState::not_graded;
        solution.kit_fault = true;
        solution.reason = "tarvik-vse: " + (lines.empty() ? std::string("nelze hodnotit") : lines[0]);
        return;
    }
    // Killed before its summary: the tests so far, interrupted.
    std::string lines = grading.kept[output_channel];
    if (!lines.empty() && lines.back() != '\n') lines.erase(lines.rfind('\n') == std::string::npos ? 0 : lines.rfind('\n') + 1);
    if (lines.find("\"summary\":true") == std::string::npos) lines += interrupted_summary_line();
    std::string named;
    for (const std::string& line : lines_of(lines))
        if (!line.empty()) named += "{\"solution\":" + json_quoted(solution.name) + "," + line.substr(line.find('{') + 1) + "\n";
    std::vector<Solution> read;
    std::string fault;
    if (!read_results(named, read, fault) || read.size() != 1) {
        solution.state = SolutionState::not_graded;
        solution.reason = "vystup tarvik-vse nelze precist: " + fault;
        return;
    }
    solution.tests = std::move(read[0].tests);
    solution.properties = std::move(read[0].properties);
    solution.summary_line = read[0].summary_line;
    solution.interrupted = read[0].interrupted;
    if (WIFSIGNALED(status)) solution.interrupted = true;
}

void show_live(Class& grading_class) {
    if (!grading_class.live) return;
    std::size_t done = 0;
    std::string running;
    for (const Grading& grading : grading_class.gradings) {
        done += grading.finished ? 1 : 0;
        if (grading.started && !grading.finished) running += (running.empty() ? "" : ", ") + grading.solution.name;
    }
    std::string line = "Hotovo " + std::to_string(done) + " z " + std::to_string(grading_class.gradings.size()) +
                       (running.empty() ? "" : ", bezi: " + running);
    line = printable(line, live_width);
    std::fputs(("\r\033[K" + line).c_str(), stdout);
    std::fflush(stdout);
    grading_class.live_shown = line.size();
}

void erase_live(Class& grading_class) {
    if (!grading_class.live || grading_class.live_shown == 0) return;
    std::fputs("\r\033[K", stdout);
    grading_class.live_shown = 0;
}

// Runs up to jobs workers at once, each held to a processor of its own,
// until every solution is graded or an interrupt has stopped them all.
void grade(Class& grading_class) {
    std::vector<Grading>& gradings = grading_class.gradings;
    std::vector<int> slot_of(gradings.size(), -1);
    std::vector<bool> slot_busy(grading_class.jobs, false);
    std::size_t next = 0;
    long long interrupted_at = 0, sent_at = 0;
    for (;;) {
        while (interrupted == 0 && next < gradings.size()) {
            auto free_slot = std::find(slot_busy.begin(), slot_busy.end(), false);
            if (free_slot == slot_busy.end()) break;
            Grading& grading = gradings[next++];
            if (grading.solution.state != SolutionState::graded) {
                grading.finished = true;
                continue;
            }
            auto slot = static_cast<std::size_t>(free_slot - slot_busy.begin());
            int cpu = grading_class.cpus.empty() ? -1 : grading_class.cpus[slot % grading_class.cpus.size()];
            if (start_grading(grading_class, grading, cpu)) {
                slot_busy[slot] = true;
                slot_of[static_cast<std::size_t>(&grading - gradings.data())] = static_cast<int>(slot);
            }
        }
        show_live(grading_class);
        std::vector<pollfd> watched;
        if (interrupt_fd() >= 0) watched.push_back({interrupt_fd(), POLLIN, 0});
        bool running = false;
        for (Grading& grading : gradings) {
            if (!grading.started || grading.finished) continue;
            running = true;
            for (int fd : grading.fds)
                if (fd >= 0) watched.push_back({fd, POLLIN, 0});
        }
        if (!running) break;
        poll(watched.data(), watched.size(), 200);
        drain_interrupts();
        long long now = monotonic_us() / 1000;
        if (interrupted != 0 && interrupted_at == 0) interrupted_at = now;
        bool resend = interrupted != 0 && now - sent_at >= resend_ms;
        if (resend) sent_at = now;
        for (std::size_t i = 0; i < gradings.size(); ++i) {
            Grading& grading = gradings[i];
            if (!grading.started || grading.finished) continue;
            if (resend) kill(-grading.pid, now - interrupted_at >= kill_after_ms ? SIGKILL : interrupted);
            read_channels(grading);
            int status = 0;
            if (waitpid(grading.pid, &status, WNOHANG) != grading.pid) continue;
            read_channels(grading);
            for (int& fd : grading.fds)
                if (fd >= 0) close(fd), fd = -1;
            finish_grading(grading, status);
            slot_busy[static_cast<std::size_t>(slot_of[i])] = false;
        }
    }
    for (Grading& grading : gradings)
        if (!grading.finished) {
            grading.finished = true;
            grading.solution.state = SolutionState::not_graded;
            grading.solution.interrupted = true;
            grading.solution.kit_fault = true;
            grading.solution.reason = "preruseno pred spustenim";
        }
    erase_live(grading_class);
}

std::vector<int> usable_cpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<int>(cpu));
    return cpus;
}

// ---- reports ----

// The sources of C, C++ and Python of the class compared: the one built or
// run, or one that lies beside the program that runs; a folder without one
// (a program alone, a command of --prikaz) is not compared.
Likeness compare_sources(const std::vector<Grading>& gradings, double threshold) {
    constexpr std::size_t most_source_bytes = 1 << 20;
    Likeness likeness;
    likeness.compared = true;
    likeness.threshold = threshold;
    // In the order of their names, the same whichever part of the class compares them.
    std::vector<const Grading*> ordered;
    ordered.reserve(gradings.size());
    for (const Grading& grading : gradings) ordered.push_back(&grading);
    std::sort(ordered.begin(), ordered.end(),
              [](const Grading* one, const Grading* other) { return one->solution.name < other->solution.name; });
    std::vector<Source> sources;
    for (const Grading* in_order : ordered) {
        const Grading& grading = *in_order;
        Source source;
        source.name = grading.solution.name;
        std::string file = grading.program_file;
        if (!language_of(file, source.language) && !grading.folder.empty())
            for (const char* name : {"/reseni.cpp", "/reseni.c", "/reseni.py"})
                if (regular_file(grading.folder + name)) {
                    file = grading.folder + name;
                    break;
                }
        std::optional<std::string> text;
        if (language_of(file, source.language)) text = whole_file(file, most_source_bytes);
        if (!text) {
            likeness.not_compared.push_back(grading.solution.name);
            continue;
        }
        source.text = std::move(*text);
        sources.push_back(std::move(source));
    }
    likeness.pairs = similar_pairs(sources, threshold, &likeness.more_pairs);
    return likeness;
}

bool write_report(const std::string& path, const std::string& text) {
    if (path.empty()) return true;
    if (write_new_file(path, text.data(), text.size())) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik-hodnoceni: soubor %s nelze zapsat (%s).\n", printable(path, shown_width).c_str(),
                 std::strerror(errno));
    return false;
}

// ---- merging parts ----

// A part as one file holds it: its record, when it has one, its solutions
// and the likeness of its class's sources.
struct ReadPart {
    std::string file;
    std::optional<PartRecord> record;
    std::vector<Solution> solutions;
    Likeness likeness;
};

// The parts of the files, each beginning at its record's line; lines before
// the first record are a part without one.
std::vector<ReadPart> read_parts(const std::vector<std::string>& files) {
    std::vector<ReadPart> parts;
    for (const std::string& file : files) {
        std::optional<std::string> text = whole_file(file, SIZE_MAX);
        if (!text) fail(status_refused, "soubor " + printable(file, shown_width) + " nelze cist.");
        std::vector<std::string> chunks(1);
        for (const std::string& line : lines_of(*text)) {
            if (line.starts_with("{\"grading\":true")) chunks.emplace_back();
            chunks.back() += line + "\n";
        }
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i == 0 && chunks[0].find_first_not_of(" \t\r\n") == std::string::npos) continue;
            ReadPart part{file, std::nullopt, {}, {}};
            std::vector<PartRecord> records;
            std::string fault;
            if (!read_results(chunks[i], part.solutions, fault, &records, &part.likeness))
                fail(status_refused, printable(file, shown_width) + ": " + fault + ".");
            if (!records.empty()) part.record = records.front();
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

std::string part_text(const PartRecord& record) {
    return "dil " + std::to_string(record.index + 1) + " z " + std::to_string(record.count);
}

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return printable(text, shown_width);
}

// Whether two gradings of a solution say the same.
bool same_results(const Solution& one, const Solution& other) {
    if (one.summary_line != other.summary_line || one.tests.size() != other.tests.size()) return false;
    for (std::size_t i = 0; i < one.tests.size(); ++i)
        if (one.tests[i].line != other.tests[i].line) return false;
    return one.state == other.state && one.build_errors == other.build_errors && one.reason == other.reason;
}

// What keeps the parts from proving that the class was graded whole and
// alike, each named: a part without its record, graded with other tests, by
// another version of the kit or with other options, of another split, a
// part missing, a part twice with other results, a solution missing or in
// a part it does not belong to.
std::vector<std::string> merge_faults(const std::vector<ReadPart>& parts) {
    std::vector<std::string> faults;
    const PartRecord* first = nullptr;
    for (const ReadPart& part : parts) {
        std::string file = printable(part.file, shown_width) + ": ";
        if (!part.record) {
            faults.push_back(file + "vysledky bez hlavicky s testy, verzi sady a dilem (ne z tarvik-hodnoceni --json " +
                             KIT_VERSION ")");
            continue;
        }
        const PartRecord& record = *part.record;
        if (first == nullptr) {
            first = &record;
            continue;
        }
        std::string which = file + part_text(record) + " ";
        if (record.kit != first->kit)
            faults.push_back(which + "je z jine verze sady (" + printable(record.kit, 40) + ", ne " +
                             printable(first->kit, 40) + ")");
        if (record.tests != first->tests)
            faults.push_back(which + "se hodnotil s jinymi testy (otisk " + printable(record.tests.substr(0, 12), 12) +
                             "..., ne " + printable(first->tests.substr(0, 12), 12) + "...)");
        for (std::size_t i = 0; i < std::max(record.options.size(), first->options.size()); ++i) {
            auto option = [](const PartRecord& of, std::size_t at) {
                return at < of.options.size() ? of.options[at].first + "=" + of.options[at].second : std::string("-");
            };
            if (option(record, i) != option(*first, i))
                faults.push_back(which + "se hodnotil s jinymi volbami (" + printable(option(record, i), 60) + ", ne " +
                                 printable(option(*first, i), 60) + ")");
        }
        if (record.count != first->count || record.roster != first->roster)
            faults.push_back(which + "je z jineho rozdeleni tridy (" + std::to_string(record.count) + " dilu, " +
                             std::to_string(record.roster.size()) + " reseni; prvni " + std::to_string(first->count) +
                             " dilu, " + std::to_string(first->roster.size()) + " reseni)");
    }
    if (first == nullptr) return faults;
    for (std::size_t index = 0; index < first->count; ++index) {
        std::vector<const ReadPart*> found;
        for (const ReadPart& part : parts)
            if (part.record && part.record->index == index && part.record->count == first->count &&
                part.record->roster == first->roster)
                found.push_back(&part);
        PartRecord expected = *first;
        expected.index = index;
        std::vector<std::string> members = part_members(first->roster, index, first->count);
        if (found.empty()) {
            faults.push_back("chybi " + part_text(expected) +
                             (members.empty() ? std::string(" (bez reseni)") : " (reseni " + names_text(members) + ")"));
            continue;
        }
        for (std::size_t k = 1; k < found.size(); ++k) {
            const std::vector<Solution>& one = found[0]->solutions;
            const std::vector<Solution>& other = found[k]->solutions;
            bool same = one.size() == other.size() &&
                        std::equal(one.begin(), one.end(), other.begin(), same_results);
            if (!same)
                faults.push_back(part_text(expected) + " je dvakrat s jinymi vysledky (" +
                                 printable(found[0]->file, shown_width) + " a " +
                                 printable(found[k]->file, shown_width) + ")");
        }
        std::vector<std::string> held;
        for (const Solution& solution : found[0]->solutions) held.push_back(solution.name);
        std::vector<std::string> missing, foreign;
        for (const std::string& name : members)
            if (std::find(held.begin(), held.end(), name) == held.end()) missing.push_back(name);
        for (const std::string& name : held)
            if (std::find(members.begin(), members.end(), name) == members.end()) foreign.push_back(name);
        std::string file = printable(found[0]->file, shown_width) + ": ";
        std::string of = std::to_string(index + 1) + " z " + std::to_string(first->count) + " ";
        if (!missing.empty()) faults.push_back(file.append("v dilu ").append(of).append("chybi reseni ").append(names_text(missing)));
        file = printable(found[0]->file, shown_width) + ": ";
        if (!foreign.empty())
            faults.push_back(file.append("do dilu ").append(of).append("nepatri reseni ").append(names_text(foreign)));
    }
    return faults;
}

// The solutions of all parts, each once, in the order of their names, the
// record of the whole class they make and the likeness of its sources;
// refused (status 2) when the parts prove less than that, unless anyway.
// Each part compares the sources of the whole class, so the same likeness
// read from several parts is taken once.
std::vector<Solution> merged(const std::vector<std::string>& files, bool anyway, std::optional<PartRecord>& whole,
                             Likeness& likeness) {
    std::vector<ReadPart> parts = read_parts(files);
    std::vector<std::string> faults = merge_faults(parts);
    std::fflush(stdout);
    for (const std::string& fault : faults)
        std::fprintf(stderr, "tarvik-hodnoceni: %s%s.\n", anyway ? "varovani: " : "", fault.c_str());
    if (!faults.empty() && !anyway)
        fail(status_refused, "spojeni odmitnuto (viz vyse); --i-tak spoji presto.");
    std::vector<Solution> solutions;
    std::vector<std::string> likenesses;  // those joined, as their lines
    for (ReadPart& part : parts) {
        if (!whole && part.record) whole = part.record;
        if (std::string line = likeness_line(part.likeness);
            part.likeness.compared && std::find(likenesses.begin(), likenesses.end(), line) == likenesses.end()) {
            likenesses.push_back(line);
            join_likeness(likeness, std::move(part.likeness));
        }
        for (Solution& solution : part.solutions)
            if (std::none_of(solutions.begin(), solutions.end(),
                             [&](const Solution& other) { return other.name == solution.name; }))
                solutions.push_back(std::move(solution));
    }
    std::stable_sort(solutions.begin(), solutions.end(),
                     [](const Solution& one, const Solution& other) { return one.name < other.name; });
    if (whole) {
        whole->index = 0;
        whole->count = 1;
        whole->source.clear();
        whole->roster.clear();
        for (const Solution& solution : solutions) whole->roster.push_back(solution.name);
    }
    return solutions;
}

}  // namespace

int main(int argc, char** argv) {
    enum { tests_option = 256, anyway_option, command_option, json_option, junit_option, html_option, merge_option,
           likeness_option, part_option };
    const option own_options[] = {{"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {"testy", required_argument, nullptr, tests_option},
                              {"i-tak", no_argument, nullptr, anyway_option},
                              {"prikaz", required_argument, nullptr, command_option},
                              {"soubezne", required_argument, nullptr, 'j'},
                              {"cekani", required_argument, nullptr, 'w'},
                              {"json", no_argument, nullptr, json_option},
                              {"junit", required_argument, nullptr, junit_option},
                              {"html", required_argument, nullptr, html_option},
                              {"spojit", no_argument, nullptr, merge_option},
                              {"podobnost", required_argument, nullptr, likeness_option},
                              {"dil", required_argument, nullptr, part_option}};
    const std::vector<option> options = with_sandbox_options(own_options);
    Settings settings;
    auto file_value = [](const char* option_name) {
        if (*optarg == '\0') usage_error("Volba " + std::string(option_name) + " potrebuje nazev souboru.", usage);
        return std::string(optarg);
    };
    for (int found; (found = getopt_long(argc, argv, ":hj:w:", options.data(), nullptr)) != -1;) {
        if (take_sandbox_option(found, settings.sandbox, usage)) continue;
        switch (found) {
        case 'h': leave(status_all_accepted, usage);
        case 'V': leave(status_all_accepted, "tarvik-hodnoceni (jorp kit) " KIT_VERSION);
        case tests_option: settings.tests_folder = file_value("--testy"); break;
        case anyway_option: settings.anyway = true; break;
        case command_option:
            settings.command_template = optarg;
            if (settings.command_template.find_first_not_of(" \t") == std::string::npos)
                usage_error("Prikaz je prazdny.", usage);
            break;
        case 'j': settings.jobs = option_value("-j", optarg, 1, most_jobs, usage); break;
        case 'w':
            settings.wall_s = static_cast<long long>(option_value("-w", optarg, 1, most_wall_bound_s, usage));
            settings.passed.insert(settings.passed.end(), {"-w", std::to_string(settings.wall_s)});
            break;
        case json_option: settings.json = true; break;
        case junit_option: settings.junit = file_value("--junit"); break;
        case html_option: settings.html = file_value("--html"); break;
        case merge_option: settings.merge = true; break;
        case likeness_option:
            settings.likeness_threshold = static_cast<double>(option_value("--podobnost", optarg, 1, 100, usage)) / 100;
            settings.likeness_given = true;
            break;
        case part_option: settings.part = optarg; break;
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc)
        usage_error(settings.merge ? "Chybi soubory s radky JSON." : "Chybi adresare s resenimi.", usage);
    if (settings.merge && !settings.part.empty()) usage_error("Volba --dil nepatri ke --spojit.", usage);
    std::vector<std::string> arguments(argv + optind, argv + argc);
    for (const std::string& argument : arguments)
        if (argument.empty()) usage_error("Nazev adresare nebo souboru je prazdny.", usage);
    if (fcntl(1, F_GETFD) == -1) fail(status_kit_failed, "standardni vystup je zavreny, vysledky nelze vypsat.");

    std::vector<Solution> solutions;
    std::vector<std::string> tests;
    Likeness likeness;
    std::optional<PartRecord> record;
    if (settings.merge) {
        solutions = merged(arguments, settings.anyway, record, likeness);
        tests = tests_of(solutions);
        if (settings.likeness_given) raise_threshold(likeness, settings.likeness_threshold);
    } else {
        Part part = chosen_part(settings.part);
        Class grading_class;
        std::vector<Grading> prepared;
        std::vector<std::string> roster;
        for (const std::string& argument : arguments) {
            Grading grading = prepare(argument, settings);
            for (const std::string& name : roster)
                if (name == grading.solution.name)
                    usage_error("Dve reseni maji stejny nazev " + printable(grading.solution.name, shown_width) +
                                    "; nazvem reseni je nazev jeho adresare.",
                                usage);
            roster.push_back(grading.solution.name);
            prepared.push_back(std::move(grading));
        }
        // Every part compares the sources of the whole class, so that the
        // parts merged list the pairs that the class graded at once lists.
        likeness = compare_sources(prepared, settings.likeness_threshold);
        // The part's solutions alone, in the order of their names, as every
        // part and the merge of them list them.
        std::vector<std::string> members = part_members(roster, part.index, part.count);
        for (const std::string& name : members)
            for (Grading& grading : prepared)
                if (grading.solution.name == name) grading_class.gradings.push_back(std::move(grading));
        for (const std::string& report : {settings.junit, settings.html}) {
            if (report.empty()) continue;
            std::string path = resolved_report(report);
            for (const Grading& grading : grading_class.gradings)
                if (!path.empty() && !grading.folder.empty() && inside(path, grading.folder))
                    usage_error("Zprava " + printable(report, shown_width) + " nesmi byt v adresari reseni " +
                                    printable(grading.solution.name, shown_width) + ".",
                                usage);
        }
        grading_class.tests = read_tests(settings);
        std::vector<std::pair<std::string, std::string>> files;
        for (const TestInput& test : grading_class.tests) {
            tests.push_back(test.name);
            files.emplace_back(test.name + ".txt", test.bytes);
        }
        std::sort(roster.begin(), roster.end());
        record = PartRecord{KIT_VERSION, tests_digest(files), verdict_options(settings), part.index, part.count,
                            part.source, roster};
        if (!settings.json && part.count > 1)
            std::printf("Dil %zu z %zu%s: %zu z %zu reseni.\n", part.index + 1, part.count,
                        part.source.empty() ? "" : (" podle " + part.source).c_str(), members.size(), roster.size());
        grading_class.tarvik_vse = kit_program("tarvik-vse");
        if (grading_class.tarvik_vse.find('/') == std::string::npos)
            fail(status_kit_failed, "chybi program tarvik-vse (hledan vedle tarvik-hodnoceni a v ../libexec/jorp-kit).");
        const char* temporary = std::getenv("TMPDIR");
        grading_class.temporary = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
        grading_class.cpus = usable_cpus();
        grading_class.jobs = settings.jobs != 0 ? settings.jobs : std::max<std::size_t>(1, grading_class.cpus.size());
        grading_class.passed = settings.passed;
        for (const std::string& argument : sandbox_arguments(settings.sandbox)) grading_class.passed.push_back(argument);
        grading_class.build_sandbox = settings.sandbox;
        for (const std::string& path : hidden_from_runs(grading_class, settings)) {
            grading_class.passed.insert(grading_class.passed.end(), {"--skryt", path});
            grading_class.build_sandbox.hidden.push_back(path);
        }
        if (grading_class.build_sandbox.enabled)
            grading_class.build_sandbox.namespaces_known = namespaces_found(sandbox_facts(grading_class.build_sandbox));
        grading_class.live = !settings.json && isatty(1) != 0;
        catch_interrupts();
        grade(grading_class);
        for (Grading& grading : grading_class.gradings) solutions.push_back(std::move(grading.solution));
    }

    if (settings.json) {
        if (record) std::printf("%s\n", part_line(*record).c_str());
        for (const Solution& solution : solutions) {
            if (solution.state != SolutionState::graded) {
                std::fputs(solution_lines(solution, tests).c_str(), stdout);
                continue;
            }
            for (const TestResult& result : solution.tests) std::printf("%s\n", result.line.c_str());
            std::printf("%s\n", solution.summary_line.c_str());
        }
        if (likeness.compared) std::fputs(likeness_line(likeness).c_str(), stdout);
    }
    int status = class_status(solutions, tests);
    sort_solutions(solutions);
    if (!settings.json) {
        if (interrupted != 0) std::printf("Preruseno, zbyvajici reseni a testy se nehodnotily.\n");
        std::fputs(matrix_text(solutions, tests).c_str(), stdout);
        std::fputs(likeness_text(solutions, likeness).c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tarvik-hodnoceni: vysledky nelze zapsat na standardni vystup.\n");
        status = status_kit_failed;
    }
    if (!write_report(settings.junit, junit_text(solutions, tests))) status = status_kit_failed;
    if (!write_report(settings.html, html_text(solutions, tests, likeness))) status = status_kit_failed;
    if (interrupted != 0) status = status_kit_failed;
    return status_after_interrupt(status);
}
