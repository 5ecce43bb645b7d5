// tarvik-vse on runs that reach the CPU limit: tests that use seconds of CPU time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "support.h"

namespace {

struct LimitCase {
    const char* name;
    std::vector<std::string> options;
    std::string command;
    std::string result;
    double least_ms;  // of the time shown
};

constexpr const char* limit_note = "      limit 5 s pocita cas CPU procesu po tiknutich hodin a proces ho dosahl; "
                                   "presne zmereny cas behu muze byt mensi, hlavne na vytizenem pocitaci\n";

TEST(BatchCpuLimit, CauseAndTimeOfARunStoppedByTheLimit) {
    const std::string burn = BURN_CPU_PATH;
    const std::vector<LimitCase> cases = {
        // The shell reaps it: the time shown is the exact one, which the
        // note explains wherever it falls short of the limit.
        {"one process at the limit", {}, burn + " 60000",
         "SPATNE: prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", 0},
        // The kit reaps it and shows what the limit counted, which is never less.
        {"one process at the limit in the shell's place", {}, "exec " + burn + " 60000",
         "SPATNE: prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", 5000},
        {"the same without the sandbox", {"--bez-izolace"}, "exec " + burn + " 60000",
         "SPATNE: prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", 5000},
        // Each process burns until its own user time is 2700 ms: both are counted.
        {"two processes, too slow together", {}, burn + " 2700; " + burn + " 2700; echo 1 1 > jorp.out",
         "SPATNE: prekrocilo limit 5 s (soucet casu CPU vsech procesu)", 5300},
    };
    static const std::regex row("z1b +([0-9]+\\.[0-9]) ms +[0-9]+\\.[0-9] MiB  (.*)\n");
    for (const LimitCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("z1b.txt", "1\n0\n");
        // On a busy machine the CPU limit comes late in wall time, and the
        // kernel may enforce it late in CPU time too (10.3 s of user time
        // seen): the wall-clock bound stays out of the way.
        std::vector<std::string> argv = {TARVIK_VSE_PATH, "-w", "600"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {c.command, "z1b"});
        kit_test::Result result = kit_test::run(scratch, argv);
        SCOPED_TRACE(c.name);
        std::smatch found;
        std::string out = result.out;
        ASSERT_TRUE(std::regex_search(out, found, row)) << out;
        // In the sandbox the watch of the exact CPU time may end the process
        // at the limit before a clock tick lets the kernel do it: the same
        // cause, with both figures.
        static const std::regex exact_figures(": presne [0-9]+\\.[0-9]+ s(, podle tiku hodin [0-9]+\\.[0-9]+ s)?$");
        EXPECT_EQ(std::regex_replace(found[2].str(), exact_figures, ""), c.result) << out;
        double shown_ms = std::stod(found[1]);
        EXPECT_GE(shown_ms, c.least_ms);
        // A figure below the limit beside the limit's cause is explained.
        bool at_limit = c.result.find("limit 5 s casu CPU jednoho") != std::string::npos;
        EXPECT_EQ(found.suffix().str().starts_with(limit_note), at_limit && shown_ms < 5000) << out;
        // The slowest test, stopped, is never called a share of the limit below 100 %.
        static const std::regex slowest_line(
            "\nNejpomalejsi test: z1b, [0-9]+\\.[0-9] ms, (zastaven limitem 5 s casu CPU jednoho procesu|([0-9.]+) % "
            "limitu 5000 ms)\\.\n");
        std::smatch slowest;
        ASSERT_TRUE(std::regex_search(out, slowest, slowest_line)) << out;
        EXPECT_EQ(slowest[2].matched, !at_limit) << out;
        if (slowest[2].matched) {
            EXPECT_GE(std::stod(slowest[2]), 100.0) << out;
        }
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST(BatchCpuLimit, ARunNearTheBoundGetsANoteAndIsTheSlowest) {
    kit_test::Scratch scratch;
    scratch.put("z1b.txt", "1\n0 \n");  // the one that burns
    scratch.put("m1a.txt", "1\n0\n");
    // Two processes, each far from the limit of one process, together near the bound.
    const std::string burn = std::string(BURN_CPU_PATH) + " 2150";
    const std::string command = "if grep -q ' ' jorp.in; then " + burn + "; " + burn + "; fi; echo 1 1 > jorp.out";
    // A busy machine stretches the wall time: the bound is not what this test is about.
    kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, "-w", "120", command, "m1a", "z1b"});
    std::smatch found;
    std::string out = result.out;
    static const std::regex row("\nz1b +[0-9]+\\.[0-9] ms +[0-9]+\\.[0-9] MiB  DOBRE: Soutezici navrhl spravne reseni\\.\n"
                                "      blizko limitu: cas CPU (4[0-9]{3}\\.[0-9]) ms je (8[0-9]|9[0-9])\\.[0-9] % limitu 5000 ms, "
                                "rezerva [0-9]+\\.[0-9] ms\n"
                                // a busy machine can keep a run waiting for a processor
                                "(      cas behu [0-9.]+ s, cas CPU [0-9.]+ s: (reseni na neco cekalo|pocitac byl vytizeny).*\n)?Prijato");
    ASSERT_TRUE(std::regex_search(out, found, row)) << out;
    EXPECT_NE(out.find("\nNejpomalejsi test: z1b, " + found[1].str() + " ms, "), std::string::npos) << out;
    EXPECT_EQ(result.exit_status, 0);
}

// One processor of those this test may use, for the run and a burner to share.
std::string one_processor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "0";
    for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu)
        if (CPU_ISSET(cpu, &allowed)) return std::to_string(cpu);
    return "0";
}

