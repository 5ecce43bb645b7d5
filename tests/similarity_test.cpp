// The comparison of a class's sources: what the normalised tokens keep and
// drop, the guarantee of winnowing, and the sources in tests/podobnost: a
// solution copied and disguised (names, the order of functions, comments,
// numbers changed) against two solutions of the task written apart, in C++
// and in Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "similarity.h"
#include "support.h"

namespace {

// Keeps only each token's code, so cases compare what normalisation keeps, not where it stands.
std::vector<std::uint64_t> codes(const std::string& text, SourceLanguage language) {
    std::vector<std::uint64_t> found;
    for (const Token& token : normalized_tokens(text, language)) found.push_back(token.code);
    return found;
}

// Keeps only each token's line, the counterpart of codes.
std::vector<std::uint32_t> lines(const std::string& text, SourceLanguage language) {
    std::vector<std::uint32_t> found;
    for (const Token& token : normalized_tokens(text, language)) found.push_back(token.line);
    return found;
}

// Reads the file from SOURCES_DIR. An unknown extension is flagged as a failure, but the source is
// still returned.
Source source(const std::string& file) {
    Source made;
    made.name = file;
    EXPECT_TRUE(language_of(file, made.language)) << file;
    made.text = kit_test::read_file(std::string(SOURCES_DIR) + "/" + file);
    return made;
}

// Two snippets of one language, and whether their token codes must match.
struct Alike {
    const char* one;
    const char* other;
    SourceLanguage language;
    bool same;
};

TEST(SimilarityTokens, WhatMakesNoDifference) {
    const SourceLanguage c = SourceLanguage::c_family, py = SourceLanguage::python;
    // Rows marked true list what normalisation erases: names, the value and form of literals,
    // comments, preprocessor lines, a std:: qualifier, and in Python the width of indentation and
    // line breaks inside brackets. Rows marked false must stay apart: keywords, operators, types,
    // <<= against < then <=, the depth of indentation, a line end against a semicolon, and //
    // against /.
    const Alike cases[] = {
        {"int total = a + b;", "int suma = x1 + _y;", c, true},
        {"x = 1; // one\n", "x = 0x7fff'ffffLL; /* many\nlines */", c, true},
        {"puts(\"a\\\"b\"); c = 'x';", "puts(R\"q(a)\"b)q\"); c = L'\\n';", c, true},
        {"#include <vector>\n#define N 10\nint main() {}", "int main()\n{\n}\n", c, true},
        {"std::sort(v.begin(), v.end());", "sort(v.begin(), v.end());", c, true},
        {"x += 1e+5;", "y += .5;", c, true},
        {"if (a < b) return a;", "while (a < b) return a;", c, false},
        {"a = b + c;", "a = b - c;", c, false},
        {"a <<= b;", "a < <= b;", c, false},
        {"int x;", "long x;", c, false},
        {"total = a + b  # sum\n", "s = x + y\n", py, true},
        {"s = 'a' + \"\"\"b\nc\"\"\" + rb'\\x00'\n", "s = 'z' + 'y' + 'x'\n", py, true},
        {"f(1,\n  2)\n", "f(1, 2)\n", py, true},
        {"def f():\n    return 1\n", "def f():\n  return 1\n", py, true},
        {"def f():\n    x = 1\n    return x\n", "def f():\n    x = 1\nreturn x\n", py, false},
        {"a = b\nc = d\n", "a = b; c = d\n", py, false},
        {"x = a // b\n", "x = a / b\n", py, false},
        {"for i in range(n):\n    pass\n", "while i in range(n):\n    pass\n", py, false},
    };
    // Each mismatch prints both snippets, split by a bar.
    for (const Alike& alike : cases) {
        if (alike.same)
            EXPECT_EQ(codes(alike.one, alike.language), codes(alike.other, alike.language)) << alike.one << " | " << alike.other;
        else
            EXPECT_NE(codes(alike.one, alike.language), codes(alike.other, alike.language)) << alike.one << " | " << alike.other;
    }
}

TEST(SimilarityTokens, LinesCountedThroughCommentsAndStrings) {
    // A token gets the line where it starts, and the #define with its continued line gives none.
    // So a is on 1; b, = and the raw string are all on 3; and ; is on 5.
    EXPECT_EQ(lines("a /* one\ntwo */\nb = R\"(x\ny)\"\n;\n#define X \\\n  1\n", SourceLanguage::c_family),
              (std::vector<std::uint32_t>{1, 3, 3, 3, 5}));
    // Eight codes: a and its line end on 1, the triple-quoted string from 2, the line end after it
    // on 3, then b, =, 1 and their line end on 4.
    EXPECT_EQ(lines("a\n'''x\ny'''\nb = 1\n", SourceLanguage::python), (std::vector<std::uint32_t>{1, 1, 2, 3, 4, 4, 4, 4}));
}

TEST(SimilarityTokens, LanguageByFileName) {
    SourceLanguage language = SourceLanguage::python;
    EXPECT_TRUE(language_of("reseni.cpp", language));
    EXPECT_EQ(language, SourceLanguage::c_family);
    EXPECT_TRUE(language_of("reseni.c", language));
    EXPECT_EQ(language, SourceLanguage::c_family);
    EXPECT_TRUE(language_of("reseni.py", language));
    EXPECT_EQ(language, SourceLanguage::python);
    // Only .cpp, .c and .py are known; a name with no extension, or a Java file, gives false.
    EXPECT_FALSE(language_of("reseni", language));
    EXPECT_FALSE(language_of("Main.java", language));
}

// A run of guaranteed_tokens tokens that two sequences share, wherever it
// stands in each, gives them a fingerprint in common.
TEST(SimilarityWinnowing, ASharedRunAlwaysGivesASharedFingerprint) {
    std::uint64_t state = 1;
    // A fixed multiply-add step on 64 bits, its top 53 bits used as the code, gives codes unlikely
    // to repeat, so shared k-grams come only from the run.
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return Token{state >> 11, 1};
    };
    // The shared run starts after 0 to 40 other tokens in one sequence and 0 to 50 in the other,
    // and only one has tokens after it. So the guarantee cannot depend on where the run stands.
    for (std::size_t before : {0U, 1U, 7U, 40U}) {
        for (std::size_t after : {0U, 3U, 50U}) {
            std::vector<Token> run, one, other;
            for (std::size_t i = 0; i < guaranteed_tokens; ++i) run.push_back(next());
            for (std::size_t i = 0; i < before; ++i) one.push_back(next());
            one.insert(one.end(), run.begin(), run.end());
            for (std::size_t i = 0; i < 30; ++i) one.push_back(next());
            for (std::size_t i = 0; i < after; ++i) other.push_back(next());
            other.insert(other.end(), run.begin(), run.end());
            std::vector<Fingerprint> mine = winnowed(one), theirs = winnowed(other);
            bool shared = std::any_of(mine.begin(), mine.end(), [&](const Fingerprint& print) {
                return std::any_of(theirs.begin(), theirs.end(),
                                   [&](const Fingerprint& their) { return their.hash == print.hash; });
            });
            EXPECT_TRUE(shared) << before << " " << after;
        }
    }
    // Fewer tokens than a k-gram holds make no k-gram at all, and so no fingerprint.
    EXPECT_TRUE(winnowed(std::vector<Token>(kgram_tokens - 1, Token{5, 1})).empty());
}

