// Files: writing one so that it appears whole under its name, and reading
// one whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Whether path is a regular file (after following links) that holds exactly
// these bytes; at most one byte more than these is read.
bool holds_exactly(const char* path, std::string_view bytes);

// Both write a new file beside path and only then give it the name path, so
// that path is never seen half written and a link of that name is replaced,
// not written through. On any failure the new file is removed, path stays as
// it was, and the result is false. With replace false an existing path is
// never touched (and the result is false, with errno EEXIST).
bool write_new_file(const std::string& path, const char* bytes, std::size_t size, bool replace = true);
bool copy_to_new_file(int source, const std::string& path);

// A file of /proc (or another small file), whole; "" when it cannot be read.
std::string proc_text(const std::string& path);

// The whole file, or nothing when it cannot be read whole as a regular file
// or holds more than most bytes: a run may leave a task file of any size,
// while a right one is a few MB.
constexpr std::size_t whole_file_most = std::size_t{64} << 20;
std::optional<std::string> whole_file(const std::string& path, std::size_t most = whole_file_most);
