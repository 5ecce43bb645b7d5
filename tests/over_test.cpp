// tarvik-over: what it finds in a test file's format, class and promise, that
// every division it shows is one the judge accepts, the exact searches
// against counting every subset, its answer files and its command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kit.h"
#include "support.h"
#include "test_check.h"

namespace {

namespace fs = std::filesystem;

// Puts the program's path in front of the arguments, so callers pass only what follows it on the
// command line.
kit_test::Result over(const kit_test::Scratch& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVIK_OVER_PATH);
    return kit_test::run(scratch, arguments);
}

// One line per copy, each ending in a newline; a count of zero or less gives an empty string.
std::string repeated(int count, const std::string& value) {
    std::string text;
    for (int i = 0; i < count; ++i) text += value + "\n";
    return text;
}

// Builds a test of count values drawn according to kind with a Random seeded by seed, and returns
// it as the text of an input file.
std::string test_of(int count, const ValueKind& kind, std::uint64_t seed) {
    Random random{seed};
    return input_text(make_test(count, kind, random));
}

// The judge on the test as jorp.in and the answer as jorp.out, in a folder
// of the judge's own.
std::string judged(const std::string& input, const std::string& answer) {
    // One folder for every call, kept for the whole run; each call overwrites both files before
    // running the judge, so no call sees another's input.
    static const kit_test::Scratch scratch;
    scratch.put("jorp.in", input);
    scratch.put("jorp.out", answer);
    return kit_test::run(scratch, {CHECKER_PATH}).out;
}

// The judge's entire output for an accepted answer, final newline included, compared exactly.
const std::string accepted = "DOBRE: Soutezici navrhl spravne reseni.\n";

// A file's bytes with the exact report expected after its name and the exit status expected with
// it.
struct FileCase {
    const char* what;
    std::string bytes;
    std::string report;  // after "t.txt: "
    int status;
};

