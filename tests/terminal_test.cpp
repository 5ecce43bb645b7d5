// What a person sees at a terminal of 80 columns: every line that each
// program shows there fits, words whole; a hint that held for many tests is
// said once; and every program's --help fits 80 columns wherever it goes.
// tarvik-stres and tarvik-hodnoceni have tests of their own, so that each
// program's fault is named by its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t terminal_columns = 80;

struct Shown {
    std::string bytes;  // as the terminal got them, "\r\n" turned into "\n"
    int exit_status = -1;
};

// Runs argv in the scratch folder with a terminal of the given columns as its
// standard input, output and error, until it has ended and its terminal is
// drained.
Shown on_terminal(const kit_test::Scratch& scratch, const std::vector<std::string>& argv,
                  unsigned short columns = terminal_columns) {
    int controller = -1, terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
        close(terminal);
        close(controller);
        if (chdir(scratch.work().c_str()) != 0) _exit(126);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(terminal);
    Shown shown;
    char buffer[65536];
    // Reading ends with EIO once the program and everything holding its
    // terminal have ended.
    for (ssize_t got; (got = read(controller, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        shown.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(controller);
    int status = 0;
    waitpid(pid, &status, 0);
    shown.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (std::size_t at; (at = shown.bytes.find("\r\n")) != std::string::npos;) shown.bytes.replace(at, 2, "\n");
    return shown;
}

// Every case here needs a pseudo-terminal; a machine without one skips them.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        int controller = -1, terminal = -1;
        if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal can be opened: " << std::strerror(errno);
        close(controller);
        close(terminal);
    }
};

// The lines as the screen shows them at the end: escape sequences left out,
// and what a carriage return went back over is written over. Each with the
// most columns it reached, a UTF-8 character taking one.
struct ScreenLine {
    std::string text;
    std::size_t widest = 0;
};

std::vector<ScreenLine> screen_lines(const std::string& bytes) {
    static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
    std::vector<ScreenLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = std::regex_replace(bytes.substr(start, end - start), escape, "");
        ScreenLine screen;
        std::size_t from = 0;
        while (true) {
            std::size_t back = line.find('\r', from);
            std::string piece = line.substr(from, back == std::string::npos ? std::string::npos : back - from);
            std::size_t columns = static_cast<std::size_t>(std::count_if(
                piece.begin(), piece.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
            screen.widest = std::max(screen.widest, columns);
            if (back == std::string::npos) {
                screen.text = piece;
                break;
            }
            from = back + 1;
        }
        lines.push_back(screen);
        start = end + 1;
    }
    return lines;
}

// Every line within the columns; the lines too wide named.
void expect_fits(const std::string& bytes, std::size_t columns = terminal_columns) {
    std::string too_wide;
    for (const ScreenLine& line : screen_lines(bytes))
        if (line.widest > columns) too_wide += std::to_string(line.widest) + ": " + kit_test::visible(line.text) + "\n";
    EXPECT_EQ(too_wide, "") << "all of it:\n" << kit_test::visible(bytes);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

void make_samples(const kit_test::Scratch& scratch) {
    kit_test::Result made = kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, "."});
    ASSERT_EQ(made.exit_status, 0) << made.out << made.err;
}

const std::vector<std::string> verdicts = {
    "DOBRE: Soutezici navrhl spravne reseni.", "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.",
    "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!", "SPATNE: Nelze otevrit soubor jorp.out!"};

// ---- the programs on the sample tests ----

struct TerminalCase {
    const char* what;
    std::vector<std::string> argv;
};

TEST_F(Terminal, EveryLineOfTheKitsProgramsFits) {
    const std::string long_file = "moje/vlastni-test-s-opravdu-dlouhym-nazvem-souboru.txt";
    const std::vector<TerminalCase> cases = {
        {"tarvik-vse, a right solution", {TARVIK_VSE_PATH, RESENI_PATH}},
        {"tarvik-vse, a false none on a file of a long name, repeated",
         {TARVIK_VSE_PATH, "-r", "2", FALESNE_NIC_PATH, "m1a", "m1b", long_file}},
        {"tarvik-vse, a solution that prints its answer", {TARVIK_VSE_PATH, "cat; echo 1 1"}},
        {"tarvik-vse, a crash with error output", {TARVIK_VSE_PATH, PAD_PATH, "m1a", "z6b"}},
        {"tarvik", {TARVIK_PATH, "m3b", RESENI_PATH}},
        {"tarvik-over", {TARVIK_OVER_PATH}},
        {"tarvik-over, a file that is no test", {TARVIK_OVER_PATH, "UKAZKOVA-DATA.txt"}},
        {"ukazkove-testy", {UKAZKOVE_TESTY_PATH, "--odpovedi", "dalsi/adresar/s/ukazkovymi/testy/ktery/ma/dlouhou/cestu"}},
        {"tarvik-mereni", {TARVIK_MERENI_PATH, "--help"}},
    };
    // One folder for all: none of them changes a test input.
    kit_test::Scratch scratch;
    make_samples(scratch);
    fs::create_directory(scratch.work() / "moje");
    scratch.put(long_file, "3\n1 2 3\n");
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown = on_terminal(scratch, c.argv);
        ASSERT_FALSE(shown.bytes.empty());
        expect_fits(shown.bytes);
        // A verdict is never broken: the figures leave room for the longest.
        for (const std::string& verdict : verdicts) {
            for (const ScreenLine& line : screen_lines(shown.bytes)) {
                std::string first_words = verdict.substr(0, verdict.find(' ', verdict.find(' ', 8) + 1));
                if (line.text.find(first_words) != std::string::npos) {
                    EXPECT_NE(line.text.find(verdict), std::string::npos) << line.text;
                }
            }
        }
    }
}

