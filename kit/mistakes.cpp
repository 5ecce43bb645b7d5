/*
 * Builds the hints shown beside a verdict that was not accepted. mistake_hints picks the cases
 * from the verdict text and the run record, and range_hint re-reads the input and the answer to
 * name the exact value out of range. Both reads share one reader: range_hint takes the item count
 * from the input first, then restarts the reader on the answer.
 */
#include "mistakes.h"

#include "kit.h"

#include "answer_checking.h"

#include <cstdint>
#include <string>

namespace {

constexpr std::string_view no_answer_file = verdicts::answer_unreadable;
constexpr std::string_view count_out_of_range = verdicts::count_out_of_range;
constexpr std::string_view index_start = verdicts::index_start, index_end = verdicts::index_out_of_range_end;

// The judge's read, over bytes in memory.
IntegerReader reader;

Hint kit_hint(const std::string& text) { return {text, "", ""}; }

std::int32_t item_count(std::string_view input) {
    begin_reading(reader, input);
    std::int32_t count = 0;  // as the judge's table starts
    read_integer(reader, count);
    return count;
}

// The answer read again as the judge read it, up to what it stopped at: the
// count out of range, or the first index out of range or missing.
std::string range_hint(std::string_view input, std::string_view answer, bool at_count) {
    std::int32_t items = item_count(input);
    begin_reading(reader, answer);
    std::int32_t chosen = -1;
    ReadOutcome found = read_integer(reader, chosen);
    std::string range = " je mimo rozsah ";
    if (at_count) {
        if (found == ReadOutcome::end_of_input) return "v souboru jorp.out neni zadne cislo";
        // A count that is present but not a number gets no hint.
        if (found != ReadOutcome::number) return "";
        return "pocet vybranych predmetu " + std::to_string(chosen) + range + "0 az " + std::to_string(items);
    }
    if (found != ReadOutcome::number) return "";
    // Reads exactly as many indices as the answer declared. For example, the answer "3 1 2" hits
    // the end at k = 3 and reports "after 2 of 3".
    for (std::int32_t k = 1; k <= chosen; ++k) {
        std::int32_t index = 0;
        found = read_integer(reader, index);
        if (found == ReadOutcome::end_of_input)
            return "odpoved skoncila po " + std::to_string(k - 1) + " z " + std::to_string(chosen) +
                   " indexu, ktere ohlasila";
        if (found != ReadOutcome::number) return "";
        // Indices run from 1 to the item count, while the count itself may be 0.
        if (index < 1 || index > items)
            return "index " + std::to_string(index) + range + "1 az " + std::to_string(items);
    }
    return "";
}

}  // namespace

std::vector<Hint> mistake_hints(const JudgedRun& judged) {
    std::vector<Hint> hints;
    // Accepted verdicts begin with "DOBRE" and get no hints.
    if (judged.verdict.starts_with("DOBRE")) return hints;
    if (judged.run.input_opened == 0)
        hints.push_back(kit_hint("reseni neotevrelo soubor jorp.in: vstup je v souboru jorp.in, standardni vstup je "
                                 "prazdny"));
    bool at_count = judged.verdict == count_out_of_range;
    // Only the start and end of the verdict are compared, so whatever text lies between them does
    // not matter.
    bool at_index = judged.verdict.starts_with(index_start) && judged.verdict.ends_with(index_end);
    if ((at_count || at_index) && judged.answer) {
        std::string text = range_hint(judged.input, *judged.answer, at_count);
        if (!text.empty()) hints.push_back(kit_hint(text));
    }
    std::vector<std::string> printed = lines_of(std::string(judged.printed));
    // Only the first printed line is shown. It goes in the middle field so the caller makes it
    // printable.
    if (judged.verdict == no_answer_file && !printed.empty())
        hints.push_back({"reseni vypsalo na standardni vystup \"", printed[0], "\", odpoved ale patri do souboru jorp.out"});
    return hints;
}
