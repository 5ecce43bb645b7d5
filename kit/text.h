// What the kit prints of a solution's bytes: on a terminal, in JSON, in XML
// and HTML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as they may stand on a terminal and in XML: control bytes (DEL
// and the C1 controls too), non-characters (U+FFFE, U+FDD0), invalid UTF-8
// and the backslash escaped (\x1b, \\), line ends kept only with
// keep_line_ends; cut after most_characters characters, never inside one,
// with "..." added when something was cut.
std::string printable(std::string_view bytes, std::size_t most_characters, bool keep_line_ends = false);

// The text fit for XML and HTML text and attribute values: & < > " and '
// as references. Made printable first, it is also well-formed.
std::string xml_escaped(std::string_view text);

// The bytes as one JSON string, quotes included; a byte that is not valid
// UTF-8 becomes U+FFFD.
std::string json_quoted(std::string_view bytes);
