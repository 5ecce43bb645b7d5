#include "terminal.h"

#include "program.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr std::size_t default_width = 80;  // a terminal that does not tell its size
constexpr std::size_t least_width = 40;    // narrower is laid out as this wide

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The longest start of text, ending at a character's end, that fits in
// width columns.
std::size_t fitting_bytes(std::string_view text, std::size_t width) {
    std::size_t used = 0, at = 0;
    while (at < text.size()) {
        std::size_t next = at + 1;
        while (next < text.size() && continuation_byte(text[next])) ++next;
        if (used == width) break;
        ++used;
        at = next;
    }
    return at;
}

// Where the next line of a wrapped text ends: at the last space that keeps
// it within room columns, or, for a word longer than the room, inside it.
std::size_t line_end(std::string_view text, std::size_t room) {
    std::size_t fits = fitting_bytes(text, room);
    if (fits == text.size()) return fits;
    if (text[fits] == ' ') return fits;
    std::size_t space = text.rfind(' ', fits);
    return space == std::string_view::npos || space == 0 ? fits : space;
}

}  // namespace

std::size_t terminal_width(int fd) {
    if (isatty(fd) == 0) return 0;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return default_width;
    return std::max<std::size_t>(size.ws_col, least_width);
}

std::size_t columns(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continuation_byte(c); }));
}

std::string wrapped(std::string_view text, std::size_t width, std::size_t first_column, std::size_t indent) {
    if (width == 0) return std::string(text) + "\n";
    std::string lines;
    std::size_t column = first_column;
    while (true) {
        std::size_t room = width > column ? width - column : 1;
        std::size_t end = line_end(text, room);
        std::string_view line = text.substr(0, end);
        // A line that breaks ends in no space.
        while (end < text.size() && line.ends_with(' ')) line.remove_suffix(1);
        lines.append(line);
        lines += '\n';
        text.remove_prefix(end);
        while (text.starts_with(' ')) text.remove_prefix(1);
        if (text.empty()) return lines;
        lines.append(indent, ' ');
        column = indent;
    }
}

std::string wrapped_lines(std::string_view text, std::size_t width) {
    if (width == 0) return std::string(text) + "\n";
    std::string lines;
    for (const std::string& line : lines_of(std::string(text))) {
        std::size_t own = std::min(line.find_first_not_of(' '), line.size());
        lines += wrapped(line, width, 0, own + 2);
    }
    return lines;
}