struct WaitingCase {
    const char* name;
    std::vector<std::string> options;
    std::string command;
    bool burners;           // CPU-bound processes of others on the run's processor
    std::string conclusion; // of the note
};

TEST(BatchWaiting, AMachineBusyWithOthersIsNotBlamedOnTheSolution) {
    // Off, the statistics are zeros; on, this process has had a processor at
    // least once (the third figure), though its time on one may not be
    // accounted yet.
    unsigned long long on_cpu = 0, waited = 0, times_run = 0;
    // NOLINTNEXTLINE(cert-err34-c): the kernel's own numbers; a line not as expected reads as off
    std::sscanf(kit_test::read_file("/proc/self/schedstat").c_str(), "%llu %llu %llu", &on_cpu, &waited, &times_run);
    if (times_run == 0) GTEST_SKIP() << "the kernel keeps no scheduler statistics";
    const std::string burn = BURN_CPU_PATH, cpu = one_processor();
    const std::vector<WaitingCase> cases = {
        {"computing beside others' burners", {}, burn + " 1500", true, "pocitac byl vytizeny"},
        {"the same without the sandbox", {"--bez-izolace"}, burn + " 1500", true, "pocitac byl vytizeny"},
        {"sleeping, then computing a little", {}, "sleep 2; " + burn + " 200", false, "reseni na neco cekalo"},
    };
    static const std::regex note("\n      cas behu ([0-9.]+) s, cas CPU ([0-9.]+) s: (pocitac byl vytizeny, reseni ([0-9.]+) s "
                                 "cekalo na volny procesor|reseni na neco cekalo)");
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch, others;
        scratch.put("m1a.txt", "1\n0\n");
        // Each burner is a session of its own, as a program of another user's
        // would be: where the kernel shares the processors among sessions,
        // the run, a session of its own too, gets a quarter of the one it
        // shares with them.
        std::vector<kit_test::Started> burners;
        for (int i = 0; c.burners && i < 3; ++i)
            burners.push_back(kit_test::start(others, {"/usr/bin/setsid", "/usr/bin/taskset", "-c", cpu, burn, "600000"}));
        std::vector<std::string> argv = {"/usr/bin/taskset", "-c", cpu, TARVIK_VSE_PATH, "-w", "600"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {c.command, "m1a"});
        kit_test::Result result = kit_test::run(scratch, argv);
        for (const kit_test::Started& burner : burners) {
            kill(-burner.pid, SIGKILL);
            kit_test::wait_for(burner);
        }
        std::smatch found;
        std::string out = result.out;
        ASSERT_TRUE(std::regex_search(out, found, note)) << out;
        EXPECT_TRUE(found[3].str().starts_with(c.conclusion)) << out;
        if (c.burners) {
            EXPECT_GE(std::stod(found[4]), 1.0) << out;
        }
    }
}

}  // namespace
