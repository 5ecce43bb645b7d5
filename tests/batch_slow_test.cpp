// tarvik-vse on runs that reach the CPU limit: tests that use seconds of CPU time.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support.h"

namespace {

struct LimitCase {
    const char* name;
    std::string command;
    std::string result;
    double least_ms;  // of the time shown
};

TEST(BatchCpuLimit, CauseAndTimeOfARunStoppedByTheLimit) {
    const std::string burn = BURN_CPU_PATH;
    const std::vector<LimitCase> cases = {
        {"one process at the limit", burn + " 60000",
         // The time shown is user time, and how the kernel splits the limit's
         // 5 s between user and system time is not the kit's to decide.
         "SPATNE: prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", 0},
        // Each process burns until its own user time is 2700 ms: both are counted.
        {"two processes, too slow together", burn + " 2700; " + burn + " 2700; echo 1 1 > jorp.out",
         "SPATNE: prekrocilo limit 5 s (soucet casu CPU vsech procesu)", 5300},
    };
    static const std::regex row("z1b +([0-9]+\\.[0-9]) ms +[0-9]+\\.[0-9] MiB  (.*)");
    for (const LimitCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("z1b.txt", "1\n0\n");
        // On a busy machine the CPU limit comes late in wall time, and the
        // kernel may enforce it late in CPU time too (10.3 s of user time
        // seen): the wall-clock bound stays out of the way.
        kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, "-w", "600", c.command, "z1b"});
        SCOPED_TRACE(c.name);
        std::smatch found;
        std::string out = result.out;
        ASSERT_TRUE(std::regex_search(out, found, row)) << out;
        EXPECT_EQ(found[2], c.result);
        EXPECT_GE(std::stod(found[1]), c.least_ms);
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
                                "(      cas behu [0-9.]+ s, cas CPU [0-9.]+ s: reseni na neco cekalo\n)?Prijato");
    ASSERT_TRUE(std::regex_search(out, found, row)) << out;
    EXPECT_NE(out.find("\nNejpomalejsi test: z1b, " + found[1].str() + " ms, "), std::string::npos) << out;
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
