// tarvik-stres on a solution that never ends: a test that uses seconds of CPU time.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

TEST(StressCpuLimit, EndlessSolutionIsCaughtByTheLimit) {
    kit_test::Scratch scratch;
    kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, SMYCKA_PATH});
    EXPECT_NE(result.out.find("Test 1 (pocet predmetu 1) nebyl prijat: SPATNE: prekrocen limit 5 s casu CPU "
                              "jednoho procesu (SIG"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(scratch.get("jorp.in"), "1\n0\n");
    EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
