// tarvik-stres runs that use seconds of CPU time: a solution that never ends,
// and the sample solution on tests up to the largest size.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support.h"

namespace {

TEST(StressCpuLimit, EndlessSolutionIsCaughtByTheLimit) {
    kit_test::Scratch scratch;
    // A busy machine may give the loop less than a tenth of the wall time,
    // which the wall-clock bound would take for waiting: it stays out of the way.
    kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, "-w", "600", SMYCKA_PATH});
    EXPECT_NE(result.out.find("Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: prekrocen limit 5 s casu CPU "
                              "jednoho procesu (SIG"),
              std::string::npos)
        << result.out;
    // The shell reaped the loop: the figure is the exact one, and wherever it
    // falls short of the limit, the report says why.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(result.out, found, std::regex("\nCas CPU: ([0-9]+\\.[0-9]) ms(.*)\n"))) << result.out;
    EXPECT_EQ(found[2].str(), std::stod(found[1]) < 5000
                                  ? " (limit 5 s pocita cas CPU procesu po tiknutich hodin a proces ho dosahl; presne "
                                    "zmereny cas behu muze byt mensi, hlavne na vytizenem pocitaci)"
                                  : "")
        << result.out;
    EXPECT_EQ(scratch.get("jorp.in"), "1\n0\n");
    EXPECT_EQ(result.exit_status, 1);
}

// The sample solution handles every test the kit makes, up to 501,012 items:
// a minute of tests on a seed other than the default.
TEST(StressLargest, SampleSolutionPassesAMinuteOfTestsUpToTheLargest) {
    for (const char* seed : {"20261216"}) {
        SCOPED_TRACE(seed);
        kit_test::Scratch scratch;
        kit_test::Result result =
            kit_test::run(scratch, {TARVIK_STRES_PATH, "-s", seed, "-m", "501012", "-t", "60", RESENI_PATH});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_NE(result.out.find("\nVsech "), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("nebyl prijat"), std::string::npos) << result.out;
    }
}

}  // namespace
