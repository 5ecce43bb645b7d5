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
    double least_ms;
};

TEST(BatchCpuLimit, CauseAndTimeOfARunStoppedByTheLimit) {
    const std::string burn = BURN_CPU_PATH;
    const std::vector<LimitCase> cases = {
        {"one process at the limit", burn + " 60000",
         "SPATNE: prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL)", 4500},  // user time; the limit also counts system time
        {"two processes, too slow together", burn + " 2700; " + burn + " 2700; echo 1 1 > jorp.out",
         "SPATNE: prekrocilo limit 5 s (soucet casu CPU vsech procesu)", 5300},
    };
    static const std::regex row("z1b +([0-9]+\\.[0-9]) ms +[0-9]+\\.[0-9] MiB  (.*)");
    for (const LimitCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("z1b.txt", "1\n0\n");
        kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, c.command, "z1b"});
        SCOPED_TRACE(c.name);
        std::smatch found;
        std::string out = result.out;
        ASSERT_TRUE(std::regex_search(out, found, row)) << out;
        EXPECT_EQ(found[2], c.result);
        EXPECT_GE(std::stod(found[1]), c.least_ms);
        EXPECT_LE(std::stod(found[1]), 8000);  // the limit strikes at a clock tick, later on a busy machine
        EXPECT_EQ(result.exit_status, 1);
    }
}

}  // namespace