// The line of the text that holds the part, from 1.
std::uint32_t line_of(const std::string& text, const std::string& part) {
    std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    // Counts the newlines before the first match, so a part on the first line gives 1.
    return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// Returns the first fragment whose line ranges, both ends included, cover the given line on each
// side, or null when none does.
const Fragment* fragment_over(const SimilarPair& pair, std::uint32_t one, std::uint32_t other) {
    for (const Fragment& fragment : pair.fragments)
        if (fragment.lines[0].first <= one && one <= fragment.lines[0].last && fragment.lines[1].first <= other &&
            other <= fragment.lines[1].last)
            return &fragment;
    return nullptr;
}

// Used for every call of similar_pairs below.
constexpr double threshold = 0.5;

TEST(SimilarityClass, DisguisedCopiesFoundIndependentSolutionsNot) {
    std::vector<Source> sources = {source("anna.cpp"), source("bedrich.cpp"), source("anna_prevlecena.cpp"),
                                   source("cyril.py"), source("dana.py"), source("cyril_prevlecena.py")};
    // Six sources, three per language: an original, a solution written apart, and a disguised copy
    // of the original.
    std::vector<SimilarPair> pairs = similar_pairs(sources, threshold);
    // Exactly two pairs: the solutions written apart pair with nothing, and no pair crosses
    // languages.
    ASSERT_EQ(pairs.size(), 2U);
    // Names follow the order the sources are given in, and the C++ pair is listed before the
    // Python one.
    EXPECT_EQ(pairs[0].names, (std::array<std::string, 2>{"anna.cpp", "anna_prevlecena.cpp"}));
    EXPECT_EQ(pairs[1].names, (std::array<std::string, 2>{"cyril.py", "cyril_prevlecena.py"}));
    for (const SimilarPair& pair : pairs) EXPECT_GE(pair.similarity, 0.8) << pair.names[0];
    // Each function is found where the copy moved it, with its text: a line
    // of its body in each.
    struct Moved {
        std::size_t pair;
        const char* original;
        const char* copy;
    };
    // Each row names the pair, then one line of a function body in the original and the same line
    // in its moved, renamed copy.
    const Moved moved[] = {
        {0, "int count = to - from;", "int len = hi - lo;"},
        {0, "map<ll, int> next = reached;", "map<i64, int> upd = seen;"},
        {0, "vector<ll> values(n);", "vector<i64> w(cnt);"},
        {1, "sums = [(0, ())]", "vsechny = [(0, ())]"},
        {1, "values = numbers[1:1 + n]", "prvky = cisla[1:1 + pocet]"},
    };
    for (const Moved& function : moved) {
        const SimilarPair& pair = pairs[function.pair];
        // Pair 0 is sources 0 and 2 and pair 1 is sources 3 and 5, as in the list above.
        const std::string& original = sources[function.pair == 0 ? 0 : 3].text;
        const std::string& copy = sources[function.pair == 0 ? 2 : 5].text;
        // One fragment must cover both lines at once, so the function is matched at its new place,
        // not just to any part of the file.
        const Fragment* found = fragment_over(pair, line_of(original, function.original), line_of(copy, function.copy));
        ASSERT_NE(found, nullptr) << function.original;
        // Side 0 of a fragment is the original and side 1 the copy, and each text holds its line
        // verbatim.
        EXPECT_NE(found->texts[0].find(function.original), std::string::npos) << found->texts[0];
        EXPECT_NE(found->texts[1].find(function.copy), std::string::npos) << found->texts[1];
    }
    // No fragment has a reversed range on either side.
    for (const SimilarPair& pair : pairs)
        for (const Fragment& fragment : pair.fragments)
            for (std::size_t side = 0; side < 2; ++side)
                EXPECT_LE(fragment.lines[side].first, fragment.lines[side].last);
    // Programs of a few lines alike say nothing.
    const char* tiny_program = "int main() {\n    FILE* out = fopen(\"jorp.out\", \"w\");\n    fputs(ANSWER, out);\n"
                               "    fclose(out);\n    return 0;\n}\n";
    std::string one = tiny_program, other = tiny_program;
    // 6 is the length of ANSWER.
    one.replace(one.find("ANSWER"), 6, "\"0\\n\"");
    other.replace(other.find("ANSWER"), 6, "\"1\\n1\\n\"");
    std::vector<Source> tiny = {{"a", SourceLanguage::c_family, one}, {"b", SourceLanguage::c_family, other}};
    EXPECT_EQ(similarity(tiny[0], tiny[1]), 1.0);
    EXPECT_TRUE(similar_pairs(tiny, threshold).empty());
    // A C++ source and a Python one are never alike.
    EXPECT_EQ(similarity(sources[0], sources[3]), 0.0);
    // Solutions of the same task written apart stay below 0.2 in both languages.
    EXPECT_LT(similarity(sources[0], sources[1]), 0.2);
    EXPECT_LT(similarity(sources[3], sources[4]), 0.2);
}

// A program of a few lines of its own after the lines that every solution
// of a class has alike.
std::string with_common_ground(std::uint64_t seed) {
    // Lines alike in every source: read jorp.in into a, sum it, open jorp.out.
    std::string text =
        "#include <cstdio>\nint n; long long a[600000];\nint main() {\n"
        "    FILE* in = fopen(\"jorp.in\", \"r\");\n    if (fscanf(in, \"%d\", &n) != 1) return 1;\n"
        "    for (int i = 0; i < n; i++) if (fscanf(in, \"%lld\", &a[i]) != 1) return 1;\n"
        "    fclose(in);\n    long long total = 0;\n    for (int i = 0; i < n; i++) total += a[i];\n"
        "    FILE* out = fopen(\"jorp.out\", \"w\");\n";
    const char* operators[] = {"+", "-", "*", "/", "%", "&", "|", "^"};
    // Each of twelve lines draws two of the eight operators from bits 40 and 50 of the stepped
    // seed. The same seed gives the same text, while different seeds differ mainly in their
    // operators, since names and numbers normalise away.
    for (int line = 0; line < 12; ++line) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        text += "    total = total " + std::string(operators[(seed >> 40) % 8]) + " a[" + std::to_string(line) + "] " +
                operators[(seed >> 50) % 8] + " n;\n";
    }
    return text + "    fprintf(out, \"%lld\\n\", total);\n    fclose(out);\n    return 0;\n}\n";
}

