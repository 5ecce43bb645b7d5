// tarvik-hodnoceni over a class in parts: the split over 8 folders, the part
// that an engine's variables choose, the merge that refuses parts proving
// less than the whole class graded alike, the exit statuses that grading and
// merging share, and the bounds of a build.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "hodnoceni_class.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace hodnoceni_test;

// The solutions whose summaries the JSON Lines hold, in their order.
std::vector<std::string> summarised(const std::string& lines) {
    std::vector<std::string> names;
    static const std::regex summary("^\\{\"solution\":\"([^\"]*)\",\"summary\":true");
    std::smatch found;
    for (const std::string& line : lines_with(lines, "\"summary\":true"))
        if (std::regex_search(line, found, summary)) names.push_back(found[1]);
    return names;
}

// The part that the record, the first line, names: "K/N", and where it came from.
std::string part_of(const std::string& lines) {
    std::smatch found;
    std::string first = lines.substr(0, lines.find('\n'));
    static const std::regex part("\"part\":([0-9]+),\"parts\":([0-9]+)(,\"part_from\":\"([^\"]*)\")?");
    if (!std::regex_search(first, found, part)) return "no part in: " + first;
    return found[1].str() + "/" + found[2].str() + (found[4].matched ? " " + found[4].str() : "");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Eight solutions: right ones, wrong ones, one that does not build and an
// empty folder, on two tests; graded whole once.
struct EightFolders {
    Class grading_class{{"m1a", "m2b"}};
    std::vector<std::string> folders;
    kit_test::Result whole, whole_matrix;

    EightFolders() {
        grading_class.eight();
        for (const std::string name : {"hana", "gustav", "filip", "eva", "dana", "cyril", "bohous", "alena"})
            folders.push_back(grading_class.path(name));
        whole = grade({"--json"});
        whole_matrix = grade({});
    }
    kit_test::Result grade(std::vector<std::string> options, const std::vector<std::string>& variables = {}) const {
        // The tests first, so that an option given may name others.
        options.insert(options.begin(), {"--testy", grading_class.tests.string()});
        options.insert(options.end(), folders.begin(), folders.end());
        return grading_class.grade(options, variables);
    }
    // The part's JSON Lines as a file of the io folder, by the path a merge names it.
    std::string keep(const std::string& name, const std::string& lines) const {
        kit_test::write_file(grading_class.scratch.io() / name, lines);
        return (grading_class.scratch.io() / name).string();
    }
    kit_test::Result merge(std::vector<std::string> files) const {
        files.insert(files.begin(), "--spojit");
        return grading_class.grade(files);
    }
};

const EightFolders& eight() {
    static const EightFolders once;
    return once;
}

TEST(GradingParts, EachSplitCoversEveryFolderOnceAndMergesToTheWhole) {
    SKIP_WITHOUT_BATCH();
    const EightFolders& run = eight();
    ASSERT_EQ(run.whole.exit_status, 1) << run.whole.err;
    std::vector<std::string> all = summarised(run.whole.out);
    ASSERT_EQ(all.size(), 8U) << run.whole.out;
    for (std::size_t count : {1U, 2U, 3U, 7U}) {
        std::vector<std::string> files, seen;
        for (std::size_t part = 1; part <= count; ++part) {
            std::string given = std::to_string(part) + "/" + std::to_string(count);
            kit_test::Result graded = run.grade({"--json", "--dil", given});
            EXPECT_EQ(part_of(graded.out), given) << graded.out;
            // A part's status is its own solutions'; 2 or 3 would be a fault of the kit's.
            EXPECT_TRUE(graded.exit_status == 0 || graded.exit_status == 1) << given << "\n" << graded.err;
            std::vector<std::string> held = summarised(graded.out);
            EXPECT_LE(held.size(), (8 + count - 1) / count) << given;
            EXPECT_GE(held.size(), 8 / count) << given;
            seen.insert(seen.end(), held.begin(), held.end());
            files.push_back(run.keep("dil-" + std::to_string(part) + "-" + std::to_string(count) + ".jsonl", graded.out));
        }
        std::vector<std::string> sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, all) << count << " parts";
        kit_test::Result merged = run.merge(files);
        EXPECT_EQ(merged.exit_status, run.whole_matrix.exit_status) << count << " parts\n" << merged.err;
        EXPECT_EQ(marks_of(merged.out), marks_of(run.whole_matrix.out)) << merged.out;
        files.insert(files.begin(), "--json");
        EXPECT_EQ(without_figures(run.merge(files).out), without_figures(run.whole.out)) << count << " parts";
    }
}

