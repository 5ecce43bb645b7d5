// The standalone checker end to end: given jorp.in and jorp.out bytes (or none,
// or a folder), the exact standard output, the exit status, a silent standard
// error and both files left as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// A file of the folder: its bytes, nothing (absent), a folder or a FIFO of that
// name, or a link to a path outside the folder (with the bytes of a file
// there, or to nothing).
struct Content {
    enum Kind { absent, bytes, folder, fifo, link_to_file, dangling_link } kind = absent;
    std::string text;
    Content() = default;
    Content(const char* t) : kind(bytes), text(t) {}
    Content(std::string t) : kind(bytes), text(std::move(t)) {}
    static Content of_kind(Kind kind, std::string text = {}) {
        Content c;
        c.kind = kind;
        c.text = std::move(text);
        return c;
    }
};

struct CheckerCase {
    const char* name;
    Content jorp_in;
    Content jorp_out;
    std::string out;
    int status;
    std::vector<std::string> arguments = {};
};

const Content absent;
const Content folder = Content::of_kind(Content::folder);
const Content fifo = Content::of_kind(Content::fifo);
const Content dangling_link = Content::of_kind(Content::dangling_link);
Content link_to(std::string bytes) { return Content::of_kind(Content::link_to_file, std::move(bytes)); }

const std::string cannot_open_in = "SPATNE: Nelze otevrit soubor jorp.in!\n";
const std::string cannot_open_out = "SPATNE: Nelze otevrit soubor jorp.out!\n";
const std::string no_size = "SPATNE: Nelze nacist pocet predmetu!\n";
const std::string size_out_of_range = "SPATNE: Pocet predmetu je mimo rozsah!\n";
const std::string wrongly_none = "SPATNE: Soutezici chybne rekl, ze reseni neexistuje!\n";
const std::string rightly_none = "DOBRE: Soutezici spravne rekl, ze reseni neexistuje.\n";
const std::string wrongly_some = "SPATNE: Soutezici chybne rekl, ze reseni existuje!\n";
const std::string wrong_division = "SPATNE: Soutezici navrhl reseni, ale je chybne!\n";
const std::string right_division = "DOBRE: Soutezici navrhl spravne reseni.\n";
const std::string too_many_items = "SPATNE: Soubor jorp.in obsahuje prilis mnoho predmetu!\n";

std::string no_index(int k) { return "SPATNE: Nelze nacist index " + std::to_string(k) + "-teho predmetu!"; }
std::string bad_index(int k) { return "SPATNE: Index " + std::to_string(k) + "-teho predmetu je mimo rozsah!"; }

