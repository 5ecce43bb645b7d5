// The shared module: the command-line number parser, the test names and the
// random tests' rule, on every kind of value.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "accounting.h"
#include "kit.h"

namespace {

// most is an inclusive upper bound. value is compared only when read is true.
struct CountCase {
    const char* text;
    std::uint64_t most;
    bool read;
    std::uint64_t value;  // when read
};

// A rejected text must leave the preset 12345 untouched. Only bare decimal digits are accepted: no
// sign, no space, no "0x". Leading zeros are allowed. One past UINT64_MAX is refused, not wrapped.
TEST(ParseCount, WholeNumbersUpToTheBoundOnly) {
    const std::vector<CountCase> cases = {
        {"0", 10, true, 0},
        {"7", 10, true, 7},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"007", 10, true, 7},
        {"501012", 501012, true, 501012},
        {"501013", 501012, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"99999999999999999999999", UINT64_MAX, false, 0},
        {"5", 3, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1x", 10, false, 0},
        {"0x10", 100, false, 0},
    };
    for (const CountCase& c : cases) {
        std::uint64_t value = 12345;
        EXPECT_EQ(parse_count(c.text, c.most, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read ? c.value : 12345u) << '"' << c.text << '"';
    }
}

// The names run m1a, m1b and so on to m6b, then z1a to z6b. That is a letter, a digit 1 to 6, and
// a or b, as indices 11 and 12 show.
TEST(TestNames, TheTwentyFourInOrder) {
    std::vector<std::string> names;
    names.reserve(test_count);
    for (int i = 0; i < test_count; ++i) names.push_back(test_name(i));
    EXPECT_EQ(names.front(), "m1a");
    EXPECT_EQ(names[1], "m1b");
    EXPECT_EQ(names[11], "m6b");
    EXPECT_EQ(names[12], "z1a");
    EXPECT_EQ(names.back(), "z6b");
    for (const std::string& name : names) EXPECT_TRUE(is_test_name(name.c_str())) << name;
    // Each bad name breaks one part of the pattern: letter case, a digit outside 1 to 6, the
    // suffix letter, the leading letter, or the length.
    for (const char* bad : {"M1A", "m0a", "m7a", "m1c", "x1a", "m1", "m1ab", ""}) EXPECT_FALSE(is_test_name(bad)) << bad;
}

TEST(RandomTests, EveryKindFollowsTheRule) {
    const std::vector<ValueKind> kinds = {
        {-3, 3, false, false},
        {0, 9, false, false},
        {-9, 0, false, false},
        {-1000000, 1000000, true, false},
        {INT32_MIN, INT32_MAX, true, true},
        {0, INT32_MAX, false, true},
        {INT32_MIN, 0, false, true},
        {-1000, 1000, true, true, 50},
        {0, 1000, false, true, 50},
        {-1000, 0, false, true, 50},
    };
    std::vector<int> sizes;
    for (int n = 1; n <= 41; ++n) sizes.push_back(n);
    for (int n : {1000, 1001, 50000, 50001}) sizes.push_back(n);
    for (const ValueKind& kind : kinds) {
        for (int n : sizes) {
            for (std::uint64_t seed = 0; seed < 5; ++seed) {
                // The seed depends on both the seed index and the size, so sizes under one index
                // do not share a random stream.
                Random random{seed * 1000 + static_cast<std::uint64_t>(n)};
                ::Test test = make_test(n, kind, random);
                SCOPED_TRACE("kind [" + std::to_string(kind.low) + ", " + std::to_string(kind.high) + "], " +
                             std::to_string(n) + " items, seed " + std::to_string(seed));
                // Every test must contain exactly n values, each inside the kind's [low, high].
                ASSERT_EQ(test.values.size(), static_cast<std::size_t>(n));
                // The sums are 64-bit because up to 50001 values near INT32_MAX overflow 32 bits.
                std::int64_t total = 0, chosen = 0;
                for (std::size_t i = 0; i < test.values.size(); ++i) {
                    ASSERT_GE(test.values[i], kind.low);
                    ASSERT_LE(test.values[i], kind.high);
                    total += test.values[i];
                    if (n % 2 == 1 && test.chosen[i]) chosen += test.values[i];
                }
                // An even count must have an odd total, which no division into two equal sums can
                // split. An odd count must come with a chosen subset that is exactly half of the
                // total.
                if (n % 2 == 0) {
                    EXPECT_NE(total % 2, 0) << "an even count has an odd total";
                } else {
                    ASSERT_EQ(test.chosen.size(), test.values.size());
                    // Comparing 2 * chosen with total avoids the rounding an integer halving would
                    // do on an odd total.
                    EXPECT_EQ(2 * chosen, total) << "the built division is a half";
                }
            }
        }
    }
}

// ---- what the kit prints of a solution's bytes ----

struct TextCase {
    std::string bytes;
    // most counts characters, not bytes. Two three-byte euro signs cut at 1 give one sign and
    // "...". A text of exactly most characters, such as "abc" at 3, gets no "...".
    std::size_t most;
    // Only with this set does a plain line end pass through unescaped. U+2028 and U+2029 are
    // escaped even then.
    bool keep_line_ends;
    std::string shown;
    std::string json;
};

TEST(SolutionText, ControlBytesFormatCharactersAndInvalidUtf8AreEscapedAndCutsKeepCharacters) {
    const std::vector<TextCase> cases = {
        {"plain 42", 100, false, "plain 42", "\"plain 42\""},
        {"\033[2J\033[HVsech 5", 100, false, "\\x1b[2J\\x1b[HVsech 5", "\"\\u001b[2J\\u001b[HVsech 5\""},
        {"a\tb\rc\x7f", 100, false, "a\\x09b\\x0dc\\x7f", "\"a\\tb\\rc\\u007f\""},
        {"CSI \302\233 C1", 100, false, "CSI \\xc2\\x9b C1", "\"CSI \\u009b C1\""},
        {"nbsp \302\240 kept", 100, false, "nbsp \302\240 kept", "\"nbsp \302\240 kept\""},
        {"bad \xff\xc3 end", 100, false, "bad \\xff\\xc3 end", "\"bad \\ufffd\\ufffd end\""},
        {"overlong \xc0\xaf", 100, false, "overlong \\xc0\\xaf", "\"overlong \\ufffd\\ufffd\""},
        {"surrogate \xed\xa0\x80", 100, false, "surrogate \\xed\\xa0\\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
        {"nonchar \xef\xbf\xbe \xef\xbf\xbf \xef\xb7\x90 \xef\xb7\xaf \xf0\x9f\xbf\xbe \xf4\x8f\xbf\xbf", 100, false,
         "nonchar \\xef\\xbf\\xbe \\xef\\xbf\\xbf \\xef\\xb7\\x90 \\xef\\xb7\\xaf \\xf0\\x9f\\xbf\\xbe \\xf4\\x8f\\xbf\\xbf",
         "\"nonchar \\ufffe \\uffff \\ufdd0 \\ufdef \\ud83f\\udffe \\udbff\\udfff\""},
        {"next to them \xef\xbf\xbd \xef\xb7\x8f \xef\xb7\xb0 \xf0\x9f\xbf\xbd", 100, false,
         "next to them \xef\xbf\xbd \xef\xb7\x8f \xef\xb7\xb0 \xf0\x9f\xbf\xbd",
         "\"next to them \xef\xbf\xbd \xef\xb7\x8f \xef\xb7\xb0 \xf0\x9f\xbf\xbd\""},
        {"back\\x1b", 100, false, "back\\\\x1b", "\"back\\\\x1b\""},
        {"quote \"", 100, false, "quote \"", "\"quote \\\"\""},
        {"two\nlines", 100, false, "two\\x0alines", "\"two\\nlines\""},
        {"two\nlines", 100, true, "two\nlines", "\"two\\nlines\""},
        {"\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", 3, false, "\xc5\xbelu...", "\"\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd\""},
        {"\xe2\x82\xac\xe2\x82\xac", 1, false, "\xe2\x82\xac...", "\"\xe2\x82\xac\xe2\x82\xac\""},
        {"abc", 3, false, "abc", "\"abc\""},
        {"abcd", 3, false, "abc...", "\"abcd\""},
        {std::string("nul\0byte", 8), 100, false, "nul\\x00byte", "\"nul\\u0000byte\""},
        // NOLINTBEGIN(misc-misleading-bidirectional): the characters under test
        // Format characters and separators: each one escaped, its neighbours in the code space kept.
        {"rlo \u202e lro \u202d pdf \u202c", 100, false, "rlo \\xe2\\x80\\xae lro \\xe2\\x80\\xad pdf \\xe2\\x80\\xac",
         "\"rlo \\u202e lro \\u202d pdf \\u202c\""},
        {"isolates \u2066\u2067\u2068\u2069 marks \u200e\u200f\u061c", 100, false,
         "isolates \\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9 marks \\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c",
         "\"isolates \\u2066\\u2067\\u2068\\u2069 marks \\u200e\\u200f\\u061c\""},
        {"line\u2028paragraph\u2029end", 100, true, "line\\xe2\\x80\\xa8paragraph\\xe2\\x80\\xa9end",
         "\"line\\u2028paragraph\\u2029end\""},
        {"zero\u200bwidth\u200d\u2060\u2064 bom \ufeff soft\u00adhyphen", 100, false,
         "zero\\xe2\\x80\\x8bwidth\\xe2\\x80\\x8d\\xe2\\x81\\xa0\\xe2\\x81\\xa4 bom \\xef\\xbb\\xbf soft\\xc2\\xadhyphen",
         "\"zero\\u200bwidth\\u200d\\u2060\\u2064 bom \\ufeff soft\\u00adhyphen\""},
        {"tags \U000e0001\U000e0041\U000e007f beam \U0001d173", 100, false,
         "tags \\xf3\\xa0\\x80\\x81\\xf3\\xa0\\x81\\x81\\xf3\\xa0\\x81\\xbf beam \\xf0\\x9d\\x85\\xb3",
         "\"tags \\udb40\\udc01\\udb40\\udc41\\udb40\\udc7f beam \\ud834\\udd73\""},
        {"kept \u00ac\u00ae \u200a\u2010 \u2027\u202f \u2065 \ufefe \ufff8\ufffc \U000e0000\U000e0080", 100, false,
         "kept \u00ac\u00ae \u200a\u2010 \u2027\u202f \u2065 \ufefe \ufff8\ufffc \U000e0000\U000e0080",
         "\"kept \u00ac\u00ae \u200a\u2010 \u2027\u202f \u2065 \ufefe \ufff8\ufffc \U000e0000\U000e0080\""},
        {"\u202eab", 2, false, "\\xe2\\x80\\xaea...", "\"\\u202eab\""},
        // NOLINTEND(misc-misleading-bidirectional)
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(printable(c.bytes, c.most, c.keep_line_ends), c.shown);
        // json_quoted is never cut, whatever most is. An escaped character still counts as one
        // toward the cut in printable, as the last case shows with U+202E then "a...".
        EXPECT_EQ(json_quoted(c.bytes), c.json);
    }
}

// The one escaper of the JUnit files and the page: every character that
// markup gives a meaning, in a form that XML and HTML both read.
TEST(SolutionText, MarkupCharactersBecomeReferences) {
    struct Case {
        std::string text, escaped;
    };
    // An existing "&amp;" is escaped again, so escaping is not idempotent. The single quote
    // becomes the numeric &#39;, which HTML and XML both read.
    const Case cases[] = {
        {"plain \xc5\xbe", "plain \xc5\xbe"},
        {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"name=\"x\" 'y'", "name=&quot;x&quot; &#39;y&#39;"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xml_escaped(c.text), c.escaped) << c.text;
}

// ---- how a run ended, from its record ----

// A wait never wakes before its deadline: what is left is rounded up to
// poll's milliseconds, so that the deadline is not met by waking again and
// again just short of it.
struct WrapCase {
    // width 0 means no wrapping at all. first_column is how many columns the first line already
    // has in use. indent is the number of spaces in front of each further line.
    const char* what;
    std::string text;
    std::size_t width, first_column, indent;
    std::string lines;
};

// In "DOBRE: Soutezici navrhl" at column 10 with width 20, "DOBRE:" ends at column 16, and "
// Soutezici" would reach 26. So the line breaks and the next word starts under the indent of 10. A
// word wider than the line is cut at the width: " abcde" is 6 columns at indent 1.
TEST(Wrapping, BetweenWordsUnderTheIndentAndInsideAWordOnlyWhenItIsWider) {
    const std::vector<WrapCase> cases = {
        {"fits", "Prijato 1 z 3 testu.", 20, 0, 2, "Prijato 1 z 3 testu.\n"},
        {"a pipe: as it is", "a b c d e f g h", 0, 0, 2, "a b c d e f g h\n"},
        {"broken at the last space that fits", "abc def ghi jkl", 10, 0, 2, "abc def\n  ghi jkl\n"},
        {"the spaces at a break dropped", "abc    def", 5, 0, 2, "abc\n  def\n"},
        {"from a column already used", "DOBRE: Soutezici navrhl", 20, 10, 10,
         "DOBRE:\n          Soutezici\n          navrhl\n"},
        {"a word wider than the line", "xx abcdefghijkl", 6, 0, 1, "xx\n abcde\n fghij\n kl\n"},
        {"a character of several bytes is one column", "\xc4\x8d\xc4\x8d\xc4\x8d \xc4\x8d", 5, 0, 0,
         "\xc4\x8d\xc4\x8d\xc4\x8d \xc4\x8d\n"},
        {"and is never cut", "\xc4\x8d\xc4\x8d\xc4\x8d", 2, 0, 0, "\xc4\x8d\xc4\x8d\n\xc4\x8d\n"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wrapped(c.text, c.width, c.first_column, c.indent), c.lines);
        for (const std::string& line : lines_of(c.lines))
            if (c.width > 0) {
                // The width is checked in columns, not bytes, so the two-byte characters count
                // once each.
                EXPECT_LE(columns(line), c.width) << line;
            }
    }
    // Each line of a text, its further lines two spaces deeper than it.
    EXPECT_EQ(wrapped_lines("a: bbb ccc\n  d: eee fff", 8), "a: bbb\n  ccc\n  d: eee\n    fff\n");
    // With width 0, the lines come back unchanged apart from the final line end.
    EXPECT_EQ(wrapped_lines("a: bbb ccc\n  d: eee fff", 0), "a: bbb ccc\n  d: eee fff\n");
}

// never means poll waits without a deadline (-1). A deadline already passed gives 0. What is left
// is rounded up: 1 µs gives 1 ms, and 1001 µs gives 2 ms. A far deadline gives 1 << 30 ms.
TEST(Deadlines, PollWaitsAtLeastUntilTheDeadline) {
    struct Case {
        long long deadline_us, now_us;
        int timeout_ms;
    };
    const Case cases[] = {
        {never, 0, -1},
        {1000, 2000, 0},
        {1000, 1000, 0},
        {1001, 1000, 1},
        {2000, 1000, 1},
        {2001, 1000, 2},
        {never - 1, 0, 1 << 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(poll_timeout_ms(c.deadline_us, c.now_us), c.timeout_ms) << c.deadline_us << " at " << c.now_us;
}

// Exit codes and signals are encoded as a wait status, the code in the second byte and the signal
// in the low bits, which is how WEXITSTATUS and WTERMSIG read them.
int exited(int code) { return code << 8; }
int killed_by(int signal) { return signal; }

struct EndingCase {
    const char* name;
    RunRecord run;
    RunEnd end;
};

// cpu_ms becomes user time only. System time stays zero unless a case sets it.
RunRecord record(int status, long long measured_ms = 0, long long cpu_ms = 0) {
    RunRecord run;
    run.status = status;
    run.measured_ms = measured_ms;
    run.user_us = cpu_ms * 1000;
    return run;
}

RunRecord at_wall_bound(RunRecord run) {
    run.wall_bound = true;
    return run;
}

// As the sandbox's init watched it: the most exact CPU time of one process,
// and the system time beside the user time that the ticks saw.
RunRecord watched(RunRecord run, long long exact_most_ms, long long system_ms = 0) {
    // exact_most_us is the most CPU time of one process. Cases that use it also set system time,
    // so the total differs from the ticked user time.
    run.exact_most_us = exact_most_ms * 1000;
    run.system_us = system_ms * 1000;
    return run;
}

RunRecord interrupted_by(int signal, RunRecord run) {
    run.interrupted = true;
    run.stop_signal = signal;
    return run;
}

// In these cases the time bound is 5000 ms inclusive. An exit status from 129 to 192 is read as
// the signal status - 128, so 152 is SIGXCPU. 128 and 193 are plain exits.
TEST(Classify, EachWayARunEnds) {
    // SIGKILL counts as the CPU limit once user plus system time reaches 4000 ms. Here 2000 plus
    // 2000 ms reaches it.
    RunRecord split_cpu = record(killed_by(SIGKILL), 2000, 2000);
    split_cpu.system_us = 2000000;  // user and system time together
    RunRecord computing_past_the_bound = record(killed_by(SIGKILL), 4460, 4460);
    computing_past_the_bound.wall_us = 40000000;
    // This has the same figures as the watched "5.4 s" case but is not watched, so the system time
    // does not make it too slow.
    RunRecord hidden_unwatched = record(exited(0), 10, 10);
    hidden_unwatched.system_us = 5400000;
    // By these cases, an exact 5010 ms in one process is the CPU limit even after exit 0. Above
    // 5000 ms in all, system time exceeding user time is too slow. Otherwise the excess may reach
    // the larger of 1000 ms and a quarter of the user time: 4800+1400 passes, 4800+1401 does not.
    const std::vector<EndingCase> cases = {
        // the time bound, inclusive
        {"no time at all", record(exited(0)), {Ending::ended, 0}},
        {"5000 ms passes", record(exited(0), 5000, 5000), {Ending::ended, 0}},
        {"5010 ms is too slow", record(exited(0), 5010, 5010), {Ending::too_slow, 0}},
        {"too slow whatever the exit status", record(exited(3), 5010, 5010), {Ending::too_slow, 0}},
        {"the shell could not be run", record(-1), {Ending::ended, 0}},
        // exit statuses: 128 + a signal is the shell telling of its child
        {"exit status 1", record(exited(1)), {Ending::ended, 0}},
        {"exit status 127, not found", record(exited(127)), {Ending::ended, 0}},
        {"exit status 128", record(exited(128)), {Ending::ended, 0}},
        {"exit status 129, SIGHUP", record(exited(129)), {Ending::crashed, SIGHUP}},
        {"exit status 139, SIGSEGV", record(exited(139)), {Ending::crashed, SIGSEGV}},
        {"exit status 152, SIGXCPU", record(exited(152)), {Ending::cpu_limit, SIGXCPU}},
        {"exit status 192, the last real-time signal", record(exited(192)), {Ending::crashed, SIGRTMAX}},
        {"exit status 193", record(exited(193)), {Ending::ended, 0}},
        {"exit status 255", record(exited(255)), {Ending::ended, 0}},
        {"ended by SIGSEGV", record(killed_by(SIGSEGV)), {Ending::crashed, SIGSEGV}},
        {"ended by SIGXCPU", record(killed_by(SIGXCPU), 4990, 4990), {Ending::cpu_limit, SIGXCPU}},
        // SIGKILL is the CPU limit's after 4 s of CPU time, otherwise a crash
        {"SIGKILL after 3999 ms of CPU", record(killed_by(SIGKILL), 3990, 3999), {Ending::crashed, SIGKILL}},
        {"SIGKILL after 4000 ms of CPU", record(killed_by(SIGKILL), 4000, 4000), {Ending::cpu_limit, SIGKILL}},
        {"SIGKILL after 2 s user and 2 s system", split_cpu, {Ending::cpu_limit, SIGKILL}},
        {"exit status 137 after 4 s of CPU", record(exited(137), 4000, 4000), {Ending::cpu_limit, SIGKILL}},
        // the wall-clock bound against a run that kept computing past it
        {"killed at the wall-clock bound", at_wall_bound(record(killed_by(SIGKILL), 0, 1)), {Ending::wall_clock, SIGKILL}},
        {"computing past the bound, then the CPU limit", computing_past_the_bound, {Ending::cpu_limit, SIGKILL}},
        // exact CPU time, where the sandbox's init watched it
        {"one process past 5 s exactly, ticks saw little", watched(record(exited(137), 10, 10), 5010, 5000),
         {Ending::cpu_limit, SIGKILL}},
        {"a process past 5 s exactly, the shell ended well", watched(record(exited(0), 10, 10), 5010, 5000),
         {Ending::cpu_limit, SIGKILL}},
        {"4.99 s exactly in one process is within the limit", watched(record(exited(0), 1000, 1000), 4990, 300),
         {Ending::ended, 0}},
        {"5.4 s in system time that the ticks did not see as user time", watched(record(exited(0), 10, 10), 2700, 5400),
         {Ending::too_slow, 0}},
        {"an honest run: system time below its user time", watched(record(exited(0), 3000, 3000), 3000, 2900),
         {Ending::ended, 0}},
        {"little time, mostly system", watched(record(exited(0), 100, 100), 1000, 4000), {Ending::ended, 0}},
        {"the same figures not watched: the contest's measure", hidden_unwatched, {Ending::ended, 0}},
        // time hidden in several processes: beyond the bound by no more than
        // a second or a quarter of the ticked time
        {"twice the bound, half of it hidden", watched(record(exited(0), 4900, 4900), 2500, 4900), {Ending::too_slow, 0}},
        {"the ticked bound and as much again hidden", watched(record(exited(0), 5000, 5000), 2500, 5000),
         {Ending::too_slow, 0}},
        {"1.1 s past the bound, system time below user time", watched(record(exited(0), 4000, 4000), 3000, 2100),
         {Ending::too_slow, 0}},
        {"a second past the bound is honest system time", watched(record(exited(0), 4000, 4000), 3000, 2000),
         {Ending::ended, 0}},
        {"a quarter of 4.8 s past the bound is honest", watched(record(exited(0), 4800, 4800), 3000, 1400),
         {Ending::ended, 0}},
        {"just past a quarter of 4.8 s past the bound", watched(record(exited(0), 4800, 4800), 3000, 1401),
         {Ending::too_slow, 0}},
        {"exactly the bound in all, mostly system", watched(record(exited(0), 1000, 1000), 3000, 4000),
         {Ending::ended, 0}},
        // which cause wins
        {"a signal over the time bound", record(killed_by(SIGSEGV), 6000, 6000), {Ending::crashed, SIGSEGV}},
        {"the wall-clock bound over a signal and the time bound", at_wall_bound(record(killed_by(SIGKILL), 6000, 6000)),
         {Ending::wall_clock, SIGKILL}},
        {"an interrupt over everything",
         interrupted_by(SIGINT, at_wall_bound(record(killed_by(SIGKILL), 6000, 6000))), {Ending::stopped, SIGINT}},
        {"the time of the whole run up", interrupted_by(0, record(killed_by(SIGTERM))), {Ending::stopped, 0}},
    };
    for (const EndingCase& c : cases) {
        RunEnd end = classify(c.run);
        // Endings are compared as integers so a mismatch prints a value gtest can show.
        EXPECT_EQ(static_cast<int>(end.ending), static_cast<int>(c.end.ending)) << c.name;
        EXPECT_EQ(end.signal, c.end.signal) << c.name;
    }
}

// A run not accepted for its exact time says so, with the exact figure and
// the one the ticks gave.
TEST(Causes, ExactTimeNamesBothFigures) {
    struct Case {
        const char* name;
        RunRecord run;
        std::string cause;
    };
    // 5008 ms is shown rounded to two decimals as 5.01 s. The ticked figure is the 10 ms of user
    // time, shown as 0.01 s.
    RunRecord killed = watched(record(exited(137), 10, 10), 5008, 5000);
    killed.limit_counted_us = 12000;
    const std::vector<Case> cases = {
        {"one process killed past the limit", killed,
         "prekrocen limit 5 s casu CPU jednoho procesu (SIGKILL): presne 5.01 s, podle tiku hodin 0.01 s"},
        {"the time hidden from the ticks", watched(record(exited(0), 20, 20), 2700, 5400),
         "prekrocilo limit 5 s: presny cas CPU vsech procesu 5.42 s, podle tiku hodin 0.02 s"},
        {"too slow as the ticks saw it", watched(record(exited(0), 5200, 5200), 2700, 100),
         "prekrocilo limit 5 s (soucet casu CPU vsech procesu)"},
    };
    for (const Case& c : cases) {
        RunRecord run = c.run;
        // The run's end is classified and stored first, since ending_text is given the record with
        // it set.
        run.end = classify(run);
        // The second case's 5.42 s is its 20 ms user plus 5400 ms system. The third case is too
        // slow by ticks alone, so its text names no exact figure.
        EXPECT_EQ(ending_text(run), c.cause) << c.name;
    }
}

// The run is credited what its threads waited only as far as others than the
// run had the processors: waits behind its own threads are its own.
TEST(WaitedForOthers, NeverMoreThanOthersRan) {
    struct Case {
        const char* name;
        bool begun;
        long long waited_ns;
        long long run_cpu_ns;
        long long expected_ns;
    };
    // Busy time since boot, which the machine has had more than a second of:
    // the looks' start at the boot, with all of it others' or all the run's.
    const std::vector<Case> cases = {
        {"others ran more than the run waited", true, 1000000000, 0, 1000000000},
        {"the run itself had every processor", true, 1000000000, LLONG_MAX / 4, 0},
        {"looks never begun", false, 1000000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerLooks looks;
        if (c.begun) {
            begin_looks(looks);
            // Zeroing the start makes the looked-at span begin at boot. That gives more than a
            // second of busy time, so 1 s of waiting is all others' when the run used no CPU. With
            // LLONG_MAX / 4 of run CPU, nothing is left as others'.
            looks.start_us = 0;
            looks.start_busy_ticks = 0;
        }
        looks.waited_ns = c.waited_ns;
        // Looks never begun credit nothing, even though 1 s of waiting is recorded.
        EXPECT_EQ(waited_for_others_ns(looks, c.run_cpu_ns), c.expected_ns);
    }
}

}  // namespace
