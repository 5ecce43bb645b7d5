// The notes of the batch and the lines of the stress report on the usual
// mistakes of a solution, beside its verdict.
#pragma once

#include "run.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text of the kit's own around bytes of the solution's, which the caller
// makes printable.
struct Hint {
    std::string before;
    std::string solution_bytes;
    std::string after;
};

// What is known of a run that ended and was judged.
struct JudgedRun {
    const RunRecord& run;
    std::string_view verdict;  // the judge's line
    std::string_view printed;  // the start of the solution's standard output
    std::string_view input;    // jorp.in as judged
    std::optional<std::string_view> answer;  // jorp.out, when it could be read
};

// The hints for a judged run that was not accepted: jorp.in never opened, an
// index out of range or missing, the answer on standard output instead of
// jorp.out.
std::vector<Hint> mistake_hints(const JudgedRun& judged);