// Every fault and warning at its first place, with what stands there.
TEST(Over, FormatFaultsAndWarningsWithTheirPlace) {
    const std::vector<FileCase> cases = {
        {"an empty file", "", "CHYBA radek 1, sloupec 1: soubor je prazdny\n", 1},
        {"only white space", " \n\n", "CHYBA radek 3, sloupec 1: chybi pocet predmetu, v souboru jsou jen mezery\n", 1},
        {"a count that is a word", "tri\n1 2 3\n", "CHYBA radek 1, sloupec 1: pocet predmetu neni cislo: \"tri\"\n", 1},
        {"a lone sign as the count", "- 1\n", "CHYBA radek 1, sloupec 1: pocet predmetu neni cislo: \"-\"\n", 1},
        {"a negative count", "-3\n", "CHYBA radek 1, sloupec 1: pocet predmetu \"-3\" je zaporny\n", 1},
        {"a count above the room", "501013\n",
         "CHYBA radek 1, sloupec 1: pocet predmetu \"501013\" je vetsi nez 501012, kolik se soudci vejde\n", 1},
        {"a count beyond 32 bits", "  4294967297\n",
         "CHYBA radek 1, sloupec 3: pocet predmetu \"4294967297\" je vetsi nez 501012, kolik se soudci vejde\n", 1},
        {"a count with a decimal point", "3.0\n1 2 3\n", "CHYBA radek 1, sloupec 1: \"3.0\" neni cele cislo\n", 1},
        {"a letter among the values", "3\n1 x 2\n", "CHYBA radek 2, sloupec 3: \"x\" neni cele cislo (2. hodnota)\n", 1},
        {"a decimal point", "2\n1.5 8\n", "CHYBA radek 2, sloupec 1: \"1.5\" neni cele cislo (1. hodnota)\n", 1},
        {"a lone minus", "3\n- 5 6\n", "CHYBA radek 2, sloupec 1: \"-\" neni cele cislo (1. hodnota)\n", 1},
        {"two numbers glued by a sign", "3\n1 5-3 2\n", "CHYBA radek 2, sloupec 3: \"5-3\" neni cele cislo (2. hodnota)\n", 1},
        {"a value beyond 32 bits", "3\n1\n2147483648\n1\n",
         "CHYBA radek 3, sloupec 1: 2. hodnota \"2147483648\" je mimo 32 bitu\n", 1},
        {"a value below 32 bits", "1\n-2147483649\n", "CHYBA radek 2, sloupec 1: 1. hodnota \"-2147483649\" je mimo 32 bitu\n", 1},
        {"fewer values than the count", "4\n1 2\n",
         "CHYBA radek 3, sloupec 1: soubor konci po 2 hodnotach z 4, soudce docte zbytek jako nuly\n", 1},
        {"a control byte, escaped", "3\n1 \x1b[2J 2\n",
         "CHYBA radek 2, sloupec 3: \"\\x1b[2J\" neni cele cislo (2. hodnota)\n", 1},
        {"text after the last value", "1\n0\nkonec\n",
         "spravny test tridy m (pocet predmetu 1, soucet 0), rozdeleni existuje: predmety 1 (celkem 1)\n"
         "  varovani radek 3, sloupec 1: text za posledni hodnotou, soudce ho necte: \"konec\"\n", 0},
        {"text glued to the last value", "1\n0abc\n", "CHYBA radek 2, sloupec 1: \"0abc\" neni cele cislo (1. hodnota)\n", 1},
        {"text glued to a zero count", "0x\n", "CHYBA radek 1, sloupec 1: \"0x\" neni cele cislo\n", 1},
        {"carriage returns", "1\r\n0\r\n",
         "spravny test tridy m (pocet predmetu 1, soucet 0), rozdeleni existuje: predmety 1 (celkem 1)\n"
         "  varovani radek 1, sloupec 2: znak CR (konec radku z Windows); soudce ho cte jako mezeru\n", 0},
        {"no final line end", "1\n0",
         "spravny test tridy m (pocet predmetu 1, soucet 0), rozdeleni existuje: predmety 1 (celkem 1)\n"
         "  varovani radek 2, sloupec 2: soubor nekonci koncem radku\n", 0},
        {"the values on the count's line", "3 1 2\n3\n",
         "spravny test tridy m (pocet predmetu 3, soucet 6), rozdeleni existuje: predmety 3 (celkem 1)\n"
         "  varovani radek 1, sloupec 3: na radku s poctem predmetu jsou dalsi cisla\n", 0},
        {"a fault and warnings in the order of their places", "2 7\r\n1.5",
         "CHYBA radek 2, sloupec 1: \"1.5\" neni cele cislo (2. hodnota)\n"
         "  varovani radek 1, sloupec 3: na radku s poctem predmetu jsou dalsi cisla\n"
         "  varovani radek 1, sloupec 4: znak CR (konec radku z Windows); soudce ho cte jako mezeru\n"
         "  varovani radek 2, sloupec 4: soubor nekonci koncem radku\n", 1},
    };
    // Each case gets a fresh folder, so no file from an earlier case is present.
    for (const FileCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("t.txt", c.bytes);
        kit_test::Result result = over(scratch, {"t.txt"});
        EXPECT_EQ(result.out, "t.txt: " + c.report) << c.what;
        EXPECT_EQ(result.exit_status, c.status) << c.what;
    }
}

// A test in JSON mode; the file name takes part, as names like m3a or z6b are checked against the
// class the contents fall in.
struct ClassCase {
    const char* what;
    std::string name;
    std::string bytes;
    std::string json;  // the start of the line, up to the division
    std::string first_error;  // "" for a right test
};

// The two kinds differ in their first two fields, -2147483648 to 2147483647 against -1000 to 1000;
// within_z is the one used for tests meant to fall in class z.
const ValueKind any_value{-2147483648LL, 2147483647, true, false};
const ValueKind within_z{-1000, 1000, true, false};

