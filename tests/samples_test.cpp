// The sample tests: made the same every time, each following the judge's
// existence rule, and the sample solution accepted on all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// Runs the generator in the scratch folder with "." as its target, adding "--answers" when asked.
// The ASSERT_EQ is fatal, but it returns only from this helper, so the calling test goes on with
// whatever was written.
void generate(const kit_test::Scratch& scratch, bool answers = true) {
    std::vector<std::string> argv = {UKAZKOVE_TESTY_PATH, "."};
    if (answers) argv.push_back("--answers");
    kit_test::Result result = kit_test::run(scratch, argv);
    ASSERT_EQ(result.exit_status, 0) << result.out;
    // The whole report is compared, so a change of the count of 24 or of the wording fails here.
    EXPECT_EQ(result.out, "Zapsano 24 ukazkovych vstupu (ne soutezni testy) do adresare ..\n");
}

TEST(SampleTests, SameBytesEveryTime) {
    kit_test::Scratch first, second;
    generate(first);
    generate(second);
    std::size_t files = 0;
    // Directory order is unspecified, but each name is looked up by name in the second folder, so
    // the order never matters.
    for (const fs::directory_entry& entry : fs::directory_iterator(first.work())) {
        std::string name = entry.path().filename();
        EXPECT_EQ(first.get(name), second.get(name)) << name;
        ++files;
    }
    EXPECT_EQ(files, 24u + 12u + 1u) << "tests, answers for the odd counts, and the note";
    // rfind with position 0 returns 0 only when the note starts with that header. A missing note
    // becomes "" through value_or, gives npos and fails.
    EXPECT_EQ(first.get("UKAZKOVA-DATA.txt").value_or("").rfind("UKAZKOVA DATA\n", 0), 0u);
}

// The sample tests are a fixed set: a change of the generator that would
// change them shows here. FNV-1a over each file's name, a NUL and its bytes,
// in the order of the test names, the answer after its test.
TEST(SampleTests, TheSameBytesAsEver) {
    kit_test::Scratch samples;
    generate(samples);
    // The 64-bit FNV-1a offset basis; each byte is XORed in, then the product with the FNV prime
    // wraps modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325;
    auto add = [&hash](const std::string& bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from being sign-extended before the
        // XOR.
        for (char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
    };
    // test_names fixes the order of the hash. Answers that do not exist, as for even counts, are
    // skipped rather than hashed as empty.
    for (const std::string& name : kit_test::test_names())
        for (const std::string& file : {name + ".txt", name + ".ans"})
            if (std::optional<std::string> bytes = samples.get(file)) {
                // The NUL after the name keeps a byte moved between a name and its contents from
                // giving the same stream.
                add(file + std::string(1, '\0'));
                add(*bytes);
            }
    // The hash is streamed in hex on failure, so the new value can be read off the log.
    EXPECT_EQ(hash, 0x62f491dea78000a1u) << std::hex << hash;
}

// The result of parse: count is the first number, values holds every number after it, and
// only_numbers records whether reading stopped at the end of the text.
struct Parsed {
    long long count = -1;
    std::vector<long long> values;
    bool only_numbers = true;
};

// Reads the first number as the count, then numbers until extraction fails. For "3 1 x 2" the loop
// stops at x before the end, so only_numbers is false. For "2 1 -1\n" trailing whitespace is
// skipped, eof is reached, and it is true.
Parsed parse(const std::string& text) {
    Parsed parsed;
    std::istringstream in(text);
    in >> parsed.count;
    long long value;
    while (in >> value) parsed.values.push_back(value);
    parsed.only_numbers = in.eof();
    return parsed;
}

TEST(SampleTests, EveryTestFollowsTheExistenceRule) {
    kit_test::Scratch samples;
    generate(samples);
    // The starting extremes make the first test replace both.
    long long smallest = LLONG_MAX, largest = 0;
    for (const std::string& name : kit_test::test_names()) {
        SCOPED_TRACE(name);
        std::string input = samples.get(name + ".txt").value_or("");
        Parsed parsed = parse(input);
        ASSERT_TRUE(parsed.only_numbers);
        // The size is cast because it is unsigned, while count may be negative.
        ASSERT_EQ(static_cast<long long>(parsed.values.size()), parsed.count);
        smallest = std::min(smallest, parsed.count);
        largest = std::max(largest, parsed.count);
        long long total = 0;
        bool negative = false, positive = false;
        for (long long v : parsed.values) {
            EXPECT_GE(v, INT32_MIN);
            EXPECT_LE(v, INT32_MAX);
            total += v;
            negative = negative || v < 0;
            positive = positive || v > 0;
        }
        // A single-value test needs no mix of signs, so only counts of 2 or more are checked.
        if (parsed.count >= 2) {
            EXPECT_TRUE(negative && positive) << "values of both signs";
        }

        if (parsed.count % 2 == 0) {
            // The remainder also works for negative totals: -7 % 2 is -1, which is nonzero. For
            // example, 4 values summing to 7 pass this check.
            EXPECT_NE(total % 2, 0) << "an even count needs an odd total, so that no half exists";
            // An even-count test must come with no answer file at all.
            EXPECT_FALSE(samples.get(name + ".ans"));
            continue;
        }
        // The division that the generator built is one that the judge accepts.
        kit_test::Scratch judging;
        // The checker runs with no arguments in a folder holding the input and the generated
        // answer under these names. A missing answer becomes an empty file rather than skipping
        // the check.
        judging.put("jorp.in", input);
        judging.put("jorp.out", samples.get(name + ".ans").value_or(""));
        kit_test::Result result = kit_test::run(judging, {CHECKER_PATH});
        EXPECT_EQ(result.out, "DOBRE: Soutezici navrhl spravne reseni.\n");
    }
    // The smallest test has one value and the largest has 501011 or 501012, so either parity of
    // the top count passes.
    EXPECT_EQ(smallest, 1);
    EXPECT_GE(largest, 501011);
    EXPECT_LE(largest, 501012);
}

// Lists every file and directory below the folder, relative to it; "a/b" yields both "a" and
// "a/b". The sort lets listings be compared and searched with binary_search.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder));
    std::sort(names.begin(), names.end());
    return names;
}

