// tarvik-hodnoceni with a solution that uses its seconds of CPU time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hodnoceni_class.h"
#include "support.h"

namespace {

using namespace hodnoceni_test;

// A solution too slow on the large test only: its row tells the tests apart.
TEST(GradingSlow, TooSlowOnTheLargeTest) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a", "z1a"});
    grading_class.right("dobre");
    put(grading_class.folder / "pomale" / "reseni",
        then_right("#!/bin/sh\nread n < jorp.in\nif [ \"$n\" -gt 100 ]; then while :; do :; done; fi\n"), true);
    kit_test::Result run = grading_class.grade({"--testy", grading_class.tests.string(), "-w", "600",
                                                grading_class.path("pomale"), grading_class.path("dobre")});
    ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
    std::map<std::string, std::string> expected = {{"dobre", "++ 2/2"}, {"pomale", "+C 1/2"}};
    EXPECT_EQ(marks_of(run.out), expected) << run.out;
}

// C++ sources built and graded, the disguised copy named with the lines that
// match and the solution written apart not; building costs seconds.
TEST(GradingSlow, DisguisedCppCopyNamed) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    grading_class.source("anna", "anna.cpp");
    grading_class.source("kopie", "anna_prevlecena.cpp");
    grading_class.source("bedrich", "bedrich.cpp");
    kit_test::Result run = grading_class.grade({"--testy", grading_class.tests.string(), grading_class.path("anna"),
                                                grading_class.path("kopie"), grading_class.path("bedrich")});
    // anna and her copy fail m1a alike: status 1.
    ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
    std::vector<std::string> pairs = lines_with(run.out, " ~ ");
    ASSERT_EQ(pairs.size(), 1U) << run.out;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(pairs[0], found, std::regex("^  anna ~ kopie: ([0-9]+) %, radky "))) << pairs[0];
    EXPECT_GE(std::stoi(found[1]), 80) << pairs[0];
    EXPECT_EQ(run.out.find("Neporovnano"), std::string::npos) << run.out;
}

// A build is bound by its own bounds, not by a run's: a compiler that uses
// more than a run's 5 s of CPU time in one process, and in all, still builds.
TEST(GradingSlow, ABuildLongerThanARunsLimitBuilds) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    put(grading_class.folder / "zdroj" / "reseni.cpp", kit_test::read_file(RESENI_SOURCE_PATH));
    // A compiler standing in for g++, found first through PATH, with what it
    // runs beside it, where a sandboxed build sees them.
    fs::path compiler = grading_class.scratch.io() / "prekladac";
    fs::create_directories(compiler);
    fs::copy_file(BURN_CPU_PATH, compiler / "burn_cpu");
    fs::copy_file(RESENI_PATH, compiler / "hotove");
    put(compiler / "g++", "#!/bin/sh\n\"${0%/*}/burn_cpu\" 6000 && cp \"${0%/*}/hotove\" reseni\n", true);
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    for (bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "without the sandbox");
        std::vector<std::string> arguments = {"--testy", grading_class.tests.string(), grading_class.path("zdroj")};
        if (!sandboxed) arguments.insert(arguments.begin(), "--bez-izolace");
        kit_test::Result run = grading_class.grade(arguments, {"PATH=" + compiler.string() + ":" + path});
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        EXPECT_EQ(marks_of(run.out)["zdroj"], "+ 1/1") << run.out << run.err;
    }
}

}  // namespace