TEST(Over, ClassBoundariesAndNames) {
    const std::vector<ClassCase> cases = {
        {"40 items of any value", "t.txt", test_of(40, any_value, 1), "\"class\": \"m\", \"items\": 40", ""},
        {"41 items", "t.txt", test_of(41, within_z, 2), "\"class\": null, \"items\": 41",
         "{\"line\": 1, \"column\": 1, \"text\": \"pocet predmetu 41 neni v zadne tride: trida m ma nejvyse 40 "
         "predmetu, trida z nejmene 1000\"}"},
        {"999 items", "t.txt", test_of(999, within_z, 3), "\"class\": null, \"items\": 999",
         "{\"line\": 1, \"column\": 1, \"text\": \"pocet predmetu 999 neni v zadne tride: trida m ma nejvyse 40 "
         "predmetu, trida z nejmene 1000\"}"},
        {"1000 items", "t.txt", test_of(1000, within_z, 4), "\"class\": \"z\", \"items\": 1000", ""},
        {"values of -1000 and 1000", "t.txt", "1000\n" + repeated(500, "-1000") + repeated(499, "1000") + "1\n",
         "\"class\": \"z\", \"items\": 1000", ""},
        {"a value of 1001", "t.txt", "1001\n" + repeated(999, "1") + "1001\n-1001\n", "\"class\": null, \"items\": 1001",
         "{\"line\": 1001, \"column\": 1, \"text\": \"1000. hodnota (1001) je mimo -1000 az 1000, jak je ma trida z\"}"},
        {"a value of -1001", "t.txt", "1000\n-1001 " + repeated(999, "1"), "\"class\": null, \"items\": 1000",
         "{\"line\": 2, \"column\": 1, \"text\": \"1. hodnota (-1001) je mimo -1000 az 1000, jak je ma trida z\"}"},
        {"a test of class z named as one of m", "m3a.txt", test_of(1001, within_z, 5), "\"class\": \"z\", \"items\": 1001",
         "{\"line\": null, \"column\": null, \"text\": \"nazev patri testu tridy m, soubor je ale test tridy z\"}"},
        {"a test of class m named as one of z", "z6b.txt", test_of(8, any_value, 6), "\"class\": \"m\", \"items\": 8",
         "{\"line\": null, \"column\": null, \"text\": \"nazev patri testu tridy z, soubor je ale test tridy m\"}"},
        {"a name of its class", "z6b.txt", test_of(1000, within_z, 7), "\"class\": \"z\", \"items\": 1000", ""},
    };
    for (const ClassCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put(c.name, c.bytes);
        kit_test::Result result = over(scratch, {"--json", c.name});
        std::string valid = c.first_error.empty() ? "true" : "false";
        // rfind at position 0 checks only that the output begins with this text, so the fields
        // after the class part are left to the next check.
        EXPECT_EQ(result.out.rfind("{\"file\": \"" + c.name + "\", \"valid\": " + valid + ", " + c.json + ", ", 0), 0u)
            << c.what << ": " << result.out.substr(0, 300);
        // For a wrong test, the expected first error must follow the list's opening bracket
        // directly; for a right one the list must be empty.
        std::string errors = c.first_error.empty() ? "\"errors\": []" : "\"errors\": [" + c.first_error;
        EXPECT_NE(result.out.find(errors), std::string::npos) << c.what << ": " << result.out.substr(0, 300);
        EXPECT_EQ(result.exit_status, c.first_error.empty() ? 0 : 1) << c.what;
    }
}

struct PromiseCase {
    const char* what;
    std::string bytes;
    std::string report;  // after "t.txt: "
};

