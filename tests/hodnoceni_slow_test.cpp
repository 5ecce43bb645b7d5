// tarvik-hodnoceni with a solution that uses its seconds of CPU time.
#include <gtest/gtest.h>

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

}  // namespace