// A folder added to the class moves at most one solution across each cut.
TEST(GradingParts, AFolderAddedMovesFewOthers) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    std::vector<std::string> folders;
    for (char name = 'a'; name <= 'l'; ++name) {
        fs::create_directories(grading_class.folder / std::string(1, name));
        if (name != 'f') folders.push_back(grading_class.path(std::string(1, name)));
    }
    auto parts_of = [&](const std::vector<std::string>& given) {
        std::map<std::string, int> part;
        for (int k = 1; k <= 3; ++k) {
            std::vector<std::string> arguments = {"--json", "--dil", std::to_string(k) + "/3", "--testy",
                                                  grading_class.tests.string()};
            arguments.insert(arguments.end(), given.begin(), given.end());
            for (const std::string& name : summarised(grading_class.grade(arguments).out)) part[name] = k;
        }
        return part;
    };
    std::map<std::string, int> before = parts_of(folders);
    folders.push_back(grading_class.path("f"));
    std::map<std::string, int> after = parts_of(folders);
    ASSERT_EQ(before.size(), 11U);
    ASSERT_EQ(after.size(), 12U);
    int moved = 0;
    for (const auto& [name, part] : before) moved += after[name] != part ? 1 : 0;
    EXPECT_LE(moved, 2) << "of 11, over two cuts";
}

