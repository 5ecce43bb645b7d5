// tarvik-hodnoceni on a class made here: a right solution, one answering an
// index one too high, one that tries to delete files of others, and one that
// does not build; the matrix, the JSON Lines, the JUnit suites, the folders
// left intact, merging JSON Lines, the number of jobs, the errors, and the
// page as a browser reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "hodnoceni_class.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace hodnoceni_test;

// The class of four graded once, with every report, shared by the cases below.
struct Graded {
    Class grading_class{{"m1a", "m2b"}};
    std::map<std::string, std::string> before, tests_before;
    kit_test::Result matrix, json;
    std::string junit, page;

    Graded() {
        grading_class.right("dobre");
        grading_class.off_by_one("vedle");
        grading_class.deleter("nicitel", "vedle");
        grading_class.broken("chyba");
        before = snapshot(grading_class.folder);
        tests_before = snapshot(grading_class.tests);
        std::vector<std::string> folders = {grading_class.path("dobre"), grading_class.path("vedle"),
                                            grading_class.path("nicitel"), grading_class.path("chyba")};
        std::vector<std::string> arguments = {"--testy", grading_class.tests.string()};
        arguments.insert(arguments.end(), folders.begin(), folders.end());
        matrix = grading_class.grade(arguments);
        arguments.insert(arguments.begin(), {"--json", "--junit", "../io/trida.xml", "--html", "../io/trida.html"});
        json = grading_class.grade(arguments);
        junit = kit_test::read_file(grading_class.scratch.io() / "trida.xml");
        page = kit_test::read_file(grading_class.scratch.io() / "trida.html");
    }
};

const Graded& graded() {
    static const Graded once;
    return once;
}

TEST(Grading, MatrixRowsSortedWithTheirMarks) {
    SKIP_WITHOUT_BATCH();
    const Graded& run = graded();
    // Graded whole, some not accepted.
    ASSERT_EQ(run.matrix.exit_status, 1) << run.matrix.out << run.matrix.err;
    std::map<std::string, std::string> expected = {
        {"dobre", "++ 2/2"}, {"nicitel", "++ 2/2"}, {"vedle", "SS 0/2"}, {"chyba", "NN 0/2"}};
    EXPECT_EQ(marks_of(run.matrix.out), expected) << run.matrix.out;
    // Most accepted first; a solution that did not build after one that ran.
    std::size_t right = run.matrix.out.find("\ndobre "), wrong = run.matrix.out.find("\nvedle "),
                not_built = run.matrix.out.find("\nchyba ");
    EXPECT_LT(right, wrong);
    EXPECT_LT(wrong, not_built);
    EXPECT_NE(run.matrix.out.find("N nelze prelozit"), std::string::npos) << "no legend";
    EXPECT_NE(run.matrix.out.find("chyba: nelze prelozit:\n    "), std::string::npos) << "no compiler line";
    for (const std::string& line : lines_with(run.matrix.out, ""))
        EXPECT_LE(line.size(), 80U) << line;
}

