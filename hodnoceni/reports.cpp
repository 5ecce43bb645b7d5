#include "grading.h"

#include "json.h"
#include "kit.h"
#include "records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t name_width = 20;        // characters of a solution's name in the matrix
constexpr std::size_t shown_width = 200;      // characters of a verdict, a cause or a note shown
constexpr std::size_t shown_build_lines = 3;  // of the compiler's, below the matrix
constexpr std::size_t build_line_width = 72;  // characters of each, indented, within 80 columns

// A scalar as a property's value: a string's bytes, anything else as written.
std::string scalar_text(const Json& value) {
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

void flatten(const std::string& prefix, const Json& value, std::vector<std::pair<std::string, std::string>>& into) {
    if (value.type != Json::Type::object) {
        into.emplace_back(prefix, scalar_text(value));
        return;
    }
    for (std::size_t i = 0; i < value.keys.size(); ++i) flatten(prefix + "." + value.keys[i], value.items[i], into);
}

// The object's line with the solution's name as its first member.
std::string with_solution(const std::string& line, const std::string& name, const std::string& more = "") {
    std::size_t open = line.find('{');
    std::string rest = line.substr(open + 1);
    std::size_t first = rest.find_first_not_of(" \t");
    bool empty = first != std::string::npos && rest[first] == '}';
    return "{\"solution\":" + json_quoted(name) + more + (empty ? "" : ",") + rest;
}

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
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    std::size_t shown = characters(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string right(const std::string& text, std::size_t width) {
    std::size_t shown = characters(text);
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

// The bytes made printable, then fit for XML and HTML text and attributes.
std::string markup(std::string_view bytes, std::size_t most = shown_width, bool keep_line_ends = false) {
    return xml_escaped(printable(bytes, most, keep_line_ends));
}

std::string ms_text(double ms) { return decimal("%.1f ms", ms); }
std::string mib_text(long long kib) { return decimal("%.1f MiB", static_cast<double>(kib) / 1024); }

double total_cpu_ms(const Solution& solution) {
    double total = 0;
    for (const TestResult& result : solution.tests)
        if (result.timed) total += result.cpu_ms;
    return total;
}

const TestResult* find_result(const Solution& solution, const std::string& test) {
    for (const TestResult& result : solution.tests)
        if (result.test == test) return &result;
    return nullptr;
}

struct Legend {
    char mark;
    const char* text;
    const char* css;  // the cell's class on the page
};
constexpr Legend legend[] = {
    {'+', "prijato", "ok"},
    {'S', "spatna odpoved", "spatne"},
    {'C', "prekrocen cas (limit 5 s nebo limit CPU)", "cas"},
    {'P', "padlo", "padlo"},
    {'R', "limit realneho casu", "realny"},
    {'M', "limit pameti", "pamet"},
    {'N', "nelze prelozit", "preklad"},
    {'?', "jina pricina", "jine"},
    {'.', "nespusteno", "nic"},
};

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
                  std::vector<PartRecord>* parts) {
    std::vector<std::pair<TestResult, std::string>> pending;  // each with the solution it names, if any
    std::vector<std::string> text = lines_of(lines);
    for (std::size_t number = 1; number <= text.size(); ++number) {
        const std::string& line = text[number - 1];
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string at = "radek " + std::to_string(number) + ": ";
        Json object;
        if (!parse_json_line(line, object)) {
            fault = at + "neni objekt JSON";
            return false;
        }
        if (is_true(object, "grading")) {
            if (parts != nullptr) parts->push_back(read_part(object));
            continue;
        }
        std::string named = string_of(object, "solution");
        if (!is_true(object, "summary")) {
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
        solution.name = named.empty() ? string_of(object, "name") : named;
        if (solution.name.empty()) {
            fault = at + "souhrn bez nazvu reseni (solution nebo name)";
            return false;
        }
        if (std::any_of(into.begin(), into.end(), [&](const Solution& other) { return other.name == solution.name; })) {
            fault = at + "reseni " + printable(solution.name, name_width) + " uz bylo";
            return false;
        }
        if (is_false(object, "built")) solution.state = SolutionState::not_built;
        if (is_false(object, "graded")) solution.state = SolutionState::not_graded;
        solution.build_errors = strings_of(object, "build_errors");
        solution.build_cause = string_of(object, "build_cause");
        if (solution.build_cause.empty()) solution.build_cause = not_built_cause;
        solution.reason = string_of(object, "reason");
        solution.kit_fault = is_true(object, "kit_fault");
        solution.interrupted = is_true(object, "interrupted");
        for (const char* key : {"limits", "sandbox"})
            if (const Json* found = object.member(key); found != nullptr && found->type == Json::Type::object)
                flatten(key, *found, solution.properties);
        solution.summary_line = named.empty() ? with_solution(line, solution.name) : line;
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
    if (!pending.empty()) {
        fault = "po poslednim testu chybi souhrn reseni";
        return false;
    }
    return true;
}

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
    lines += "{\"solution\":" + json_quoted(solution.name) + ",\"summary\":true,\"name\":" + json_quoted(solution.name);
    if (built)
        lines += ",\"graded\":false,\"reason\":" + json_quoted(solution.reason) +
                 ",\"kit_fault\":" + (solution.kit_fault ? "true" : "false");
    else
        lines += ",\"built\":false,\"build_errors\":[" + errors + "],\"build_cause\":" + json_quoted(solution.build_cause);
    lines += ",\"accepted\":0,\"ran\":0,\"all_accepted\":false,\"interrupted\":" +
             std::string(solution.interrupted ? "true" : "false") + ",\"not_accepted\":[" + names + "]}\n";
    return lines;
}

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
    std::stable_sort(solutions.begin(), solutions.end(), [](const Solution& one, const Solution& other) {
        std::size_t ones = accepted_count(one), others = accepted_count(other);
        if (ones != others) return ones > others;
        if (one.state != other.state) return one.state < other.state;
        return one.name < other.name;
    });
}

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
        if (solution.state == SolutionState::not_built) {
            reasons += wrapped(name + ": " + printable(solution.build_cause, shown_width) +
                               (solution.build_errors.empty() ? "" : ":"));
            for (std::size_t i = 0; i < std::min(solution.build_errors.size(), shown_build_lines); ++i)
                reasons += "    " + printable(solution.build_errors[i], build_line_width) + "\n";
        }
    }
    // The legend, wrapped before 80 columns.
    std::string line;
    for (const Legend& entry : legend) {
        std::string item = std::string(1, entry.mark) + " " + entry.text;
        if (!line.empty() && line.size() + 2 + item.size() > 79) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + item;
    }
    return text + line + "\n" + reasons;
}