// In a large class, what more than half of it shares is no sign of a copy:
// only the one real copy is named.
TEST(SimilarityClass, CommonGroundOfALargeClassIgnored) {
    std::vector<Source> sources;
    // Twelve sources on seeds 0 to 11 share the common prefix, and kopie repeats seed 3 exactly.
    for (std::uint64_t i = 0; i < 12; ++i) sources.push_back({"s" + std::to_string(i), SourceLanguage::c_family, with_common_ground(i)});
    sources.push_back({"kopie", SourceLanguage::c_family, with_common_ground(3)});
    std::vector<SimilarPair> pairs = similar_pairs(sources, threshold);
    // 13 sources make 78 pairs, yet only the exact copy is named, since the prefix is shared by
    // more than half of them.
    ASSERT_EQ(pairs.size(), 1U);
    EXPECT_EQ(pairs[0].names, (std::array<std::string, 2>{"s3", "kopie"}));
    // Alone, two of them share the common ground, and it shows.
    EXPECT_GE(similarity(sources[0], sources[1]), 0.3);
}

// A class that shares one source gets a list of the pairs that fits a page,
// and the count of those left out.
TEST(SimilarityClass, PairsListedUpToTheirMost) {
    std::vector<Source> sources;
    // 24 sources on distinct seeds, then 16 identical ones on seed 1000: the copies make 16 * 15 /
    // 2 = 120 pairs.
    for (std::uint64_t i = 0; i < 24; ++i) sources.push_back({"s" + std::to_string(i), SourceLanguage::c_family, with_common_ground(i)});
    const std::size_t copies = 16, copied_pairs = copies * (copies - 1) / 2;
    // More copied pairs than the cap are needed, or nothing would be left out.
    ASSERT_GT(copied_pairs, most_pairs);
    for (std::size_t i = 0; i < copies; ++i)
        sources.push_back({"k" + std::to_string(i), SourceLanguage::c_family, with_common_ground(1000)});
    std::size_t more = 0;
    // more receives how many pairs were found beyond the most_pairs listed.
    std::vector<SimilarPair> pairs = similar_pairs(sources, threshold, &more);
    EXPECT_EQ(pairs.size(), most_pairs);
    // All pairs left out are among the copies, so they number 120 minus the cap.
    EXPECT_EQ(more, copied_pairs - most_pairs);
    for (const SimilarPair& pair : pairs) {
        // Every listed pair is two copies, each with at least one fragment to show.
        EXPECT_TRUE(pair.names[0].starts_with("k") && pair.names[1].starts_with("k")) << pair.names[0] << " " << pair.names[1];
        EXPECT_FALSE(pair.fragments.empty());
    }
}

}  // namespace
