/*
 * Turns the results of a class of solutions into reports and reads them back. read_results parses
 * JSON Lines into Solutions, together with part records and the likeness of the class, and
 * part_line, solution_lines, interrupted_summary_line and likeness_line write the same kinds of
 * line, so what is written reads back. matrix_text, likeness_text, junit_text and html_text all
 * take the solutions with the list of tests from tests_of, and sort_solutions sets their row
 * order. Every report classifies a result through mark, so a cell gets the same letter everywhere.
 * The legend table then gives each letter its words, its CSS class and its colours on the page and
 * in the chart.
 */
#include "grading.h"

#include "json.h"
#include "kit.h"
#include "records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t name_width = 20;        // characters of a solution's name in the matrix
constexpr std::size_t shown_width = 200;      // characters of a verdict, a cause or a note shown
constexpr std::size_t shown_build_lines = 3;  // of the compiler's, below the matrix
constexpr std::size_t build_line_width = 72;  // characters of each, indented, within 80 columns

// A scalar as a property's value: a string's bytes, anything else as written.
std::string scalar_text(const Json& value) {
    // Numbers come back as the text that stood in the line, so 5.0 stays "5.0". Arrays are joined
    // with ", " item by item, nested arrays included. An object has no scalar form and gives an
    // empty string.
    switch (value.type) {
    case Json::Type::null: return "null";
    case Json::Type::boolean: return value.truth ? "true" : "false";
    case Json::Type::number:
    case Json::Type::string: return value.text;
    case Json::Type::array: {
        std::string text;
        for (const Json& item : value.items) text += (text.empty() ? "" : ", ") + scalar_text(item);
        return text;
    }
    case Json::Type::object: break;
    }
    return "";
}

// Every leaf of a nested object becomes one pair whose key is the dotted path. For example, prefix
// "limits" and {"cpu_s":5,"x":{"y":null}} give ("limits.cpu_s","5") and ("limits.x.y","null").
// Pairs keep the order of the object's members, which usual_properties relies on when it compares
// whole lists for equality.
void flatten(const std::string& prefix, const Json& value, std::vector<std::pair<std::string, std::string>>& into) {
    if (value.type != Json::Type::object) {
        into.emplace_back(prefix, scalar_text(value));
        return;
    }
    for (std::size_t i = 0; i < value.keys.size(); ++i) flatten(prefix + "." + value.keys[i], value.items[i], into);
}

// The object's line with the solution's name as its first member.
std::string with_solution(const std::string& line, const std::string& name, const std::string& more = "") {
    // The name is put right after the first '{'. For example, {"test":"m1a"} with the name x
    // becomes {"solution":"x","test":"m1a"}. The comma is left out when only blanks stand before
    // the closing brace, so {} becomes {"solution":"x"}. Any more text is placed after the name
    // and before that comma.
    std::size_t open = line.find('{');
    std::string rest = line.substr(open + 1);
    std::size_t first = rest.find_first_not_of(" \t");
    bool empty = first != std::string::npos && rest[first] == '}';
    return "{\"solution\":" + json_quoted(name) + more + (empty ? "" : ",") + rest;
}

// One test row as the batch writes it. The row counts as judged only when its verdict is a string;
// otherwise the text comes from the cause member. Wall time and peak memory are read only when the
// CPU time is a number, so a row without CPU time keeps both at zero even if they are present.
TestResult read_test(const Json& object) {
    TestResult result;
    result.test = string_of(object, row_key(RowKey::test));
    result.accepted = is_true(object, row_key(RowKey::accepted));
    const Json* verdict = object.member(row_key(RowKey::verdict));
    result.judged = verdict != nullptr && verdict->type == Json::Type::string;
    result.result = result.judged ? verdict->text : string_of(object, row_key(RowKey::cause));
    const Json* cpu = object.member(row_key(RowKey::cpu_ms));
    result.timed = cpu != nullptr && cpu->type == Json::Type::number;
    if (result.timed) {
        result.cpu_ms = std::strtod(cpu->text.c_str(), nullptr);
        if (const Json* wall = object.member(row_key(RowKey::wall_ms)); wall != nullptr && wall->type == Json::Type::number)
            result.wall_ms = std::strtod(wall->text.c_str(), nullptr);
        if (const Json* peak = object.member(row_key(RowKey::peak_kib)); peak != nullptr && peak->type == Json::Type::number)
            result.peak_kib = std::strtoll(peak->text.c_str(), nullptr, 10);
    }
    result.notes = strings_of(object, row_key(RowKey::notes));
    return result;
}

// ---- text for the terminal and markup ----