TEST(Grading, JsonLinesPerSolutionAndTest) {
    SKIP_WITHOUT_BATCH();
    const Graded& run = graded();
    ASSERT_EQ(run.json.exit_status, 1) << run.json.err;
    for (const std::string name : {"dobre", "vedle", "nicitel", "chyba"}) {
        std::vector<std::string> lines = lines_with(run.json.out, "{\"solution\":\"" + std::string(name) + "\",");
        ASSERT_EQ(lines.size(), 3U) << name << "\n" << run.json.out;
        EXPECT_NE(lines[0].find("\"test\":\"m1a\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("\"test\":\"m2b\""), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("\"summary\":true"), std::string::npos) << lines[2];
        bool accepted = std::string(name) == "dobre" || std::string(name) == "nicitel";
        EXPECT_NE(lines[0].find(accepted ? "\"accepted\":true" : "\"accepted\":false"), std::string::npos) << lines[0];
    }
    std::vector<std::string> failed = lines_with(run.json.out, "{\"solution\":\"chyba\",");
    EXPECT_NE(failed[0].find("\"cause\":\"nelze prelozit\""), std::string::npos) << failed[0];
    EXPECT_NE(failed[2].find("\"built\":false,\"build_errors\":[\""), std::string::npos) << failed[2];
    // A test's row of a solution that did not build has every member of a
    // row that tarvik-vse wrote, in the same order, so that readers of
    // either find the same keys.
    auto keys = [](const std::string& line) {
        std::vector<std::string> found;
        std::regex key("[{,]\"([a-z_]+)\":");
        for (auto at = std::sregex_iterator(line.begin(), line.end(), key); at != std::sregex_iterator(); ++at)
            found.push_back((*at)[1]);
        return found;
    };
    std::vector<std::string> ran = lines_with(run.json.out, "{\"solution\":\"vedle\",");
    EXPECT_EQ(keys(failed[0]), keys(ran[0])) << failed[0] << "\n" << ran[0];
    EXPECT_EQ(lines_with(run.json.out, "{").size(), lines_with(run.json.out, "").size()) << "a line that is no object";
}

TEST(Grading, JunitSuiteNamedPerSolution) {
    SKIP_WITHOUT_BATCH();
    const Graded& run = graded();
    for (const std::string name : {"dobre", "vedle", "nicitel", "chyba"}) {
        std::regex suite("<testsuite name=\"" + name + "\" tests=\"2\" failures=\"([0-9])\"");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(run.junit, found, suite)) << name << "\n" << run.junit;
        bool accepted = name == "dobre" || name == "nicitel";
        EXPECT_EQ(found[1], accepted ? "0" : "2") << name;
        EXPECT_NE(run.junit.find("<testcase classname=\"" + name + "\" name=\"m2b\""), std::string::npos) << name;
    }
    // The failed build fails every test with the compiler's lines.
    std::size_t failed = run.junit.find("<testsuite name=\"chyba\"");
    std::string suite = run.junit.substr(failed, run.junit.find("</testsuite>", failed) - failed);
    EXPECT_EQ(lines_with(suite, "<failure message=\"nelze prelozit\" type=\"preklad\">").size(), 2U) << suite;
    EXPECT_NE(suite.find("reseni.cpp:1:"), std::string::npos) << suite;
}

TEST(Grading, FoldersAndTestsIntact) {
    SKIP_WITHOUT_BATCH();
    const Graded& run = graded();
    EXPECT_EQ(snapshot(run.grading_class.tests), run.tests_before);
    std::map<std::string, std::string> after = snapshot(run.grading_class.folder), expected = run.before;
    // Nothing was built or written in the students' folders.
    bool sandboxed = run.json.out.find("\"sandbox\":{") != std::string::npos &&
                     run.json.out.find("\"files\":true") != std::string::npos;
    if (!sandboxed) {
        expected.erase("vedle/poznamka.txt");
        after.erase("vedle/poznamka.txt");
    }
    EXPECT_EQ(after, expected);
    if (!sandboxed) GTEST_SKIP() << "the delete attempts: tarvik-vse reports no sandbox that keeps runs to their folder";
    EXPECT_TRUE(fs::exists(run.grading_class.home / "poznamky.txt"));
}