std::string junit_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    std::string suites;
    std::size_t all_tests = 0, all_failures = 0, all_errors = 0;
    for (const Solution& solution : solutions) {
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
            if (solution.state == SolutionState::graded && result != nullptr && !result->notes.empty()) {
                std::string notes;
                for (const std::string& note : result->notes) notes += note + "\n";
                inside += "      <system-err>" + markup(notes, 1 << 16, true) + "</system-err>\n";
            }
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
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tarvik-hodnoceni\" tests=\"" +
           std::to_string(all_tests) + "\" failures=\"" + std::to_string(all_failures) + "\" errors=\"" +
           std::to_string(all_errors) + "\">\n" + suites + "</testsuites>\n";
}

std::string html_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Hodnoceni reseni</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
        "table.matice{border-collapse:collapse;font-family:monospace}\n"
        "table.matice th,table.matice td{border:1px solid #bbb;padding:.2em .45em;text-align:center}\n"
        "table.matice th[scope=row]{text-align:left;font-family:sans-serif}\n"
        "td.cell{cursor:default;font-weight:bold}\n"
        "td.cell:hover,td.cell:focus{outline:2px solid #000}\n"
        ".ok{background:#c8e6c9}.spatne{background:#ffcdd2}.cas{background:#ffe0b2}.padlo{background:#e1bee7}\n"
        ".realny{background:#bbdefb}.pamet{background:#b2dfdb}.preklad{background:#cfd8dc}.jine{background:#fff9c4}\n"
        ".nic{background:#f5f5f5}\n"
        "ul.legenda{list-style:none;padding:0}ul.legenda li{display:inline-block;margin:.2em .8em .2em 0}\n"
        "ul.legenda span{display:inline-block;width:1.4em;text-align:center;border:1px solid #bbb;margin-right:.3em}\n"
        "section.reseni{margin-top:1.5em}\n"
        ".pruh{display:flex;align-items:center;margin:.1em 0;font-family:monospace}\n"
        ".pruh .test{width:3.5em}.pruh .osa{width:25em;height:.9em;background:#eee;border:1px solid #ccc}\n"
        ".pruh .cast{display:block;height:100%;background:#5c6bc0}.pruh .cislo{margin-left:.5em}\n"
        "pre{background:#f5f5f5;padding:.5em;white-space:pre-wrap}\n"
        "</style>\n</head>\n<body>\n<h1>Hodnoceni reseni</h1>\n";
    page += "<table class=\"matice\">\n<thead>\n<tr><th scope=\"col\">Reseni</th>";
    for (const std::string& test : tests) page += "<th scope=\"col\">" + markup(test) + "</th>";
    page += "<th scope=\"col\">Prijato</th><th scope=\"col\">CPU</th></tr>\n</thead>\n<tbody>\n";
    for (std::size_t s = 0; s < solutions.size(); ++s) {
        const Solution& solution = solutions[s];
        page += "<tr class=\"reseni\"><th scope=\"row\"><a href=\"#reseni-" + std::to_string(s + 1) + "\">" +
                markup(solution.name) + "</a></th>";
        for (const std::string& test : tests) {
            const TestResult* result = find_result(solution, test);
            char found = solution.state == SolutionState::not_graded ? '.' : mark(solution, result);
            std::string title = markup(cell_title(solution, test, result), 4 * shown_width);
            page += "<td class=\"cell " + std::string(legend_of(found).css) + "\" tabindex=\"0\" title=\"" + title;
            page += "\" aria-label=\"";
            page += title;
            page += "\">" + markup(std::string(1, found)) + "</td>";
        }
        page += "<td>" + std::to_string(accepted_count(solution)) + "/" + std::to_string(tests.size()) + "</td><td>" +
                ms_text(total_cpu_ms(solution)) + "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n<ul class=\"legenda\">\n";
    for (const Legend& entry : legend)
        page += "<li><span class=\"" + std::string(entry.css) + "\">" + markup(std::string(1, entry.mark)) + "</span>" +
                entry.text + "</li>\n";
    page += "</ul>\n";
    for (std::size_t s = 0; s < solutions.size(); ++s) {
        const Solution& solution = solutions[s];
        page += "<section class=\"reseni\" id=\"reseni-" + std::to_string(s + 1) + "\">\n<h2>" + markup(solution.name) +
                "</h2>\n<p class=\"souhrn\">Prijato " + std::to_string(accepted_count(solution)) + " z " +
                std::to_string(tests.size()) + " testu, cas CPU celkem " + ms_text(total_cpu_ms(solution)) +
                (solution.interrupted ? ", preruseno" : "") + ".</p>\n";
        if (solution.state == SolutionState::not_graded)
            page += "<p class=\"duvod\">Nelze hodnotit: " + markup(solution.reason) + "</p>\n";
        if (solution.state == SolutionState::not_built) {
            std::string compiler;
            for (const std::string& line : solution.build_errors) compiler += line + "\n";
            page += "<p class=\"duvod\">" + markup(solution.build_cause) + ":</p>\n<pre>" + markup(compiler, 1 << 16, true) + "</pre>\n";
        }
        if (!solution.properties.empty()) {
            page += "<details><summary>Limity a izolace</summary>\n<ul>\n";
            for (const auto& [key, value] : solution.properties)
                page += "<li>" + markup(key) + ": " + markup(value) + "</li>\n";
            page += "</ul>\n</details>\n";
        }
        for (const TestResult& result : solution.tests) {
            if (!result.timed) continue;
            double share = std::min(1.0, result.cpu_ms / static_cast<double>(time_bound_ms));
            std::string figure = ms_text(result.cpu_ms) + " z " + std::to_string(time_bound_ms) + " ms";
            page += "<div class=\"pruh\" title=\"" + markup(result.test + ": " + figure) + "\"><span class=\"test\">" +
                    markup(result.test) + "</span><span class=\"osa\"><span class=\"cast\" style=\"width:" +
                    decimal("%.1f", 100 * share) + "%\"></span></span><span class=\"cislo\">";
            page += figure;
            page += "</span></div>\n";
        }
        page += "</section>\n";
    }
    return page + "</body>\n</html>\n";
}
