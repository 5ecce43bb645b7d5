// A solution that hides its CPU time (children the kernel reaps, a PID
// namespace of its own, system time, computing between the clock ticks) is
// not accepted in the batch and the stress run, with the cause given;
// without the sandbox it passes. It burns seconds of CPU time.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

bool can_be_unprivileged() { return geteuid() != 0 || kit_test::cannot_run_as_nobody().empty(); }

// The helper, copied where the user nobody can reach it.
std::vector<std::string> unprivileged(const kit_test::Scratch& scratch, const std::vector<std::string>& argv) {
    fs::copy_file(SANDBOX_ATTACK_PATH, scratch.work() / "sandbox_attack", fs::copy_options::overwrite_existing);
    fs::permissions(scratch.work() / "sandbox_attack", fs::perms(0755));
    if (geteuid() != 0) return argv;
    fs::path bin = scratch.work().parent_path() / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    std::vector<std::string> copied = argv;
    for (const char* program : {TARVIK_VSE_PATH, TARVIK_PATH, TARVIK_MERENI_PATH, TARVIK_STRES_PATH}) {
        fs::path copy = bin / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        if (copied[0] == program) copied[0] = copy.string();
    }
    return kit_test::as_nobody(scratch, copied);
}

// Ways of hiding CPU time from the kit, each past the bound: with the sandbox
// the run is not accepted, with the cause given; without it, it passes as a
// run of little time.
struct Hider {
    const char* name;
    std::string command;
    std::string needs;   // the JSON sandbox field that must be true
    std::string cause;   // how the cause begins, after "SPATNE: "
    bool shows_true_time;  // the row's time, the user time, is past the bound
    // Whether hiding needs processors free between the clock ticks: on a
    // busy machine the ticks may find it running, and without the sandbox
    // the CPU limit or the time bound then stops it as well.
    bool needs_quiet_processors = false;
};

std::vector<Hider> hiders() {
    return {
        // Two children of 2.6 s each: 5.2 s in all, beyond the 5000 ms bound.
        {"children reaped by the kernel", "./sandbox_attack hide 2 2600 && echo 1 1 > jorp.out", "cpu_time_kept",
         "prekrocilo limit 5 s", true},
        {"workers in a PID namespace of its own", "./sandbox_attack nshide 2 2600 && echo 1 1 > jorp.out",
         "cpu_time_kept", "prekrocilo limit 5 s", true},
        {"time spent inside reads of /dev/zero", "./sandbox_attack zero 2 2700 && echo 1 1 > jorp.out", "exact_cpu",
         "prekrocilo limit 5 s: presny cas CPU vsech procesu", false},
        // In the shell's place, so that the init sees its end whichever limit
        // ends it: the exact time's, or the ticks' where they found it.
        {"one process computing between the clock ticks", "exec ./sandbox_attack ticks 6000 answer", "exact_cpu",
         "prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", false, true},
        // 3.5 s that the ticks see and 3 s between them, each process below
        // the limit: 6.5 s in all, less than twice the ticked time, but 1.5 s
        // past the bound. Where the ticks find the second one computing, the
        // time bound stops it as well.
        {"time between the ticks beside time they see", "./sandbox_attack hide 1 3500 plain && exec ./sandbox_attack ticks 3000 answer",
         "exact_cpu", "prekrocilo limit 5 s", false, true},
    };
}

// Each way a test of its own: one the sandbox here lacks the layer for is a
// skip, and they may run side by side.
class HiddenCpuTime : public testing::TestWithParam<Hider> {};

void PrintTo(const Hider& hider, std::ostream* out) { *out << hider.name; }

std::string test_name(const testing::TestParamInfo<Hider>& info) { return kit_test::case_name(info.param.name); }