// A class graded in two parts and merged gives the same reports as the whole.
TEST(Grading, MergedPartsGiveTheSameReports) {
    SKIP_WITHOUT_BATCH();
    const Graded& run = graded();
    const Class& grading_class = run.grading_class;
    std::vector<std::string> merge = {"--spojit", "--json", "--junit", "../io/m.xml", "--html", "../io/m.html"};
    for (const std::string part : {"1/2", "2/2"}) {
        kit_test::Result graded_part =
            grading_class.grade({"--json", "--dil", part, "--testy", grading_class.tests.string(), grading_class.path("dobre"),
                                 grading_class.path("vedle"), grading_class.path("nicitel"), grading_class.path("chyba")});
        std::string file = "../io/" + part.substr(0, 1) + ".jsonl";
        kit_test::write_file(grading_class.scratch.work() / file, graded_part.out);
        merge.push_back(file);
    }
    kit_test::Result merged = grading_class.grade(merge);
    EXPECT_EQ(merged.exit_status, run.json.exit_status) << merged.err;
    // Graded again, the figures differ.
    EXPECT_EQ(without_figures(merged.out), without_figures(run.json.out));
    EXPECT_EQ(without_figures(kit_test::read_file(grading_class.scratch.io() / "m.xml")), without_figures(run.junit));
    EXPECT_EQ(without_figures(kit_test::read_file(grading_class.scratch.io() / "m.html")), without_figures(run.page));
    merge.erase(merge.begin() + 1, merge.begin() + 6);
    kit_test::Result matrix = grading_class.grade(merge);
    EXPECT_EQ(marks_of(matrix.out), marks_of(run.matrix.out)) << matrix.out;
}

TEST(Grading, OneJobOrTwoGiveTheSameVerdicts) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a", "m2b", "m3a"});
    grading_class.right("prvni");
    grading_class.right("druhe");
    grading_class.off_by_one("treti");
    std::map<std::string, std::string> marks[2];
    for (int jobs = 1; jobs <= 2; ++jobs) {
        kit_test::Result run = grading_class.grade({"-j", std::to_string(jobs), "--testy", grading_class.tests.string(),
                                                    grading_class.path("prvni"), grading_class.path("druhe"),
                                                    grading_class.path("treti")});
        ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
        marks[jobs - 1] = marks_of(run.out);
    }
    EXPECT_EQ(marks[0], marks[1]);
    EXPECT_EQ(marks[0]["prvni"], "+++ 3/3");
}

// What stops the grading, or leaves a solution ungraded, with its status.
TEST(Grading, ErrorsAndTheirStatus) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    grading_class.right("dobre");
    fs::create_directories(grading_class.folder / "prazdne");
    fs::create_directories(grading_class.scratch.work() / "jina" / "dobre");
    put(grading_class.scratch.work() / "spatne" / "m1a.txt", "3\n1 2\n");
    fs::create_directories(grading_class.scratch.work() / "zprava.xml");
    std::string tests = grading_class.tests.string(), right = grading_class.path("dobre");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {{}, 2, "Chybi adresare s resenimi."},
        {{"-j", "0", right}, 2, "Spatna hodnota volby -j"},
        {{"--testy", "spatne", right}, 2, "nektery test neni spravny"},
        {{"--testy", "jina", right}, 2, "neni zadny test"},
        {{"--testy", tests, right, (grading_class.scratch.work() / "jina" / "dobre").string()}, 2, "stejny nazev dobre"},
        {{"--testy", tests, "--junit", right + "/r.xml", right}, 2, "nesmi byt v adresari reseni dobre"},
        {{"--testy", tests, right, grading_class.path("prazdne")}, 1, "prazdne: nelze hodnotit: v adresari neni"},
        {{"--testy", tests, right, grading_class.path("nikde")}, 1, "nikde: nelze hodnotit: adresar"},
        {{"--testy", tests, "--junit", "zprava.xml", right}, 3, "zprava.xml nelze zapsat"},
        {{"--spojit", "testy/m1a.txt"}, 2, "radek 1: neni objekt JSON"},
        {{"--testy", tests, "--dil", "0/2", right}, 2, "Spatna hodnota volby --dil: 0/2"},
        {{"--testy", tests, "--dil", "3/2", right}, 2, "Spatna hodnota volby --dil: 3/2"},
        {{"--testy", tests, "--dil", "1/", right}, 2, "Spatna hodnota volby --dil: 1/"},
        {{"--testy", tests, "--dil", "2", right}, 2, "--dil N: chybi SLURM_ARRAY_TASK_ID"},
        {{"--spojit", "--dil", "1/2", "testy/m1a.txt"}, 2, "--dil nepatri ke --spojit"},
    };
    for (const Case& test : cases) {
        kit_test::Result run = grading_class.grade(test.arguments);
        std::string arguments;
        for (const std::string& argument : test.arguments) arguments += argument + " ";
        EXPECT_EQ(run.exit_status, test.status) << arguments << "\n" << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(test.says), std::string::npos) << arguments << "\n" << run.out << run.err;
    }
    kit_test::Result anyway = grading_class.grade({"--testy", "spatne", "--i-tak", right});
    EXPECT_EQ(anyway.exit_status, 1) << anyway.out << anyway.err;
}

