/*
 * Turns the kit's records into single lines of decimal numbers and back, and builds the JSON rows
 * and summaries from arrays of values that are already JSON text. Each field table pairs a field
 * with its getter, setter and allowed range; record_line and read_record_line in records.h walk a
 * table in order, so a table's order is its line's layout for both writer and reader. The JSON
 * side looks keys up by enumerator index and joins them with their values in that fixed order.
 */
#include "records.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Range bounds that every long long passes, for fields with no limit of their own.
constexpr long long any = LLONG_MAX, any_negative = LLONG_MIN;
// Range for int fields, so that a setter's cast to int can never truncate a number that was read.
constexpr long long int_most = INT_MAX, int_least = INT_MIN;

}  // namespace

// For example {3, -1, 0} gives "3 -1 0\n"; an empty span gives "\n".
std::string number_line(std::span<const long long> numbers) {
    std::string line;
    for (long long number : numbers) {
        if (!line.empty()) line += ' ';
        line += std::to_string(number);
    }
    return line + '\n';
}

// Accepts only the exact layout number_line writes: "12 -5\n" for two numbers passes, while a
// leading plus, a double or trailing space, a missing final newline or extra numbers fail.
bool read_number_line(std::string_view text, std::span<long long> numbers) {
    // Copied, so that strtoll stops at the end of the text.
    std::string copy(text);
    const char* at = copy.c_str();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Exactly one space between numbers; the post-increment steps past it.
        if (i > 0 && *at++ != ' ') return false;
        // A number begins with a digit or a minus: strtoll alone would skip
        // white space and take a plus.
        if (*at != '-' && (*at < '0' || *at > '9')) return false;
        char* end = nullptr;
        errno = 0;
        numbers[i] = std::strtoll(at, &end, 10);
        // end == at catches a lone "-"; errno catches a number outside long long (ERANGE).
        if (end == at || errno != 0) return false;
        at = end;
    }
    // The newline must be the copy's last byte; comparing with size() also fails text that has
    // bytes after an embedded NUL, which c_str() alone would hide.
    return *at == '\n' && static_cast<std::size_t>(at + 1 - copy.c_str()) == copy.size();
}

// A boolean field accepts any number and stores nonzero as true; input_opened folds every number
// to -1, 0 or 1, and the three timing fields raise anything below -1 to -1. Ending's range keeps
// the cast to an existing enumerator.
constexpr std::array<NumberField<RunRecord>, 17> run_record_fields{{
    {"status", [](const RunRecord& r) -> long long { return r.status; },
     [](RunRecord& r, long long v) { r.status = static_cast<int>(v); }, int_least, int_most},
    {"measured_ms", [](const RunRecord& r) { return r.measured_ms; }, [](RunRecord& r, long long v) { r.measured_ms = v; },
     any_negative, any},
    {"user_us", [](const RunRecord& r) { return r.user_us; }, [](RunRecord& r, long long v) { r.user_us = v; },
     any_negative, any},
    {"system_us", [](const RunRecord& r) { return r.system_us; }, [](RunRecord& r, long long v) { r.system_us = v; },
     any_negative, any},
    {"peak_kib", [](const RunRecord& r) { return r.peak_kib; }, [](RunRecord& r, long long v) { r.peak_kib = v; },
     any_negative, any},
    {"wall_us", [](const RunRecord& r) { return r.wall_us; }, [](RunRecord& r, long long v) { r.wall_us = v; },
     any_negative, any},
    {"leftovers", [](const RunRecord& r) -> long long { return r.leftovers; },
     [](RunRecord& r, long long v) { r.leftovers = static_cast<int>(v); }, int_least, int_most},
    {"wall_bound", [](const RunRecord& r) -> long long { return r.wall_bound ? 1 : 0; },
     [](RunRecord& r, long long v) { r.wall_bound = v != 0; }, any_negative, any},
    {"interrupted", [](const RunRecord& r) -> long long { return r.interrupted ? 1 : 0; },
     [](RunRecord& r, long long v) { r.interrupted = v != 0; }, any_negative, any},
    {"stop_signal", [](const RunRecord& r) -> long long { return r.stop_signal; },
     [](RunRecord& r, long long v) { r.stop_signal = static_cast<int>(v); }, int_least, int_most},
    {"start_error", [](const RunRecord& r) -> long long { return r.start_error; },
     [](RunRecord& r, long long v) { r.start_error = static_cast<int>(v); }, int_least, int_most},
    // An ending that does not exist makes no record.
    {"ending", [](const RunRecord& r) -> long long { return static_cast<int>(r.end.ending); },
     [](RunRecord& r, long long v) { r.end.ending = static_cast<Ending>(v); }, 0, ending_count - 1},
    {"signal", [](const RunRecord& r) -> long long { return r.end.signal; },
     [](RunRecord& r, long long v) { r.end.signal = static_cast<int>(v); }, int_least, int_most},
    {"input_opened", [](const RunRecord& r) -> long long { return r.input_opened; },
     [](RunRecord& r, long long v) { r.input_opened = v < 0 ? -1 : v > 0 ? 1 : 0; }, any_negative, any},
    {"queued_us", [](const RunRecord& r) { return r.queued_us; },
     [](RunRecord& r, long long v) { r.queued_us = std::max(-1LL, v); }, any_negative, any},
    {"limit_counted_us", [](const RunRecord& r) { return r.limit_counted_us; },
     [](RunRecord& r, long long v) { r.limit_counted_us = std::max(-1LL, v); }, any_negative, any},
    {"exact_most_us", [](const RunRecord& r) { return r.exact_most_us; },
     [](RunRecord& r, long long v) { r.exact_most_us = std::max(-1LL, v); }, any_negative, any},
}};

