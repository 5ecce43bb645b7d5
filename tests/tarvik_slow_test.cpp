// tarvik's CPU limit and time bound: tests that use seconds of CPU time.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support.h"

namespace {

// The prefix that every expected output starts with.
const std::string announce = "Spoustim reseni od souteziciho... ";

// The string is run as a shell command, so BURN_CPU_PATH must contain no spaces.
std::string burn(int milliseconds) { return std::string(BURN_CPU_PATH) + " " + std::to_string(milliseconds); }

// Each call uses a new Scratch holding the same z1b.txt. The Result keeps the output after scratch
// is removed.
kit_test::Result tarvik(const std::string& command) {
    kit_test::Scratch scratch;
    scratch.put("z1b.txt", "1\n0\n");
    return kit_test::run(scratch, {TARVIK_PATH, "z1b", command});
}

TEST(TarvikCpuLimit, EndlessLoopIsKilledAtTheLimit) {
    // An answer is written first, so the kill at the limit must happen even when an output file
    // exists.
    kit_test::Result result = tarvik("echo 1 1 > jorp.out; " + burn(60000));
    EXPECT_EQ(result.out, announce + "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(TarvikCpuLimit, LoneEndlessProgramIsKilledAtTheLimit) {
    kit_test::Result result = tarvik(burn(60000));
    EXPECT_EQ(result.out, announce + "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(TarvikCpuLimit, ShellLoopIsKilledAtTheLimit) {
    kit_test::Result result = tarvik("while :; do :; done");
    EXPECT_EQ(result.out, announce + "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(TarvikCpuLimit, TwoProgramsEachUnderTheLimitAreTooSlowTogether) {
    // 2700 ms alone is under the 5 s limit in the expected output, but 2700 + 2700 = 5400 ms is
    // over it.
    kit_test::Result result = tarvik(burn(2700) + "; " + burn(2700) + "; echo 1 1 > jorp.out");
    EXPECT_EQ(result.out, announce + "prekrocilo limit 5s!\nSPATNE\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(TarvikCpuLimit, MeasuredTimeIsTheUserCpuTime) {
    kit_test::Result result = tarvik(burn(1500) + " && echo 1 1 > jorp.out");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(result.out, found,
                                 std::regex("Spoustim reseni od souteziciho\\.\\.\\. skoncilo za ([0-9]+)ms\\.\n"
                                            "DOBRE: Soutezici navrhl spravne reseni\\.\n")))
        << result.out;
    long long measured = std::stoll(found[1]);
    // For 1500 ms burned, the measured time may be 10 ms under and up to 300 ms over, which leaves
    // room for startup.
    EXPECT_GE(measured, 1490);
    EXPECT_LE(measured, 1800);
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
