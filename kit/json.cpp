/*
 * Parses one line of JSON into a Json tree by recursive descent. A Reader carries the text, the
 * position and the nesting depth; read_value picks strings, containers or bare words by the first
 * byte, and read_string turns escapes into UTF-8 bytes through read_hex4 and append_utf8.
 * parse_json_line takes only an object that fills the whole line. The lookup helpers then read
 * members by key, giving "" or false for a missing or mistyped member.
 */
#include "json.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Reader {
    std::string_view text;
    std::size_t at = 0;
    int depth = 0;

    // strchr also matches the terminator, so without the '\0' test a NUL byte in the text would be
    // skipped as space.
    void skip_space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0') ++at;
    }
    bool take(char c) {
        skip_space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
};

// Each read_value call raises the depth by one, so a value nested 65 deep fails the parse.
constexpr int most_depth = 64;

// Encodes a code point in one to four bytes; for example U+00E9 gives 0xc3 then 0xa9.
void append_utf8(std::string& into, unsigned long code) {
    if (code < 0x80) {
        into += static_cast<char>(code);
    } else if (code < 0x800) {
        into += static_cast<char>(0xc0 | (code >> 6));
        into += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        into += static_cast<char>(0xe0 | (code >> 12));
        into += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        into += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        into += static_cast<char>(0xf0 | (code >> 18));
        into += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        into += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        into += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Four hex digits must be present and checked before strtoul, so it never sees a sign, space or
// fewer digits.
bool read_hex4(Reader& reader, unsigned long& code) {
    if (reader.at + 4 > reader.text.size()) return false;
    std::string digits(reader.text.substr(reader.at, 4));
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    code = std::strtoul(digits.c_str(), nullptr, 16);
    reader.at += 4;
    return true;
}

bool read_string(Reader& reader, std::string& into) {
    if (!reader.take('"')) return false;
    while (reader.at < reader.text.size()) {
        char c = reader.text[reader.at++];
        if (c == '"') return true;
        if (c != '\\') {
            into += c;
            continue;
        }
        if (reader.at >= reader.text.size()) return false;
        char escape = reader.text[reader.at++];
        const char* plain = std::strchr("\"\\/bfnrt", escape);
        // The same terminator guard as in skip_space; the escape's position in the first table
        // picks its byte in the second.
        if (plain != nullptr && escape != '\0') {
            into += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
            continue;
        }
        unsigned long code = 0;
        if (escape != 'u' || !read_hex4(reader, code)) return false;
        unsigned long low = 0;
        if (code >= 0xd800 && code < 0xdc00 && reader.text.substr(reader.at, 2) == "\\u") {
            reader.at += 2;
            if (!read_hex4(reader, low) || low < 0xdc00 || low >= 0xe000) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;
        }
        append_utf8(into, code);
    }
    return false;
}

bool read_value(Reader& reader, Json& value) {
    reader.skip_space();
    if (reader.at >= reader.text.size() || ++reader.depth > most_depth) return false;
    char c = reader.text[reader.at];
    bool read = false;
    if (c == '"') {
        value.type = Json::Type::string;
        read = read_string(reader, value.text);
    } else if (c == '{' || c == '[') {
        bool object = c == '{';
        value.type = object ? Json::Type::object : Json::Type::array;
        ++reader.at;
        // An empty container closes at once and skips the loop.
        read = reader.take(object ? '}' : ']');
        while (!read) {
            if (object) {
                std::string key;
                if (!read_string(reader, key) || !reader.take(':')) return false;
                // Keys and items grow in step, so member's index pairs them. With duplicate keys,
                // member finds the first.
                value.keys.push_back(std::move(key));
            }
            value.items.emplace_back();
            if (!read_value(reader, value.items.back())) return false;
            if (reader.take(object ? '}' : ']')) read = true;
            else if (!reader.take(',')) return false;
        }
    } else {
        // A bare word runs to the next delimiter, or to the end when there is none, since substr
        // takes the rest for npos.
        std::size_t end = reader.text.find_first_of(",}] \t\r\n", reader.at);
        std::string word(reader.text.substr(reader.at, end == std::string_view::npos ? end : end - reader.at));
        reader.at += word.size();
        read = true;
        if (word == "null") {
            value.type = Json::Type::null;
        } else if (word == "true" || word == "false") {
            value.type = Json::Type::boolean;
            value.truth = word == "true";
        } else {
            char* stop = nullptr;
            std::strtod(word.c_str(), &stop);
            value.type = Json::Type::number;
            value.text = word;
            // Such a word counts as a number only when strtod reads all of it; "1e3" passes, and a
            // cut-off literal such as "tru" fails.
            read = !word.empty() && *stop == '\0';
        }
    }
    // The early returns above skip this, but they fail the whole parse.
    --reader.depth;
    return read;
}

}  // namespace

bool parse_json_line(std::string_view line, Json& value) {
    value = Json{};  // nothing of an earlier line's stays
    Reader reader{line};
    // value has been reset, so a failed line leaves no fields from an earlier one.
    if (!read_value(reader, value) || value.type != Json::Type::object) return false;
    reader.skip_space();
    // Trailing bytes after the object, other than white space, reject the line.
    return reader.at == line.size();
}

std::string string_of(const Json& object, std::string_view key) {
    const Json* found = object.member(key);
    return found != nullptr && found->type == Json::Type::string ? found->text : "";
}

bool is_true(const Json& object, std::string_view key) {
    const Json* found = object.member(key);
    return found != nullptr && found->type == Json::Type::boolean && found->truth;
}

bool is_false(const Json& object, std::string_view key) {
    const Json* found = object.member(key);
    return found != nullptr && found->type == Json::Type::boolean && !found->truth;
}

std::vector<std::string> strings_of(const Json& object, std::string_view key) {
    std::vector<std::string> found;
    if (const Json* list = object.member(key); list != nullptr && list->type == Json::Type::array)
        for (const Json& item : list->items)
            if (item.type == Json::Type::string) found.push_back(item.text);
    return found;
}