// The promise decided both ways, and the division of an even test that
// breaks it adds up to half.
TEST(Over, PromiseKeptAndBroken) {
    // A right test has a division exactly when its count is odd. For 5 -3 2 4 the total is 8 and
    // item 4 alone makes 4, so an even count with a division is a fault. For 2147483647,
    // 2147483647, -2147483648 half the total is 1073741823, which no subset reaches, so the sums
    // need more than 32 bits.
    const std::vector<PromiseCase> cases = {
        {"an even count, an even total and no division", repeated(1, "1000") + repeated(999, "3") + "1\n",
         "spravny test tridy z (pocet predmetu 1000, soucet 2998), rozdeleni neexistuje: zadny vyber nedava "
         "polovinu souctu\n"},
        {"an even count with an odd total", "2\n1 2\n",
         "spravny test tridy m (pocet predmetu 2, soucet 3), rozdeleni neexistuje: soucet je lichy\n"},
        {"an even count with a division", "4\n5 -3 2 4\n",
         "CHYBA: sudy pocet predmetu, ale rozdeleni existuje: predmety 4 (celkem 1); spravna odpoved by dostala "
         "SPATNE\n"},
        {"an even count with a zero total", "2\n7 -7\n",
         "CHYBA: sudy pocet predmetu, ale rozdeleni existuje: predmety 1 2 (celkem 2); spravna odpoved by dostala "
         "SPATNE\n"},
        {"an odd count with an odd total", "3\n1 1 1\n",
         "CHYBA: lichy pocet predmetu, ale rozdeleni neexistuje: soucet je lichy; spravna odpoved by dostala "
         "SPATNE\n"},
        {"an odd count, an even total and no division", "1001\n" + repeated(1000, "6") + "4\n",
         "CHYBA: lichy pocet predmetu, ale rozdeleni neexistuje: zadny vyber nedava polovinu souctu; spravna "
         "odpoved by dostala SPATNE\n"},
        {"sums beyond 32 bits", "3\n2147483647 2147483647 -2147483648\n",
         "CHYBA: lichy pocet predmetu, ale rozdeleni neexistuje: zadny vyber nedava polovinu souctu; spravna "
         "odpoved by dostala SPATNE\n"},
        {"outside the classes, decided", "41\n" + repeated(40, "1") + "2\n",
         "CHYBA radek 1, sloupec 1: pocet predmetu 41 neni v zadne tride: trida m ma nejvyse 40 predmetu, trida z "
         "nejmene 1000\n"
         "  pocet predmetu 41, soucet 42, rozdeleni existuje: predmety 1 2 3 19 20 21 22 23 24 25 26 27 28 29 30 31 "
         "32 33 34 35 36 (celkem 21)\n"},
        {"outside the classes, too many items for halves, decided by small values", "46\n" + repeated(45, "1001") + "1001\n",
         "CHYBA radek 1, sloupec 1: pocet predmetu 46 neni v zadne tride: trida m ma nejvyse 40 predmetu, trida z "
         "nejmene 1000\n"
         "  chyba: sudy pocet predmetu, ale rozdeleni existuje: predmety 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 "
         "19 20 21 22 23 (celkem 23); spravna odpoved by dostala SPATNE\n"},
        {"outside the classes, large values and a small sum, decided by the sums", "47\n" + repeated(46, "100001") + "200002\n",
         "CHYBA radek 1, sloupec 1: pocet predmetu 47 neni v zadne tride: trida m ma nejvyse 40 predmetu, trida z "
         "nejmene 1000\n"
         "  pocet predmetu 47, soucet 4800048, rozdeleni existuje: predmety 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 "
         "19 20 21 22 23 24 (celkem 24)\n"},
        {"outside the classes, a value beyond class z and a sum too large for the sums, decided by small values",
         "40001\n" + repeated(40000, "1001") + "0\n",
         "CHYBA radek 2, sloupec 1: 1. hodnota (1001) je mimo -1000 az 1000, jak je ma trida z\n"
         "  pocet predmetu 40001, soucet 40040000, rozdeleni existuje: predmety 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 "
         "17 18 19 20 21 22 23 24 25 26 27 28 29 30 ... (prvnich 30 z 20000)\n"},
        {"outside the classes, beyond every exact method", "60\n" + repeated(59, "2000000001") + "1999999999\n",
         "CHYBA radek 1, sloupec 1: pocet predmetu 60 neni v zadne tride: trida m ma nejvyse 40 predmetu, trida z "
         "nejmene 1000\n"
         "  slib ulohy nerozhodnut, presne rozhodnuti by trvalo prilis dlouho: 60 predmetu (puleni do 44), "
         "nejvetsi hodnota 2000000001 (male hodnoty do 1500), polovina souctu velikosti 60000000029 (soucty do "
         "16777216)\n"},
    };
    for (const PromiseCase& c : cases) {
        kit_test::Scratch scratch;
        scratch.put("t.txt", c.bytes);
        kit_test::Result result = over(scratch, {"t.txt"});
        EXPECT_EQ(result.out, "t.txt: " + c.report) << c.what;
        // The exit status is 0 exactly when the report begins with spravny; every other report,
        // warnings aside, ends with 1.
        EXPECT_EQ(result.exit_status, c.report.rfind("spravny", 0) == 0 ? 0 : 1) << c.what;
        // A division shown adds up to half, whatever the count.
        TestCheck check = check_test_bytes("t.txt", c.bytes);
        // Only cases whose check finds a division are summed.
        if (!check.decision.exists) continue;
        std::optional<DivisionSums> sums = division_sums(c.bytes, division_answer(check));
        ASSERT_TRUE(sums) << c.what;
        EXPECT_EQ(2 * sums->chosen, sums->total) << c.what;
    }
}

