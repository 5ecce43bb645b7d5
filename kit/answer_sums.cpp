#include "kit.h"

#include "answer_checking.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <unistd.h>

namespace {

// The judge's read, over bytes in memory.
IntegerReader reader;

}  // namespace

std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer) {
    begin_reading(reader, input);
    std::int32_t count = 0;
    read_integer(reader, count);
    // Values that are never read count as 0: those after a byte that stops
    // every read, and those missing at the end.
    std::vector<std::int32_t> values;
    DivisionSums sums;
    for (std::int32_t p = 1; p <= count; ++p) {
        std::int32_t value = 0;  // also for a value that is no number
        std::int64_t before = bytes_consumed(reader);
        ReadOutcome found = read_integer(reader, value);
        bool stuck = found == ReadOutcome::no_number && bytes_consumed(reader) == before;
        if ((found != ReadOutcome::number && found != ReadOutcome::no_number) || stuck) break;
        values.push_back(value);
        sums.total += value;
    }

    begin_reading(reader, answer);
    std::int32_t chosen = -1;
    if (read_integer(reader, chosen) != ReadOutcome::number || chosen < 1 || chosen > count) return std::nullopt;
    for (std::int32_t k = 1; k <= chosen; ++k) {
        std::int32_t index = -1;
        if (read_integer(reader, index) != ReadOutcome::number || index < 1 || index > count) return std::nullopt;
        if (static_cast<std::size_t>(index) <= values.size()) sums.chosen += values[static_cast<std::size_t>(index) - 1];
    }
    return sums;
}

std::optional<std::string> whole_file(const std::string& path) {
    int fd = open_regular(path.c_str());
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    bool complete = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!complete) return std::nullopt;
    return bytes;
}

std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path) {
    std::optional<std::string> input = whole_file(input_path), answer = whole_file(answer_path);
    if (!input || !answer) return std::nullopt;
    return division_sums(*input, *answer);
}

std::string division_sums_text(const DivisionSums& sums) {
    std::int64_t total = sums.total;
    char text[128];
    std::snprintf(text, sizeof text, "soucet vybranych predmetu je %lld, polovina souctu vsech predmetu je %s%lld%s",
                  static_cast<long long>(sums.chosen), total < 0 ? "-" : "",
                  static_cast<long long>((total < 0 ? -total : total) / 2), total % 2 != 0 ? ".5" : "");
    return text;
}
