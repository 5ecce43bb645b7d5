// The kit's one JSON reader, for what the kit itself writes: tarvik-vse's
// JSON Lines, which tarvik-hodnoceni reads back. Strings are bytes (escapes
// decoded to UTF-8, a lone surrogate to U+FFFD), numbers kept as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A value as read.
struct Json {
    enum class Type { null, boolean, number, string, array, object } type = Type::null;
    bool truth = false;
    std::string text;  // a string's bytes, or a number as written
    std::vector<Json> items;
    std::vector<std::string> keys;  // of an object, beside its values in items

    const Json* member(std::string_view key) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// One object alone on the line (white space around it allowed); false for
// anything else, also for nesting deeper than 64. value is replaced whole.
bool parse_json_line(std::string_view line, Json& value);

// The member's string, or "" when it is missing or no string.
std::string string_of(const Json& object, std::string_view key);

// Whether the member is the literal true, or false; a missing one is neither.
bool is_true(const Json& object, std::string_view key);
bool is_false(const Json& object, std::string_view key);

// The strings of the member's array, anything else in it skipped.
std::vector<std::string> strings_of(const Json& object, std::string_view key);