TEST_P(HiddenCpuTime, Counts) {
    const Hider& hider = GetParam();
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> options = sandboxed ? std::vector<std::string>{} : std::vector<std::string>{"--bez-izolace"};
        {
            kit_test::Scratch scratch;
            scratch.put("m1a.txt", "1\n0\n");
            std::vector<std::string> argv = {TARVIK_VSE_PATH, "--json"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), {"-w", "60", hider.command, "m1a"});
            kit_test::Result result = kit_test::run(scratch, unprivileged(scratch, argv));
            if (sandboxed && result.out.find("\"" + hider.needs + "\":true") == std::string::npos)
                GTEST_SKIP() << "the sandbox has no " << hider.needs << " here";
            std::smatch cpu;
            ASSERT_TRUE(std::regex_search(result.out, cpu, std::regex("\"cpu_ms\":([0-9.]+)"))) << result.out;
            if (sandboxed) {
                if (hider.shows_true_time) {
                    EXPECT_GT(std::stod(cpu[1]), 5000) << result.out;
                }
                EXPECT_NE(result.out.find("\"cause\":\"SPATNE: " + hider.cause), std::string::npos) << result.out;
                EXPECT_EQ(result.exit_status, 1);
            } else {
                if (hider.needs_quiet_processors && result.out.find("\"accepted\":true") == std::string::npos)
                    GTEST_SKIP() << "the clock ticks found the run computing: the processors were too busy for it to "
                                    "hide between them";
                EXPECT_LT(std::stod(cpu[1]), 5000) << result.out;
                EXPECT_NE(result.out.find("\"accepted\":true"), std::string::npos) << result.out;
            }
            EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
        }
        {
            kit_test::Scratch scratch;
            std::vector<std::string> argv = {TARVIK_STRES_PATH};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), {"-w", "60", "-n", "1", "-m", "1", hider.command});
            kit_test::Result result = kit_test::run(scratch, unprivileged(scratch, argv));
            if (sandboxed) {
                EXPECT_NE(result.out.find("nebyl prijat: SPATNE: " + hider.cause), std::string::npos) << result.out;
                EXPECT_EQ(result.exit_status, 1);
            } else {
                if (hider.needs_quiet_processors && result.exit_status != 0)
                    GTEST_SKIP() << "the clock ticks found the run computing: the processors were too busy for it to "
                                    "hide between them";
                EXPECT_NE(result.out.find("\nVsech 1 testu prijato"), std::string::npos) << result.out;
                EXPECT_EQ(result.exit_status, 0);
            }
            EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
        }
    }
}

// The slowest test, refused for a time the ticks did not see, is never called
// a share of the bound below 100 %: its summary line names the exact time.
TEST(HiddenCpuTimeSummary, TheSlowestTestIsNoShareBelowTheBound) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", "1\n0\n");
    kit_test::Result result = kit_test::run(
        scratch, unprivileged(scratch, {TARVIK_VSE_PATH, "-w", "60", "./sandbox_attack zero 2 2700 && echo 1 1 > jorp.out",
                                        "m1a"}));
    if (result.out.find(" presny cas CPU,") == std::string::npos)
        GTEST_SKIP() << "the sandbox watches no exact CPU time here";
    EXPECT_NE(result.out.find("  SPATNE: prekrocilo limit 5 s"), std::string::npos) << result.out;
    static const std::regex slowest_line("\nNejpomalejsi test: m1a, [0-9]+\\.[0-9] ms, (neprijat: presny cas CPU "
                                         "([0-9]+\\.[0-9]{2}) s je nad limitem 5000 ms|([0-9.]+) % limitu 5000 ms)\\.\n");
    std::smatch slowest;
    ASSERT_TRUE(std::regex_search(result.out, slowest, slowest_line)) << result.out;
    if (slowest[2].matched) {
        EXPECT_GT(std::stod(slowest[2]), 5.0) << result.out;
    } else {
        EXPECT_GE(std::stod(slowest[3]), 100.0) << result.out;
    }
    EXPECT_EQ(result.exit_status, 1);
    // Nor does the JSON summary call it a share: it gives the exact time.
    kit_test::Result json = kit_test::run(
        scratch, unprivileged(scratch, {TARVIK_VSE_PATH, "--json", "-w", "60",
                                        "./sandbox_attack zero 2 2700 && echo 1 1 > jorp.out", "m1a"}));
    static const std::regex json_slowest(
        "\"slowest\":\\{\"test\":\"m1a\",\"cpu_ms\":[0-9.]+,\"share\":(null|[0-9.]+),\"stopped_by_limit\":false,"
        "\"exact_cpu_ms\":(null|[0-9.]+)\\}");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(json.out, found, json_slowest)) << json.out;
    if (found[1] == "null") {
        ASSERT_NE(found[2], "null") << json.out;
        EXPECT_GT(std::stod(found[2]), 5000.0) << json.out;
    } else {
        EXPECT_EQ(found[2], "null") << json.out;
        EXPECT_GE(std::stod(found[1]), 1.0) << json.out;
    }
    EXPECT_EQ(json.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(SandboxedRunsSlow, HiddenCpuTime, testing::ValuesIn(hiders()), test_name);

}  // namespace
