#include "answer_sums.h"

#include "kit.h"

#include "answer_checking.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The judge's read, over bytes in memory or an answer file a block at a time.
IntegerReader reader;

// The task input as the judge reads it: the count, and the values read.
struct InputValues {
    std::int32_t count = 0;
    std::vector<std::int32_t> values;
    std::int64_t total = 0;
};

InputValues read_values(std::string_view input) {
    InputValues read;
    begin_reading(reader, input);
    read_integer(reader, read.count);
    // Values that are never read count as 0: those after a byte that stops
    // every read, and those missing at the end.
    for (std::int32_t p = 1; p <= read.count; ++p) {
        std::int32_t value = 0;  // also for a value that is no number
        std::int64_t before = bytes_consumed(reader);
        ReadOutcome found = read_integer(reader, value);
        bool stuck = found == ReadOutcome::no_number && bytes_consumed(reader) == before;
        if ((found != ReadOutcome::number && found != ReadOutcome::no_number) || stuck) break;
        read.values.push_back(value);
        read.total += value;
    }
    return read;
}

// The sums for the answer that reader has begun to read.
std::optional<DivisionSums> sum_chosen(const InputValues& input) {
    DivisionSums sums{0, input.total};
    std::int32_t chosen = -1;
    if (read_integer(reader, chosen) != ReadOutcome::number || chosen < 1 || chosen > input.count) return std::nullopt;
    for (std::int32_t k = 1; k <= chosen; ++k) {
        std::int32_t index = -1;
        if (read_integer(reader, index) != ReadOutcome::number || index < 1 || index > input.count) return std::nullopt;
        if (static_cast<std::size_t>(index) <= input.values.size())
            sums.chosen += input.values[static_cast<std::size_t>(index) - 1];
    }
    return sums;
}

}  // namespace

std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer) {
    InputValues values = read_values(input);
    begin_reading(reader, answer);
    return sum_chosen(values);
}

std::optional<DivisionSums> division_sums(std::string_view input, int answer_fd) {
    InputValues values = read_values(input);
    begin_reading(reader, answer_fd);
    return sum_chosen(values);
}

std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path) {
    std::optional<std::string> input = whole_file(input_path);
    if (!input) return std::nullopt;
    int answer = open_regular(answer_path.c_str());
    if (answer < 0) return std::nullopt;
    std::optional<DivisionSums> sums = division_sums(*input, answer);
    close(answer);
    return sums;
}

std::string division_sums_text(const DivisionSums& sums) {
    std::int64_t total = sums.total;
    char text[128];
    std::snprintf(text, sizeof text, "soucet vybranych predmetu je %lld, polovina souctu vsech predmetu je %s%lld%s",
                  static_cast<long long>(sums.chosen), total < 0 ? "-" : "",
                  static_cast<long long>((total < 0 ? -total : total) / 2), total % 2 != 0 ? ".5" : "");
    return text;
}
