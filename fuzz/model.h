// A plain model of the integer read, written apart from the real one: one byte
// at a time over a whole buffer, the range handled by comparing digit strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "answer_checking.h"

using Bytes = std::vector<unsigned char>;

struct ModelRead {
    ReadOutcome outcome;
    std::int32_t value;  // when a number
    std::size_t next;    // where the next read starts
};

inline bool model_is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline ModelRead model_read(const Bytes& bytes, std::size_t at) {
    auto is_space = model_is_space;
    auto is_digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    std::size_t i = at, n = bytes.size();
    while (i < n && is_space(bytes[i])) ++i;
    if (i == n) return {ReadOutcome::end_of_input, 0, i};
    bool negative = false;
    if (bytes[i] == '+' || bytes[i] == '-') {
        negative = bytes[i] == '-';
        ++i;
    }
    if (i == n || !is_digit(bytes[i])) return {ReadOutcome::no_number, 0, i};
    std::string digits;
    for (; i < n && is_digit(bytes[i]); ++i)
        if (!digits.empty() || bytes[i] != '0') digits += static_cast<char>(bytes[i]);
    const std::string bound = negative ? "2147483648" : "2147483647";
    bool beyond = digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound);
    std::int64_t magnitude = 0;
    for (char d : beyond ? bound : digits) magnitude = magnitude * 10 + (d - '0');
    return {ReadOutcome::number, static_cast<std::int32_t>(negative ? -magnitude : magnitude), i};
}
