// tarvik-hodnoceni with a solution that uses its seconds of CPU time.
#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