// Characters, not bytes, of a text that printable made.
std::size_t characters(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each multibyte
    // character counts once. padded, right and both wrapped functions rely on this to line up
    // columns in which names are not ASCII.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Pads with spaces to width characters. A text already that wide or wider is returned whole, never
// cut, so a long text pushes the rest of its line to the right.
std::string padded(const std::string& text, std::size_t width) {
    std::size_t shown = characters(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// The right-aligned twin of padded: spaces go in front, and a longer text is kept whole.
std::string right(const std::string& text, std::size_t width) {
    std::size_t shown = characters(text);
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

// The bytes made printable, then fit for XML and HTML text and attributes.
std::string markup(std::string_view bytes, std::size_t most = shown_width, bool keep_line_ends = false) {
    // printable runs first and xml_escaped second, so the cut to most characters happens before
    // entities are added and an entity is never split. Passing 1 << 16 together with
    // keep_line_ends lets whole compiler output and notes pass with their lines.
    return xml_escaped(printable(bytes, most, keep_line_ends));
}

// Appends the item, after the separator unless into is empty; piece by
// piece, since GCC 12 takes joined temporaries for an overflow.
void add_listed(std::string& into, const char* separator, const std::string& item) {
    if (!into.empty()) into += separator;
    into += item;
}

// Milliseconds with one decimal, the form used in cell titles, test rows and the total on a
// solution's page.
std::string ms_text(double ms) { return decimal("%.1f ms", ms); }
std::string mib_text(long long kib) { return decimal("%.1f MiB", static_cast<double>(kib) / 1024); }

// Untimed results add nothing, so a solution with no figures totals 0.
double total_cpu_ms(const Solution& solution) {
    double total = 0;
    for (const TestResult& result : solution.tests)
        if (result.timed) total += result.cpu_ms;
    return total;
}

// A linear search that returns the first result with that test name, or nullptr when the solution
// has no result for it. Every report treats nullptr as a test that did not run.
const TestResult* find_result(const Solution& solution, const std::string& test) {
    for (const TestResult& result : solution.tests)
        if (result.test == test) return &result;
    return nullptr;
}

// One letter of the matrix with everything each report needs to draw it: its words, the CSS class,
// and the light and strong colours of the page.
struct Legend {
    char mark;
    const char* text;
    const char* css;     // the class of its cells, rows and bars on the page
    const char* light;   // the colour of a cell
    const char* strong;  // of a bar and a point of the chart
};
// The order of these entries matters in three places. It is the order of the legend in the
// terminal and on the page, and of the chart's key. legend_of falls back to the second to last
// entry, the '?' one, so that entry must stay there with '.' last.
constexpr Legend legend[] = {
    {'+', "prijato", "ok", "#c8e6c9", "#2e7d32"},
    {'S', "spatna odpoved", "spatne", "#ffcdd2", "#c62828"},
    {'C', "prekrocen cas (limit 5 s nebo limit CPU)", "cas", "#ffe0b2", "#ef6c00"},
    {'P', "padlo", "padlo", "#e1bee7", "#6a1b9a"},
    {'R', "limit realneho casu", "realny", "#bbdefb", "#1565c0"},
    {'M', "limit pameti", "pamet", "#b2dfdb", "#00695c"},
    {'N', "nelze prelozit", "preklad", "#cfd8dc", "#455a64"},
    {'?', "jina pricina", "jine", "#fff9c4", "#9e9d24"},
    {'.', "nespusteno", "nic", "#f5f5f5", "#9e9e9e"},
};

// Any letter not in the table gets the '?' entry, so a cell still gets a class and colours.
const Legend& legend_of(char found) {
    for (const Legend& entry : legend)
        if (entry.mark == found) return entry;
    return legend[std::size(legend) - 2];
}

// The causes as the batch words them, from the start.
struct CauseMark {
    const char* start;
    char mark;
};
// Entries are tried in this order with starts_with, and the first match wins. An interrupted run
// maps to '.', the same letter as a test that never ran. A cause that matches none gets '?' in
// mark.
constexpr CauseMark cause_marks[] = {
    {"SPATNE: prekrocilo limit 5 s", 'C'},
    {"SPATNE: prekrocen limit 5 s casu CPU", 'C'},
    {"SPATNE: spadlo na signal", 'P'},
    {"SPATNE: prekrocen limit realneho casu", 'R'},
    {"SPATNE: prekrocen limit pameti", 'M'},
    {"SPATNE: preruseno", '.'},
};

// A line of the matrix's reasons wrapped between words before 80 columns,
// each line after the first indented, with its line end.
std::string wrapped(const std::string& line) {
    // Breaks only at single spaces. For example, with width 79, a word that would take the current
    // line past 79 characters starts a new line that begins with four spaces. A single word longer
    // than the width is never split and stands alone on its line. The result always ends with a
    // line end, even when the input is empty.
    constexpr std::size_t width = 79, indent = 4;
    std::string text, current;
    bool empty = true;  // current holds no word yet
    for (std::size_t at = 0; at < line.size();) {
        std::size_t space = line.find(' ', at);
        std::string word = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? line.size() : space + 1;
        if (!empty && characters(current) + 1 + characters(word) > width) {
            text += current + "\n";
            current = std::string(indent, ' ');
            empty = true;
        }
        current += (empty ? "" : " ") + word;
        empty = false;
    }
    return text + current + "\n";
}

// What a cell's title says: the result, the figures and the notes.
std::string cell_title(const Solution& solution, const std::string& test, const TestResult* result) {
    // Starts with "name, test: ". For a solution that did not build, the result is ignored and the
    // title lists the build cause with at most shown_build_lines compiler lines. Otherwise it
    // lists the result, then the CPU time and memory when timed, then the notes, all joined by ";
    // ".
    std::string title = solution.name + ", " + test + ": ";
    if (solution.state == SolutionState::not_built) {
        title += solution.build_cause;
        for (std::size_t i = 0; i < std::min(solution.build_errors.size(), shown_build_lines); ++i)
            title += "; " + solution.build_errors[i];
        return title;
    }
    if (result == nullptr) return title + "nespusteno";
    title += result->result;
    if (result->timed) title += "; CPU " + ms_text(result->cpu_ms) + "; pamet " + mib_text(result->peak_kib);
    for (const std::string& note : result->notes) title += "; " + note;
    return title;
}


// ---- the likeness of the class ----

constexpr const char* likeness_hint =
    "Podobnost je jen napoveda, na co se ma podivat clovek; neni to verdikt.";

// Anything that is not a number reads as 0.0. Callers that need a number check the type first.
double number_of(const Json& value) {
    return value.type == Json::Type::number ? std::strtod(value.text.c_str(), nullptr) : 0.0;
}

// [first, last] of a fragment's lines, as likeness_line writes it.
bool read_range(const Json& value, LineRange& range) {
    // Accepts only a pair of numbers from 1 to 4e9 with first not after last. The upper bound
    // keeps the cast to uint32_t in range. On failure range may be left as it was, and the caller
    // then rejects the whole likeness line.
    if (value.type != Json::Type::array || value.items.size() != 2) return false;
    for (const Json& item : value.items)
        if (item.type != Json::Type::number || number_of(item) < 1 || number_of(item) > 4e9) return false;
    range = {static_cast<std::uint32_t>(number_of(value.items[0])), static_cast<std::uint32_t>(number_of(value.items[1]))};
    return range.first <= range.last;
}

// Requires exactly two names, a numeric similarity and an array of fragments. Each fragment must
// be an object with two line ranges and two texts. Any fragment that breaks this makes the whole
// pair unreadable rather than dropping only that fragment. An empty fragment array is accepted.
bool read_pair(const Json& object, SimilarPair& pair) {
    std::vector<std::string> names = strings_of(object, "solutions");
    const Json* similarity = object.member("similarity");
    if (names.size() != 2 || similarity == nullptr || similarity->type != Json::Type::number) return false;
    pair.names = {names[0], names[1]};
    pair.similarity = number_of(*similarity);
    const Json* fragments = object.member("fragments");
    if (fragments == nullptr || fragments->type != Json::Type::array) return false;
    for (const Json& item : fragments->items) {
        const Json* lines = item.type == Json::Type::object ? item.member("lines") : nullptr;
        std::vector<std::string> texts = item.type == Json::Type::object ? strings_of(item, "texts") : std::vector<std::string>{};
        Fragment fragment;
        if (lines == nullptr || lines->type != Json::Type::array || lines->items.size() != 2 || texts.size() != 2 ||
            !read_range(lines->items[0], fragment.lines[0]) || !read_range(lines->items[1], fragment.lines[1]))
            return false;
        fragment.texts = {texts[0], texts[1]};
        pair.fragments.push_back(std::move(fragment));
    }
    return true;
}

// The likeness line as it reads.
bool read_likeness(const Json& object, Likeness& likeness) {
    // Both "similar" and "threshold" must be present with the right types. A line that has them
    // counts as compared, even with no pairs. One bad pair rejects the whole line. more_pairs is
    // taken only when positive, so a missing or negative value leaves 0.
    const Json* pairs = object.member("similar");
    const Json* threshold = object.member("threshold");
    if (pairs == nullptr || pairs->type != Json::Type::array || threshold == nullptr ||
        threshold->type != Json::Type::number)
        return false;
    likeness.compared = true;
    likeness.threshold = number_of(*threshold);
    for (const Json& item : pairs->items) {
        SimilarPair pair;
        if (item.type != Json::Type::object || !read_pair(item, pair)) return false;
        likeness.pairs.push_back(std::move(pair));
    }
    if (const Json* more = object.member("more_pairs"); more != nullptr && number_of(*more) > 0)
        likeness.more_pairs = static_cast<std::size_t>(number_of(*more));
    likeness.not_compared = strings_of(object, "not_compared");
    return true;
}

// Solutions that fail the same tests with the same results, two or more.
struct SameFailures {
    // Names are in the order the solutions came. The failed results are those of the first
    // solution, which stand for the whole group because every member failed the same tests with
    // the same results.
    std::vector<std::string> names;
    std::vector<const TestResult*> failed;  // of the first of them
};

// Only solutions that were graded and not interrupted take part, and those with no failed test are
// left out. The key is the list of (test, result) pairs of failed tests in the order the solution
// holds them, and solutions are grouped only when their keys are exactly equal. For example, two
// solutions that both failed m1b with the same verdict form one group, but not if one also failed
// m2a. Groups of one are dropped at the end. The search is linear in the number of groups.
std::vector<SameFailures> same_failures(const std::vector<Solution>& solutions) {
    std::vector<SameFailures> groups;
    std::vector<std::vector<std::pair<std::string, std::string>>> keys;  // the tests and results of each group
    for (const Solution& solution : solutions) {
        if (solution.state != SolutionState::graded || solution.interrupted) continue;
        std::vector<std::pair<std::string, std::string>> key;
        std::vector<const TestResult*> failed;
        for (const TestResult& result : solution.tests)
            if (!result.accepted) {
                key.emplace_back(result.test, result.result);
                failed.push_back(&result);
            }
        if (key.empty()) continue;
        auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(std::move(key));
            groups.push_back({{solution.name}, std::move(failed)});
        } else {
            groups[static_cast<std::size_t>(found - keys.begin())].names.push_back(solution.name);
        }
    }
    std::erase_if(groups, [](const SameFailures& group) { return group.names.size() < 2; });
    return groups;
}

// A share from 0 to 1 as a whole percent: 0.5 gives "50 %".
std::string percent_text(double share) { return decimal("%.0f %%", 100 * share); }

// One line number alone, or first-last, so [7,7] reads "7" and [3,9] reads "3-9".
std::string range_text(LineRange range) {
    return range.first == range.last ? std::to_string(range.first)
                                     : std::to_string(range.first) + "-" + std::to_string(range.last);
}

// Items joined by ", " after the first line's start, wrapped before 80
// columns onto lines that begin with indent.
std::string wrapped(const std::string& start, const std::vector<std::string>& items, const std::string& indent) {
    // The +1 leaves room for the comma that ends a line before it breaks. Only items after the
    // first can move to a new line, so start together with the first item may pass 79 columns. For
    // example, when adding ", 12-15" would reach column 80, the line ends with "," and the next
    // line starts with indent followed by "12-15".
    std::string text, line = start;
    bool first = true;
    for (const std::string& item : items) {
        std::string piece = (first ? "" : ", ") + item;
        if (!first && characters(line) + characters(piece) + 1 > 79) {
            text += line + ",\n";
            line = indent + item;
        } else {
            line += piece;
        }
        first = false;
    }
    return text + line + "\n";
}

// The reverse of part_line. String options are quoted again and other values go through
// scalar_text, so options compare as the same JSON literals that part_line writes. "part" is
// 1-based in the line: 3 gives index 2, and a missing or zero value gives index 0. A missing
// "parts" gives a count of 0, not the struct's default of 1.
PartRecord read_part(const Json& object) {
    PartRecord part;
    part.kit = string_of(object, "kit");
    part.tests = string_of(object, "tests");
    if (const Json* options = object.member("options"); options != nullptr && options->type == Json::Type::object)
        for (std::size_t i = 0; i < options->keys.size(); ++i)
            part.options.emplace_back(options->keys[i], options->items[i].type == Json::Type::string
                                                            ? json_quoted(options->items[i].text)
                                                            : scalar_text(options->items[i]));
    auto number = [&](std::string_view key) {
        const Json* found = object.member(key);
        return found != nullptr && found->type == Json::Type::number ? std::strtoull(found->text.c_str(), nullptr, 10)
                                                                     : 0ULL;
    };
    part.index = number("part") > 0 ? number("part") - 1 : 0;
    part.count = number("parts");
    part.source = string_of(object, "part_from");
    part.roster = strings_of(object, "class");
    return part;
}

}  // namespace

// Written in a fixed order: grading:true first, since read_results recognises a part record by
// that member. Option values are written as they are because they are JSON literals already.
// "part" is index + 1, and "part_from" appears only when source is not empty.
std::string part_line(const PartRecord& part) {
    std::string line = "{\"grading\":true,\"kit\":";
    line += json_quoted(part.kit);
    line += ",\"tests\":";
    line += json_quoted(part.tests);
    line += ",\"options\":{";
    for (std::size_t i = 0; i < part.options.size(); ++i) {
        if (i > 0) line += ',';
        line += json_quoted(part.options[i].first);
        line += ':';
        line += part.options[i].second;
    }
    line += "},\"part\":";
    line += std::to_string(part.index + 1);
    line += ",\"parts\":";
    line += std::to_string(part.count);
    if (!part.source.empty()) {
        line += ",\"part_from\":";
        line += json_quoted(part.source);
    }
    line += ",\"class\":[";
    for (std::size_t i = 0; i < part.roster.size(); ++i) {
        if (i > 0) line += ',';
        line += json_quoted(part.roster[i]);
    }
    return line + "]}";
}

// The first solution that was interrupted, or that was not graded through the kit's fault, decides
// the status as kit failed, whatever the others hold. Otherwise all is cleared by any solution
// that is not fully graded or has fewer accepted results than there are tests. For example, with
// 24 tests a graded solution with 23 accepted gives status_not_accepted. An empty class gives
// status_all_accepted.
int class_status(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    bool all = true;
    for (const Solution& solution : solutions) {
        if (solution.interrupted || (solution.state == SolutionState::not_graded && solution.kit_fault))
            return status_kit_failed;
        if (solution.state != SolutionState::graded || accepted_count(solution) < tests.size()) all = false;
    }
    return all ? status_all_accepted : status_not_accepted;
}

bool read_results(const std::string& lines, std::vector<Solution>& into, std::string& fault,
                  std::vector<PartRecord>* parts, Likeness* likeness) {
    // Test rows wait here until the next summary claims them, because the batch writes a
    // solution's tests before its summary.
    std::vector<std::pair<TestResult, std::string>> pending;  // each with the solution it names, if any
    std::vector<std::string> text = lines_of(lines);
    // Line numbers in faults are 1-based and count blank lines too, so they match an editor's
    // numbering even though blank lines are skipped.
    for (std::size_t number = 1; number <= text.size(); ++number) {
        const std::string& line = text[number - 1];
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string at = "radek " + std::to_string(number) + ": ";
        Json object;
        if (!parse_json_line(line, object)) {
            fault = at + "neni objekt JSON";
            return false;
        }
        // The checks run in this order: a likeness line is anything with "similar", a part record
        // is anything with grading true, and every other line is a test row or a summary. A
        // likeness line is joined even when several parts each bring one, and it is read and
        // checked even when the caller passed no likeness.
        if (object.member("similar") != nullptr) {
            Likeness read;
            if (!read_likeness(object, read)) {
                fault = at + "podobnost reseni nelze precist";
                return false;
            }
            if (likeness != nullptr) join_likeness(*likeness, std::move(read));
            continue;
        }
        if (is_true(object, "grading")) {
            if (parts != nullptr) parts->push_back(read_part(object));
            continue;
        }
        std::string named = string_of(object, "solution");
        // A row without a true summary member must name a test. The raw line is kept so the rows
        // can be written out again unchanged.
        if (!is_true(object, summary_key(SummaryKey::summary))) {
            TestResult result = read_test(object);
            if (result.test.empty()) {
                fault = at + "objekt bez testu ani souhrnu";
                return false;
            }
            result.line = line;
            pending.emplace_back(std::move(result), named);
            continue;
        }
        Solution solution;
        // A "solution" member wins over the summary's own name member, since merged output carries
        // both.
        solution.name = named.empty() ? string_of(object, summary_key(SummaryKey::name)) : named;
        if (solution.name.empty()) {
            fault = at + "souhrn bez nazvu reseni (solution nebo name)";
            return false;
        }
        // Duplicate names are refused across everything read into into, including solutions that
        // were there before this call.
        if (std::any_of(into.begin(), into.end(), [&](const Solution& other) { return other.name == solution.name; })) {
            fault = at + "reseni " + printable(solution.name, name_width) + " uz bylo";
            return false;
        }
        // When both members are false, graded false is checked last, so the solution ends up not
        // graded.
        if (is_false(object, "built")) solution.state = SolutionState::not_built;
        if (is_false(object, "graded")) solution.state = SolutionState::not_graded;
        solution.build_errors = strings_of(object, "build_errors");
        solution.build_cause = string_of(object, "build_cause");
        // A summary without a build cause gets the plain compiler cause, so reports always have a
        // sentence for a failed build.
        if (solution.build_cause.empty()) solution.build_cause = not_built_cause;
        solution.reason = string_of(object, "reason");
        solution.kit_fault = is_true(object, "kit_fault");
        solution.interrupted = is_true(object, summary_key(SummaryKey::was_interrupted));
        for (const char* key : {summary_key(SummaryKey::limits), summary_key(SummaryKey::sandbox)})
            if (const Json* found = object.member(key); found != nullptr && found->type == Json::Type::object)
                flatten(key, *found, solution.properties);
        // A summary that lacked a solution member gets one added, so lines written back carry the
        // name in every case.
        solution.summary_line = named.empty() ? with_solution(line, solution.name) : line;
        // The waiting rows go to this summary. A row that named some other solution means rows of
        // two solutions are interleaved, and reading stops there. Rows that named no one get this
        // solution's name added to their kept line.
        for (auto& [result, owner] : pending) {
            if (!owner.empty() && owner != solution.name) {
                fault = at + "souhrn reseni " + printable(solution.name, name_width) + " po testu reseni " +
                        printable(owner, name_width);
                return false;
            }
            if (owner.empty()) result.line = with_solution(result.line, solution.name);
            solution.tests.push_back(std::move(result));
        }
        pending.clear();
        into.push_back(std::move(solution));
    }
    // Test rows after the last summary belong to no solution, so the whole read fails rather than
    // dropping them.
    if (!pending.empty()) {
        fault = "po poslednim testu chybi souhrn reseni";
        return false;
    }
    return true;
}

// Meant for a solution that could not run the batch. A solution that did not build gets one failed
// row per test, with the build errors as notes, followed by a summary marked built false. Any
// other state is written as graded false, with its reason and kit_fault. Members the batch would
// have measured are null, and the names list is filled only for a failed build.
std::string solution_lines(const Solution& solution, const std::vector<std::string>& tests) {
    std::string lines, names;
    bool built = solution.state != SolutionState::not_built;
    if (!built) {
        std::string notes;
        for (const std::string& line : solution.build_errors) notes += (notes.empty() ? "" : ",") + json_quoted(line);
        for (const std::string& test : tests) {
            RowValues values;
            values.fill("null");
            row_value(values, RowKey::test) = json_quoted(test);
            row_value(values, RowKey::file) = json_quoted(test + ".txt");
            row_value(values, RowKey::accepted) = "false";
            row_value(values, RowKey::cause) = json_quoted(solution.build_cause);
            row_value(values, RowKey::runs) = "0";
            row_value(values, RowKey::accepted_runs) = "0";
            row_value(values, RowKey::notes) = "[" + notes + "]";
            lines += json_row(values, solution.name);
            if (!names.empty()) names += ',';
            names += json_quoted(test);
        }
    }
    std::string errors;
    for (const std::string& line : solution.build_errors) {
        if (!errors.empty()) errors += ',';
        errors += json_quoted(line);
    }
    // Exactly one of the two member sets follows the common summary, and read_results reads it
    // back into the same state.
    std::string own = built ? "\"graded\":false,\"reason\":" + json_quoted(solution.reason) +
                                  ",\"kit_fault\":" + (solution.kit_fault ? "true" : "false")
                            : "\"built\":false,\"build_errors\":[" + errors +
                                  "],\"build_cause\":" + json_quoted(solution.build_cause);
    // Nothing ran: no program, no slowest test, no limits or sandbox in force.
    SummaryValues values;
    values.fill("null");
    summary_value(values, SummaryKey::summary) = "true";
    summary_value(values, SummaryKey::name) = json_quoted(solution.name);
    summary_value(values, SummaryKey::accepted) = "0";
    summary_value(values, SummaryKey::ran) = "0";
    summary_value(values, SummaryKey::all_accepted) = "false";
    summary_value(values, SummaryKey::was_interrupted) = solution.interrupted ? "true" : "false";
    summary_value(values, SummaryKey::not_accepted) = "[" + names + "]";
    summary_value(values, SummaryKey::missing) = "[]";
    summary_value(values, SummaryKey::not_tests) = "[]";
    return lines + json_summary(values, solution.name, own);
}

// The summary carries no name. read_results gives it one only when the line has a solution member,
// so the caller is expected to add one before the line is read.
std::string interrupted_summary_line() {
    SummaryValues values;
    values.fill("null");
    summary_value(values, SummaryKey::summary) = "true";
    summary_value(values, SummaryKey::all_accepted) = "false";
    summary_value(values, SummaryKey::was_interrupted) = "true";
    return json_summary(values);
}

// The order follows test_name over every index below test_count, not the order of any solution. A
// test that appears in no solution is left out, so the matrix never shows a column that is empty
// everywhere.
std::vector<std::string> tests_of(const std::vector<Solution>& solutions) {
    std::vector<std::string> tests;
    for (int i = 0; i < test_count; ++i) {
        std::string name = test_name(i);
        for (const Solution& solution : solutions)
            if (find_result(solution, name) != nullptr) {
                tests.push_back(name);
                break;
            }
    }
    return tests;
}

std::size_t accepted_count(const Solution& solution) {
    return static_cast<std::size_t>(std::count_if(solution.tests.begin(), solution.tests.end(),
                                                  [](const TestResult& result) { return result.accepted; }));
}

void sort_solutions(std::vector<Solution>& solutions) {
    // The state comparison uses the enum's declared order: graded, then not_built, then
    // not_graded. The sort is stable, so names that compare equal keep their order. For example, a
    // solution with 5 tests accepted comes before one with 3, and between two with 0, a graded one
    // comes before one that did not build.
    std::stable_sort(solutions.begin(), solutions.end(), [](const Solution& one, const Solution& other) {
        std::size_t ones = accepted_count(one), others = accepted_count(other);
        if (ones != others) return ones > others;
        if (one.state != other.state) return one.state < other.state;
        return one.name < other.name;
    });
}

// The checks run in this order. A failed build marks every test 'N' even where a row exists, and a
// missing row is '.'. A judged result that was not accepted is always 'S', so only unjudged causes
// are looked up in cause_marks.
char mark(const Solution& solution, const TestResult* result) {
    if (solution.state == SolutionState::not_built) return 'N';
    if (result == nullptr) return '.';
    if (result->accepted) return '+';
    if (result->judged) return 'S';
    for (const CauseMark& cause : cause_marks)
        if (result->result.starts_with(cause.start)) return cause.mark;
    return '?';
}

std::string matrix_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    // The tests in groups of a class and number (m1a m1b), a space between.
    std::vector<bool> group_starts;
    // Columns are grouped by the first two characters of their names. For example, m1a m1b m2a
    // gives the header lines "m m m" over "1 1 2" over "a b a", with a space before m2a.
    for (std::size_t i = 0; i < tests.size(); ++i)
        group_starts.push_back(i > 0 && tests[i].substr(0, 2) != tests[i - 1].substr(0, 2));
    auto cells = [&](auto cell) {
        std::string line;
        for (std::size_t i = 0; i < tests.size(); ++i) {
            if (group_starts[i]) line += ' ';
            line += cell(i);
        }
        return line;
    };
    std::string text;
    // The three header lines show the first, second and third character of each test name, one
    // above the other, so every name must have at least three characters. Only the third line is
    // labelled, with Reseni and the headings of the two columns on the right.
    for (std::size_t letter = 0; letter < 3; ++letter) {
        std::string line = padded(letter == 2 ? "Reseni" : "", name_width) + "  " +
                           cells([&](std::size_t i) { return tests[i][letter]; });
        if (letter == 2) line += "  Prijato        CPU";
        text += line + "\n";
    }
    std::string reasons;
    for (const Solution& solution : solutions) {
        std::string name = printable(solution.name, name_width);
        std::string line = padded(name, name_width) + "  ";
        // A solution that was not graded has blank cells and dashes in both columns, and its
        // reason goes below the matrix, wrapped. Other solutions show a mark per test,
        // accepted/tests in 7 columns and the total CPU time in seconds in 9 columns. A failed
        // build shows "-" for the time.
        if (solution.state == SolutionState::not_graded) {
            line += cells([](std::size_t) { return ' '; }) + "  " + right("-", 7) + "  " + right("-", 9);
            reasons += wrapped(name + ": nelze hodnotit: " + printable(solution.reason, shown_width));
        } else {
            line += cells([&](std::size_t i) { return mark(solution, find_result(solution, tests[i])); });
            line += "  " + right(std::to_string(accepted_count(solution)) + "/" + std::to_string(tests.size()), 7);
            line += "  " + right(solution.state == SolutionState::not_built
                                     ? "-"
                                     : decimal("%.2f s", total_cpu_ms(solution) / 1000),
                                 9);
        }
        if (solution.interrupted) line += "  preruseno";
        text += line + "\n";
        // Under a failed build come its cause and at most three compiler lines. Each line is cut
        // to build_line_width and indented by four, which stays within 80 columns.
        if (solution.state == SolutionState::not_built) {
            reasons += wrapped(name + ": " + printable(solution.build_cause, shown_width) +
                               (solution.build_errors.empty() ? "" : ":"));
            for (std::size_t i = 0; i < std::min(solution.build_errors.size(), shown_build_lines); ++i)
                reasons += "    " + printable(solution.build_errors[i], build_line_width) + "\n";
        }
    }
    // The legend, wrapped before 80 columns.
    std::string line;
    // The legend is measured in bytes, which equals characters because its texts are ASCII. An
    // item that would pass 79 columns starts a new line.
    for (const Legend& entry : legend) {
        std::string item = std::string(1, entry.mark) + " " + entry.text;
        if (!line.empty() && line.size() + 2 + item.size() > 79) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + item;
    }
    // The reasons come after the legend, so the matrix and its legend stay together at the top.
    return text + line + "\n" + reasons;
}

void raise_threshold(Likeness& likeness, double threshold) {
    // Only a compared likeness is changed, and only upward. A lower threshold is ignored, because
    // pairs below the recorded one were never listed and cannot be brought back.
    if (!likeness.compared || threshold <= likeness.threshold) return;
    likeness.threshold = threshold;
    // The pairs not listed were less alike than every one listed.
    if (std::erase_if(likeness.pairs, [&](const SimilarPair& pair) { return pair.similarity < threshold; }) > 0)
        likeness.more_pairs = 0;
}

// Both sides are raised to the stricter threshold before they are merged, so the result lists only
// pairs that both sides would have listed. A pair counts as known whatever the order of its two
// names, and the first one seen is kept. The unlisted counts are added. The pairs are sorted by
// similarity, highest first, and stable sorting keeps the earlier of two equal pairs first.
void join_likeness(Likeness& into, Likeness more) {
    if (!more.compared) return;
    if (!into.compared) {
        into = std::move(more);
        return;
    }
    double threshold = std::max(into.threshold, more.threshold);
    raise_threshold(into, threshold);
    raise_threshold(more, threshold);
    for (SimilarPair& pair : more.pairs) {
        bool known = std::any_of(into.pairs.begin(), into.pairs.end(), [&](const SimilarPair& other) {
            return (other.names[0] == pair.names[0] && other.names[1] == pair.names[1]) ||
                   (other.names[0] == pair.names[1] && other.names[1] == pair.names[0]);
        });
        if (!known) into.pairs.push_back(std::move(pair));
    }
    into.more_pairs += more.more_pairs;
    std::stable_sort(into.pairs.begin(), into.pairs.end(),
                     [](const SimilarPair& one, const SimilarPair& other) { return one.similarity > other.similarity; });
    for (const std::string& name : more.not_compared)
        if (std::find(into.not_compared.begin(), into.not_compared.end(), name) == into.not_compared.end())
            into.not_compared.push_back(name);
}

// The reverse of read_likeness: the threshold is written with two decimals, each similarity with
// three, and fragment ranges as [[first,last],[first,last]]. Unlike part_line, this line ends with
// a line end.
std::string likeness_line(const Likeness& likeness) {
    std::string pairs;
    for (const SimilarPair& pair : likeness.pairs) {
        std::string fragments;
        for (const Fragment& fragment : pair.fragments) {
            if (!fragments.empty()) fragments += ',';
            fragments += "{\"lines\":[[" + std::to_string(fragment.lines[0].first) + "," +
                         std::to_string(fragment.lines[0].last) + "],[" + std::to_string(fragment.lines[1].first) + "," +
                         std::to_string(fragment.lines[1].last) + "]],\"texts\":[" + json_quoted(fragment.texts[0]) +
                         "," + json_quoted(fragment.texts[1]) + "]}";
        }
        if (!pairs.empty()) pairs += ',';
        pairs += "{\"solutions\":[" + json_quoted(pair.names[0]) + "," + json_quoted(pair.names[1]) +
                 "],\"similarity\":" + decimal("%.3f", pair.similarity) + ",\"fragments\":[" + fragments + "]}";
    }
    std::string not_compared;
    for (const std::string& name : likeness.not_compared) {
        if (!not_compared.empty()) not_compared += ',';
        not_compared += json_quoted(name);
    }
    return "{\"similar\":[" + pairs + "],\"more_pairs\":" + std::to_string(likeness.more_pairs) +
           ",\"threshold\":" + decimal("%.2f", likeness.threshold) + ",\"not_compared\":[" +
           not_compared + "],\"hint\":" + json_quoted(likeness_hint) + "}\n";
}

// Each section appears only when it has something to show. Pairs come with their similarity and
// fragment line ranges, and the count of further pairs is added when positive. Groups of equal
// failures follow. The hint is printed after either of these, and the solutions not compared come
// last. Names are cut to name_width.
std::string likeness_text(const std::vector<Solution>& solutions, const Likeness& likeness) {
    std::vector<SameFailures> groups = same_failures(solutions);
    std::string text;
    if (likeness.compared) {
        std::string heading = "Podobna reseni (od " + percent_text(likeness.threshold) + ")";
        text += heading + (likeness.pairs.empty() ? ": zadna.\n" : ":\n");
        for (const SimilarPair& pair : likeness.pairs) {
            std::vector<std::string> ranges;
            for (const Fragment& fragment : pair.fragments)
                ranges.push_back(range_text(fragment.lines[0]) + " ~ " + range_text(fragment.lines[1]));
            std::string start = "  " + printable(pair.names[0], name_width) + " ~ " + printable(pair.names[1], name_width) +
                                ": " + percent_text(pair.similarity) + (ranges.empty() ? "" : ", radky ");
            if (ranges.empty()) text += start + "\n";
            else text += wrapped(start, ranges, "    ");
        }
        if (likeness.more_pairs > 0) text += "  a dalsich " + std::to_string(likeness.more_pairs) + " dvojic\n";
    }
    if (!groups.empty()) {
        text += "Stejne chyby (tytez testy neprijaty se stejnym vysledkem):\n";
        for (const SameFailures& group : groups) {
            std::vector<std::string> names;
            for (const std::string& name : group.names) names.push_back(printable(name, name_width));
            std::vector<std::string> tests;
            for (const TestResult* result : group.failed) tests.push_back(printable(result->test, name_width));
            text += wrapped("  ", names, "  ") + wrapped("    neprijato: ", tests, "    ");
        }
    }
    if (!likeness.pairs.empty() || !groups.empty()) text += std::string(likeness_hint) + "\n";
    if (likeness.compared && !likeness.not_compared.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : likeness.not_compared) names.push_back(printable(name, name_width));
        text += wrapped("Neporovnano (bez zdrojoveho kodu C, C++ ani Pythonu): ", names, "  ");
    }
    return text;
}

