#include "text.h"

#include "kit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// The length of the valid UTF-8 character at the start of bytes, or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t character_length(std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto follows = [&](std::size_t i) { return i < bytes.size() && (byte(i) & 0xc0) == 0x80; };
    unsigned char first = byte(0);
    if (first < 0x80) return 1;
    if (first >= 0xc2 && first <= 0xdf) return follows(1) ? 2 : 0;
    if (first >= 0xe0 && first <= 0xef) {
        if (!follows(1) || !follows(2)) return 0;
        if (first == 0xe0 && byte(1) < 0xa0) return 0;  // overlong
        if (first == 0xed && byte(1) >= 0xa0) return 0;  // surrogate
        return 3;
    }
    if (first >= 0xf0 && first <= 0xf4) {
        if (!follows(1) || !follows(2) || !follows(3)) return 0;
        if (first == 0xf0 && byte(1) < 0x90) return 0;  // overlong
        if (first == 0xf4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// The code point of a valid UTF-8 character of the given length.
char32_t code_point(std::string_view bytes, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (length == 1) return byte(0);
    char32_t code = byte(0) & (0x7fU >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3fU);
    return code;
}

struct CodeRange {
    char32_t first, last;
};

// The characters that change how the text around them is shown while
// showing nothing themselves: a right-to-left override makes a line read
// backwards, a zero-width space splits what looks like one word, a line
// separator breaks a line where no line end is.
// Begin of the generated table (scripts/format_characters.py, Unicode 15.0.0).
constexpr CodeRange escaped_characters[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};
// End of the generated table.

// The characters that are escaped wherever the kit shows a solution's bytes:
// the C0 controls, DEL and the C1 controls, the format characters and the
// separators above, and the non-characters (U+FDD0 to U+FDEF and the last two
// code points of every plane), of which U+FFFE and U+FFFF may not stand in XML.
bool escaped(char32_t code) {
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) return true;
    if ((code & 0xfffe) == 0xfffe || (code >= 0xfdd0 && code <= 0xfdef)) return true;
    const CodeRange* after = std::upper_bound(std::begin(escaped_characters), std::end(escaped_characters), code,
                                              [](char32_t found, const CodeRange& range) { return found < range.first; });
    return after != std::begin(escaped_characters) && code <= (after - 1)->last;
}

std::string hex_escape(unsigned value, const char* form) {
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

std::string printable(std::string_view bytes, std::size_t most_characters, bool keep_line_ends) {
    std::string text;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (characters == most_characters) return text + "...";
        std::size_t length = character_length(bytes.substr(at));
        auto first = static_cast<unsigned char>(bytes[at]);
        bool line_end = keep_line_ends && first == '\n';
        if (length == 0 || (!line_end && escaped(code_point(bytes.substr(at), length)))) {
            // Byte by byte, as a terminal would have received them.
            std::size_t escaped_bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped_bytes; ++i)
                text += hex_escape(static_cast<unsigned char>(bytes[at + i]), "\\x%02x");
            at += escaped_bytes;
        } else if (first == '\\') {
            text += "\\\\";  // so that an escape cannot be faked
            at += 1;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
        if (!line_end) ++characters;
    }
    return text;
}

std::string json_quoted(std::string_view bytes) {
    std::string text = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = character_length(bytes.substr(at));
        if (length == 0) {
            text += "\\ufffd";  // JSON text is UTF-8: a byte that is not stands for the replacement character
            at += 1;
            continue;
        }
        char32_t code = code_point(bytes.substr(at), length);
        switch (code) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            // The same string for a reader of JSON, and nothing that a
            // terminal or a page showing the line raw would act on.
            if (!escaped(code)) {
                text.append(bytes.substr(at, length));
            } else if (code < 0x10000) {
                text += hex_escape(code, "\\u%04x");
            } else {
                text += hex_escape(0xd800 + ((code - 0x10000) >> 10), "\\u%04x");
                text += hex_escape(0xdc00 + ((code - 0x10000) & 0x3ff), "\\u%04x");
            }
        }
        at += length;
    }
    return text + "\"";
}

std::string xml_escaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;  // the one form that HTML and XML both know
        default: escaped += c;
        }
    }
    return escaped;
}