// The init's report line; fail_start in sandbox.cpp writes {-1, 0, error, -1, -1, -1}, which
// depends on this order.
constexpr std::array<NumberField<SandboxEnd>, 6> init_report_fields{{
    {"status", [](const SandboxEnd& e) -> long long { return e.status; },
     [](SandboxEnd& e, long long v) { e.status = static_cast<int>(v); }, int_least, int_most},
    {"leftovers", [](const SandboxEnd& e) -> long long { return e.leftovers; },
     [](SandboxEnd& e, long long v) { e.leftovers = static_cast<int>(v); }, int_least, int_most},
    {"start_error", [](const SandboxEnd& e) -> long long { return e.start_error; },
     [](SandboxEnd& e, long long v) { e.start_error = static_cast<int>(v); }, int_least, int_most},
    {"queued_us", [](const SandboxEnd& e) { return e.queued_us; }, [](SandboxEnd& e, long long v) { e.queued_us = v; },
     any_negative, any},
    {"limit_counted_us", [](const SandboxEnd& e) { return e.limit_counted_us; },
     [](SandboxEnd& e, long long v) { e.limit_counted_us = v; }, any_negative, any},
    {"exact_most_us", [](const SandboxEnd& e) { return e.exact_most_us; },
     [](SandboxEnd& e, long long v) { e.exact_most_us = std::max(-1LL, v); }, any_negative, any},
}};

namespace {

// Indexed by RowKey's value; the static_assert below fails to compile if an enumerator is added
// without its name here.
constexpr const char* row_keys[row_key_count] = {
    "test",    "file",       "accepted",   "verdict",  "cause", "cpu_ms",     "cpu_ms_min",
    "cpu_ms_max", "wall_ms", "peak_kib", "runs",  "accepted_runs", "test_error", "notes",
};
static_assert(static_cast<std::size_t>(RowKey::notes) + 1 == row_key_count);

// Indexed by SummaryKey; SummaryKey::was_interrupted maps to "interrupted".
constexpr const char* summary_keys[summary_key_count] = {
    "summary",      "name",    "program",   "accepted", "ran",    "all_accepted", "interrupted",
    "not_accepted", "missing", "not_tests", "slowest",  "limits", "sandbox",
};
static_assert(static_cast<std::size_t>(SummaryKey::sandbox) + 1 == summary_key_count);

// The members named by keys with their values, after opening (which holds
// the members before them, if any); own right after the member at own_after.
template <std::size_t count>
std::string json_object(std::string opening, const char* const (&keys)[count], const std::array<std::string, count>& values,
                        const std::string& own = "", std::size_t own_after = count) {
    // Example: opening "{", keys a and b, values "1" and "2", own "\"x\":3", own_after 0 give
    // {"a":1,"x":3,"b":2} and a newline; the default own_after of count never matches i, so own is
    // left out.
    std::string line = std::move(opening);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) line += ',';
        line += json_quoted(keys[i]) + ":" + values[i];
        if (i == own_after && !own.empty()) line += "," + own;
    }
    return line + "}\n";
}

// The comma is added here, so json_object can append the first key without checking for a
// preceding member.
std::string solution_opening(const std::string& solution) {
    return solution.empty() ? "{" : "{\"solution\":" + json_quoted(solution) + ",";
}

}  // namespace

const char* row_key(RowKey key) { return row_keys[static_cast<std::size_t>(key)]; }

std::string& row_value(RowValues& values, RowKey key) { return values[static_cast<std::size_t>(key)]; }

std::string json_row(const RowValues& values, const std::string& solution) {
    return json_object(solution_opening(solution), row_keys, values);
}

const char* summary_key(SummaryKey key) { return summary_keys[static_cast<std::size_t>(key)]; }

std::string& summary_value(SummaryValues& values, SummaryKey key) { return values[static_cast<std::size_t>(key)]; }

std::string json_summary(const SummaryValues& values, const std::string& solution, const std::string& own) {
    // own goes right after "name", giving solution, summary, name, the own members, then program
    // onward.
    return json_object(solution_opening(solution), summary_keys, values, own, static_cast<std::size_t>(SummaryKey::name));
}
