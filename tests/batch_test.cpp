// tarvik-vse over a folder of mixed outcomes: its table, summary and status.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string heading = "test         cas       pamet  vysledek";

struct Row {
    std::string test;
    bool timed;  // a measured time, or "-" when the run was not judged
    std::string verdict;
};

// Checks the table row by row; time and memory are checked for their form.
void expect_table(const std::string& out, const std::vector<Row>& rows, const std::string& summary) {
    std::istringstream lines(out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, heading);
    static const std::regex row_form("([a-z0-9]{3})  +([0-9]+ ms|-) +[0-9]+\\.[0-9] MiB  (.*)");
    for (const Row& row : rows) {
        ASSERT_TRUE(std::getline(lines, line)) << out;
        std::smatch found;
        ASSERT_TRUE(std::regex_match(line, found, row_form)) << line;
        EXPECT_EQ(found[1], row.test);
        EXPECT_EQ(found[2] != "-", row.timed) << line;
        EXPECT_EQ(found[3], row.verdict);
    }
    ASSERT_TRUE(std::getline(lines, line)) << out;
    EXPECT_EQ(line, summary);
    EXPECT_FALSE(std::getline(lines, line)) << "after the summary: " << line;
}

// Tells the tests apart by their item count.
const std::string mixed_command =
    "echo ladici vystup reseni; case $(head -n1 jorp.in) in "
    "1) echo 1 1 > jorp.out;; 2) echo 0 > jorp.out;; 3) echo 1 1 > jorp.out;; "
    "5) kill -SEGV $$;; 7) echo 2 1 > jorp.out;; esac";

TEST(Batch, MixedOutcomesInTheOrderOfTheNames) {
    kit_test::Scratch scratch;
    scratch.put("z6b.txt", "2\n1 2\n");
    scratch.put("m3b.txt", "3\n1 1 1\n");
    scratch.put("z2a.txt", "5\n0 0 0 0 0\n");
    scratch.put("m1a.txt", "1\n0\n");
    scratch.put("m4a.txt", "7\n0 0 0 0 0 0 0\n");
    scratch.put("m5a.txr", "1\n0\n");
    fs::create_directory(scratch.work() / "m6a.txt");
    kit_test::Result result = kit_test::run(scratch, {BATCH_PATH, mixed_command});
    expect_table(result.out,
                 {{"m1a", true, "DOBRE: Soutezici navrhl spravne reseni."},
                  {"m3b", true, "SPATNE: Soutezici navrhl reseni, ale je chybne!"},
                  {"m4a", true, "SPATNE: Index 2-teho predmetu je mimo rozsah!"},
                  {"z2a", false, "SPATNE: reseni spadlo nebo bylo zabito po 5 sekundach."},
                  {"z6b", true, "DOBRE: Soutezici spravne rekl, ze reseni neexistuje."}},
                 "Prijato 2 z 5 testu.");
    EXPECT_EQ(result.exit_status, 1);
}

TEST(Batch, AllAccepted) {
    kit_test::Scratch scratch;
    scratch.put("m2b.txt", "1\n0\n");
    scratch.put("z1a.txt", "2\n1 2\n");
    kit_test::Result result = kit_test::run(scratch, {BATCH_PATH, mixed_command});
    expect_table(result.out,
                 {{"m2b", true, "DOBRE: Soutezici navrhl spravne reseni."},
                  {"z1a", true, "DOBRE: Soutezici spravne rekl, ze reseni neexistuje."}},
                 "Prijato 2 z 2 testu, vse v poradku.");
    EXPECT_EQ(result.exit_status, 0);
}

TEST(Batch, NothingToRun) {
    kit_test::Scratch scratch;
    kit_test::Result none = kit_test::run(scratch, {BATCH_PATH, "true"});
    EXPECT_EQ(none.out, "V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt.\n");
    EXPECT_EQ(none.exit_status, 1);
    kit_test::Result usage = kit_test::run(scratch, {BATCH_PATH});
    EXPECT_EQ(usage.out.rfind("Pouziti: tarvik-vse spustitelne_reseni\n", 0), 0u) << usage.out;
    EXPECT_EQ(usage.exit_status, 1);
}

TEST(Batch, InterruptStopsAfterTheRunningTest) {
    kit_test::Scratch scratch;
    scratch.put("m1a.txt", "1\n0\n");
    scratch.put("m1b.txt", "1\n0\n");
    kit_test::Started started = kit_test::start(
        scratch, {BATCH_PATH, "touch started; while :; do sleep 0.02; done"}, {}, true);
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    kill(-started.pid, SIGINT);  // as typed at the terminal
    kit_test::Result result = kit_test::wait_for(started);
    std::string out = result.out;
    std::string expected_end = "Preruseno, zbyvajici testy se nespustily.\nPrijato 0 z 1 testu.\n";
    ASSERT_GE(out.size(), expected_end.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected_end.size()), expected_end) << out;
    EXPECT_NE(out.find("m1a "), std::string::npos);
    EXPECT_EQ(out.find("m1b "), std::string::npos);
    EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