TEST(GradingParts, TheEnginesVariablesChooseThePart) {
    SKIP_WITHOUT_BATCH();
    const EightFolders& run = eight();
    struct Case {
        std::vector<std::string> variables, options;
        std::string part;
    } cases[] = {
        {{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_COUNT=4"}, {}, "4/4 SLURM_ARRAY_TASK_ID"},
        {{"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=1"}, {}, "1/4 SLURM_ARRAY_TASK_ID"},
        {{"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_STEP=2"}, {},
         "3/4 SLURM_ARRAY_TASK_ID"},
        {{"JOB_COMPLETION_INDEX=2"}, {"--dil", "3"}, "3/3 JOB_COMPLETION_INDEX"},
        {{"JOB_COMPLETION_INDEX=0"}, {"--dil", "1"}, "1/1 JOB_COMPLETION_INDEX"},
        {{"CI_NODE_INDEX=1", "CI_NODE_TOTAL=2"}, {}, "1/2 CI_NODE_INDEX"},
        {{"CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, {"--dil", "2"}, "2/2 CI_NODE_INDEX"},
        // Given in full, the part is the option's.
        {{"SLURM_ARRAY_TASK_ID=0", "SLURM_ARRAY_TASK_COUNT=4"}, {"--dil", "2/2"}, "2/2"},
        {{}, {}, "1/1"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> options = test.options;
        options.emplace_back("--json");
        kit_test::Result graded = run.grade(options, test.variables);
        EXPECT_EQ(part_of(graded.out), test.part) << test.variables[0] << "\n" << graded.err;
    }
    // The terminal says so too.
    kit_test::Result shown = run.grade({}, {"CI_NODE_INDEX=2", "CI_NODE_TOTAL=3"});
    EXPECT_TRUE(shown.out.starts_with("Dil 2 z 3 podle CI_NODE_INDEX: 3 z 8 reseni.\n")) << shown.out;
    struct Refused {
        std::vector<std::string> variables, options;
        std::string says;
    } refused[] = {
        {{"JOB_COMPLETION_INDEX=0"}, {}, "JOB_COMPLETION_INDEX je nastavena, ale pocet dilu ne: zadejte --dil N."},
        {{"JOB_COMPLETION_INDEX=3"}, {"--dil", "3"}, "JOB_COMPLETION_INDEX=3 neni mezi 3 dily."},
        {{"SLURM_ARRAY_TASK_ID=1"}, {}, "SLURM_ARRAY_TASK_ID je nastavena, ale SLURM_ARRAY_TASK_COUNT ne."},
        {{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_COUNT=2", "SLURM_ARRAY_TASK_STEP=2"}, {}, "neni mezi 2 dily"},
        {{"CI_NODE_INDEX=0", "CI_NODE_TOTAL=2"}, {}, "CI_NODE_INDEX=0 neni mezi 2 dily."},
        {{"CI_NODE_INDEX=3", "CI_NODE_TOTAL=2"}, {}, "CI_NODE_INDEX=3 neni mezi 2 dily."},
        {{"CI_NODE_INDEX=1", "CI_NODE_TOTAL=2"}, {"--dil", "3"}, "--dil 3 nesouhlasi s CI_NODE_TOTAL=2."},
        {{"CI_NODE_INDEX=x1", "CI_NODE_TOTAL=2"}, {}, "CI_NODE_INDEX neni cele cislo: x1."},
    };
    for (const Refused& test : refused) {
        kit_test::Result graded = run.grade(test.options, test.variables);
        EXPECT_EQ(graded.exit_status, 2) << test.variables[0];
        EXPECT_NE(graded.err.find(test.says), std::string::npos) << test.variables[0] << "\n" << graded.err;
        EXPECT_EQ(graded.out, "") << test.variables[0];
    }
}

// Each merge that proves less than the whole class graded once and alike is
// refused with the fault named; --i-tak merges it anyway.
TEST(GradingParts, AMergeThatProvesNothingIsRefused) {
    SKIP_WITHOUT_BATCH();
    const EightFolders& run = eight();
    std::string part[4];
    for (int k = 1; k <= 3; ++k) part[k] = run.keep("p" + std::to_string(k) + ".jsonl", run.grade({"--json", "--dil", std::to_string(k) + "/3"}).out);
    ASSERT_NE(kit_test::read_file(part[1]).find("\"accepted\":true"), std::string::npos);
    std::string changed = run.keep("p1-jinak.jsonl", replaced(kit_test::read_file(part[1]), "\"accepted\":true", "\"accepted\":false"));
    std::string version = run.keep("p2-verze.jsonl", replaced(kit_test::read_file(part[2]), "\"kit\":\"", "\"kit\":\"0."));
    Class other_tests({"m1a", "m3b"});
    kit_test::Result with_other_tests = run.grade({"--json", "--dil", "3/3", "--testy", other_tests.tests.string()});
    std::string tests = run.keep("p3-testy.jsonl", with_other_tests.out);
    std::string wall = run.keep("p3-cekani.jsonl", run.grade({"--json", "--dil", "3/3", "-w", "30"}).out);
    std::string split = run.keep("p3-ze-ctyr.jsonl", run.grade({"--json", "--dil", "3/4"}).out);
    std::string whole = run.keep("cela.jsonl", run.whole.out);
    std::string bare = run.keep("bez-hlavicky.jsonl", run.whole.out.substr(run.whole.out.find('\n') + 1));
    std::string moved = run.keep("p2-presunute.jsonl", replaced(kit_test::read_file(part[2]), "\"part\":2,", "\"part\":3,"));
    struct Case {
        std::vector<std::string> files;
        std::string says;
    } cases[] = {
        {{part[1], part[2]}, "chybi dil 3 z 3 (reseni "},
        {{part[1], changed, part[2], part[3]}, "dil 1 z 3 je dvakrat s jinymi vysledky"},
        {{part[1], version, part[3]}, "dil 2 z 3 je z jine verze sady (0.1"},
        {{part[1], part[2], tests}, "dil 3 z 3 se hodnotil s jinymi testy (otisk "},
        {{part[1], part[2], wall}, "dil 3 z 3 se hodnotil s jinymi volbami (cekani_s=30, ne cekani_s=15)"},
        {{part[1], part[2], split}, "dil 3 z 4 je z jineho rozdeleni tridy (4 dilu, 8 reseni; prvni 3 dilu, 8 reseni)"},
        {{bare}, "bez-hlavicky.jsonl: vysledky bez hlavicky"},
        {{part[1], moved}, "p2-presunute.jsonl: do dilu 3 z 3 nepatri reseni "},
    };
    for (const Case& test : cases) {
        kit_test::Result merged = run.merge(test.files);
        EXPECT_EQ(merged.exit_status, 2) << test.says;
        EXPECT_NE(merged.err.find(test.says), std::string::npos) << test.says << "\n" << merged.err;
        EXPECT_NE(merged.err.find("spojeni odmitnuto"), std::string::npos) << merged.err;
        EXPECT_EQ(merged.out, "") << test.says;
        std::vector<std::string> anyway = test.files;
        anyway.insert(anyway.begin(), "--i-tak");
        kit_test::Result forced = run.merge(anyway);
        EXPECT_NE(forced.err.find("varovani: "), std::string::npos) << test.says << "\n" << forced.err;
        EXPECT_NE(forced.out.find("Prijato"), std::string::npos) << test.says << "\n" << forced.err;
    }
    // The same results twice, or the whole class graded by each of several
    // jobs, still prove the whole.
    for (const std::vector<std::string>& files : {std::vector<std::string>{part[1], part[2], part[3], part[2]},
                                                  std::vector<std::string>{whole, whole}}) {
        kit_test::Result merged = run.merge(files);
        EXPECT_EQ(merged.exit_status, 1) << merged.err;
        EXPECT_EQ(marks_of(merged.out), marks_of(run.whole_matrix.out)) << merged.err;
    }
}

// 0 every test accepted, 1 a solution's own fault, 3 the kit's; the same
// for the results merged.
TEST(GradingParts, ExitStatusesForAnEngine) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a", "m2b"});
    grading_class.right("dobre");
    grading_class.off_by_one("vedle");
    grading_class.broken("chyba");
    fs::create_directories(grading_class.folder / "prazdne");
    put(grading_class.folder / "zdroj" / "reseni.cpp", kit_test::read_file(RESENI_SOURCE_PATH));
    std::string tests = grading_class.tests.string();
    struct Case {
        std::vector<std::string> folders, variables;
        int status;
        std::string says;
    } cases[] = {
        {{"dobre"}, {}, 0, "dobre "},
        {{"dobre", "vedle"}, {}, 1, "vedle "},
        {{"dobre", "chyba"}, {}, 1, "chyba: nelze prelozit:"},
        {{"dobre", "prazdne"}, {}, 1, "prazdne: nelze hodnotit"},
        // Without a compiler the kit could not work: worth another try.
        {{"dobre", "zdroj"}, {"PATH=/nonexistent"}, 3, "zdroj: nelze hodnotit: chybi prekladac g++"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"--testy", tests}, json = {"--json", "--testy", tests};
        for (const std::string& name : test.folders) {
            arguments.push_back(grading_class.path(name));
            json.push_back(grading_class.path(name));
        }
        kit_test::Result graded = grading_class.grade(arguments, test.variables);
        EXPECT_EQ(graded.exit_status, test.status) << test.says << "\n" << graded.out << graded.err;
        EXPECT_NE(graded.out.find(test.says), std::string::npos) << graded.out;
        // The reasons too fit an 80-column terminal.
        for (const std::string& line : lines_with(graded.out, "")) EXPECT_LE(line.size(), 80U) << line;
        kit_test::write_file(grading_class.scratch.io() / "vse.jsonl", grading_class.grade(json, test.variables).out);
        kit_test::Result merged = grading_class.grade({"--spojit", "../io/vse.jsonl"});
        EXPECT_EQ(merged.exit_status, test.status) << test.says << " merged\n" << merged.err;
    }
}

// A build stopped by one of its bounds says which; the compiler's own
// failure alone is "nelze prelozit".
TEST(GradingParts, ABuildSaysWhichBoundStoppedIt) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    put(grading_class.folder / "zdroj" / "reseni.cpp", kit_test::read_file(RESENI_SOURCE_PATH));
    // Compilers standing in for g++, found first through PATH: one that the
    // kernel's CPU limit ends as it ends a process, one that fails.
    fs::path compilers = grading_class.scratch.io() / "prekladace";
    put(compilers / "cpu" / "g++", "#!/bin/sh\nkill -XCPU $$\n", true);
    put(compilers / "chyba" / "g++", "#!/bin/sh\necho 'reseni.cpp:1: chyba' >&2\nexit 1\n", true);
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    struct Case {
        std::vector<std::string> options;
        std::string compiler, says;
    } cases[] = {
        {{}, "cpu", "zdroj: preklad zastaven limitem 60 s casu CPU prekladace"},
        {{}, "chyba", "zdroj: nelze prelozit:\n    reseni.cpp:1: chyba\n"},
        {{"--pamet", "8"}, "", "zdroj: preklad zastaven limitem pameti 8 MiB"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = test.options;
        arguments.insert(arguments.end(), {"--testy", grading_class.tests.string(), grading_class.path("zdroj")});
        std::vector<std::string> variables;
        if (!test.compiler.empty()) variables.push_back("PATH=" + (compilers / test.compiler).string() + ":" + path);
        kit_test::Result graded = grading_class.grade(arguments, variables);
        EXPECT_EQ(graded.exit_status, 1) << test.says << "\n" << graded.out << graded.err;
        EXPECT_NE(graded.out.find(test.says), std::string::npos) << graded.out << graded.err;
        EXPECT_EQ(marks_of(graded.out)["zdroj"], "N 0/1") << graded.out;
    }
    // The bound on processes binds a user other than root only.
    std::string unable = geteuid() != 0 ? "" : kit_test::cannot_run_as_nobody();
    if (!unable.empty()) GTEST_SKIP() << "the process bound of a build: " << unable;
    grading_class.right("hotove");
    std::vector<std::string> argv = Class::without_engines();
    argv.insert(argv.end(), {"HOME=" + grading_class.home.string(), TARVIK_HODNOCENI_PATH, "--json", "--procesy", "1",
                             "--testy", grading_class.tests.string(), grading_class.path("zdroj"),
                             grading_class.path("hotove")});
    if (geteuid() == 0) argv = kit_test::as_nobody(grading_class.scratch, argv);
    kit_test::Result bounded = kit_test::run(grading_class.scratch, argv);
    // The runs of the built solution tell whether the bound is in force here.
    if (bounded.out.find("\"processes\":1,") == std::string::npos)
        GTEST_SKIP() << "no bound on processes here: " << bounded.out << bounded.err;
    EXPECT_EQ(bounded.exit_status, 1) << bounded.out << bounded.err;
    EXPECT_NE(bounded.out.find("\"build_cause\":\"preklad zastaven limitem 1 procesu\""), std::string::npos)
        << bounded.out;
}

// What a trainer reads at an 80-column terminal: the help, and the line that
// names a part taken from an engine, with the longest figures it may show.
TEST(GradingParts, HelpAndPartLineFit80Columns) {
    SKIP_WITHOUT_BATCH();
    Class grading_class({"m1a"});
    kit_test::Result help = grading_class.grade({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with("Pouziti: tarvik-hodnoceni [VOLBY]")) << help.out;
    for (const std::string& line : lines_with(help.out, "")) EXPECT_LE(line.size(), 80U) << line;
    fs::create_directories(grading_class.folder / "jen");
    kit_test::Result part = grading_class.grade(
        {"--testy", grading_class.tests.string(), grading_class.path("jen")},
        {"SLURM_ARRAY_TASK_ID=99998", "SLURM_ARRAY_TASK_COUNT=100000"});
    ASSERT_EQ(part.exit_status, 0) << part.err;
    std::string first = part.out.substr(0, part.out.find('\n'));
    EXPECT_EQ(first, "Dil 99999 z 100000 podle SLURM_ARRAY_TASK_ID: 0 z 1 reseni.");
    for (const std::string& line : lines_with(part.out, "")) EXPECT_LE(line.size(), 80U) << line;
}

// The digest of the tests is the one that coreutils give for the same files,
// so that a trainer can tell which tests a part was graded with.
TEST(GradingParts, TheTestsDigestIsTheirSha256sums) {
    SKIP_WITHOUT_BATCH();
    const EightFolders& run = eight();
    if (access("/usr/bin/sha256sum", X_OK) != 0) GTEST_SKIP() << "no sha256sum here (Debian: coreutils)";
    kit_test::Result sums = kit_test::run(run.grading_class.scratch,
                                          {"/bin/sh", "-c", "cd testy && sha256sum m1a.txt m2b.txt | sha256sum"});
    ASSERT_EQ(sums.exit_status, 0) << sums.err;
    std::string digest = sums.out.substr(0, sums.out.find(' '));
    ASSERT_EQ(digest.size(), 64U) << sums.out;
    EXPECT_NE(run.whole.out.find("\"tests\":\"" + digest + "\""), std::string::npos) << run.whole.out.substr(0, 300);
}

// An interrupted grading is the kit's to retry: 3 after Ctrl-C, 128 + n after
// the signals that ask the kit to end, as an engine preempting a job sends.
TEST(GradingParts, AnInterruptedGradingIsWorthRetrying) {
    SKIP_WITHOUT_BATCH();
    struct Case {
        int signal, status;
    } cases[] = {{SIGINT, 3}, {SIGTERM, 143}};
    for (const Case& test : cases) {
        Class grading_class({"m1a"});
        fs::create_directories(grading_class.folder / "pomale");
        fs::path started = grading_class.scratch.io() / "started";
        // Unsandboxed, so that the run can tell the test where it is.
        std::vector<std::string> argv = Class::without_engines();
        argv.insert(argv.end(), {TARVIK_HODNOCENI_PATH, "--bez-izolace", "--prikaz",
                                 "touch '" + started.string() + "'; exec sleep 600", "--testy",
                                 grading_class.tests.string(), grading_class.path("pomale")});
        kit_test::Started grading = kit_test::start(grading_class.scratch, argv);
        bool running = kit_test::wait_for_file(started);
        kill(grading.pid, running ? test.signal : SIGKILL);
        kit_test::Result stopped = kit_test::wait_for(grading);
        ASSERT_TRUE(running) << "the run never started\n" << stopped.out << stopped.err;
        EXPECT_EQ(stopped.exit_status, test.status) << test.signal << "\n" << stopped.out << stopped.err;
        EXPECT_NE(stopped.out.find("Preruseno"), std::string::npos) << stopped.out;
    }
}

}  // namespace