// One run of the generator. out_start is a prefix of standard output, and status is the expected
// exit status.
struct GeneratorCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> present;  // files there before
    std::string out_start;
    int status;
    std::vector<std::string> files_after;  // besides the ones present; empty: only those
};

TEST(SampleTests, NeverOverwritesUnlessToldTo) {
    const std::string refused = "Soubor ./m3a.txt uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat.\n";
    const std::vector<GeneratorCase> cases = {
        {"an existing test", {"."}, {{"m3a.txt", "my own test"}}, refused, 1, {}},
        {"an existing note of the user's", {"."}, {{"UKAZKOVA-DATA.txt", "my notes"}},
         "Soubor ./UKAZKOVA-DATA.txt uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat.\n", 1, {}},
        {"--prepsat replaces the note", {"--prepsat", "."}, {{"UKAZKOVA-DATA.txt", "my notes"}},
         "Zapsano 24 ukazkovych vstupu", 0, {"m1a.txt", "UKAZKOVA-DATA.txt"}},
        {"an existing answer file", {"--odpovedi", "."}, {{"z1a.ans", "mine"}},
         "Soubor ./z1a.ans uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat.\n", 1, {}},
        {"an answer file is not written without --odpovedi", {"."}, {{"z1a.ans", "mine"}},
         "Zapsano 24 ukazkovych vstupu", 0, {"m1a.txt", "z6b.txt", "UKAZKOVA-DATA.txt"}},
        {"--prepsat overwrites", {".", "--prepsat"}, {{"m3a.txt", "my own test"}},
         "Zapsano 24 ukazkovych vstupu", 0, {"m3a.txt", "z6b.txt"}},
        {"a missing folder is made with its parents", {"a/b"}, {}, "Zapsano 24 ukazkovych vstupu", 0,
         {"a/b/m1a.txt", "a/b/z6b.txt", "a/b/UKAZKOVA-DATA.txt"}},
        {"a folder that cannot be made", {"file/sub"}, {{"file", ""}}, "Nelze vytvorit adresar file/sub!\n", 1, {}},
        {"a folder in a test's place, even with --prepsat", {"--prepsat", "."}, {{"z6b.txt/inside", "mine"}},
         "./z6b.txt je adresar, nic se nezapsalo.\n", 1, {}},
    };
    for (const GeneratorCase& c : cases) {
        kit_test::Scratch scratch;
        for (const auto& [name, bytes] : c.present) {
            // Parent folders are made first, so "z6b.txt/inside" puts a directory where a test
            // would go.
            fs::create_directories((scratch.work() / name).parent_path());
            scratch.put(name, bytes);
        }
        // The listing taken before the run is what an unchanged folder is compared with.
        std::vector<std::string> before = folder_names(scratch.work());
        std::vector<std::string> argv = c.arguments;
        argv.insert(argv.begin(), UKAZKOVE_TESTY_PATH);
        kit_test::Result result = kit_test::run(scratch, argv);
        // Placed before the expectations so that each failure names its case.
        SCOPED_TRACE(c.name);
        // substr(0, n) never throws at position 0; a shorter output is simply compared whole and
        // fails.
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        EXPECT_EQ(result.exit_status, c.status);
        std::vector<std::string> after = folder_names(scratch.work());
        // Only names are compared here; the contents of the files already present are checked just
        // below.
        if (c.files_after.empty()) {
            EXPECT_EQ(after, before) << "nothing written";
        }
        for (const std::string& name : c.files_after)
            EXPECT_TRUE(std::binary_search(after.begin(), after.end(), name)) << name;
        for (const auto& [name, bytes] : c.present)
            if (c.status != 0 || name.ends_with(".ans")) {
                EXPECT_EQ(scratch.get(name), bytes) << name;
            }
        // This picks out the case where --prepsat replaced the user's note, which must now start
        // with the generator's header.
        if (c.arguments[0] == "--prepsat" && !c.present.empty() && c.present[0].first == "UKAZKOVA-DATA.txt") {
            EXPECT_EQ(scratch.get("UKAZKOVA-DATA.txt").value_or("").rfind("UKAZKOVA DATA\n", 0), 0u);
        }
    }
}

