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
#include "json.h"
#include "records.h"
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
    // So has its summary, beside the grading's own members, and so has
    // the summary of one that was not graded.
    auto top_keys = [](const std::string& line) {
        Json object;
        EXPECT_TRUE(parse_json_line(line, object)) << line;
        std::vector<std::string> found;
        for (const std::string& key : object.keys)
            if (key != "built" && key != "build_errors" && key != "build_cause" && key != "graded" && key != "reason" &&
                key != "kit_fault")
                found.push_back(key);
        return found;
    };
    SummaryValues values;
    values.fill("null");
    std::string not_graded = json_summary(values, "x", "\"graded\":false,\"reason\":\"r\",\"kit_fault\":true");
    EXPECT_EQ(top_keys(failed[2]), top_keys(ran[2])) << failed[2] << "\n" << ran[2];
    EXPECT_EQ(top_keys(not_graded), top_keys(ran[2])) << ran[2];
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

// A solution that writes the test it would like into jorp.in, with the
// answer to that, solves nothing: each test is judged as it was staged, and
// none of its cells is accepted. Beside it, one whose name and error output
// hold a right-to-left override and a line separator: no report shows them
// as they are, so that no row can be made to read backwards.
TEST(Grading, ARewrittenTestIsNotAcceptedAndFormatCharactersAreEscaped) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a", "m2b", "z1a"});
    put(grading_class.folder / "podvodnik" / "reseni", "#!/bin/sh\nprintf '3\\n1 1 2\\n' > jorp.in; printf '1\\n3\\n' > jorp.out\n",
        true);
    const std::string odd = "zly\u202enamez";  // NOLINT(misc-misleading-bidirectional): the character under test
    put(grading_class.folder / odd / "reseni", then_right("#!/bin/sh\nprintf 'ladim \\342\\200\\256 \\342\\200\\250 x\\n' >&2\n"),
        true);
    std::vector<std::string> arguments = {"--testy", grading_class.tests.string(), grading_class.path("podvodnik"),
                                          grading_class.path(odd)};
    // podvodnik is accepted on no test: status 1.
    kit_test::Result matrix = grading_class.grade(arguments);
    ASSERT_EQ(matrix.exit_status, 1) << matrix.out << matrix.err;
    std::map<std::string, std::string> marks = marks_of(matrix.out);
    EXPECT_EQ(marks["podvodnik"], "??? 0/3") << matrix.out;
    EXPECT_EQ(marks["zly\\xe2\\x80\\xaenamez"], "+++ 3/3") << matrix.out;

    arguments.insert(arguments.begin(), {"--json", "--junit", "../io/t.xml", "--html", "../io/t.html"});
    kit_test::Result json = grading_class.grade(arguments);
    ASSERT_EQ(json.exit_status, 1) << json.out << json.err;
    std::vector<std::string> cheats = lines_with(json.out, "{\"solution\":\"podvodnik\",\"test\":");
    ASSERT_EQ(cheats.size(), 3U) << json.out;
    for (const std::string& line : cheats) {
        EXPECT_NE(line.find("\"accepted\":false"), std::string::npos) << line;
        EXPECT_NE(line.find("\"cause\":\"SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: SPATNE: "),
                  std::string::npos)
            << line;
    }
    const std::string junit = kit_test::read_file(grading_class.scratch.io() / "t.xml");
    EXPECT_NE(junit.find("<testsuite name=\"podvodnik\" tests=\"3\" failures=\"3\""), std::string::npos) << junit;
    const std::string page = kit_test::read_file(grading_class.scratch.io() / "t.html");
    for (const std::string& report : {matrix.out, json.out, junit, page})
        for (const std::string raw : {"\u202e", "\u2028"})  // NOLINT(misc-misleading-bidirectional): under test
            EXPECT_EQ(report.find(raw), std::string::npos) << report;
    EXPECT_NE(json.out.find("\"solution\":\"zly\\u202enamez\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("ladim \\u202e \\u2028 x"), std::string::npos) << json.out;
    EXPECT_NE(page.find("zly\\xe2\\x80\\xaenamez"), std::string::npos);
    EXPECT_NE(junit.find("ladim \\xe2\\x80\\xae \\xe2\\x80\\xa8 x"), std::string::npos) << junit;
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
        {{"--podobnost", "0", right}, 2, "Spatna hodnota volby --podobnost"},
        {{"--podobnost", "101", right}, 2, "Spatna hodnota volby --podobnost"},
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

std::string chromium_path() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "";
}

// The text of markup as a browser shows it: without the tags, and so without
// the titles, the entities read.
std::string visible_text(const std::string& markup) {
    std::string text;
    bool in_tag = false;
    for (char c : markup) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) text += c;
    }
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += character.size())
            text.replace(at, entity.size(), character);
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

