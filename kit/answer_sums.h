// The sums behind the verdict on a wrong division.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DivisionSums {
    std::int64_t chosen = 0;  // of the chosen items, each as often as it is named
    std::int64_t total = 0;   // of all items
};

// Reads the task input and the answer with the judge's integer read, as the
// judge does (in the task input a value that is no number and every later one
// count as 0, a lone sign counts as 0 and reading goes on) and adds up exactly. Nothing when the
// answer proposes no division with every index in range.
std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer);
// The same with the answer read from the file fd, from its start, a block at
// a time, so that an answer of any size costs no more memory than a small one.
std::optional<DivisionSums> division_sums(std::string_view input, int answer_fd);
// The same for two files, the answer read a block at a time; nothing also
// when one cannot be read whole.
std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path);

// "soucet vybranych predmetu je S, polovina souctu vsech predmetu je H", the
// half exact (7.5 for a total of 15).
std::string division_sums_text(const DivisionSums& sums);
