#include "kit.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <unistd.h>

namespace {

enum class Found { number, no_number, end };

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One integer as the judge reads it: white space skipped, an optional sign
// (consumed even when no digit follows), the digits held at the nearer 32-bit
// bound; the first byte after the number stays unread.
Found next_number(std::string_view bytes, std::size_t& at, std::int32_t& value) {
    while (at < bytes.size() && is_space(bytes[at])) ++at;
    if (at == bytes.size()) return Found::end;
    bool negative = bytes[at] == '-';
    if (negative || bytes[at] == '+') ++at;
    constexpr std::int64_t beyond_range = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    std::size_t digits_start = at;
    for (; at < bytes.size() && is_digit(bytes[at]); ++at)
        if (magnitude < beyond_range) magnitude = magnitude * 10 + (bytes[at] - '0');
    if (at == digits_start) return Found::no_number;
    if (magnitude > beyond_range) magnitude = beyond_range;
    std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value >= beyond_range) signed_value = beyond_range - 1;
    value = static_cast<std::int32_t>(signed_value);
    return Found::number;
}

bool read_whole(const std::string& path, std::string& bytes) {
    int fd = open_regular(path.c_str());
    if (fd < 0) return false;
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
    return complete;
}

}  // namespace

std::optional<DivisionSums> division_sums(std::string_view input, std::string_view answer) {
    std::size_t at = 0;
    std::int32_t count = 0;
    next_number(input, at, count);
    // Values that are never read count as 0: those after a byte that stops
    // every read, and those missing at the end.
    std::vector<std::int32_t> values;
    DivisionSums sums;
    for (std::int32_t p = 1; p <= count; ++p) {
        std::int32_t value = 0;
        std::size_t before = at;
        Found found = next_number(input, at, value);
        if (found == Found::end || (found == Found::no_number && at == before)) break;
        values.push_back(found == Found::number ? value : 0);
        sums.total += values.back();
    }

    at = 0;
    std::int32_t chosen = -1;
    if (next_number(answer, at, chosen) != Found::number || chosen < 1 || chosen > count) return std::nullopt;
    for (std::int32_t k = 1; k <= chosen; ++k) {
        std::int32_t index = -1;
        if (next_number(answer, at, index) != Found::number || index < 1 || index > count) return std::nullopt;
        if (static_cast<std::size_t>(index) <= values.size()) sums.chosen += values[static_cast<std::size_t>(index) - 1];
    }
    return sums;
}

std::optional<DivisionSums> division_sums_of_files(const std::string& input_path, const std::string& answer_path) {
    std::string input, answer;
    if (!read_whole(input_path, input) || !read_whole(answer_path, answer)) return std::nullopt;
    return division_sums(input, answer);
}

std::string division_sums_text(const DivisionSums& sums) {
    std::int64_t total = sums.total;
    char text[128];
    std::snprintf(text, sizeof text, "soucet vybranych predmetu je %lld, polovina souctu vsech predmetu je %s%lld%s",
                  static_cast<long long>(sums.chosen), total < 0 ? "-" : "",
                  static_cast<long long>((total < 0 ? -total : total) / 2), total % 2 != 0 ? ".5" : "");
    return text;
}