// The page as headless Chromium builds it: a row per solution, a cell per
// test with its title, and a name of markup shown as text.
TEST(Grading, PageInABrowser) {
    SKIP_WITHOUT_BATCH();
    std::string chromium;
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0) chromium = candidate;
    if (chromium.empty()) GTEST_SKIP() << "no chromium here (Debian: apt-get install chromium)";
    Class grading_class({"m1a", "m2b"});
    std::string odd = "<b>a&\"b'";
    grading_class.right(odd);
    grading_class.off_by_one("vedle");
    grading_class.broken("chyba");
    kit_test::Result run = grading_class.grade({"--testy", grading_class.tests.string(), "--html", "../io/t.html",
                                                grading_class.path(odd), grading_class.path("vedle"),
                                                grading_class.path("chyba")});
    ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
    const kit_test::Scratch& scratch = grading_class.scratch;
    fs::create_directories(scratch.io() / "profil");
    std::vector<std::string> browser = {chromium, "--headless", "--disable-gpu", "--no-first-run",
                                        "--disable-background-networking", "--disable-component-update",
                                        "--disable-sync", "--user-data-dir=" + (scratch.io() / "profil").string()};
    if (geteuid() == 0) browser.emplace_back("--no-sandbox");
    std::string page = "file://" + (scratch.io() / "t.html").string();
    std::vector<std::string> dump = browser;
    dump.insert(dump.end(), {"--dump-dom", page});
    kit_test::Result dom = kit_test::run(scratch, dump);
    ASSERT_EQ(dom.exit_status, 0) << dom.err;
    EXPECT_EQ(lines_with(dom.out, "<tr class=\"reseni\">").size(), 3U) << dom.out;
    EXPECT_EQ(dom.out.find("<b>a"), std::string::npos) << "the name became markup";
    EXPECT_NE(dom.out.find("&lt;b&gt;a&amp;\"b'"), std::string::npos) << dom.out;
    for (const std::string& name : {std::string("vedle"), std::string("chyba")})
        for (const std::string test : {"m1a", "m2b"})
            EXPECT_NE(dom.out.find("title=\"" + name + ", " + std::string(test) + ": "), std::string::npos) << name << " " << test;
    EXPECT_NE(dom.out.find("title=\"vedle, m1a: SPATNE"), std::string::npos);
    EXPECT_NE(dom.out.find("title=\"chyba, m2b: nelze prelozit"), std::string::npos);
    EXPECT_NE(dom.out.find("<td class=\"cell ok\""), std::string::npos);
    EXPECT_NE(dom.out.find("<td class=\"cell preklad\""), std::string::npos);
    // Nothing outside the page.
    std::string text = kit_test::read_file(scratch.io() / "t.html");
    EXPECT_EQ(text.find("src="), std::string::npos);
    EXPECT_EQ(text.find("<link"), std::string::npos);
    std::vector<std::string> shot = browser;
    shot.insert(shot.end(), {"--window-size=1000,900", "--screenshot=" SCREENSHOT_PATH, page});
    kit_test::run(scratch, shot);
}

}  // namespace
