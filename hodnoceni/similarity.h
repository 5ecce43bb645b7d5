// Which sources of a class look alike: each source becomes a sequence of
// tokens with its names and literals made the same, so that renaming a
// variable or changing a comment, a string or a number changes nothing; the
// sequence is cut into overlapping runs of tokens, and winnowing keeps a few
// of their hashes as the source's fingerprints. Two sources that share a run
// of tokens long enough always share a fingerprint, wherever the run stands
// in each of them, so that functions put in another order are found too.
// What this finds is a hint for a person to look at, never a verdict.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class SourceLanguage {
    c_family,  // C and C++
    python,
};

// The language of a file by its name's ending, false for none known.
bool language_of(std::string_view file_name, SourceLanguage& language);

struct Token {
    std::uint64_t code;  // the normalised token's hash
    std::uint32_t line;  // where it starts, from 1
};

// The source as tokens: comments and preprocessor lines left out, every name
// that is no keyword one token, every number one and every string or
// character literal one; a Python line end, indent and dedent are tokens too.
std::vector<Token> normalized_tokens(std::string_view text, SourceLanguage language);

// Tokens in a run whose hash is a fingerprint, and runs in a window of which
// winnowing keeps the least: two sources that share a run of
// guaranteed_tokens tokens share a fingerprint.
constexpr std::size_t kgram_tokens = 15;
constexpr std::size_t winnow_window = 10;
constexpr std::size_t guaranteed_tokens = kgram_tokens + winnow_window - 1;

struct Fingerprint {
    std::uint64_t hash;
    std::uint32_t token;  // the first token of its run
};

// The fingerprints that winnowing keeps of the tokens, in their order.
std::vector<Fingerprint> winnowed(const std::vector<Token>& tokens);

struct Source {
    std::string name;  // the solution's
    SourceLanguage language = SourceLanguage::c_family;
    std::string text;
};

// Lines from first to last, counted from 1.
struct LineRange {
    std::uint32_t first = 0, last = 0;
};

// A stretch of one source that matches a stretch of the other: the lines in
// each, and the text of those lines.
struct Fragment {
    std::array<LineRange, 2> lines;
    std::array<std::string, 2> texts;
};

struct SimilarPair {
    std::array<std::string, 2> names;
    double similarity = 0;  // from 0 to 1
    std::vector<Fragment> fragments;  // the longest first, at most shown_fragments
};

constexpr std::size_t shown_fragments = 6;
constexpr std::size_t most_pairs = 100;  // listed; a class that shares one source has thousands
// Fingerprints a pair must share to be listed: two programs of a few lines
// that print one answer are alike, and say nothing.
constexpr std::size_t least_shared = 8;
constexpr std::size_t fragment_text_lines = 60;  // of a fragment's text; a longer one is cut with a line "..."

// The similarity of two sources: the share of their fingerprints that they
// have in common, as twice the shared over the sum of both; 0 for sources of
// different languages.
double similarity(const Source& one, const Source& other);

// The pairs of sources whose similarity is at least the threshold, most
// similar first, each with the fragments that match. Fingerprints that more
// than half of a large class share are left out: they are the task's common
// ground (reading the input, writing the answer), not a copy. Only pairs
// that share least_shared fingerprints are listed, at most most_pairs; more,
// when given, counts those left out.
std::vector<SimilarPair> similar_pairs(const std::vector<Source>& sources, double threshold,
                                       std::size_t* more = nullptr);