TEST_F(Terminal, CheckerFits) {
    kit_test::Scratch scratch;
    make_samples(scratch);
    kit_test::run(scratch, {TARVIK_PATH, "m1b", RESENI_PATH});
    Shown shown = on_terminal(scratch, {CHECKER_PATH});
    EXPECT_EQ(shown.bytes, verdicts[1] + "\n");
    expect_fits(shown.bytes);
}

TEST_F(Terminal, TarvikStresFits) {
    kit_test::Scratch scratch;
    Shown shown = on_terminal(scratch, {TARVIK_STRES_PATH, "-n", "50", FALESNE_NIC_PATH});
    ASSERT_FALSE(shown.bytes.empty());
    expect_fits(shown.bytes);
}

TEST_F(Terminal, TarvikHodnoceniFits) {
    kit_test::Scratch scratch;
    make_samples(scratch);
    fs::create_directories(scratch.work() / "trida" / "student-s-dlouhym-jmenem-adresare");
    fs::copy_file(RESENI_PATH, scratch.work() / "trida" / "student-s-dlouhym-jmenem-adresare" / "reseni");
    Shown shown = on_terminal(scratch, {TARVIK_HODNOCENI_PATH, "-j", "1", "--testy", ".", "trida/student-s-dlouhym-jmenem-adresare"});
    ASSERT_FALSE(shown.bytes.empty());
    expect_fits(shown.bytes);
}

// ---- what the table says once ----

TEST_F(Terminal, AHintThatHeldForEveryTestIsSaidOnce) {
    kit_test::Scratch scratch;
    make_samples(scratch);
    Shown shown = on_terminal(scratch, {TARVIK_VSE_PATH, "cat; echo 1 1"});
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_EQ(count_of(shown.bytes, "reseni neotevrelo soubor jorp.in"), 2u) << shown.bytes;  // under m1a, in the summary
    EXPECT_NE(shown.bytes.find("\nUpozorneni \"reseni neotevrelo soubor jorp.in\" (u m1a) plati u vsech 24 testu.\n"),
              std::string::npos)
        << shown.bytes;
    EXPECT_NE(shown.bytes.find("\nNeprijato: m1a az z6b.\n"), std::string::npos) << shown.bytes;
}

// The summary's lines, each with the lines that continue it (indented by
// two spaces) joined to it.
std::vector<std::string> summary_of(const std::string& bytes) {
    std::vector<std::string> summary;
    bool in_summary = false;
    for (const ScreenLine& line : screen_lines(bytes)) {
        in_summary = in_summary || line.text.starts_with("Prijato ");
        if (!in_summary || line.text.empty()) continue;
        if (line.text.starts_with("  ") && !summary.empty())
            summary.back() += " " + line.text.substr(2);
        else
            summary.push_back(line.text);
    }
    return summary;
}

struct SummaryCase {
    const char* what;
    std::vector<std::string> tests;  // the solution answers 0, without reading jorp.in
    std::vector<std::string> lines;  // that the summary has
};

TEST_F(Terminal, TheSummarySaysForWhichTestsAHintHeld) {
    const std::string first_long = "moje/prvni-vlastni-test-s-dlouhym-nazvem.txt";
    const std::string second_long = "moje/druhy-vlastni-test-s-dlouhym-nazvem.txt";
    const std::string hint = "Upozorneni \"reseni neotevrelo soubor jorp.in\" (u m1a) plati ";
    // The a tests and the files of three items have a division: "0" is
    // wrong on them alone, and the hint holds for those.
    const std::vector<SummaryCase> cases = {
        {"every other test",
         {},
         {"Neprijato: m1a, m2a, m3a, m4a, m5a, m6a, z1a, z2a, z3a, z4a, z5a, z6a.",
          hint + "stejne u testu m2a, m3a, m4a, m5a, m6a, z1a, z2a, z3a, z4a, z5a, z6a."}},
        {"tests that follow each other in the table",
         {"m1a", "m2a", "m2b", "m3a", "m4a", "z1a"},
         {"Neprijato: m1a, m2a, m3a, m4a, z1a.", hint + "stejne u testu m2a, m3a az z1a."}},
        {"names too long for one line, counted by class",
         {"m1a", "m1b", "m2a", "m2b", first_long, "m3b", second_long},
         {"Neprijato: z tridy m 2, vlastnich souboru 2 (jmena vypise --json).",
          hint + "stejne u testu m2a, " + first_long + ", " + second_long + "."}},
    };
    kit_test::Scratch scratch;
    make_samples(scratch);
    fs::create_directory(scratch.work() / "moje");
    scratch.put(first_long, "3\n1 2 3\n");
    scratch.put(second_long, "3\n4 5 9\n");
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {TARVIK_VSE_PATH, "cat >/dev/null; echo 0 > jorp.out"};
        argv.insert(argv.end(), c.tests.begin(), c.tests.end());
        Shown shown = on_terminal(scratch, argv);
        std::vector<std::string> summary = summary_of(shown.bytes);
        for (const std::string& line : c.lines)
            EXPECT_NE(std::find(summary.begin(), summary.end(), line), summary.end()) << line << "\n" << shown.bytes;
        EXPECT_EQ(count_of(shown.bytes, "\n      reseni neotevrelo soubor jorp.in"), 1u) << shown.bytes;
        expect_fits(shown.bytes);
    }
}

