// tarvik-stres with the sample solutions and planted faults as contestants:
// what it finds, what it prints and leaves, its determinism, interrupt and
// command line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

kit_test::Result stress(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_STRES_PATH);
    return kit_test::run(scratch, arguments);
}

std::string line_starting(const std::string& out, const std::string& start) {
    std::size_t at = out.find("\n" + start);
    if (at == std::string::npos) return "";
    std::size_t end = out.find('\n', at + 1);
    return out.substr(at + 1, end - at - 1);
}

TEST(Stress, RightSolutionPassesABoundedRun) {
    kit_test::Scratch scratch;
    kit_test::Result result = stress(scratch, {"-n", "60", RESENI_PATH});
    std::regex expected("tarvik-stres: seed 1, nejvyse 30 predmetu, nejvyse 60 testu\n"
                        "Vsech 60 testu prijato \\(nejvetsi mel 10 predmetu, [0-9.]+ s\\)\\.\n");
    EXPECT_TRUE(std::regex_match(result.out, expected)) << kit_test::visible(result.out);
    EXPECT_EQ(result.exit_status, 0);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string verdict;  // of the first failing test
    std::size_t most_items;   // of the smallest one found
    bool checker_agrees;      // checker shows the same verdict on what was left
};

TEST(Stress, FaultySolutionsAreCaughtAndLeftToReproduce) {
    const std::vector<FaultCase> cases = {
        {"a wrong division", {SPATNE_DELENI_PATH}, "SPATNE: Soutezici chybne rekl, ze reseni existuje!", 2, true},
        {"a false none", {FALESNE_NIC_PATH}, "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!", 1, true},
        {"a crash", {PAD_PATH},
         "SPATNE: spadlo na signal SIGSEGV (neplatny pristup do pameti, napr. mimo pole nebo preteceni "
         "zasobniku)",
         1, false},
        {"sums in 32 bits", {"-m", "14", PRETECENI_PATH},
         "SPATNE: Soutezici navrhl reseni, ale je chybne!", 5, true},
    };
    static const std::regex failed("Test ([0-9]+) \\(pocet predmetu ([0-9]+)\\) nebyl prijat: (.*)");
    static const std::regex saved("Test je ulozen v souboru (stres-1-[0-9]+\\.txt) a jako jorp\\.in.*");
    for (const FaultCase& c : cases) {
        kit_test::Scratch scratch;
        kit_test::Result result = stress(scratch, c.arguments);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.exit_status, 1) << result.out;
        std::smatch found;
        std::string line = line_starting(result.out, "Test ");
        ASSERT_TRUE(std::regex_match(line, found, failed)) << result.out;
        EXPECT_EQ(found[3], c.verdict);

        std::string kept = line_starting(result.out, "Test je ulozen");
        ASSERT_TRUE(std::regex_match(kept, found, saved)) << result.out;
        std::optional<std::string> input = scratch.get("jorp.in");
        ASSERT_TRUE(input);
        EXPECT_EQ(scratch.get(found[1]), input) << "the saved test is the one left as jorp.in";
        EXPECT_LE(std::stoul(*input), c.most_items) << *input;
        EXPECT_NE(result.out.find("Vstup (jorp.in):\n" + std::to_string(std::stoul(*input)) + "\n"),
                  std::string::npos)
            << "a small test is shown";
        if (c.checker_agrees) {
            kit_test::Result judged = kit_test::run(scratch, {CHECKER_PATH});
            EXPECT_EQ(judged.out, c.verdict + "\n");
        }
    }
}

TEST(Stress, SameSeedSameTests) {
    auto tests_seen = [](const std::string& seed) {
        kit_test::Scratch scratch;
        kit_test::Result result =
            stress(scratch, {"-s", seed, "-n", "40", "cat jorp.in >> seen; " + std::string(HRUBA_SILA_PATH)});
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_EQ(result.out.rfind("tarvik-stres: seed " + seed + ",", 0), 0u) << result.out;
        return scratch.get("seen").value_or("");
    };
    std::string first = tests_seen("7");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(tests_seen("7"), first);
    EXPECT_NE(tests_seen("8"), first);
}

TEST(Stress, InterruptEndsWithASummary) {
    kit_test::Scratch scratch;
    kit_test::Started started = kit_test::start(
        scratch, {TARVIK_STRES_PATH, "touch started; while :; do sleep 0.02; done"}, {}, true);
    ASSERT_TRUE(kit_test::wait_for_file(scratch.work() / "started"));
    kill(-started.pid, SIGINT);  // as typed at the terminal
    kit_test::Result result = kit_test::wait_for(started);
    EXPECT_NE(result.out.find("\nPreruseno. Vsech 0 testu prijato"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

struct UsageCase {
    std::vector<std::string> arguments;
    std::string out_start;
    std::string err_start;  // a usage error names its fault first, then the usage follows
    int status;
};

TEST(Stress, CommandLine) {
    const std::string usage = "Pouziti: tarvik-stres [-n testu] [-s seed] [-m predmetu] [-t sekund] spustitelne_reseni\n";
    const std::vector<UsageCase> cases = {
        {{"--help"}, usage, "", 0},
        {{"--version"}, "tarvik-stres (jorp kit) ", "", 0},
        {{}, "", "Chybi prikaz, ktery spousti reseni.\n" + usage, 2},
        {{"-n"}, "", "Volba -n potrebuje hodnotu.\n" + usage, 2},
        {{"touch ran", "--testu"}, "", "Volba --testu potrebuje hodnotu.\n" + usage, 2},
        {{"-n", "0", "touch ran"}, "", "Spatna hodnota volby -n (cele cislo 1 az 1000000000).\n" + usage, 2},
        {{"-n", "1x", "touch ran"}, "", "Spatna hodnota volby -n (cele cislo 1 az 1000000000).\n", 2},
        {{"--predmetu=501013", "touch ran"}, "", "Spatna hodnota volby -m (cele cislo 1 az 501012).\n", 2},
        {{"-m", "501013", "touch ran"}, "", "Spatna hodnota volby -m (cele cislo 1 az 501012).\n", 2},
        {{"-t", "-1", "touch ran"}, "", "Spatna hodnota volby -t (cele cislo 1 az 1000000000).\n", 2},
        {{"-q", "touch ran"}, "", "Neznama volba -q.\n" + usage, 2},
        {{"--vse", "touch ran"}, "", "Neznama volba --vse.\n" + usage, 2},
        {{"touch ran", "touch ran2"}, "", "Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.\n", 2},
        {{"touch", "ran"}, "", "Prikaz je rozdelen do vice slov; napiste cely prikaz v uvozovkach.\n", 2},
        {{"-xtouch"}, "", "Neznama volba -x.\n" + usage, 2},
        {{"--", "-x"}, "", "Prikaz nesmi zacinat znakem -: -x\n" + usage, 2},
    };
    for (const UsageCase& c : cases) {
        kit_test::Scratch scratch;
        kit_test::Result result = stress(scratch, c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        EXPECT_EQ(result.out.empty(), c.out_start.empty()) << result.out;
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
        }
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_TRUE(fs::is_empty(scratch.work())) << "nothing ran, nothing was written";
    }
}

}  // namespace