const std::vector<CheckerCase> cases = {
    // Which file is missing or unreadable
    {"both files missing", absent, absent, cannot_open_in, 1},
    {"answer missing", "1\n0\n", absent, cannot_open_out, 1},
    {"task input is a folder", folder, "0\n", cannot_open_in, 1},
    {"answer is a folder", "2\n1 1\n", folder, cannot_open_out, 1},
    {"task input is a FIFO", fifo, "0\n", cannot_open_in, 1},
    {"answer is a FIFO", "1\n0\n", fifo, cannot_open_out, 1},
    {"both are FIFOs", fifo, fifo, cannot_open_in, 1},
    {"task input is a dangling link", dangling_link, "0\n", cannot_open_in, 1},
    {"answer is a dangling link", "1\n0\n", dangling_link, cannot_open_out, 1},
    {"links to regular files are followed", link_to("3\n1 1 2\n"), link_to("1 3\n"), right_division, 0},
    {"arguments change nothing", "1\n0\n", "1\n1\n", right_division, 0, {"jorp.out", "--help", "x"}},

    // Reading the selection size
    {"empty answer is out of range, not unreadable", "2\n1 1\n", "", size_out_of_range, 1},
    {"white space only answer", "2\n1 1\n", " \r\n\t\n", size_out_of_range, 1},
    {"answer begins with a letter", "2\n1 1\n", "ano\n", no_size, 1},
    {"lone minus at the end of the answer", "2\n1 1\n", "-", no_size, 1},
    {"lone minus before a line end", "2\n1 1\n", "-\n", no_size, 1},
    {"negative size", "3\n0 0 0\n", "-1\n", size_out_of_range, 1},
    {"size one above the item count", "3\n0 0 0\n", "4\n1 2 3 1\n", size_out_of_range, 1},
    {"size equal to the item count", "3\n0 0 0\n", "3\n1 2 3\n", right_division, 0},

    // Existence of a division decided by parity alone
    {"no division for an even count", "2\n1 1\n", "0\n", rightly_none, 0},
    {"zero items and the answer 0", "0\n", "0\n", rightly_none, 0},
    {"text after the 0 is never read", "4\n1 2 3 4\n", "0 garbage -x 17\n", rightly_none, 0},
    {"false none for an odd count", "3\n1 1 2\n", "0\n", wrongly_none, 1},
    {"a division proposed for an even count", "2\n1 1\n", "1\n1\n", wrongly_some, 1},
    {"even count rejected before any index is read", "2\n1 1\n", "2 x", wrongly_some, 1},

    // Reading the indices: no line end after these verdicts
    {"letter as the first index", "3\n1 1 2\n", "1\nx\n", no_index(1), 1},
    {"letter as the third index", "3\n1 1 2\n", "3 1 2 ?", no_index(3), 1},
    {"answer ends before the second index", "3\n1 1 2\n", "2\n3\n", bad_index(2), 1},
    {"index 0", "3\n1 1 2\n", "1\n0\n", bad_index(1), 1},
    {"negative index", "3\n1 1 2\n", "2 3 -1\n", bad_index(2), 1},
    {"index above the item count", "3\n1 1 2\n", "1\n4\n", bad_index(1), 1},
    {"huge index is held at the bound and out of range", "3\n1 1 2\n", "1 99999999999\n", bad_index(1), 1},

    // The sum test
    {"values 5, -2, 4 one a line: total 7 has no half", "3\n5\n-2\n4\n", "2\n2 3\n", wrong_division, 1},
    {"right division in any order", "5\n3 1 1 2 3\n", "2\n5 4\n", right_division, 0},
    {"a repeated index counts each time", "3\n2 3 1\n", "3\n3 3 3\n", right_division, 0},
    {"odd total: no selection is accepted", "3\n1 1 1\n", "1 1", wrong_division, 1},
    {"text after the last index is never read", "3\n1 1 2\n", "1 3 x y z -- 1.5", right_division, 0},
    {"carriage returns are white space", "3\r\n1\r\n1\r\n2\r\n", "2\r\n1\r\n2\r\n", right_division, 0},

    // Exact sums: 2^30 + 2^30 - 2^31 is 0, and only all three items are half of it
    {"sum that would wrap to half of 0", "3\n1073741824 1073741824 -2147483648\n", "2\n1 2\n", wrong_division, 1},
    {"double that would wrap to 0", "3\n1073741824 1073741824 -2147483648\n", "1\n3\n", wrong_division, 1},
    {"the true half of 0", "3\n1073741824 1073741824 -2147483648\n", "3\n1 2 3\n", right_division, 0},
    {"total beyond 32 bits", "5\n2000000000 2000000000 2000000000 2000000000 0\n", "2 1 4\n", right_division, 0},

    // Short and malformed task input
    {"empty task input: only the answer 0 is right", "", "0\n", rightly_none, 0},
    {"unreadable count reads as 0 items", "abc\n5\n", "0\n", rightly_none, 0},
    {"negative count accepts nothing", "-3\n1 2 3\n", "0\n", size_out_of_range, 1},
    {"missing values are 0 and their indices valid", "3\n4 4\n", "2\n1 3\n", right_division, 0},
    {"number before a decimal point is read, the rest is 0", "3\n2 2.5 9\n", "1\n1\n", right_division, 0},
    {"lone sign reads as 0 and reading goes on", "3\n- 5 5\n", "1\n2\n", right_division, 0},
    {"values beyond the range held at the bounds", "3\n3000000000 -3000000000 1\n", "3 1 2 3\n", right_division,
     0},
    {"text after the last value is never read", "1\n0 junk \x01\x02 99\n", "1 1\n", right_division, 0},

    // Late in the files: values, indices, numbers after the answer
    {"a value that is no number late: it and the rest are 0", "7\n1 1 1 1 x 5 5\n", "3\n1 2 7\n", right_division,
     0},
    {"a lone sign late reads as 0", "5\n1 2 3 - 4\n", "3\n4 1 5\n", right_division, 0},
    {"an index that cannot be read late", "5\n1 1 1 1 2\n", "3\n1 2 x\n", no_index(3), 1},
    {"an index out of range late", "5\n1 1 1 1 2\n", "3\n1 2 0\n", bad_index(3), 1},
    {"the answer ends before its last index", "5\n1 1 1 1 2\n", "3\n1 2\n", bad_index(3), 1},
    {"values missing late are 0", "9\n2 2 2 2\n", "3\n1 7 2\n", right_division, 0},
    {"numbers after the last index are never read", "5\n1 1 1 1 2\n", "2\n1 5 1 1 1 1 1 0 x\n", right_division,
     0},

    // The table's room of 501012 items
    {"count above the room, answer never opened", "501013\n", absent, too_many_items, 1},
    {"huge count held at the bound is above the room", "99999999999\n1\n", "0\n", too_many_items, 1},
    {"count equal to the room is judged", "501012\n", "0\n", rightly_none, 0},
    {"last index of the largest odd count", "501011\n", "1 501011\n", right_division, 0},
};