// Checks the files with --odpovedi, expects each to be a right test, and
// has the judge accept every answer written for an odd count.
void expect_right_and_judged(const kit_test::Scratch& scratch, const std::vector<std::string>& names) {
    // --odpovedi goes first so the tool writes an answer file beside each test it accepts.
    std::vector<std::string> arguments = {"--odpovedi"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    kit_test::Result result = over(scratch, arguments);
    EXPECT_EQ(result.exit_status, 0) << result.out.substr(0, 2000);
    for (const std::string& name : names) {
        std::string test = scratch.get(name).value_or("");
        // The stem drops the last four characters, the .txt that every name passed here ends with.
        std::string stem = name.substr(0, name.size() - 4);
        EXPECT_NE(result.out.find(name + ": spravny test tridy "), std::string::npos) << name;
        std::optional<std::string> answer = scratch.get(stem + ".ans");
        // std::stol reads the count, the first number of the test, skipping leading white space.
        bool odd = std::stol(test) % 2 != 0;
        // An answer file must exist exactly when the count is odd; the assertion stops this call
        // on the first name that breaks this.
        ASSERT_EQ(answer.has_value(), odd) << name;
        if (odd) {
            // The judge reads the test and the written answer from its own folder and must print
            // exactly the accepted line.
            EXPECT_EQ(judged(test, *answer), accepted) << name;
        }
    }
}

TEST(Over, EverySampleTestIsRightAndItsDivisionAccepted) {
    kit_test::Scratch scratch;
    // The sample tests are written into the scratch folder, which is also where the tool runs.
    ASSERT_EQ(kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "."}).exit_status, 0);
    std::vector<std::string> names;
    for (const std::string& name : kit_test::test_names()) names.push_back(name + ".txt");
    expect_right_and_judged(scratch, names);
    // With no file named, the same tests; the note is none of them.
    kit_test::Result all = over(scratch, {});
    EXPECT_EQ(all.exit_status, 0);
    // The note file lies in the same folder, yet no line of the run without names mentions it.
    EXPECT_EQ(all.out.find("UKAZKOVA"), std::string::npos);
    // The first report is m1a's, the first name of the series.
    EXPECT_EQ(all.out.rfind("m1a.txt: spravny test tridy m", 0), 0u);
    kit_test::Result note = over(scratch, {"UKAZKOVA-DATA.txt"});
    // Named explicitly, the note is checked like any test and fails on its first word, which is no
    // count.
    EXPECT_EQ(note.out, "UKAZKOVA-DATA.txt: CHYBA radek 1, sloupec 1: pocet predmetu neni cislo: \"UKAZKOVA\"\n");
    EXPECT_EQ(note.exit_status, 1);
}

