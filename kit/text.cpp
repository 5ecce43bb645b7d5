#include "text.h"

#include "kit.h"

#include <cstdio>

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

// U+FDD0 to U+FDEF and the last two code points of every plane: no
// character, and U+FFFE and U+FFFF may not stand in XML at all.
bool is_noncharacter(std::string_view bytes, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (length == 3 && byte(0) == 0xef && byte(1) == 0xb7) return byte(2) >= 0x90 && byte(2) <= 0xaf;
    if (length == 3) return byte(0) == 0xef && byte(1) == 0xbf && byte(2) >= 0xbe;
    return length == 4 && (byte(1) & 0x0f) == 0x0f && byte(2) == 0xbf && byte(3) >= 0xbe;
}

std::string hex_escape(unsigned char byte, const char* form) {
    char text[8];
    std::snprintf(text, sizeof text, form, byte);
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
        // C1 controls (U+0080 to U+009F) are two bytes beginning with 0xc2;
        // a non-character is escaped too, so that what is printed is also XML.
        bool control = length == 1 ? (first < 0x20 && !(keep_line_ends && first == '\n')) || first == 0x7f
                                   : (length == 2 && first == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) < 0xa0) ||
                                         is_noncharacter(bytes.substr(at), length);
        if (length == 0 || control) {
            std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped; ++i)
                text += hex_escape(static_cast<unsigned char>(bytes[at + i]), "\\x%02x");
            at += escaped;
        } else if (first == '\\') {
            text += "\\\\";  // so that an escape cannot be faked
            at += 1;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
        if (!(keep_line_ends && first == '\n')) ++characters;
    }
    return text;
}

std::string json_quoted(std::string_view bytes) {
    std::string text = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = character_length(bytes.substr(at));
        auto first = static_cast<unsigned char>(bytes[at]);
        if (length == 0) {
            text += "\\ufffd";  // JSON text is UTF-8: a byte that is not stands for the replacement character
            at += 1;
            continue;
        }
        switch (first) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (first < 0x20) text += hex_escape(first, "\\u%04x");
            else text.append(bytes.substr(at, length));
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
