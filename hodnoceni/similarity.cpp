/*
 * Turns C-family or Python source into a stream of normalized tokens, then measures how much of
 * that stream two sources share. The tokenizers keep keywords and operators as their own hash
 * codes but collapse every other name, number and string into one code each, so renaming or
 * changing literals leaves the stream unchanged. kgram_hashes hashes each run of kgram_tokens
 * tokens, and winnowed keeps a sparse set of those hashes as fingerprints. similarity and
 * similar_pairs compare the fingerprint sets with the Dice coefficient. similar_pairs also drops
 * hashes most sources hold, ranks the pairs, and uses fragments_of to pick matching line ranges to
 * show.
 */
#include "similarity.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// ---- tokens ----

constexpr std::uint64_t mixed(std::uint64_t value) {
    // splitmix64's finaliser: every bit of the input reaches every bit.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// Hashes the bytes with FNV-1a and then mixes the result; being constexpr, the fixed codes below
// are computed at compile time.
constexpr std::uint64_t text_code(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return mixed(hash);
}

// What every name, number and string becomes, and the layout tokens of
// Python: texts no source can hold as one token.
constexpr std::uint64_t name_code = text_code("\x01" "name");
constexpr std::uint64_t number_code = text_code("\x01" "number");
constexpr std::uint64_t string_code = text_code("\x01" "string");
constexpr std::uint64_t line_end_code = text_code("\x01" "line");
constexpr std::uint64_t indent_code = text_code("\x01" "indent");
constexpr std::uint64_t dedent_code = text_code("\x01" "dedent");

// The set is a function-local static, built on first call and reused; a name found here keeps its
// own code, while any other name becomes name_code.
const std::unordered_set<std::string_view>& c_keywords() {
    static const std::unordered_set<std::string_view> words = {
        "alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "class", "const", "consteval",
        "constexpr", "constinit", "const_cast", "continue", "decltype", "default", "delete", "do", "double",
        "dynamic_cast", "else", "enum", "explicit", "extern", "false", "float", "for", "friend", "goto", "if",
        "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr", "operator", "private",
        "protected", "public", "register", "reinterpret_cast", "restrict", "return", "short", "signed", "sizeof",
        "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "throw", "true", "try",
        "typedef", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "_Bool"};
    return words;
}

const std::unordered_set<std::string_view>& python_keywords() {
    static const std::unordered_set<std::string_view> words = {
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
        "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda",
        "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield"};
    return words;
}

// Operators of more than one character, longest first.
constexpr const char* c_operators[] = {"<<=", ">>=", "<=>", "->*", "...", "->", "++", "--", "<<", ">>", "<=", ">=",
                                       "==", "!=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "::",
                                       ".*"};
// Order matters for both tables, since operator_token takes the first entry that matches: "**="
// precedes "**", so "x **= 2" gives one operator token rather than "**" and "=".
constexpr const char* python_operators[] = {"**=", "//=", ">>=", "<<=", "...", "->", ":=", "**", "//", "==", "!=",
                                            "<=", ">=", "<<", ">>", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
                                            "@="};

bool name_start(char c) {
    // Any byte of 0x80 or more counts as a name character, so a UTF-8 identifier reads as a single
    // name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool name_part(char c) { return name_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads the source a character at a time, counting lines.
struct Scanner {
    std::string_view text;
    std::size_t at = 0;
    // Only advance counts newlines; name and number move at directly, which is safe because
    // neither ever consumes a '\n'.
    std::uint32_t line = 1;
    std::vector<Token> tokens;

    bool done() const { return at >= text.size(); }
    // Returns '\0' past the end, so comparisons against a quote or newline simply fail there
    // instead of reading out of range.
    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    void advance(std::size_t count = 1) {
        for (; count > 0 && at < text.size(); --count)
            if (text[at++] == '\n') ++line;
    }
    bool starts(std::string_view word) const { return text.substr(at).starts_with(word); }
    // Each token records the line it started on, which fragments_of later turns into line ranges.
    void emit(std::uint64_t code, std::uint32_t from) { tokens.push_back({code, from}); }

    std::string_view name() {
        std::size_t from = at;
        while (!done() && name_part(peek())) ++at;
        return text.substr(from, at - from);
    }
    // A number: digits, letters of a base or suffix, a point, digit
    // separators, and the sign of an exponent.
    void number() {
        while (!done()) {
            char c = peek();
            // A '+' or '-' continues a number only right after e, E, p or P, so "1e-5" is one
            // token while "1-2" is three; strchr also matches the terminating null, hence the
            // extra check on '\0'.
            bool exponent_sign = (c == '+' || c == '-') && at > 0 && std::strchr("eEpP", text[at - 1]) != nullptr &&
                                 text[at - 1] != '\0';
            if (!(name_part(c) || c == '.' || c == '\'' || exponent_sign)) break;
            ++at;
        }
    }
    // A quoted literal from its opening quote, escapes skipped; ends at the
    // line's end when unclosed, as a compiler would stop there too.
    void quoted(char quote) {
        // Steps over the opening quote; an escape skips two characters so that a \" inside does
        // not end the literal, and an unclosed literal leaves the newline for the caller.
        advance();
        while (!done() && peek() != quote && peek() != '\n') advance(peek() == '\\' ? 2 : 1);
        if (peek() == quote) advance();
    }
    // An operator, the longest that stands here.
    template <std::size_t count>
    void operator_token(const char* const (&operators)[count]) {
        // The line is taken before advancing, so the token is dated where it began.
        std::uint32_t from = line;
        for (const char* op : operators)
            if (starts(op)) {
                emit(text_code(op), from);
                advance(std::strlen(op));
                return;
            }
        // A single character with no longer operator is hashed as itself, so "+" and "-" stay
        // distinct tokens.
        emit(text_code(text.substr(at, 1)), from);
        advance();
    }
};

// Stops on the '\n' without consuming it; with continued_lines a backslash before the newline is
// stepped over, so a macro or // comment spilling onto the next line is skipped whole.
void skip_to_line_end(Scanner& scanner, bool continued_lines) {
    while (!scanner.done() && scanner.peek() != '\n') {
        if (continued_lines && scanner.peek() == '\\' && scanner.peek(1) == '\n') scanner.advance();
        scanner.advance();
    }
}

std::vector<Token> c_tokens(std::string_view text) {
    Scanner scanner{text, 0, 1, {}};
    // True at the start and after each newline, and cleared by the first non-blank character, so
    // only a '#' that opens a line begins a preprocessor line.
    bool line_start = true;
    while (!scanner.done()) {
        char c = scanner.peek();
        std::uint32_t from = scanner.line;
        if (c == '\n') {
            line_start = true;
            scanner.advance();
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || (c == '\\' && scanner.peek(1) == '\n')) {
            // A backslash-newline pair is passed over as blank space; advance still counts the
            // newline, so line numbers stay right.
            scanner.advance(c == '\\' ? 2 : 1);
            continue;
        }
        // Preprocessor lines are the includes and macros every solution
        // has alike: left out whole.
        if (c == '#' && line_start) {
            skip_to_line_end(scanner, true);
            continue;
        }
        line_start = false;
        if (scanner.starts("//")) {
            skip_to_line_end(scanner, true);
        } else if (scanner.starts("/*")) {
            // An unclosed block comment runs to the end of the text; the final advance(2) cannot
            // overrun, since advance stops at the end.
            scanner.advance(2);
            while (!scanner.done() && !scanner.starts("*/")) scanner.advance();
            scanner.advance(2);
        } else if (name_start(c)) {
            std::string_view word = scanner.name();
            char next = scanner.peek();
            // The encoding and raw prefixes of C++ literals; when a quote follows one of these,
            // the prefix and the literal together become a single string token.
            bool prefix = word == "L" || word == "u" || word == "U" || word == "u8" || word == "R" || word == "LR" ||
                          word == "uR" || word == "UR" || word == "u8R";
            if (prefix && next == '"' && word.ends_with('R')) {
                // A raw string: R"delimiter( ... )delimiter".
                std::size_t open = text.find('(', scanner.at);
                std::string close = ")" + std::string(text.substr(scanner.at + 1, open == std::string_view::npos
                                                                                      ? 0
                                                                                      : open - scanner.at - 1)) + "\"";
                std::size_t end = open == std::string_view::npos ? std::string_view::npos : text.find(close, open);
                scanner.advance((end == std::string_view::npos ? text.size() : end + close.size()) - scanner.at);
                scanner.emit(string_code, from);
            } else if (prefix && (next == '"' || next == '\'')) {
                scanner.quoted(next);
                scanner.emit(string_code, from);
            } else if (word == "std" && text.substr(scanner.at).starts_with("::")) {
                // std::sort and sort, after "using namespace std", are the same.
                scanner.advance(2);
            } else {
                scanner.emit(c_keywords().contains(word) ? text_code(word) : name_code, from);
            }
        } else if (digit(c) || (c == '.' && digit(scanner.peek(1)))) {
            scanner.number();
            scanner.emit(number_code, from);
        } else if (c == '"' || c == '\'') {
            scanner.quoted(c);
            scanner.emit(string_code, from);
        } else {
            scanner.operator_token(c_operators);
        }
    }
    return std::move(scanner.tokens);
}

// A Python string from its opening quote: triple-quoted ones across lines.
void python_string(Scanner& scanner) {
    // A triple quote runs across lines until three matching quotes, or to the end of the text when
    // unclosed; a single quote uses quoted and stops at the line's end.
    char quote = scanner.peek();
    if (scanner.peek(1) == quote && scanner.peek(2) == quote) {
        std::string closing(3, quote);
        scanner.advance(3);
        while (!scanner.done() && !scanner.starts(closing)) scanner.advance(scanner.peek() == '\\' ? 2 : 1);
        scanner.advance(3);
        return;
    }
    scanner.quoted(quote);
}

std::vector<Token> python_tokens(std::string_view text) {
    Scanner scanner{text, 0, 1, {}};
    // The stack of open indentation widths, starting at zero as in Python's own tokenizer; depth
    // counts open brackets, inside which newlines neither end a line nor affect indentation.
    std::vector<std::size_t> indents = {0};
    int depth = 0;            // of brackets, inside which lines go on
    bool line_start = true, line_has_tokens = false;
    auto end_line = [&](std::uint32_t from) {
        // Blank lines and lines inside brackets give no line_end, so one logical line yields
        // exactly one.
        if (line_has_tokens && depth == 0) scanner.emit(line_end_code, from);
        line_has_tokens = false;
    };
    while (!scanner.done()) {
        if (line_start && depth == 0) {
            std::size_t width = 0;
            while (scanner.peek() == ' ' || scanner.peek() == '\t' || scanner.peek() == '\f') {
                // A tab moves to the next multiple of eight: a width of 3 followed by a tab
                // becomes 8, and 8 followed by a tab becomes 16.
                width = scanner.peek() == '\t' ? (width / 8 + 1) * 8 : width + 1;
                scanner.advance();
            }
            char c = scanner.peek();
            // Lines that are blank or hold only a comment leave indentation alone: they are
            // skipped with their newline, and line_start stays true for the next line.
            if (c == '\n' || c == '#' || c == '\r' || scanner.done()) {
                skip_to_line_end(scanner, false);
                scanner.advance();
                continue;
            }
            line_start = false;
            // A deeper line pushes one level; a shallower one pops each deeper level with a dedent
            // each, so from {0, 4, 8} a line at width 0 gives two dedents.
            if (width > indents.back()) {
                indents.push_back(width);
                scanner.emit(indent_code, scanner.line);
            }
            while (width < indents.back()) {
                indents.pop_back();
                scanner.emit(dedent_code, scanner.line);
            }
        }
        char c = scanner.peek();
        std::uint32_t from = scanner.line;
        if (c == '\n') {
            end_line(from);
            // After a newline inside brackets line_start stays false, so the next line's leading
            // spaces are plain blanks and not indentation.
            line_start = depth == 0;
            scanner.advance();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            scanner.advance();
        } else if (c == '\\' && scanner.peek(1) == '\n') {
            // An explicit continuation joins the next line to this one: line_start is not set, so
            // that line's indentation is never measured.
            scanner.advance(2);
        } else if (c == '#') {
            skip_to_line_end(scanner, false);
        } else if (name_start(c)) {
            std::string_view word = scanner.name();
            // A string prefix is at most two letters from rRbBuUfF, as in rb or f; it makes a
            // string only when a quote follows at once.
            bool prefix = word.size() <= 2 && word.find_first_not_of("rRbBuUfF") == std::string_view::npos;
            line_has_tokens = true;
            if (prefix && (scanner.peek() == '"' || scanner.peek() == '\'')) {
                python_string(scanner);
                scanner.emit(string_code, from);
            } else {
                scanner.emit(python_keywords().contains(word) ? text_code(word) : name_code, from);
            }
        } else if (digit(c) || (c == '.' && digit(scanner.peek(1)))) {
            line_has_tokens = true;
            scanner.number();
            scanner.emit(number_code, from);
        } else if (c == '"' || c == '\'') {
            line_has_tokens = true;
            python_string(scanner);
            scanner.emit(string_code, from);
        } else {
            line_has_tokens = true;
            if (c == '(' || c == '[' || c == '{') ++depth;
            // Depth never drops below zero, so a stray closing bracket cannot hide later line
            // ends.
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            scanner.operator_token(python_operators);
        }
    }
    end_line(scanner.line);
    // Closes the last line and emits a dedent for every level still open, so each indent token has
    // a matching dedent.
    for (std::size_t i = 1; i < indents.size(); ++i) scanner.emit(dedent_code, scanner.line);
    return std::move(scanner.tokens);
}

// ---- fingerprints ----

// The hash of each run of kgram_tokens tokens, in the language's own range.
std::vector<std::uint64_t> kgram_hashes(const std::vector<Token>& tokens) {
    std::vector<std::uint64_t> hashes;
    if (tokens.size() < kgram_tokens) return hashes;
    // For n tokens there are n − kgram_tokens + 1 runs, and hash i starts at token i; each run is
    // hashed afresh, and the chained mixing makes the order of tokens matter.
    hashes.reserve(tokens.size() - kgram_tokens + 1);
    for (std::size_t i = 0; i + kgram_tokens <= tokens.size(); ++i) {
        std::uint64_t hash = 0;
        for (std::size_t k = 0; k < kgram_tokens; ++k) hash = mixed(hash ^ tokens[i + k].code);
        hashes.push_back(hash);
    }
    return hashes;
}

struct Fingerprinted {
    // Points at the Source passed to fingerprinted and owns nothing, so that Source must outlive
    // this record.
    const Source* source = nullptr;
    std::vector<Token> tokens;
    std::vector<Fingerprint> fingerprints;
    std::vector<std::uint64_t> distinct;  // the fingerprints' hashes, sorted, once each
};

Fingerprinted fingerprinted(const Source& source) {
    Fingerprinted made;
    made.source = &source;
    made.tokens = normalized_tokens(source.text, source.language);
    made.fingerprints = winnowed(made.tokens);
    // The language in the hash: a C source never matches a Python one.
    std::uint64_t language = source.language == SourceLanguage::python ? 0x9e3779b97f4a7c15ULL : 0;
    for (Fingerprint& fingerprint : made.fingerprints) fingerprint.hash ^= language;
    for (const Fingerprint& fingerprint : made.fingerprints) made.distinct.push_back(fingerprint.hash);
    std::sort(made.distinct.begin(), made.distinct.end());
    // Sorted and free of duplicates, as shared_count's merge needs.
    made.distinct.erase(std::unique(made.distinct.begin(), made.distinct.end()), made.distinct.end());
    return made;
}

// Twice the shared count over the sum of the sizes: sharing 30 with sizes 40 and 60 gives 0.6, and
// two empty sets give 0 rather than a division by zero.
double dice(std::size_t shared, std::size_t one, std::size_t other) {
    return one + other == 0 ? 0.0 : 2.0 * static_cast<double>(shared) / static_cast<double>(one + other);
}

// A merge walk over two sorted, duplicate-free vectors that steps past the smaller value each
// time, so it counts common values in linear time.
std::size_t shared_count(const std::vector<std::uint64_t>& one, const std::vector<std::uint64_t>& other) {
    std::size_t shared = 0;
    for (std::size_t i = 0, k = 0; i < one.size() && k < other.size();) {
        if (one[i] == other[k]) ++shared, ++i, ++k;
        else if (one[i] < other[k]) ++i;
        else ++k;
    }
    return shared;
}

// ---- fragments ----

// A chain of matching fingerprints that advance together in both sources.
struct Chain {
    // Index 0 refers to the first source and index 1 to the second; the values are token
    // positions, since a fingerprint's token is the start of its k-gram.
    std::uint32_t first[2], last[2];  // tokens of the first and last match
    std::size_t matches = 0;
};

// With this cap, a hash that occurs many times in repetitive code adds at most four matches for
// each of its occurrences in the first source.
constexpr std::size_t most_places = 4;  // of one hash in a source, matched with the other's

// Copies lines range.first to range.last, counted from 1 and inclusive, stopping with a "..." line
// after fragment_text_lines lines; the <= test lets a last line without a newline be copied.
std::string lines_text(std::string_view text, LineRange range) {
    std::string kept;
    std::uint32_t line = 1, taken = 0;
    std::size_t at = 0;
    while (at <= text.size() && line <= range.last) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (line >= range.first) {
            if (taken == fragment_text_lines) {
                kept += "...\n";
                break;
            }
            kept += text.substr(at, end - at);
            kept += '\n';
            ++taken;
        }
        at = end + 1;
        ++line;
    }
    return kept;
}

std::vector<Fragment> fragments_of(const Fingerprinted& one, const Fingerprinted& other,
                                   const std::unordered_set<std::uint64_t>& common) {
    // Positions in the second source of each hash that is not common; the matches are then sorted
    // by position in the first source, then in the second.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> places;
    for (const Fingerprint& fingerprint : other.fingerprints)
        if (!common.contains(fingerprint.hash)) {
            std::vector<std::uint32_t>& at = places[fingerprint.hash];
            if (at.size() < most_places) at.push_back(fingerprint.token);
        }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;
    for (const Fingerprint& fingerprint : one.fingerprints)
        if (auto found = places.find(fingerprint.hash); found != places.end())
            for (std::uint32_t token : found->second) matches.emplace_back(fingerprint.token, token);
    std::sort(matches.begin(), matches.end());
    // A match goes on the chain it follows most closely; a gap of more than
    // this many tokens in either source starts a chain of its own.
    constexpr std::uint32_t gap = 2 * guaranteed_tokens;
    std::vector<Chain> chains;
    for (const auto& [mine, theirs] : matches) {
        Chain* best = nullptr;
        std::uint32_t best_distance = 0;
        for (Chain& chain : chains) {
            // A match extends a chain only if it lies strictly after the chain's last match in
            // both sources and within gap tokens of it.
            if (mine <= chain.last[0] || mine > chain.last[0] + gap || theirs <= chain.last[1] ||
                theirs > chain.last[1] + gap)
                continue;
            // Among the chains it may extend, the match joins the one it is nearest to in total
            // steps: from a last match at (100, 40), a match at (105, 43) lies 8 tokens away.
            std::uint32_t distance = (mine - chain.last[0]) + (theirs - chain.last[1]);
            if (best == nullptr || distance < best_distance) best = &chain, best_distance = distance;
        }
        if (best == nullptr) {
            chains.push_back({{mine, theirs}, {mine, theirs}, 1});
        } else {
            best->last[0] = mine;
            best->last[1] = theirs;
            ++best->matches;
        }
    }
    // One match alone is a run of a few tokens: shown only when nothing longer is.
    bool longer = std::any_of(chains.begin(), chains.end(), [](const Chain& chain) { return chain.matches > 1; });
    std::erase_if(chains, [&](const Chain& chain) { return longer && chain.matches == 1; });
    auto span = [](const Chain& chain) { return chain.last[0] - chain.first[0]; };
    // Chains are ordered by how many tokens they span in the first source, longest first; the
    // stable sort keeps equal spans in order of their first match.
    std::stable_sort(chains.begin(), chains.end(), [&](const Chain& a, const Chain& b) { return span(a) > span(b); });
    std::vector<Fragment> fragments;
    const Fingerprinted* sides[2] = {&one, &other};
    for (const Chain& chain : chains) {
        if (fragments.size() == shown_fragments) break;
        Fragment fragment;
        for (std::size_t side = 0; side < 2; ++side) {
            const std::vector<Token>& tokens = sides[side]->tokens;
            // The last k-gram ends kgram_tokens − 1 tokens after its start, clamped to the final
            // token; tokens cannot be empty here, since a chain exists only where fingerprints do.
            std::size_t last = std::min<std::size_t>(chain.last[side] + kgram_tokens - 1, tokens.size() - 1);
            fragment.lines[side] = {tokens[chain.first[side]].line, tokens[last].line};
        }
        // Lines that a longer fragment shows already on either side say nothing more.
        auto within = [](LineRange inner, LineRange outer) { return outer.first <= inner.first && inner.last <= outer.last; };
        // A range lying wholly inside a kept fragment's range on either side is dropped, even when
        // the other side would be new.
        if (std::any_of(fragments.begin(), fragments.end(), [&](const Fragment& shown) {
                return within(fragment.lines[0], shown.lines[0]) || within(fragment.lines[1], shown.lines[1]);
            }))
            continue;
        for (std::size_t side = 0; side < 2; ++side)
            fragment.texts[side] = lines_text(sides[side]->source->text, fragment.lines[side]);
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}

}  // namespace

// Matching is by exact, case-sensitive suffix; for any other ending it returns false and leaves
// language unchanged.
bool language_of(std::string_view file_name, SourceLanguage& language) {
    for (const char* ending : {".c", ".cpp", ".cc", ".cxx", ".h", ".hpp"})
        if (file_name.ends_with(ending)) {
            language = SourceLanguage::c_family;
            return true;
        }
    if (file_name.ends_with(".py")) {
        language = SourceLanguage::python;
        return true;
    }
    return false;
}

std::vector<Token> normalized_tokens(std::string_view text, SourceLanguage language) {
    // Any language other than python goes to the C-family tokenizer.
    return language == SourceLanguage::python ? python_tokens(text) : c_tokens(text);
}

std::vector<Fingerprint> winnowed(const std::vector<Token>& tokens) {
    std::vector<std::uint64_t> hashes = kgram_hashes(tokens);
    std::vector<Fingerprint> kept;
    if (hashes.empty()) return kept;
    // Each window holds winnow_window consecutive hashes; with fewer hashes than that, one window
    // covers them all.
    std::size_t windows = hashes.size() >= winnow_window ? hashes.size() - winnow_window + 1 : 1;
    std::size_t width = std::min(winnow_window, hashes.size());
    std::size_t chosen = SIZE_MAX;
    // For hashes [5, 3, 7, 3, 9] and a window of 3, the windows choose positions 1, 3 and 3, so
    // (3, 1) and (3, 3) are kept. Every window's least hash is kept, so any run of winnow_window +
    // kgram_tokens − 1 equal tokens in two sources yields a shared fingerprint.
    for (std::size_t start = 0; start < windows; ++start) {
        // The least hash of the window, the rightmost of equal ones, kept
        // each time the choice moves.
        std::size_t least = start;
        for (std::size_t i = start + 1; i < start + width; ++i)
            if (hashes[i] <= hashes[least]) least = i;
        if (least != chosen) {
            chosen = least;
            kept.push_back({hashes[least], static_cast<std::uint32_t>(least)});
        }
    }
    return kept;
}

double similarity(const Source& one, const Source& other) {
    // Sources in different languages score 0 without being tokenized; unlike similar_pairs, no
    // common hashes are left out here.
    if (one.language != other.language) return 0;
    Fingerprinted first = fingerprinted(one), second = fingerprinted(other);
    return dice(shared_count(first.distinct, second.distinct), first.distinct.size(), second.distinct.size());
}

std::vector<SimilarPair> similar_pairs(const std::vector<Source>& sources, double threshold, std::size_t* more) {
    std::vector<Fingerprinted> all;
    all.reserve(sources.size());
    for (const Source& source : sources) all.push_back(fingerprinted(source));
    constexpr std::size_t large_class = 10;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> holders;
    // Hashes come from each source's distinct set, so a source appears at most once per list, and
    // in ascending order because i rises.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::uint64_t hash : all[i].distinct) holders[hash].push_back(i);
    std::unordered_set<std::uint64_t> common;
    // Only with at least ten sources, a hash held by more than half of them counts as common: with
    // 20 sources, 11 holders make it common and 10 do not.
    if (all.size() >= large_class)
        for (const auto& [hash, which] : holders)
            if (2 * which.size() > all.size()) common.insert(hash);
    std::vector<std::size_t> kept(all.size(), 0);  // distinct fingerprints of each, the common ones left out
    for (std::size_t i = 0; i < all.size(); ++i)
        kept[i] = all[i].distinct.size() -
                  static_cast<std::size_t>(std::count_if(all[i].distinct.begin(), all[i].distinct.end(),
                                                         [&](std::uint64_t hash) { return common.contains(hash); }));
    // An n-by-n table whose upper triangle alone is used: since each holders list is ascending,
    // which[a] < which[b], matching the a < b reads below.
    std::vector<std::size_t> shared(all.size() * all.size(), 0);
    for (const auto& [hash, which] : holders) {
        // A hash held by a single source adds nothing to any pair, and common hashes are left out
        // of both the counts and the sizes in kept.
        if (which.size() < 2 || common.contains(hash)) continue;
        for (std::size_t a = 0; a < which.size(); ++a)
            for (std::size_t b = a + 1; b < which.size(); ++b) ++shared[which[a] * all.size() + which[b]];
    }
    struct Found {
        std::size_t one, other;
        double similarity;
    };
    std::vector<Found> found;
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = a + 1; b < all.size(); ++b) {
            double share = dice(shared[a * all.size() + b], kept[a], kept[b]);
            // A pair is listed only when it shares at least least_shared fingerprints and its Dice
            // score reaches the threshold; two sources left with no fingerprints score 0.
            if (shared[a * all.size() + b] >= least_shared && share >= threshold) found.push_back({a, b, share});
        }
    // Highest similarity first; the stable sort keeps tied pairs in index order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& one, const Found& other) { return one.similarity > other.similarity; });
    // more receives how many pairs were cut off beyond most_pairs, or 0 when none were.
    if (more != nullptr) *more = found.size() > most_pairs ? found.size() - most_pairs : 0;
    if (found.size() > most_pairs) found.resize(most_pairs);
    // The fragments only of the pairs listed.
    std::vector<SimilarPair> pairs;
    pairs.reserve(found.size());
    for (const Found& pair : found)
        pairs.push_back({{sources[pair.one].name, sources[pair.other].name},
                         pair.similarity,
                         fragments_of(all[pair.one], all[pair.other], common)});
    return pairs;
}