// The kinds of values that the stress tester draws, for tests of every size
// up to 40 and some of class z.
TEST(Over, GeneratedTestsAreRightAndTheirDivisionsAccepted) {
    const ValueKind m_kinds[] = {
        {-3, 3, false, false},
        {0, 9, false, false},
        {-1000000, 1000000, true, false},
        {-2147483648LL, 2147483647, true, true},
        {0, 2147483647, false, true},
        {-2147483648LL, 0, false, true},
    };
    const ValueKind z_kinds[] = {
        {-3, 3, false, false},          {0, 1000, false, false},     {-1000, 1000, true, false},
        {-1000, 1000, true, true, 50},  {0, 1000, false, true, 50},  {-1000, 0, false, true, 50},
    };
    kit_test::Scratch scratch;
    std::vector<std::string> names;
    std::uint64_t seed = 1;
    // 8 rounds of 40 sizes and 6 kinds give 1920 tests of class m; seed grows by one per test, so
    // every test is drawn from its own seed.
    for (int round = 0; round < 8; ++round)
        for (int n = 1; n <= 40; ++n)
            for (const ValueKind& kind : m_kinds) {
                // names.size() before the push is the running index, so the files are g0.txt,
                // g1.txt and onward without gaps.
                names.push_back("g" + std::to_string(names.size()) + ".txt");
                scratch.put(names.back(), test_of(n, kind, seed++));
            }
    // Five sizes on both sides of 1000 and beyond, each with the six kinds, add 30 tests of class
    // z, and all 1950 go to one call.
    for (int n : {1000, 1001, 1999, 2001, 4001})
        for (const ValueKind& kind : z_kinds) {
            names.push_back("g" + std::to_string(names.size()) + ".txt");
            scratch.put(names.back(), test_of(n, kind, seed++));
        }
    expect_right_and_judged(scratch, names);
}

TEST(Over, TheLargestTestOfClassZ) {
    kit_test::Scratch scratch;
    // 501011 items make an odd count whose answer the judge must accept; 501012 is the largest
    // count the judge has room for.
    scratch.put("z6a.txt", test_of(501011, within_z, 11));
    scratch.put("z6b.txt", test_of(501012, {-1000, 1000, true, true, 3}, 12));
    expect_right_and_judged(scratch, {"z6a.txt", "z6b.txt"});
    // Every value even and half the total odd: nothing to find, at full size.
    std::string none = "501012\n";
    // Every value is even, so every subset sums to an even number; the test then checks that half
    // the total is odd, which no subset can reach.
    for (int i = 0; i < 501011; ++i) none += std::to_string(i % 2 == 0 ? 2 * (i % 500 + 1) : -2 * (i % 500 + 1)) + "\n";
    scratch.put("none.txt", none + "2\n");
    TestCheck check = check_test_bytes("none.txt", *scratch.get("none.txt"));
    EXPECT_TRUE(check.valid);
    // value_or(0) makes a missing total fail the check, since 0 / 2 % 2 is 0.
    EXPECT_NE(check.total.value_or(0) / 2 % 2, 0);
    EXPECT_EQ(check.promise_fault, PromiseFault::none);
    EXPECT_FALSE(check.decision.exists);
}

// Each exact method against every subset counted, on small tests of every
// kind; and the three against each other up to the most items halves takes.
TEST(Over, EveryExactSearchAgreesWithEverySubset) {
    // Counts every non-empty subset by bitmask; the loop ends when the mask reaches 2 to the power
    // of the size, and with no values it never runs, giving false. The full set counts, so any
    // non-empty list with a zero total divides.
    auto divides = [](const std::vector<std::int32_t>& values) {
        std::int64_t total = 0;
        for (std::int32_t value : values) total += value;
        for (std::uint32_t mask = 1; mask >> values.size() == 0; ++mask) {
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < values.size(); ++i)
                if ((mask >> i & 1) != 0) sum += values[i];
            if (2 * sum == total) return true;
        }
        return false;
    };
    // Indices in a division start at 1; an empty division never counts as right, even for a zero
    // total.
    auto right_division = [](const std::vector<std::int32_t>& values, const Decision& decision) {
        std::int64_t total = 0, chosen = 0;
        for (std::int32_t value : values) total += value;
        for (std::int32_t index : decision.division) chosen += values[static_cast<std::size_t>(index - 1)];
        return !decision.division.empty() && 2 * chosen == total;
    };
    Random random{7};
    const std::int64_t bounds[] = {1, 2, 5, 30, 1000};
    for (int round = 0; round < 3000; ++round) {
        std::int64_t bound = bounds[round % 5];
        // Even rounds keep at most 14 items so the subset count can check them; odd rounds go up
        // to 44.
        std::size_t n = static_cast<std::size_t>(random.between(0, round % 2 == 0 ? 14 : 44));
        bool one_sign = round % 3 == 0;
        std::vector<std::int32_t> values;
        for (std::size_t i = 0; i < n; ++i)
            values.push_back(static_cast<std::int32_t>(random.between(one_sign ? 0 : -bound, bound) * (round % 7 == 0 && bound < 1000 ? 2 : 1)));
        Decision halves = decide_by_halves(values);
        Decision small = decide_by_small_values(values);
        Decision sums = decide_by_sums(values);
        // At these sizes every method must reach a decision; if one cannot, the test stops rather
        // than compare undecided results.
        ASSERT_TRUE(halves.decided && small.decided && sums.decided);
        EXPECT_EQ(halves.exists, small.exists) << round;
        EXPECT_EQ(halves.exists, sums.exists) << round;
        if (n <= 14) {
            EXPECT_EQ(halves.exists, divides(values)) << round;
        }
        if (halves.exists) {
            EXPECT_TRUE(right_division(values, halves)) << round;
        }
        if (small.exists) {
            EXPECT_TRUE(right_division(values, small)) << round;
        }
        if (sums.exists) {
            EXPECT_TRUE(right_division(values, sums)) << round;
        }
    }
}