// Large enough to be read in many blocks, and the table on its huge page:
// 150,001 items, all 10000000 but the last, which is 0. A right division is
// any 75,000 of the first 150,000; here the last 75,000 of them.
constexpr int large_count = 150001;

std::string large_items(int letter_at = 0) {
    std::string bytes = std::to_string(large_count) + "\n";
    for (int i = 1; i < large_count; ++i) bytes += i == letter_at ? "x " : "10000000 ";
    return bytes + "0\n";
}

// The indices first, first + 1, ..., count of them, with the one at position
// replaced (a position 0 replaces none).
std::string index_run(int first, int count, int position = 0, const std::string& replacement = {}) {
    std::string bytes;
    for (int k = 1; k <= count; ++k) bytes += (k == position ? replacement : std::to_string(first + k - 1)) + " ";
    return bytes;
}

std::vector<CheckerCase> large_cases() {
    const std::string half = "75000\n";
    const std::string last = std::to_string(large_count);
    return {
        {"large: a right division", large_items(), half + index_run(75001, 75000), right_division, 0},
        {"large: a wrong division", large_items(), half + index_run(75001, 75000, 45000, last), wrong_division, 1},
        // Values from the letter on are 0: 112,500 items of 10000000 are left.
        {"large: a letter late in the values", large_items(112501), "56251\n" + index_run(1, 56250) + last + "\n",
         right_division, 0},
        {"large: an index that cannot be read late", large_items(), half + index_run(75001, 75000, 62500, "x"),
         no_index(62500), 1},
        {"large: index 0 late", large_items(), half + index_run(75001, 75000, 70000, "0"), bad_index(70000), 1},
        {"large: an index above the count early", large_items(), half + index_run(75001, 75000, 100, "150002"),
         bad_index(100), 1},
        {"large: the answer ends early", large_items(), half + index_run(75001, 74990), bad_index(74991), 1},
        {"large: numbers after the answer", large_items(), half + index_run(75001, 75000) + index_run(1, 5000),
         right_division, 0},
        {"large: an answer without a count", large_items(112501), "x " + index_run(1, 75000), no_size, 1},
    };
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    ASSERT_TRUE(file.flush()) << path;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Bytes as they show in a failure; a large file by its size and a hash.
std::string shown(const std::string& bytes) {
    if (bytes.size() <= 4096) return kit_test::visible(bytes);
    return "<" + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)) + ">";
}