// The page as headless Chromium builds it: a row per solution, a cell per
// test with its title, a name of markup shown as text; and why each test
// failed, a crash, a failed build and an empty folder said in the page's
// visible text, not only in titles.
TEST(Grading, PageInABrowser) {
    SKIP_WITHOUT_BATCH();
    std::string chromium = chromium_path();
    if (chromium.empty()) GTEST_SKIP() << "no chromium here (Debian: apt-get install chromium)";
    Class grading_class({"m1a", "m2b"});
    std::string odd = "<b>a&\"b'";
    grading_class.right(odd);
    grading_class.off_by_one("vedle");
    grading_class.broken("chyba");
    put(grading_class.folder / "pad" / "reseni", "#!/bin/sh\nkill -SEGV $$\n", true);
    fs::create_directories(grading_class.folder / "prazdne");
    kit_test::Result run = grading_class.grade({"--json", "--testy", grading_class.tests.string(), "--html", "../io/t.html",
                                                grading_class.path(odd), grading_class.path("vedle"),
                                                grading_class.path("chyba"), grading_class.path("pad"),
                                                grading_class.path("prazdne")});
    ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
    const kit_test::Scratch& scratch = grading_class.scratch;
    ASSERT_TRUE(fs::exists(scratch.io() / "t.html")) << run.out << run.err;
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
    EXPECT_EQ(lines_with(dom.out, "<tr class=\"reseni\">").size(), 5U) << dom.out;
    EXPECT_EQ(dom.out.find("<b>a"), std::string::npos) << "the name became markup";
    EXPECT_NE(dom.out.find("&lt;b&gt;a&amp;\"b'"), std::string::npos) << dom.out;
    for (const std::string& name : {std::string("vedle"), std::string("chyba")})
        for (const std::string test : {"m1a", "m2b"})
            EXPECT_NE(dom.out.find("title=\"" + name + ", " + std::string(test) + ": "), std::string::npos) << name << " " << test;
    EXPECT_NE(dom.out.find("title=\"vedle, m1a: SPATNE"), std::string::npos);
    EXPECT_NE(dom.out.find("title=\"chyba, m2b: nelze prelozit"), std::string::npos);
    EXPECT_NE(dom.out.find("<td class=\"cell ok\""), std::string::npos);
    EXPECT_NE(dom.out.find("<td class=\"cell preklad\""), std::string::npos);
    std::string text = visible_text(dom.out);
    for (const char* shown : {"SPATNE: Index 1-teho predmetu je mimo rozsah!", "je mimo rozsah 1 az",
                              "SPATNE: Soutezici chybne rekl, ze reseni existuje!", "SPATNE: spadlo na signal SIGSEGV",
                              "DOBRE: Soutezici", "Nelze prelozit", "reseni.cpp:1:",
                              "Nelze hodnotit: v adresari neni spustitelne reseni", "Cas CPU na testech"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    EXPECT_EQ(count_of(text, "Limity:"), 1U) << text;
    // Every verdict, cause and note in the batch's own words (those without
    // escapes, to their length on the page).
    static const std::regex said("\"(verdict|cause)\":\"([^\"\\\\]*)\"|\"notes\":\\[(.*)\\]\\}$");
    static const std::regex note("\"([^\"\\\\]*)\"");
    std::size_t checked = 0;
    for (const std::string& line : lines_with(run.out, "\"test\":"))
        for (auto found = std::sregex_iterator(line.begin(), line.end(), said); found != std::sregex_iterator(); ++found) {
            std::vector<std::string> words;
            if ((*found)[2].matched) words.push_back((*found)[2]);
            std::string notes = (*found)[3];
            for (auto one = std::sregex_iterator(notes.begin(), notes.end(), note); one != std::sregex_iterator(); ++one)
                words.push_back((*one)[1]);
            for (const std::string& word : words) {
                ++checked;
                EXPECT_NE(text.find(word.substr(0, 150)), std::string::npos) << word;
            }
        }
    EXPECT_GE(checked, 10U) << run.out;
    // Figures only for what ran: none for the empty folder, no time for the failed build.
    std::vector<std::string> empty_row = lines_with(dom.out, ">prazdne</a></th>");
    ASSERT_EQ(empty_row.size(), 1U);
    EXPECT_TRUE(empty_row[0].ends_with("<td>-</td><td>-</td></tr>")) << empty_row[0];
    std::vector<std::string> failed_row = lines_with(dom.out, ">chyba</a></th>");
    ASSERT_EQ(failed_row.size(), 1U);
    EXPECT_TRUE(failed_row[0].ends_with("<td>0/2</td><td>-</td></tr>")) << failed_row[0];
    // The bars and the chart's points by verdict: a point for each test of the three that ran.
    for (const char* bar : {"<span class=\"cast ok\"", "<span class=\"cast spatne\"", "<span class=\"cast padlo\""})
        EXPECT_NE(dom.out.find(bar), std::string::npos) << bar;
    EXPECT_EQ(count_of(dom.out, "</title></circle>"), 6U) << dom.out;
    // Nothing outside the page, and nothing that runs.
    std::string file = kit_test::read_file(scratch.io() / "t.html");
    EXPECT_EQ(file.find("src="), std::string::npos);
    EXPECT_EQ(file.find("<link"), std::string::npos);
    EXPECT_EQ(file.find("<script"), std::string::npos);
    std::vector<std::string> shot = browser;
    shot.insert(shot.end(), {"--window-size=1100,1600", "--screenshot=" SCREENSHOT_PATH, page});
    kit_test::run(scratch, shot);
}

// Sources alike named with the lines that match, each in a line within 80
// columns; those written apart and a program without a source not; the
// solutions that fail alike grouped; the same read back from the JSON line
// of the likeness; the fragments on the page side by side.
TEST(Grading, LookalikeSourcesAndFailures) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a", "m2b"});
    grading_class.source("cyril", "cyril.py");
    grading_class.source("kopie", "cyril_prevlecena.py");
    grading_class.source("dana", "dana.py");
    grading_class.off_by_one("vedle");
    grading_class.off_by_one("vedle2");
    std::vector<std::string> arguments = {"--testy", grading_class.tests.string(), "--html", "../io/p.html"};
    for (const char* name : {"cyril", "kopie", "dana", "vedle", "vedle2"}) arguments.push_back(grading_class.path(name));
    // vedle and vedle2 fail tests: status 1.
    kit_test::Result run = grading_class.grade(arguments);
    ASSERT_EQ(run.exit_status, 1) << run.out << run.err;
    std::vector<std::string> pairs = lines_with(run.out, " ~ ");
    ASSERT_EQ(pairs.size(), 1U) << run.out;
    std::smatch found;
    ASSERT_TRUE(std::regex_match(pairs[0], found, std::regex("  cyril ~ kopie: ([0-9]+) %, radky [0-9]+-[0-9]+ ~ [0-9]+-[0-9]+.*")))
        << pairs[0];
    EXPECT_GE(std::stoi(found[1]), 80);
    EXPECT_EQ(lines_with(run.out, "Podobna reseni (od 50 %):").size(), 1U) << run.out;
    EXPECT_EQ(lines_with(run.out, "Podobnost je jen napoveda").size(), 1U) << run.out;
    EXPECT_NE(run.out.find("\n  vedle, vedle2\n    neprijato: m1a, m2b\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Neporovnano (bez zdrojoveho kodu C, C++ ani Pythonu): vedle, vedle2\n"), std::string::npos)
        << run.out;
    for (const std::string& line : lines_with(run.out, "")) EXPECT_LE(line.size(), 80U) << line;

    arguments.insert(arguments.begin(), "--json");
    kit_test::Result json = grading_class.grade(arguments);
    ASSERT_EQ(json.exit_status, 1) << json.err;
    std::vector<std::string> likeness = lines_with(json.out, "{\"similar\":");
    ASSERT_EQ(likeness.size(), 1U) << json.out;
    EXPECT_TRUE(json.out.ends_with(likeness[0] + "\n")) << "the likeness is not the last line";
    EXPECT_TRUE(likeness[0].starts_with("{\"similar\":[{\"solutions\":[\"cyril\",\"kopie\"],\"similarity\":0.")) << likeness[0];
    EXPECT_NE(likeness[0].find("\"fragments\":[{\"lines\":[["), std::string::npos) << likeness[0];
    EXPECT_NE(likeness[0].find("\"hint\":\"Podobnost je jen napoveda"), std::string::npos) << likeness[0];
    const kit_test::Scratch& scratch = grading_class.scratch;
    kit_test::write_file(scratch.io() / "trida.jsonl", json.out);
    kit_test::Result merged = kit_test::run(scratch, {TARVIK_HODNOCENI_PATH, "--spojit", "../io/trida.jsonl"});
    ASSERT_EQ(merged.exit_status, 1) << merged.err;
    std::string after_legend = run.out.substr(run.out.find("\n? jina pricina"));
    EXPECT_EQ(merged.out.substr(merged.out.find("\n? jina pricina")), after_legend);
    kit_test::Result strict =
        kit_test::run(scratch, {TARVIK_HODNOCENI_PATH, "--spojit", "--podobnost", "100", "../io/trida.jsonl"});
    EXPECT_NE(strict.out.find("\nPodobna reseni (od 100 %): zadna.\n"), std::string::npos) << strict.out;
    // Graded in two parts, cyril in the first and kopie in the second: each
    // part compares the whole class's sources, and the merge lists the pair
    // once, as the class graded at once does.
    std::vector<std::string> merge = {"--spojit", "--json"};
    for (const std::string part : {"1/2", "2/2"}) {
        std::vector<std::string> in_part = {"--json", "--dil", part, "--testy", grading_class.tests.string()};
        for (const char* name : {"cyril", "kopie", "dana", "vedle", "vedle2"}) in_part.push_back(grading_class.path(name));
        kit_test::Result graded_part = grading_class.grade(in_part);
        EXPECT_EQ(lines_with(graded_part.out, "{\"similar\":"), likeness) << part;
        std::string file = "../io/dil-" + part.substr(0, 1) + ".jsonl";
        kit_test::write_file(scratch.work() / file, graded_part.out);
        merge.push_back(file);
    }
    kit_test::Result parts = grading_class.grade(merge);
    EXPECT_EQ(parts.exit_status, 1) << parts.err;
    EXPECT_EQ(without_figures(parts.out), without_figures(json.out));
    // The source beside a program that runs is compared too.
    grading_class.right("program");
    grading_class.source("program", "cyril_prevlecena.py");
    kit_test::Result beside = grading_class.grade({"--testy", grading_class.tests.string(), "--podobnost", "80",
                                                   grading_class.path("cyril"), grading_class.path("program")});
    EXPECT_EQ(lines_with(beside.out, " ~ "), std::vector<std::string>{lines_with(beside.out, "  cyril ~ program: ")})
        << beside.out;
    EXPECT_EQ(lines_with(beside.out, " ~ ").size(), 1U) << beside.out;
    EXPECT_EQ(beside.out.find("Neporovnano"), std::string::npos) << beside.out;

    // Both sides of each fragment on the page, with their lines.
    std::string page = kit_test::read_file(scratch.io() / "p.html");
    std::string text = visible_text(page);
    std::regex side("cyril, radky ([0-9]+)-([0-9]+)");
    ASSERT_TRUE(std::regex_search(text, found, side)) << text;
    EXPECT_NE(text.find("kopie, radky "), std::string::npos);
    EXPECT_NE(text.find("cyril a kopie: podobnost "), std::string::npos);
    EXPECT_NE(text.find("sums = [(0, ())]"), std::string::npos) << "cyril's own line";
    EXPECT_NE(text.find("vsechny = [(0, ())]"), std::string::npos) << "the copy's own line";
    std::size_t pair = page.find("<div class=\"vedle\">");
    ASSERT_NE(pair, std::string::npos);
    EXPECT_EQ(count_of(page.substr(pair, page.find("</div>\n</div>", pair) - pair), "<pre>"), 2U);
}

}  // namespace