std::string junit_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    std::string suites;
    std::size_t all_tests = 0, all_failures = 0, all_errors = 0;
    for (const Solution& solution : solutions) {
        // A solution that was not graded becomes one suite with a single error case and no
        // per-test cases, since the loop below stops at once for it.
        std::string name = markup(solution.name), cases, properties;
        std::size_t count = 0, failures = 0, skipped = 0, errors = 0;
        for (const auto& [key, value] : solution.properties)
            properties += "      <property name=\"" + markup(key) + "\" value=\"" + markup(value) + "\"/>\n";
        if (solution.state == SolutionState::not_graded) {
            ++count;
            ++errors;
            cases += "    <testcase classname=\"" + name + "\" name=\"hodnoceni\" time=\"0\">\n      <error message=\"" +
                     markup(solution.reason) + "\" type=\"hodnoceni\"/>\n    </testcase>\n";
        }
        std::string compiler;
        for (const std::string& line : solution.build_errors) compiler += line + "\n";
        // A failed build gives every test a failure with the cause as its message and the
        // compiler's lines as its body. A missing result is skipped, and an unaccepted one fails
        // with type verdikt or pricina, depending on whether the judge gave it. Test times are CPU
        // seconds, and untimed results report 0.
        for (const std::string& test : tests) {
            if (solution.state == SolutionState::not_graded) break;
            ++count;
            const TestResult* result = find_result(solution, test);
            double seconds = result != nullptr && result->timed ? result->cpu_ms / 1000 : 0;
            cases += "    <testcase classname=\"" + name + "\" name=\"" + markup(test) + "\" time=\"" +
                     decimal("%.6f", seconds) + "\"";
            std::string inside;
            if (solution.state == SolutionState::not_built) {
                ++failures;
                inside = "      <failure message=\"" + markup(solution.build_cause) + "\" type=\"preklad\">" +
                         markup(compiler, 1 << 16, true) + "</failure>\n";
            } else if (result == nullptr) {
                ++skipped;
                inside = "      <skipped message=\"nespusteno\"/>\n";
            } else if (!result->accepted) {
                ++failures;
                std::string message = markup(result->result);
                inside = "      <failure message=\"" + message + "\" type=\"" + (result->judged ? "verdikt" : "pricina");
                inside += "\">";
                inside += message;
                inside += "</failure>\n";
            }
            // Notes go into system-err only for graded solutions, so a failed build does not
            // repeat its errors there.
            if (solution.state == SolutionState::graded && result != nullptr && !result->notes.empty()) {
                std::string notes;
                for (const std::string& note : result->notes) notes += note + "\n";
                inside += "      <system-err>" + markup(notes, 1 << 16, true) + "</system-err>\n";
            }
            // A case with nothing inside closes itself, so an accepted test without notes is a
            // single element.
            cases += inside.empty() ? "/>\n" : ">\n" + inside + "    </testcase>\n";
        }
        all_tests += count;
        all_failures += failures;
        all_errors += errors;
        suites += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(count) + "\" failures=\"" +
                  std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
                  std::to_string(skipped) + "\" time=\"" + decimal("%.6f", total_cpu_ms(solution) / 1000) + "\">\n";
        if (!properties.empty()) suites += "    <properties>\n" + properties + "    </properties>\n";
        suites += cases + "  </testsuite>\n";
    }
    // The root element adds up tests, failures and errors over all suites. Skipped cases are
    // counted only in each suite.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tarvik-hodnoceni\" tests=\"" +
           std::to_string(all_tests) + "\" failures=\"" + std::to_string(all_failures) + "\" errors=\"" +
           std::to_string(all_errors) + "\">\n" + suites + "</testsuites>\n";
}

