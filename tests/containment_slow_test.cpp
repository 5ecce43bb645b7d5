// A CPU burner that the solution double-forks: killed with the run's end in
// tarvik-vse and tarvik-stres, and its CPU time counted in the figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> alive_in(const fs::path& folder) {
    std::vector<std::string> alive;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", failed)) {
        std::error_code unreadable;
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        if (!unreadable && cwd == folder) alive.push_back(entry.path().filename());
    }
    return alive;
}

TEST(ContainmentSlow, ADoubleForkedBurnerIsKilledAndCounted) {
    // The burner would run until killed; the shell ends once it has used 500 ms
    // of CPU time, however long a busy machine takes to give it that.
    const std::string command = "(" + std::string(BURN_CPU_PATH) + " 500 burned &); "
                                "while [ ! -e burned ]; do sleep 0.01; done; rm burned; echo 1 1 > jorp.out";
    {
        kit_test::Scratch scratch;
        scratch.put("m1a.txt", "1\n0\n");
        kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, command, "m1a"});
        static const std::regex row("\nm1a +([0-9]+\\.[0-9]) ms +[0-9.]+ MiB  DOBRE: Soutezici navrhl spravne reseni\\.\n"
                                    "      procesu nechanych bezet na pozadi: 1; kit je ukoncil a jejich cas CPU "
                                    "zapocital\n");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(result.out, found, row)) << result.out;
        EXPECT_GE(std::stod(found[1]), 500) << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
    {
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, {TARVIK_STRES_PATH, "-n", "2", "-m", "1", command});
        EXPECT_NE(result.out.find("\nVsech 2 testu prijato"), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(alive_in(scratch.work()), std::vector<std::string>{});
    }
}

}  // namespace
