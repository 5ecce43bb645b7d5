// Lines laid out for the terminal they are printed on: wrapped between words
// at its width, while a pipe or a file gets them as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The columns of the terminal that fd (standard output) is, which what is
// printed is laid out to fit; 0 on a pipe or in a file, where tools read the
// lines as they are and nothing is wrapped.
std::size_t terminal_width(int fd = 1);

// Columns that text takes on a terminal: one for each UTF-8 character.
std::size_t columns(std::string_view text);

// The text as lines of at most width columns ending in line ends, broken at
// spaces (inside a word only when the word alone is wider): the first line
// goes on from first_column, the others are indented by indent spaces.
// Width 0: the text as one line.
std::string wrapped(std::string_view text, std::size_t width, std::size_t first_column, std::size_t indent);

// Each line of the text wrapped so, its further lines indented two spaces
// more than it; each ends in a line end. Width 0: the text and a line end.
std::string wrapped_lines(std::string_view text, std::size_t width);