// Files made before with the same bytes are no conflict: the answers can be
// added to tests made before, and a second run changes nothing.
TEST(SampleTests, FilesWithTheSameBytesAreLeftAsTheyAre) {
    kit_test::Scratch scratch;
    kit_test::Result tests_only = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "."});
    ASSERT_EQ(tests_only.exit_status, 0) << tests_only.out;
    // The write time after the first run. An equal time after the second run shows z6b.txt was not
    // rewritten.
    fs::file_time_type made = fs::last_write_time(scratch.work() / "z6b.txt");
    kit_test::Result with_answers = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "--odpovedi", "."});
    EXPECT_EQ(with_answers.exit_status, 0) << with_answers.out;
    EXPECT_EQ(with_answers.out, "Zapsano 24 ukazkovych vstupu (ne soutezni testy) do adresare ..\n");
    EXPECT_EQ(fs::last_write_time(scratch.work() / "z6b.txt"), made) << "a file of the same bytes is not written";

    kit_test::Scratch fresh;
    generate(fresh);
    // After the answers are added, the folder must equal a fresh run with answers, in names and in
    // bytes.
    EXPECT_EQ(folder_names(scratch.work()), folder_names(fresh.work()));
    for (const std::string& name : folder_names(fresh.work())) EXPECT_EQ(scratch.get(name), fresh.get(name)) << name;

    // A third run finds every file already identical and must still succeed.
    kit_test::Result again = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "--odpovedi", "."});
    EXPECT_EQ(again.exit_status, 0) << again.out;
}

// files_written says whether the 24 tests and the note, 25 files with no answers, are expected to
// remain.
struct FailureCase {
    const char* name;
    std::string shell;  // runs ukazkove-testy as "$0", in the scratch folder
    std::string out;
    std::string err;
    int status;
    bool files_written;
};

// A write that fails names the file and leaves nothing of this run; a lost
// report is an error of its own (status 3) with a line on standard error.
TEST(SampleTests, AllFilesOrNone) {
    const std::vector<FailureCase> cases = {
        {"a file size limit below the largest test", "ulimit -f 1024; exec \"$0\" --odpovedi .",
         "Nelze zapsat soubor ./z5a.txt (File too large), nic se nezapsalo.\n", "", 1, false},
        {"a report to a full device", "exec \"$0\" . > /dev/full", "",
         "ukazkove-testy: zpravu nelze zapsat na standardni vystup.\n", 3, true},
        {"a closed standard output", "exec \"$0\" . >&-", "",
         "ukazkove-testy: standardni vystup je zavreny, nic se nezapsalo.\n", 3, false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit_test::Scratch scratch;
        // The generator's path becomes $0 of the shell, so the script can apply a limit or a
        // redirection and then exec it.
        kit_test::Result result = kit_test::run(scratch, {"/bin/sh", "-c", c.shell, UKAZKOVE_TESTY_PATH});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, c.status);
        std::vector<std::string> left = folder_names(scratch.work());
        if (c.files_written) {
            EXPECT_EQ(left.size(), 25u);
        } else {
            // gtest builds the streamed message only on failure, so left[0] is read only when left
            // holds entries.
            EXPECT_TRUE(left.empty()) << left.size() << " files, first " << left[0];
        }
        // Nothing was left behind, so a rerun in the same folder without the limit must write
        // everything and exit with 0.
        if (c.status == 1) {  // and a rerun without the limit works
            kit_test::Result rerun = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "--odpovedi", "."});
            EXPECT_EQ(rerun.exit_status, 0) << rerun.out;
        }
    }
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string out_start;
    // Only a prefix is compared, so the rest of the usage text may change freely.
    std::string err_start;  // a usage error names its fault first, then the usage follows
    int status;
};

