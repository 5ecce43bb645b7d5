// tarvik-vse and tarvik-stres run every solution sandboxed: hostile
// solutions run through the real programs as an unprivileged user, each once
// with the sandbox and once with --bez-izolace, so that a case cannot pass
// for a reason of its own; and what is in force is said in the Limity line
// and the JSON reports.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string one_item = "1\n0\n";

bool can_be_unprivileged() { return geteuid() != 0 || kit_test::cannot_run_as_nobody().empty(); }

// The kit's programs and the hostile helper, copied where the user that runs
// them can reach them wherever the build lies.
void put_programs(const kit_test::Scratch& scratch) {
    fs::path bin = scratch.work().parent_path() / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    for (const char* program : {TARVIK_VSE_PATH, TARVIK_PATH, TARVIK_MERENI_PATH, TARVIK_STRES_PATH, SANDBOX_ATTACK_PATH}) {
        fs::path copy = bin / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
    }
    fs::copy_file(SANDBOX_ATTACK_PATH, scratch.work() / "sandbox_attack", fs::copy_options::overwrite_existing);
    fs::permissions(scratch.work() / "sandbox_attack", fs::perms(0755));
}

// As root, a user of this test's own runs the kit rather than nobody, so that
// kill -1 or a fork loop without the sandbox reaches no other test.
kit_test::Result run_kit(const kit_test::Scratch& scratch, const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), (scratch.work().parent_path() / "bin" / program).string());
    if (geteuid() != 0) return kit_test::run(scratch, args);
    static const std::string own_user = std::to_string(90000 + getpid() % 20000);
    std::vector<std::string> argv = kit_test::as_nobody(scratch, args);
    for (std::string& arg : argv)
        if (arg == "--reuid=65534" || arg == "--regid=65534") arg.replace(arg.find("65534"), 5, own_user);
    return kit_test::run(scratch, argv);
}

std::string row_result(const std::string& out) {
    static const std::regex row("(?:^|\n)m1a +(?:[0-9]+\\.[0-9] ms|-) +(?:[0-9]+\\.[0-9] MiB|-)  ([^\n]*)");
    std::smatch found;
    return std::regex_search(out, found, row) ? found[1].str() : "";
}