TEST_F(Terminal, MissingInputsAreNamedAsRangesOfTheTasksTests) {
    kit_test::Scratch scratch;
    for (const char* name : {"m1a.txt", "m3a.txt", "z6b.txt"}) scratch.put(name, "1\n0\n");
    Shown shown = on_terminal(scratch, {TARVIK_VSE_PATH, "echo 1 1 > jorp.out"});
    std::vector<std::string> summary = summary_of(shown.bytes);
    EXPECT_NE(std::find(summary.begin(), summary.end(), "Chybi vstupy (21 z 24): m1b az m2b, m3b az z6a."),
              summary.end())
        << shown.bytes;
    expect_fits(shown.bytes);
}

// On a pipe every row keeps its notes, as tools read them.
TEST_F(Terminal, APipeKeepsEveryHintUnderItsRow) {
    kit_test::Scratch scratch;
    make_samples(scratch);
    kit_test::Result result = kit_test::run(scratch, {TARVIK_VSE_PATH, "cat; echo 1 1"});
    EXPECT_EQ(count_of(result.out, "\n      reseni neotevrelo soubor jorp.in"), 24u) << result.out;
    EXPECT_EQ(result.out.find("Upozorneni "), std::string::npos) << result.out;
}

TEST_F(Terminal, ANarrowTerminalWrapsBetweenWords) {
    kit_test::Scratch scratch;
    make_samples(scratch);
    Shown shown = on_terminal(scratch, {TARVIK_VSE_PATH, "cat; echo 1 1", "m1a", "m1b"}, 50);
    expect_fits(shown.bytes, 50);
    // The words of the Limity: line are all there, in their order.
    std::string joined;
    for (const ScreenLine& line : screen_lines(shown.bytes)) {
        if (!joined.empty() && !line.text.starts_with("        ")) break;
        if (joined.empty() && !line.text.starts_with("Limity: ")) continue;
        if (!joined.empty()) joined += ' ';
        joined.append(line.text, std::min(line.text.find_first_not_of(' '), line.text.size()));
    }
    EXPECT_NE(joined.find("Limity: CPU 5 s na proces a 5000 ms celkem, cas behu 15 s, zasobnik "), std::string::npos)
        << joined;
    EXPECT_TRUE(joined.ends_with(").")) << joined;
}

// ---- --help ----

// checker takes no options and tarvik only its two arguments: they print a
// verdict and their usage.
void expect_help_fits(const char* program) {
    kit_test::Scratch scratch;
    kit_test::Result result = kit_test::run(scratch, {program, "--help"});
    ASSERT_FALSE(result.out.empty());
    expect_fits(result.out);
}

TEST(Help, FitsEightyColumns) {
    for (const char* program :
         {CHECKER_PATH, TARVIK_PATH, TARVIK_VSE_PATH, TARVIK_OVER_PATH, UKAZKOVE_TESTY_PATH, TARVIK_MERENI_PATH}) {
        SCOPED_TRACE(program);
        expect_help_fits(program);
    }
}

TEST(Help, TarvikStresFitsEightyColumns) { expect_help_fits(TARVIK_STRES_PATH); }
TEST(Help, TarvikHodnoceniFitsEightyColumns) { expect_help_fits(TARVIK_HODNOCENI_PATH); }

// A usage line names every option or says [VOLBY].
TEST(Help, UsageLinesSayVolby) {
    for (const char* program : {TARVIK_VSE_PATH, TARVIK_STRES_PATH, TARVIK_OVER_PATH, UKAZKOVE_TESTY_PATH}) {
        SCOPED_TRACE(program);
        kit_test::Scratch scratch;
        kit_test::Result result = kit_test::run(scratch, {program, "--help"});
        EXPECT_NE(result.out.substr(0, result.out.find('\n')).find(" [VOLBY] "), std::string::npos) << result.out;
    }
}

}  // namespace