TEST(Over, AnswerFilesNeverReplaceWhatDiffersUnlessAsked) {
    kit_test::Scratch scratch;
    scratch.put("m2a.txt", "3\n1 2 3\n");
    kit_test::Result first = over(scratch, {"--odpovedi", "m2a.txt"});
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(first.out, "m2a.txt: spravny test tridy m (pocet predmetu 3, soucet 6), rozdeleni existuje: predmety 3 "
                         "(celkem 1)\n  odpoved: m2a.ans\n");
    // The answer is the count of chosen items, 1, then the index of the item with 3, half of the
    // total 6.
    EXPECT_EQ(scratch.get("m2a.ans"), "1\n3\n");
    // The same bytes again: left as they are.
    EXPECT_EQ(over(scratch, {"--odpovedi", "m2a.txt"}).exit_status, 0);

    // An answer file that differs from the one the tool would write.
    scratch.put("m2a.ans", "mine\n");
    kit_test::Result kept = over(scratch, {"--odpovedi", "m2a.txt"});
    EXPECT_EQ(kept.exit_status, 1);
    EXPECT_NE(kept.out.find("  Odpoved m2a.ans nezapsana: soubor uz existuje a lisi se, prepsat ho dovoli volba "
                            "--prepsat\n"),
              std::string::npos)
        << kept.out;
    // Without --prepsat the file keeps its bytes and the run exits with 1.
    EXPECT_EQ(scratch.get("m2a.ans"), "mine\n");

    // A link at the name: refused, then replaced by a file, never written through.
    scratch.put("target", "precious\n");
    fs::remove(scratch.work() / "m2a.ans");
    // The link is relative, so it points at target in the same folder.
    fs::create_symlink("target", scratch.work() / "m2a.ans");
    EXPECT_EQ(over(scratch, {"--odpovedi", "m2a.txt"}).exit_status, 1);
    EXPECT_TRUE(fs::is_symlink(scratch.work() / "m2a.ans"));
    // With --prepsat the link itself is replaced by a regular file holding the answer, while
    // target keeps its content.
    EXPECT_EQ(over(scratch, {"--odpovedi", "--prepsat", "m2a.txt"}).exit_status, 0);
    EXPECT_FALSE(fs::is_symlink(scratch.work() / "m2a.ans"));
    EXPECT_EQ(scratch.get("m2a.ans"), "1\n3\n");
    EXPECT_EQ(scratch.get("target"), "precious\n");

    // No answer for an even count; in JSON, nothing but the object on
    // standard output.
    scratch.put("m2b.txt", "2\n1 2\n");
    // --answers is passed here where the other calls use --odpovedi, and no answer file may appear
    // because the count is even.
    kit_test::Result json = over(scratch, {"--json", "--answers", "m2b.txt"});
    EXPECT_FALSE(scratch.get("m2b.ans").has_value());
    // The total 3 is odd, so no division exists and the promise holds for the even count; errors
    // and warnings are empty lists, not absent.
    EXPECT_EQ(json.out, "{\"file\": \"m2b.txt\", \"valid\": true, \"class\": \"m\", \"items\": 2, \"total\": 3, "
                        "\"division\": null, \"promise_kept\": true, \"promise_undecided\": null, \"errors\": [], \"warnings\": []}\n");
}

