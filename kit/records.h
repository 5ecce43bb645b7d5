// The records that cross between the kit's processes, each laid out by one
// table of its fields that its writer and its reader share: the run record
// from tarvik-mereni to tarvik-vse, the sandbox init's account of the shell's
// end, and tarvik-vse's JSON row of a test and its JSON summary, which
// tarvik-hodnoceni reads back and writes for a solution it did not grade. A
// new field goes into its table, and both ends have it.
#pragma once

#include "kit.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// A field of a record written as one decimal number: how it is read from
// the record and set from the number. A number outside least..most makes the
// whole record unreadable.
template <class Record>
struct NumberField {
    const char* name;
    long long (*get)(const Record&);
    void (*set)(Record&, long long);
    long long least;
    long long most;
};

// The numbers of the fields separated by single spaces, and a line end.
std::string number_line(std::span<const long long> numbers);

// The numbers of such a line, which must be the whole text: exactly
// numbers.size() of them, nothing else. False for anything else; numbers is
// then unspecified.
bool read_number_line(std::string_view text, std::span<long long> numbers);

template <class Record, std::size_t count>
std::string record_line(const Record& record, const std::array<NumberField<Record>, count>& fields) {
    std::array<long long, count> numbers{};
    for (std::size_t i = 0; i < count; ++i) numbers[i] = fields[i].get(record);
    return number_line(numbers);
}

// Sets the record's fields from the line; false, with the record untouched,
// when the line is not one of the table's.
template <class Record, std::size_t count>
bool read_record_line(std::string_view text, const std::array<NumberField<Record>, count>& fields, Record& record) {
    std::array<long long, count> numbers{};
    if (!read_number_line(text, numbers)) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (numbers[i] < fields[i].least || numbers[i] > fields[i].most) return false;
    for (std::size_t i = 0; i < count; ++i) fields[i].set(record, numbers[i]);
    return true;
}

// The run record as tarvik-mereni hands it to tarvik-vse: everything but the
// kept output and errors.
extern const std::array<NumberField<RunRecord>, 17> run_record_fields;

// The sandbox init's account of the run: the shell's wait status (-1: it did
// not start), what was still running at its end, the start's errno, the time
// the run's processes waited for a processor, what the CPU limit counted and
// the most exact CPU time of one process (-1 where the init did not watch).
extern const std::array<NumberField<SandboxEnd>, 6> init_report_fields;

// tarvik-vse's JSON row of a test, its members in this order.
enum class RowKey {
    test,
    file,
    accepted,
    verdict,
    cause,
    cpu_ms,
    cpu_ms_min,
    cpu_ms_max,
    wall_ms,
    peak_kib,
    runs,
    accepted_runs,
    test_error,
    notes,
};
constexpr std::size_t row_key_count = 14;
const char* row_key(RowKey key);

// The members' values, each JSON text already, by RowKey.
using RowValues = std::array<std::string, row_key_count>;
std::string& row_value(RowValues& values, RowKey key);

// The row as one JSON object and a line end; with solution, that member first
// (tarvik-hodnoceni's rows).
std::string json_row(const RowValues& values, const std::string& solution = "");

// tarvik-vse's JSON summary of the tests, its members in this order.
enum class SummaryKey {
    summary,
    name,
    program,
    accepted,
    ran,
    all_accepted,
    was_interrupted,  // "interrupted"
    not_accepted,
    missing,
    not_tests,
    slowest,
    limits,
    sandbox,
};
constexpr std::size_t summary_key_count = 13;
const char* summary_key(SummaryKey key);

// The members' values, each JSON text already, by SummaryKey.
using SummaryValues = std::array<std::string, summary_key_count>;
std::string& summary_value(SummaryValues& values, SummaryKey key);

// The summary as one JSON object and a line end; with solution, that member
// first, and with own (members as JSON text, "\"key\":value,..."), those
// right after the name (tarvik-hodnoceni's summaries).
std::string json_summary(const SummaryValues& values, const std::string& solution = "", const std::string& own = "");