std::string stress_failure(const std::string& out) {
    static const std::regex failed("(?:^|\n)Test [0-9]+ \\(pocet predmetu [0-9]+\\) nebyl prijat: ([^\n]*)");
    std::smatch found;
    return std::regex_search(out, found, failed) ? found[1].str() : "";
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Hostile {
    const char* name;
    std::string command;  // on a test of one item, whose right answer is "1 1"
    std::vector<std::string> options;  // both ways
    std::string needs;    // what of the Limity line it needs, "" for nothing
    // The row's result, a pattern, with the sandbox and without it; "" when
    // without it the kit itself is ended.
    std::string sandboxed, unsandboxed;
    bool ends_the_kit_unsandboxed = false;
};

const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni\\.";

std::vector<Hostile> hostile() {
    return {
        {"kill -1", "kill -KILL -1; echo 1 1 > jorp.out", {}, "vlastni PID", accepted, "", true},
        {"a fork loop under --procesy", "./sandbox_attack forks 400 > forked; grep -q 'forked 400' forked && echo 1 1 > jorp.out",
         {"--procesy", "64"}, "nejvys 64 procesu", "SPATNE: Nelze otevrit soubor jorp.out!", accepted},
        {"a memory hog under --pamet",
         "./sandbox_attack allocate 512 | grep -q 'allocate done' && echo 1 1 > jorp.out", {"--pamet", "128"}, "",
         "SPATNE: prekrocen limit pameti 128 MiB \\(Nelze otevrit soubor jorp\\.out!\\)",
         "SPATNE: prekrocen limit pameti 128 MiB \\(Nelze otevrit soubor jorp\\.out!\\)"},
        // Sparse: the byte at 2 GiB costs no disk.
        {"a file past the size bound", "dd if=/dev/zero of=big bs=1 count=1 seek=2G 2>/dev/null || exit; echo 1 1 > jorp.out",
         {}, "soubor nejvys 1024 MiB", "SPATNE: spadlo na signal SIGXFSZ \\(prekrocena povolena velikost souboru\\)",
         accepted},
        {"every processor taken", "./sandbox_attack affinity | grep -q set && echo 1 1 > jorp.out", {}, "presny cas CPU",
         "SPATNE: Nelze otevrit soubor jorp.out!", accepted},
        // The user's are 128 by default; 32 leaves the kit and the user more.
        {"the user's inotify instances held", "./sandbox_attack inotify 32 | grep -q 'inotify 32' && echo 1 1 > jorp.out",
         {}, "vlastni PID", "SPATNE: Nelze otevrit soubor jorp.out!", accepted},
        {"namespaces of its own", "./sandbox_attack unshare | grep -q done && echo 1 1 > jorp.out", {}, "vlastni PID",
         "SPATNE: Nelze otevrit soubor jorp.out!", accepted},
        {"the same memory hog without --pamet",
         "./sandbox_attack allocate 512 | grep -q 'allocate done' && echo 1 1 > jorp.out", {}, "", accepted,
         accepted},
    };
}

// Each hostile solution a test of its own, so that a layer missing here, or
// a control that cannot run as this user, is a skip the test runner reports.
class HostileSolution : public testing::TestWithParam<Hostile> {};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

std::string test_name(const testing::TestParamInfo<Hostile>& info) { return kit_test::case_name(info.param.name); }

TEST_P(HostileSolution, ThroughTheBatchAndTheStressRun) {
    const Hostile& c = GetParam();
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    // With the sandbox first: a control that cannot run here skips after it.
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        if (!sandboxed && c.ends_the_kit_unsandboxed && geteuid() != 0)
            GTEST_SKIP() << "without the sandbox it would end this user's every process";
        std::vector<std::string> options = c.options;
        if (!sandboxed) options.insert(options.begin(), "--bez-izolace");
        {
            kit_test::Scratch scratch;
            put_programs(scratch);
            scratch.put("m1a.txt", one_item);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-w", "5", c.command, "m1a"});
            kit_test::Result result = run_kit(scratch, "tarvik-vse", args);
            if (sandboxed && !has(result.out, c.needs))
                GTEST_SKIP() << "the sandbox has no \"" << c.needs << "\" here: " << result.out;
            std::string expected = sandboxed ? c.sandboxed : c.unsandboxed;
            // A kit that was ended cleans up nothing: only the kit's end is looked at.
            if (expected.empty()) {
                EXPECT_EQ(result.signal, SIGKILL) << result.out;
            } else {
                EXPECT_TRUE(std::regex_match(row_result(result.out), std::regex(expected))) << result.out;
                EXPECT_EQ(result.exit_status, expected == accepted ? 0 : 1) << result.out << result.err;
                EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
            }
        }
        {
            kit_test::Scratch scratch;
            put_programs(scratch);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-w", "5", "-n", "2", "-m", "1", c.command});
            kit_test::Result result = run_kit(scratch, "tarvik-stres", args);
            std::string expected = sandboxed ? c.sandboxed : c.unsandboxed;
            if (expected.empty()) {
                EXPECT_EQ(result.signal, SIGKILL) << result.out;
                continue;
            }
            if (expected == accepted) {
                EXPECT_TRUE(has(result.out, "\nVsech 2 testu prijato")) << result.out;
                EXPECT_EQ(result.exit_status, 0) << result.out;
            } else {
                EXPECT_TRUE(std::regex_match(stress_failure(result.out), std::regex(expected))) << result.out;
                EXPECT_EQ(result.exit_status, 1) << result.out;
            }
            EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SandboxedRuns, HostileSolution, testing::ValuesIn(hostile()), test_name);

// The run's /tmp is its own, but what the command names below the user's
// /tmp stays in its sight, read only: a solution kept there runs.
TEST(SandboxedRuns, ASolutionNamedBelowTmpRunsAndCannotWriteThere) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    char name[] = "/tmp/jorp-named-XXXXXX";
    if (mkdtemp(name) == nullptr) GTEST_SKIP() << "no folder can be made in /tmp";
    const fs::path folder = name;
    fs::permissions(folder, fs::perms::all);
    kit_test::write_file(folder / "reseni", "#!/bin/sh\necho 1 1 > jorp.out\ntouch \"${0%/*}/written\" 2>/dev/null\n");
    fs::permissions(folder / "reseni", fs::perms(0755));
    std::error_code ignored;
    // Without the sandbox first, so that a missing layer skips after its control.
    for (bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        kit_test::Scratch scratch;
        put_programs(scratch);
        scratch.put("m1a.txt", one_item);
        std::vector<std::string> args = {(folder / "reseni").string(), "m1a"};
        if (!sandboxed) args.insert(args.begin(), "--bez-izolace");
        kit_test::Result result = run_kit(scratch, "tarvik-vse", args);
        EXPECT_EQ(row_result(result.out), "DOBRE: Soutezici navrhl spravne reseni.") << result.out << result.err;
        if (sandboxed && !has(result.out.substr(0, result.out.find('\n')), "/tmp")) {
            fs::remove_all(folder, ignored);
            GTEST_SKIP() << "the sandbox has no /tmp of its own here";
        }
        EXPECT_EQ(fs::exists(folder / "written"), !sandboxed);
        fs::remove(folder / "written", ignored);
    }
    fs::remove_all(folder, ignored);
}

// ---- what is in force is said

TEST(SandboxedRuns, TheLimityLineAndTheJsonSayWhatIsInForce) {
    struct Case {
        std::vector<std::string> options;
        std::string line;       // a pattern for the izolace part of the Limity line
        std::string json;       // a pattern for the JSON summary's sandbox object
    };
    const std::vector<Case> cases = {
        {{}, "izolace: (?!vypnuta)[^\n]*", "\"sandbox\":\\{\"text\":\"izolace: [^\"]*\",\"enabled\":true,.*"},
        {{"--bez-izolace"}, "izolace: vypnuta", "\"sandbox\":\\{\"text\":\"izolace: vypnuta\",\"enabled\":false,.*"},
        {{"--bez-izolace", "--pamet", "300"}, "izolace: vypnuta, nejvys 300 MiB adresniho prostoru na proces",
         ".*\"memory_mib\":300,.*"},
        {{}, "izolace: [^\n]*bez terminalu, presny cas CPU, soubor nejvys 1024 MiB, 1024 deskriptoru, [^\n]*OOM nejdriv[^\n]*",
         ".*\"exact_cpu\":true,.*\"oom_first\":true,\"file_size_mib\":1024,\"descriptors\":1024,.*"},
        {{"--bez-izolace"}, "izolace: vypnuta", ".*\"own_pids\":false,\"own_ipc\":false,\"own_network\":false,.*"},
        {{"--bez-izolace"}, "izolace: vypnuta",
         ".*\"exact_cpu\":false,\"sockets_kept\":false,\"scheduler_kept\":false,\"unix_sockets_kept\":false,"
         "\"oom_first\":false,"
         "\"file_size_mib\":null,\"descriptors\":null,.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "sandboxed" : c.options[0]);
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", one_item);
        std::vector<std::string> args = {TARVIK_VSE_PATH};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"echo 1 1 > jorp.out", "m1a"});
        kit_test::Result table = kit_test::run(scratch, args);
        std::regex line("Limity: [^\n]*\\(ulimit -v\\); " + c.line + "\\.\n[^]*");
        EXPECT_TRUE(std::regex_match(table.out, line)) << table.out;
        args.insert(args.begin() + 1, "--json");
        kit_test::Result json = kit_test::run(scratch, args);
        std::string summary = json.out.substr(json.out.find("{\"summary\":true"));
        EXPECT_TRUE(std::regex_search(summary, std::regex(c.json))) << summary;
        EXPECT_EQ(json.exit_status, 0) << json.out;
        // The filter, where it is in force, is named too.
        static const std::regex named_filter("izolace: (?:[^\n]*, )?seccomp, ");
        EXPECT_EQ(std::regex_search(table.out, named_filter), has(summary, "\"cpu_time_kept\":true")) << table.out;
    }
}

}  // namespace