TEST(Over, JsonEscapesWhatComesFromTheFile) {
    kit_test::Scratch scratch;
    std::string name = "a\"b\x01.txt";
    // The value line holds a quote, a backslash and the byte 0x7f, making one token that is no
    // integer; the name holds a quote and the byte 0x01.
    scratch.put(name, "2\n1 \"\\\x7f\n");
    kit_test::Result result = over(scratch, {"--json", name});
    EXPECT_EQ(result.out, "{\"file\": \"a\\\"b\\u0001.txt\", \"valid\": false, \"class\": null, \"items\": 2, "
                          "\"total\": null, \"division\": null, \"promise_kept\": null, \"promise_undecided\": null, \"errors\": [{\"line\": 2, "
                          "\"column\": 3, \"text\": \"\\\"\\\"\\\\\\\\\\\\x7f\\\" neni cele cislo (2. hodnota)\"}], "
                          "\"warnings\": []}\n");
    kit_test::Result human = over(scratch, {name});
    // The human report leaves the quote in the name as it is but shows 0x01 as \x01, and shows the
    // token with the backslash doubled and 0x7f as \x7f.
    EXPECT_EQ(human.out, "a\"b\\x01.txt: CHYBA radek 2, sloupec 3: \"\"\\\\\\x7f\" neni cele cislo (2. hodnota)\n");
}

TEST(Over, CommandLineAndFilesThatAreNoTests) {
    kit_test::Scratch scratch;
    EXPECT_EQ(over(scratch, {"--help"}).exit_status, 0);
    kit_test::Result version = over(scratch, {"--version"});
    EXPECT_EQ(version.out, "tarvik-over (jorp kit) 1.0.0\n");
    EXPECT_EQ(version.exit_status, 0);
    kit_test::Result unknown = over(scratch, {"--nic"});
    // Status 2 marks a wrong command line: an unknown option, or an empty name, with the reason on
    // standard error.
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_FALSE(unknown.err.empty());
    EXPECT_EQ(over(scratch, {""}).exit_status, 2);

    kit_test::Result none = over(scratch, {});
    // With no names, the tool looks in the folder for the series from m1a.txt to z6b.txt and fails
    // with 1 when it finds none.
    EXPECT_EQ(none.out, "V adresari neni zadny test m1a.txt az z6b.txt.\n");
    EXPECT_EQ(none.exit_status, 1);

    // A FIFO is never opened, so never waited on; a folder and a missing file
    // are reported too, and the other files still checked.
    ASSERT_EQ(mkfifo((scratch.work() / "m1a.txt").c_str(), 0644), 0);
    fs::create_directory(scratch.work() / "m1b.txt");
    scratch.put("z1a.txt", test_of(1001, within_z, 9));
    kit_test::Result present = over(scratch, {});
    EXPECT_EQ(present.exit_status, 1);
    // Reports follow the order of the series, each name reported once, and one bad entry does not
    // stop the rest.
    EXPECT_EQ(present.out.rfind("m1a.txt: CHYBA: neni obycejny soubor\nm1b.txt: CHYBA: neni obycejny soubor\n"
                                "z1a.txt: spravny test tridy z",
                                0),
              0u)
        << present.out;
    kit_test::Result missing = over(scratch, {"nic.txt"});
    // Only the start is compared, as the system's reason for the failed open follows it.
    EXPECT_EQ(missing.out.rfind("nic.txt: CHYBA: soubor nelze otevrit: ", 0), 0u) << missing.out;
    EXPECT_EQ(missing.exit_status, 1);
}

}  // namespace