// A link points outside the folder, so that the folder holds only the two names.
fs::path link_target(const kit_test::Scratch& scratch, const std::string& name) {
    return scratch.io() / ("target-" + name);
}

void place(const kit_test::Scratch& scratch, const std::string& name, const Content& content) {
    fs::path path = scratch.work() / name;
    switch (content.kind) {
    case Content::absent: break;
    case Content::bytes: scratch.put(name, content.text); break;
    case Content::folder: fs::create_directory(path); break;
    case Content::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Content::link_to_file:
        write_file(link_target(scratch, name), content.text);
        fs::create_symlink(link_target(scratch, name), path);
        break;
    case Content::dangling_link: fs::create_symlink(link_target(scratch, name), path); break;
    }
}

// What a file of the folder holds after the run, in the terms of Content.
std::string state_of(const kit_test::Scratch& scratch, const std::string& name) {
    fs::path path = scratch.work() / name;
    fs::file_status status = fs::symlink_status(path);
    if (fs::is_directory(status)) return "<folder>";
    if (fs::is_fifo(status)) return "<fifo>";
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(path) != link_target(scratch, name)) return "<link elsewhere>";
        std::optional<std::string> bytes = read_file(link_target(scratch, name));
        return bytes ? "<link to " + shown(*bytes) + ">" : "<dangling link>";
    }
    std::optional<std::string> bytes = scratch.get(name);
    return bytes ? shown(*bytes) : "<absent>";
}

std::string state_of(const Content& content) {
    switch (content.kind) {
    case Content::absent: return "<absent>";
    case Content::bytes: return shown(content.text);
    case Content::folder: return "<folder>";
    case Content::fifo: return "<fifo>";
    case Content::link_to_file: return "<link to " + shown(content.text) + ">";
    case Content::dangling_link: return "<dangling link>";
    }
    return "?";
}

// Line ends after both files change no verdict, and put short files on the
// read's sixteen-byte path, which takes only numbers well inside the bytes
// it has loaded.
CheckerCase followed_by_line_ends(CheckerCase c) {
    for (Content* content : {&c.jorp_in, &c.jorp_out})
        if (content->kind == Content::bytes || content->kind == Content::link_to_file)
            content->text += std::string(100, '\n');
    return c;
}

std::vector<CheckerCase> all_cases(bool with_large) {
    std::vector<CheckerCase> all = cases;
    std::vector<CheckerCase> large = with_large ? large_cases() : std::vector<CheckerCase>{};
    all.insert(all.end(), large.begin(), large.end());
    std::size_t plain = all.size();
    for (std::size_t i = 0; i < plain; ++i) all.push_back(followed_by_line_ends(all[i]));
    return all;
}

TEST(Checker, VerdictsFilesAndStatus) {
    for (const CheckerCase& c : all_cases(true)) {
        kit_test::Scratch scratch;
        place(scratch, "jorp.in", c.jorp_in);
        place(scratch, "jorp.out", c.jorp_out);
        std::vector<std::string> argv = {CHECKER_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

        // Twice: judging changes nothing, so the second run sees the same files.
        for (int round = 1; round <= 2; ++round) {
            kit_test::Result result = kit_test::run(scratch, argv);
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(round));
            EXPECT_EQ(kit_test::visible(result.out), kit_test::visible(c.out));
            EXPECT_EQ(result.exit_status, c.status);
            EXPECT_EQ(kit_test::visible(result.err), "\"\"");
            EXPECT_EQ(state_of(scratch, "jorp.in"), state_of(c.jorp_in));
            EXPECT_EQ(state_of(scratch, "jorp.out"), state_of(c.jorp_out));
            EXPECT_EQ(std::distance(fs::directory_iterator(scratch.work()), fs::directory_iterator()),
                      (c.jorp_in.kind != Content::absent) + (c.jorp_out.kind != Content::absent));
        }
    }
}

}  // namespace