TEST(SampleTests, CommandLine) {
    const std::string usage = "Pouziti: ukazkove-testy [VOLBY] adresar\n";
    const std::vector<CommandLineCase> cases = {
        {{"--help"}, usage, "", 0},
        {{"-h"}, usage, "", 0},
        {{"--version"}, "ukazkove-testy (jorp kit) ", "", 0},
        {{}, "", "Chybi adresar, do ktereho se testy zapisi.\n" + usage, 2},
        {{"a", "b"}, "", "Zadejte jen jeden adresar.\n" + usage, 2},
        {{"--vse", "."}, "", "Neznama volba --vse.\n" + usage, 2},
        {{"-x", "."}, "", "Neznama volba -x.\n" + usage, 2},
        {{"--prepsat=ano", "."}, "", "Volba --prepsat nema hodnotu.\n" + usage, 2},
        {{"--odpovedi", "-xy", "."}, "", "Neznama volba -x.\n" + usage, 2},
        {{""}, "", "Nazev adresare je prazdny.\n" + usage, 2},
    };
    for (const CommandLineCase& c : cases) {
        kit_test::Scratch scratch;
        std::vector<std::string> argv = c.arguments;
        argv.insert(argv.begin(), UKAZKOVE_TESTY_PATH);
        kit_test::Result result = kit_test::run(scratch, argv);
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start) << result.err;
        // An empty out_start means standard output must be empty; a non-empty one means something
        // must be printed.
        EXPECT_EQ(result.out.empty(), c.out_start.empty()) << result.out;
        EXPECT_EQ(result.exit_status, c.status);
        // No command-line case writes anything, not even --help or --version.
        EXPECT_TRUE(fs::is_empty(scratch.work())) << "nothing written";
    }
}

TEST(SampleTests, OverwritingReplacesALinkNotWhatItPointsAt) {
    kit_test::Scratch scratch;
    scratch.put("precious", "keep me");
    // m1b.txt is a relative link to "precious" in the same folder.
    fs::create_symlink("precious", scratch.work() / "m1b.txt");
    kit_test::Result result = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "--prepsat", "."});
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(scratch.get("precious"), "keep me");
    // symlink_status does not follow the link, so this proves the link itself was replaced by a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.work() / "m1b.txt")));
}

TEST(SampleTests, SampleSolutionIsAcceptedOnAll) {
    kit_test::Scratch samples;
    // Only the tests are generated; the judge runs the solution on each of them.
    generate(samples, false);
    kit_test::Result result = kit_test::run(samples, {TARVIK_VSE_PATH, RESENI_PATH});
    EXPECT_EQ(result.exit_status, 0) << result.out;
    std::istringstream lines(result.out);
    std::string line;
    // Skips everything up to and including the heading line.
    while (std::getline(lines, line) && !line.starts_with("test ")) {  // up to the heading
    }
    // A busy machine can keep a run waiting for a processor, which a note says.
    static const std::regex waited("      cas behu [0-9.]+ s, cas CPU [0-9.]+ s: (reseni na neco cekalo|pocitac byl vytizeny).*");
    // Moves line to the next row that is not a waiting note and returns false at the end of the
    // output.
    auto next_row = [&] {
        while (std::getline(lines, line))
            if (!std::regex_match(line, waited)) return true;
        return false;
    };
    for (const std::string& name : kit_test::test_names()) {
        ASSERT_TRUE(next_row());
        // The row must start with the three-character test name and a space, in the order of
        // test_names.
        EXPECT_EQ(line.substr(0, 4), name + " ");
        EXPECT_NE(line.find("  DOBRE: "), std::string::npos) << line;
    }
    ASSERT_TRUE(next_row());
    // The summary must follow the last test row directly, apart from notes.
    EXPECT_EQ(line, "Prijato 24 z 24 testu, vse v poradku.");
}

}  // namespace