namespace {

// ---- the page ----

using Properties = std::vector<std::pair<std::string, std::string>>;

// The fixed rules come first. Two rules per legend entry follow: the entry's class gives a cell
// its light colour, and .cast with that class gives a CPU bar its strong colour.
std::string page_style() {
    std::string style =
        "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
        "table.matice,table.testy{border-collapse:collapse}\n"
        "table.matice{font-family:monospace;font-size:.9em}\n"
        "table.matice th,table.matice td,table.testy th,table.testy td{border:1px solid #bbb;padding:.2em .35em}\n"
        "table.matice td{text-align:center;white-space:nowrap}\n"
        "table.matice th[scope=row],table.testy th[scope=row]{text-align:left;font-family:sans-serif}\n"
        "td.cell{cursor:default;font-weight:bold}\n"
        "td.cell:hover,td.cell:focus{outline:2px solid #000}\n"
        "ul.legenda{list-style:none;padding:0}ul.legenda li{display:inline-block;margin:.2em .8em .2em 0}\n"
        "ul.legenda span{display:inline-block;width:1.4em;text-align:center;border:1px solid #bbb;margin-right:.3em}\n"
        "section.reseni{margin-top:1.5em}\n"
        "table.testy td{vertical-align:top}table.testy td.cpu,table.testy td.mib{white-space:nowrap;font-family:monospace}\n"
        "table.testy td.vysledek{min-width:18em}\n"
        ".osa{display:inline-block;width:12em;height:.8em;background:#eee;border:1px solid #ccc;"
        "vertical-align:middle;margin-right:.4em}\n"
        ".cast{display:block;height:100%}\n"
        "ul.poznamky{margin:0;padding-left:1.1em}\n"
        "pre{background:#f5f5f5;padding:.5em;white-space:pre-wrap;margin:.2em 0}\n"
        ".limity,.napoveda{background:#f5f5f5;border-left:4px solid #90a4ae;padding:.4em .7em}\n"
        ".vedle{display:grid;grid-template-columns:1fr 1fr;gap:.8em}.vedle pre{font-size:.85em;overflow-x:auto}\n"
        ".vedle p{margin:.3em 0 0 0;font-weight:bold}\n"
        "svg.graf{max-width:100%;height:auto}\n"
        "@media print{body{margin:0}td.cell:hover,td.cell:focus{outline:none}"
        "tr,div.vedle>div{break-inside:avoid}h2,h3{break-after:avoid}"
        "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n";
    for (const Legend& entry : legend)
        style += std::string(".") + entry.css + "{background:" + entry.light + "}.cast." + entry.css +
                 "{background:" + entry.strong + "}\n";
    return style;
}

// The set of limits that most solutions ran under: the one given at the top.
Properties usual_properties(const std::vector<Solution>& solutions) {
    // Solutions without properties take no part. Sets are compared as whole ordered lists. On a
    // tie max_element keeps the first maximum, so the set seen first among the most common wins.
    // The result is empty when no solution had properties.
    std::vector<std::pair<Properties, std::size_t>> seen;
    for (const Solution& solution : solutions) {
        if (solution.properties.empty()) continue;
        auto found = std::find_if(seen.begin(), seen.end(), [&](const auto& one) { return one.first == solution.properties; });
        if (found == seen.end()) seen.emplace_back(solution.properties, 1);
        else ++found->second;
    }
    auto most = std::max_element(seen.begin(), seen.end(), [](const auto& one, const auto& other) { return one.second < other.second; });
    return most == seen.end() ? Properties{} : most->first;
}

// The limits in words, then every property as the batch named it.
std::string limits_html(const Properties& properties) {
    // Known limits are described in the order of labels, not in the order of the properties. A
    // null value reads as unlimited rather than as a number with its unit.
    struct Label {
        const char* key;
        const char* text;
        const char* unit;
    };
    constexpr Label labels[] = {
        {"limits.cpu_s", "CPU na proces", " s"},         {"limits.time_bound_ms", "CPU celkem", " ms"},
        {"limits.wall_s", "realny cas", " s"},           {"limits.stack_kib", "zasobnik", " KiB"},
        {"limits.address_space_kib", "adresovy prostor", " KiB"},
    };
    // Appended piece by piece: GCC 12 takes joined temporaries here for an overflow.
    std::string words, all;
    for (const Label& label : labels)
        for (const auto& [key, value] : properties) {
            if (key != label.key) continue;
            if (!words.empty()) words += ", ";
            words += label.text;
            words += ' ';
            words += value == "null" ? std::string("neomezen") : markup(value) + label.unit;
        }
    // sandbox.text is added to the sentence and kept out of the small list below it. Every other
    // property is listed under its dotted key, including those already described in words.
    for (const auto& [key, value] : properties) {
        if (key == "sandbox.text") {
            if (!words.empty()) words += "; ";
            words += markup(value);
        }
        if (key == "sandbox.text") continue;
        if (!all.empty()) all += ", ";
        all += markup(key);
        all += ' ';
        all += markup(value);
    }
    std::string html = "Limity: ";
    html += words;
    html += ".<br><small>";
    html += all;
    html += "</small>";
    return html;
}

// At 1000 ms and above the time is shown in seconds with two decimals, and below that in
// milliseconds, as ms_text writes it.
std::string chart_ms_text(double ms) { return ms >= 1000 ? decimal("%.2f s", ms / 1000) : ms_text(ms); }

// Every solution's CPU time on each test, a point coloured by its verdict on
// a logarithmic scale up to beyond the limit, the points near the limit
// named; then the runs nearest the limit in words.
using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

// An element of the chart with its attributes (values escaped already) and
// what it holds; one without content closes itself.
std::string svg_element(const char* name, Attributes attributes, const std::string& inside = "") {
    // Attribute values are inserted as given and must be escaped already. An element with empty
    // content closes itself, so an empty text label would become an empty element.
    std::string element = "<";
    element += name;
    for (const auto& [attribute, value] : attributes) {
        element += ' ';
        element += attribute;
        element += "=\"";
        element += value;
        element += '"';
    }
    if (inside.empty()) return element + "/>";
    element += '>';
    element += inside;
    element += "</";
    element += name;
    return element + ">";
}

std::string chart_svg(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    constexpr double least_ms = 0.1, most_ms = 10000, named_share = 0.5;
    constexpr int left = 64, top = 40, height = 240, column = 30, right_margin = 140, most_named = 3;
    // Each test takes a column 30 wide after a left margin of 64, with at least 600 in all. For
    // example, 24 tests give plot_right 784 and width 924, leaving 140 for the limit's label.
    const int plot_right = left + column * static_cast<int>(tests.size()), width = std::max(600, plot_right + right_margin);
    // Log scale from 0.1 ms at the bottom to 10 s at the top, height 240 below a top margin of 40.
    // For example, 10 ms gives share (1 - (-1)) / (4 - (-1)) = 0.4 and y = 40 + 240 * 0.6 = 184.0.
    // Times under 0.1 ms sit on the bottom line, and times over 10 s are held at the top.
    auto y_of = [&](double ms) {
        double share = (std::log10(std::max(ms, least_ms)) - std::log10(least_ms)) / (std::log10(most_ms) - std::log10(least_ms));
        return decimal("%.1f", top + height * (1 - std::min(1.0, share)));
    };
    // The centre of a test's column: test 0 is at 79, and each later test is 30 further right.
    // shift moves a label off its point.
    auto x_of = [&](std::size_t test, int shift = 0) {
        return std::to_string(left + column / 2 + column * static_cast<int>(test) + shift);
    };
    auto line = [&](const std::string& y, const char* colour, const char* dashes) {
        return svg_element("line", {{"x1", std::to_string(left)}, {"x2", std::to_string(plot_right)}, {"y1", y}, {"y2", y},
                                    {"stroke", colour}, {"stroke-dasharray", dashes}});
    };
    std::string svg;  // after the element's start, whose height is known at the end
    // Gridlines at every power of ten on the scale, labelled in ms below one second and in seconds
    // from one second up.
    for (double tick : {0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0}) {
        std::string label = tick >= 1000 ? decimal("%.0f s", tick / 1000) : decimal(tick < 1 ? "%.1f ms" : "%.0f ms", tick);
        svg += line(y_of(tick), "#ddd", "none") +
               svg_element("text", {{"x", std::to_string(left - 4)}, {"y", y_of(tick)}, {"dy", "4"}, {"text-anchor", "end"}},
                           label) +
               "\n";
    }
    // The dashed red line marks time_bound_ms, placed on the same scale as the points.
    std::string limit_y = y_of(static_cast<double>(time_bound_ms));
    svg += line(limit_y, "#c62828", "6 3") +
           svg_element("text", {{"x", std::to_string(plot_right + 4)}, {"y", limit_y}, {"dy", "4"}, {"fill", "#c62828"}},
                       "limit " + std::to_string(time_bound_ms) + " ms") +
           "\n";
    for (std::size_t t = 0; t < tests.size(); ++t)
        svg += svg_element("text", {{"x", x_of(t)}, {"y", std::to_string(top + height + 16)}, {"text-anchor", "middle"}},
                           markup(tests[t])) +
               "\n";
    std::vector<char> marks_seen;
    std::vector<std::pair<double, std::string>> nearest;  // CPU ms and what it was, of accepted runs
    std::vector<int> named(tests.size(), 0);              // points named at each test so far
    // Only graded solutions are drawn, and only their timed results. Each solution becomes a grey
    // polyline through its points with a circle per point, coloured by its mark, whose title gives
    // the time and the result. marks_seen collects the letters that appear, so that the key lists
    // only those.
    for (const Solution& solution : solutions) {
        if (solution.state != SolutionState::graded) continue;
        std::string points, dots;
        for (std::size_t t = 0; t < tests.size(); ++t) {
            const TestResult* result = find_result(solution, tests[t]);
            if (result == nullptr || !result->timed) continue;
            char found = mark(solution, result);
            if (std::find(marks_seen.begin(), marks_seen.end(), found) == marks_seen.end()) marks_seen.push_back(found);
            std::string y = y_of(result->cpu_ms);
            add_listed(points, " ", x_of(t) + "," + y);
            std::string title = solution.name + ", " + tests[t] + ": " + chart_ms_text(result->cpu_ms) + ", " + result->result;
            dots += svg_element("circle", {{"cx", x_of(t)}, {"cy", y}, {"r", "3.5"}, {"fill", legend_of(found).strong}},
                                svg_element("title", {}, markup(title, 4 * shown_width))) +
                    "\n";
            // Names near the limit, one above the other where several are.
            if (result->cpu_ms >= named_share * static_cast<double>(time_bound_ms) && named[t] <= most_named) {
                std::string name = named[t] == most_named ? std::string("...") : markup(solution.name, 24);
                dots += svg_element("text", {{"x", x_of(t, 5)},
                                             {"y", y}, {"dy", std::to_string(-5 - 11 * named[t])}},
                                    name) +
                        "\n";
                ++named[t];
            }
            if (result->accepted) nearest.emplace_back(result->cpu_ms, solution.name + " " + tests[t]);
        }
        // A solution with no timed result adds nothing to the chart, not even an empty polyline.
        if (points.empty()) continue;
        svg += svg_element("polyline", {{"points", points}, {"fill", "none"}, {"stroke", "#90a4ae"}, {"stroke-opacity", ".6"}});
        svg += "\n";
        svg += dots;
    }
    // The key below, in rows as wide as the chart.
    int x = left, key_y = top + height + 40;
    for (const Legend& entry : legend) {
        if (std::find(marks_seen.begin(), marks_seen.end(), entry.mark) == marks_seen.end()) continue;
        int entry_width = 24 + 6 * static_cast<int>(std::strlen(entry.text));
        if (x > left && x + entry_width > width) x = left, key_y += 16;
        svg += svg_element("circle", {{"cx", std::to_string(x + 4)}, {"cy", std::to_string(key_y)}, {"r", "4"}, {"fill", entry.strong}}) +
               svg_element("text", {{"x", std::to_string(x + 12)}, {"y", std::to_string(key_y + 4)}}, entry.text) + "\n";
        x += entry_width;
    }
    // The height is known only after the key's rows are laid out, which is why the content was
    // gathered first and the outer svg element is built last.
    std::string full_height = std::to_string(key_y + 16);
    std::string chart = svg_element(
        "svg",
        {{"class", "graf"}, {"xmlns", "http://www.w3.org/2000/svg"}, {"width", std::to_string(width)}, {"height", full_height},
         {"viewBox", "0 0 " + std::to_string(width) + " " + full_height}, {"role", "img"},
         {"aria-label", "Cas CPU kazdeho reseni na kazdem testu"}, {"font-family", "sans-serif"}, {"font-size", "11"}},
        "\n" + svg);
    chart += "\n";
    // Keeps the five accepted runs with the most CPU time. The sort is stable, so ties keep the
    // order of solutions and then tests. Each run is also given as a whole percent of
    // time_bound_ms.
    std::stable_sort(nearest.begin(), nearest.end(), [](const auto& one, const auto& other) { return one.first > other.first; });
    if (nearest.size() > 5) nearest.resize(5);
    std::string words;
    for (const auto& [ms, what] : nearest)
        add_listed(words, ", ", markup(what) + " " + chart_ms_text(ms) + " (" +
                                  decimal("%.0f", 100 * ms / static_cast<double>(time_bound_ms)) + " % limitu)");
    if (!words.empty()) chart += "<p class=\"nejblize\">Prijate nejblize limitu: " + words + ".</p>\n";
    return chart;
}

// The lines of a fragment numbered from its first.
std::string numbered(const std::string& text, std::uint32_t first) {
    // Lines are numbered from first with five digits. A "..." line that comes right after
    // fragment_text_lines numbered lines is taken as the mark of a cut and gets a blank gutter
    // instead of a number, so the numbers keep matching the source.
    std::string shown;
    std::uint32_t number = first;
    for (const std::string& line : lines_of(text)) {
        // The line that says the text was cut has no number of its own.
        bool cut = number - first == fragment_text_lines && line == "...";
        shown += (cut ? std::string(7, ' ') : decimal("%5.0f  ", number++)) + markup(line, shown_width) + "\n";
    }
    return shown;
}

std::string likeness_html(const std::vector<Solution>& solutions, const Likeness& likeness) {
    std::vector<SameFailures> groups = same_failures(solutions);
    // The section is left out only when there was no comparison and no group of equal failures. A
    // comparison that found no pair still gets a sentence that says so.
    if (!likeness.compared && groups.empty()) return "";
    std::string html = "<section id=\"podobnost\">\n<h2>Podobna reseni</h2>\n<p class=\"napoveda\">" +
                       std::string(likeness_hint) + "</p>\n";
    if (likeness.compared && likeness.pairs.empty())
        html += "<p>Zadna dvojice reseni nema podobnost od " + percent_text(likeness.threshold) + ".</p>\n";
    for (const SimilarPair& pair : likeness.pairs) {
        html += "<div class=\"dvojice\">\n<h3>" + markup(pair.names[0]) + " a " + markup(pair.names[1]) + ": podobnost " +
                percent_text(pair.similarity) + "</h3>\n";
        for (const Fragment& fragment : pair.fragments) {
            // The two sides of a fragment are placed next to each other in the .vedle grid, each
            // headed by its solution and line range.
            html += "<div class=\"vedle\">\n";
            for (std::size_t side = 0; side < 2; ++side)
                html += "<div><p>" + markup(pair.names[side]) + ", radky " + range_text(fragment.lines[side]) + "</p><pre>" +
                        numbered(fragment.texts[side], fragment.lines[side].first) + "</pre></div>\n";
            html += "</div>\n";
        }
        html += "</div>\n";
    }
    if (likeness.more_pairs > 0)
        html += "<p>A dalsich " + std::to_string(likeness.more_pairs) + " dvojic, mene podobnych.</p>\n";
    if (likeness.compared && !likeness.not_compared.empty()) {
        std::string names;
        for (const std::string& name : likeness.not_compared) add_listed(names, ", ", markup(name));
        html += "<p>Neporovnano (bez zdrojoveho kodu C, C++ ani Pythonu): " + names + ".</p>\n";
    }
    if (!groups.empty()) {
        // Unlike the terminal, each group lists every failed test with its result, taken from the
        // first solution of the group.
        html += "<h3>Stejne chyby</h3>\n<p>Tato reseni neprijala tytez testy se stejnym vysledkem:</p>\n<ul>\n";
        for (const SameFailures& group : groups) {
            std::string names, failed;
            for (const std::string& name : group.names) add_listed(names, ", ", markup(name));
            for (const TestResult* result : group.failed)
                add_listed(failed, "; ", markup(result->test) + " " + markup(result->result));
            html += "<li>";
            html += names;
            html += ": ";
            html += failed;
            html += "</li>\n";
        }
        html += "</ul>\n";
    }
    return html + "</section>\n";
}

std::string test_row(const Solution& solution, const std::string& test) {
    const TestResult* result = find_result(solution, test);
    // The result cell takes its class from the same mark as the matrix, so a row is coloured like
    // its cell.
    const Legend& entry = legend_of(mark(solution, result));
    std::string row = "<tr><th scope=\"row\">" + markup(test) + "</th><td class=\"vysledek " + entry.css + "\">" +
                      (result == nullptr ? std::string("nespusteno") : markup(result->result)) + "</td>";
    if (result != nullptr && result->timed) {
        // The bar shows CPU time as a share of time_bound_ms, capped at 100 %. For example, 2500
        // ms against a 5000 ms bound fills half the bar.
        double share = std::min(1.0, result->cpu_ms / static_cast<double>(time_bound_ms));
        row += "<td class=\"cpu\"><span class=\"osa\"><span class=\"cast " + std::string(entry.css) + "\" style=\"width:" +
               decimal("%.1f", 100 * share) + "%\"></span></span>" + ms_text(result->cpu_ms) + "</td><td class=\"mib\">" +
               mib_text(result->peak_kib) + "</td>";
    } else {
        row += "<td class=\"cpu\">-</td><td class=\"mib\">-</td>";
    }
    std::string notes;
    if (result != nullptr)
        for (const std::string& note : result->notes) notes += "<li>" + markup(note) + "</li>";
    return row + "<td>" + (notes.empty() ? "" : "<ul class=\"poznamky\">" + notes + "</ul>") + "</td></tr>\n";
}

std::string solution_html(const Solution& solution, const std::vector<std::string>& tests, std::size_t number,
                          const Properties& usual) {
    // The id reseni-N matches the link from the matrix, where N is the solution's 1-based place in
    // the list that was passed in.
    std::string html = "<section class=\"reseni\" id=\"reseni-" + std::to_string(number) + "\">\n<h2>" +
                       markup(solution.name) + "</h2>\n";
    if (solution.state == SolutionState::not_graded)
        return html + "<p class=\"duvod\">Nelze hodnotit: " + markup(solution.reason) + "</p>\n</section>\n";
    if (solution.state == SolutionState::not_built) {
        std::string compiler;
        for (const std::string& line : solution.build_errors) compiler += line + "\n";
        // The build's cause as a sentence: the compiler's failure, or the bound that stopped the build.
        std::string cause = solution.build_cause;
        // Only an ASCII lowercase first letter is raised to uppercase, so that the cause can begin
        // a sentence. Other first bytes are left as they are.
        if (!cause.empty() && cause[0] >= 'a' && cause[0] <= 'z') cause[0] = static_cast<char>(cause[0] - 'a' + 'A');
        html += "<p class=\"duvod\">" + markup(cause) + ", zadny test nebezel. ";
        html += compiler.empty() ? "Prekladac nic nevypsal.</p>\n"
                                 : "Prekladac vypsal:</p>\n<pre>" + markup(compiler, 1 << 16, true) + "</pre>\n";
        return html + "</section>\n";
    }
    html += "<p class=\"souhrn\">Prijato " + std::to_string(accepted_count(solution)) + " z " +
            std::to_string(tests.size()) + " testu, cas CPU celkem " + ms_text(total_cpu_ms(solution)) +
            (solution.interrupted ? ", preruseno" : "") + ".</p>\n";
    // Limits are shown per solution only when they differ from the set shown at the top of the
    // page, and a solution without properties shows none.
    if (!solution.properties.empty() && solution.properties != usual)
        html += "<p class=\"limity\">Toto reseni bezelo s jinymi limity. " + limits_html(solution.properties) + "</p>\n";
    html += "<table class=\"testy\">\n<thead><tr><th scope=\"col\">Test</th><th scope=\"col\">Vysledek</th>"
            "<th scope=\"col\">CPU</th><th scope=\"col\">Pamet</th><th scope=\"col\">Poznamky</th></tr></thead>\n<tbody>\n";
    for (const std::string& test : tests) html += test_row(solution, test);
    return html + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

std::string html_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests,
                      const Likeness& likeness) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Hodnoceni reseni</title>\n<style>\n" +
                       page_style() + "</style>\n</head>\n<body>\n<h1>Hodnoceni reseni</h1>\n";
    // The most common set of limits is stated once at the top, and sections that differ from it
    // say so themselves.
    Properties usual = usual_properties(solutions);
    if (!usual.empty()) page += "<p class=\"limity\">" + limits_html(usual) + "</p>\n";
    page += "<table class=\"matice\">\n<thead>\n<tr><th scope=\"col\">Reseni</th>";
    for (const std::string& test : tests) page += "<th scope=\"col\">" + markup(test) + "</th>";
    page += "<th scope=\"col\">Prijato</th><th scope=\"col\">CPU</th></tr>\n</thead>\n<tbody>\n";
    for (std::size_t s = 0; s < solutions.size(); ++s) {
        const Solution& solution = solutions[s];
        page += "<tr class=\"reseni\"><th scope=\"row\"><a href=\"#reseni-" + std::to_string(s + 1) + "\">" +
                markup(solution.name) + "</a></th>";
        for (const std::string& test : tests) {
            const TestResult* result = find_result(solution, test);
            // Solutions that were not graded show '.' in every cell, the same as a test that did
            // not run, while their cell titles still give the reason.
            char found = solution.state == SolutionState::not_graded ? '.' : mark(solution, result);
            // The same escaped text serves as both title and aria-label, so a keyboard user who
            // focuses the cell (tabindex 0) hears what a mouse user sees on hover.
            std::string title = markup(cell_title(solution, test, result), 4 * shown_width);
            page += "<td class=\"cell " + std::string(legend_of(found).css) + "\" tabindex=\"0\" title=\"" + title;
            page += "\" aria-label=\"";
            page += title;
            page += "\">" + markup(std::string(1, found)) + "</td>";
        }
        // As the terminal shows them: no count of a solution not graded, no time of one that did not run.
        bool graded = solution.state != SolutionState::not_graded;
        page += "<td>" + (graded ? std::to_string(accepted_count(solution)) + "/" + std::to_string(tests.size()) : "-") +
                "</td><td>" + (solution.state == SolutionState::graded ? ms_text(total_cpu_ms(solution)) : "-") +
                "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n<ul class=\"legenda\">\n";
    for (const Legend& entry : legend)
        page += "<li><span class=\"" + std::string(entry.css) + "\">" + markup(std::string(1, entry.mark)) + "</span>" +
                entry.text + "</li>\n";
    page += "</ul>\n" + likeness_html(solutions, likeness);
    page += "<h2>Cas CPU na testech</h2>\n" + chart_svg(solutions, tests);
    // The numbers passed here are s + 1, the same numbers the matrix rows link to, since both
    // loops go over the solutions in the same order.
    for (std::size_t s = 0; s < solutions.size(); ++s) page += solution_html(solutions[s], tests, s + 1, usual);
    return page + "</body>\n</html>\n";
}
