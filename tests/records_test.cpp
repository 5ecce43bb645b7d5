// The records and options that cross between the kit's programs: what one
// end writes, the other reads back whole, and anything else is no record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <getopt.h>

#include "batch_protocol.h"
#include "json.h"
#include "kit.h"
#include "records.h"
#include "sandbox_options.h"
#include "support.h"

namespace {

// Every field differs from its default and from the others, so that a field
// read into another's place shows.
RunRecord distinct_record() {
    RunRecord run;
    run.status = 0x8b00;
    run.measured_ms = 4321;
    run.user_us = 4321987;
    run.system_us = 12345;
    run.peak_kib = 777777;
    run.wall_us = 15000001;
    run.leftovers = 3;
    run.wall_bound = true;
    run.interrupted = true;
    run.stop_signal = 15;
    run.start_error = 7;
    run.end = {Ending::stopped, 15};
    run.input_opened = 0;
    run.queued_us = 250000;
    run.limit_counted_us = 5010000;
    run.exact_most_us = 5020000;
    return run;
}

// Each field is checked on its own, so a failure names the field that came back wrong.
void expect_same(const RunRecord& got, const RunRecord& sent) {
    EXPECT_EQ(got.status, sent.status);
    EXPECT_EQ(got.measured_ms, sent.measured_ms);
    EXPECT_EQ(got.user_us, sent.user_us);
    EXPECT_EQ(got.system_us, sent.system_us);
    EXPECT_EQ(got.peak_kib, sent.peak_kib);
    EXPECT_EQ(got.wall_us, sent.wall_us);
    EXPECT_EQ(got.leftovers, sent.leftovers);
    EXPECT_EQ(got.wall_bound, sent.wall_bound);
    EXPECT_EQ(got.interrupted, sent.interrupted);
    EXPECT_EQ(got.stop_signal, sent.stop_signal);
    EXPECT_EQ(got.start_error, sent.start_error);
    EXPECT_EQ(got.end, sent.end);
    EXPECT_EQ(got.input_opened, sent.input_opened);
    EXPECT_EQ(got.queued_us, sent.queued_us);
    EXPECT_EQ(got.limit_counted_us, sent.limit_counted_us);
    EXPECT_EQ(got.exact_most_us, sent.exact_most_us);
}

TEST(RunRecordLine, ReadsBackWhatWasWritten) {
    RunRecord unknown;  // the figures a run may lack: -1 throughout
    unknown.end = {Ending::crashed, 11};
    // Three records: every field distinct, the unknown one with a crash ending, and a
    // default-built record.
    for (const RunRecord& sent : {distinct_record(), unknown, RunRecord{}}) {
        // parse_measurement only accepts the record after the running_line prefix, so each case is
        // sent with it.
        std::string text = std::string(batch_protocol::running_line) + record_line(sent, run_record_fields);
        batch_protocol::Measurement got = batch_protocol::parse_measurement(text);
        ASSERT_TRUE(got.running) << text;
        ASSERT_TRUE(got.present) << text;
        expect_same(got.run, sent);
    }
}

TEST(RunRecordLine, AnythingButTheWholeRecordIsNoRecord) {
    std::string line = record_line(distinct_record(), run_record_fields);
    // record_line ends with a line end; body is the same record without it, the base for the
    // broken variants.
    std::string body = line.substr(0, line.size() - 1);
    // Finds start_error's 7, which no other field of distinct_record shows as a separate number;
    // the text up to and including the following space ends just before the ending's number.
    std::string ending_at = body.substr(0, body.find(" 7 ") + 3);  // up to the ending's number
    // after_ending starts at the space after the ending's number, so splicing a new number between
    // the two parts replaces only that number.
    std::string after_ending = body.substr(body.find(' ', ending_at.size()));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"no line end", body},
        {"cut short", body.substr(0, body.rfind(' ')) + "\n"},
        {"a number more", body + " 1\n"},
        {"something after the line", line + "x"},
        {"a second line", line + line},
        {"a letter in a number", "x" + line.substr(1)},
        {"a plus sign", "+" + line},
        {"two spaces", body.substr(0, body.find(' ')) + " " + body.substr(body.find(' ')) + "\n"},
        {"an ending that does not exist", ending_at + "6" + after_ending + "\n"},
        {"a negative ending", ending_at + "-1" + after_ending + "\n"},
        {"a number beyond 64 bits", "99999999999999999999" + line.substr(line.find(' '))},
        {"a status beyond an int", "4294967296" + line.substr(line.find(' '))},
        {"empty", ""},
    };
    // The running prefix is intact in every case, so running must hold while present must not.
    for (const Case& c : cases) {
        batch_protocol::Measurement got =
            batch_protocol::parse_measurement(std::string(batch_protocol::running_line) + c.text);
        EXPECT_TRUE(got.running) << c.name;
        EXPECT_FALSE(got.present) << c.name << ": " << c.text;
    }
    // The record alone, with no prefix, is not even taken as a running line.
    EXPECT_FALSE(batch_protocol::parse_measurement(line).running) << "no running line before it";
}

TEST(InitReport, ReadsBackWhatWasWritten) {
    // Values checked in the order status, leftovers, start_error, queued_us, limit_counted_us,
    // exact_most_us; the second record has -1 in every field but the error.
    for (const SandboxEnd& sent : {SandboxEnd{0x0900, 2, 0, 1234, 5000100, 5010000}, SandboxEnd{-1, 0, 13, -1, -1, -1}}) {
        // Filled with 7 beforehand, so a field the reader skips would show as 7.
        SandboxEnd got{7, 7, 7, 7, 7, 7};
        ASSERT_TRUE(read_record_line(record_line(sent, init_report_fields), init_report_fields, got));
        EXPECT_EQ(got.status, sent.status);
        EXPECT_EQ(got.leftovers, sent.leftovers);
        EXPECT_EQ(got.start_error, sent.start_error);
        EXPECT_EQ(got.queued_us, sent.queued_us);
        EXPECT_EQ(got.limit_counted_us, sent.limit_counted_us);
        EXPECT_EQ(got.exact_most_us, sent.exact_most_us);
    }
    SandboxEnd untouched{1, 2, 3, 4, 5, 6};
    // Five fields, seven fields, no line end, empty text and a letter in a number: each must be
    // refused.
    for (const char* text : {"0 0 0 0 0\n", "0 0 0 0 0 0 0\n", "0 0 0 0 0 0", "", "0 0 x 0 0 0\n"}) {
        EXPECT_FALSE(read_record_line(text, init_report_fields, untouched)) << text;
        EXPECT_EQ(untouched.status, 1) << "a record that is not read leaves the fields as they were";
    }
}

TEST(JsonRow, EveryKeyOnceInItsOrder) {
    RowValues values;
    // Each value is raw JSON text put in as is, which is why strings carry their own quotes.
    values.fill("null");
    row_value(values, RowKey::test) = "\"m1a\"";
    row_value(values, RowKey::notes) = "[\"a\"]";
    std::string line = json_row(values);
    std::string expected = "{\"test\":\"m1a\",\"file\":null,\"accepted\":null,\"verdict\":null,\"cause\":null,"
                           "\"cpu_ms\":null,\"cpu_ms_min\":null,\"cpu_ms_max\":null,\"wall_ms\":null,\"peak_kib\":null,"
                           "\"runs\":null,\"accepted_runs\":null,\"test_error\":null,\"notes\":[\"a\"]}\n";
    EXPECT_EQ(line, expected);
    // A solution name puts a "solution" member before every other key.
    EXPECT_EQ(json_row(values, "ana"), "{\"solution\":\"ana\"," + expected.substr(1));
}

TEST(JsonRow, TheKitsReaderReadsItBack) {
    RowValues values;
    values.fill("null");
    row_value(values, RowKey::test) = json_quoted("m1a");
    row_value(values, RowKey::accepted) = "false";
    // json_quoted must escape the quote, the line end and the control byte so that the reader
    // returns exactly the same bytes.
    row_value(values, RowKey::cause) = json_quoted("SPATNE: \"x\"\n\xc3\xa9\x01");
    row_value(values, RowKey::cpu_ms) = "12.500";
    row_value(values, RowKey::test_error) = "{\"line\":2,\"column\":null,\"text\":\"a\"}";
    // The second note holds a byte that is not valid UTF-8; it is read back replaced, not refused.
    row_value(values, RowKey::notes) = "[" + json_quoted("first") + "," + json_quoted("\xff") + "]";
    Json row;
    ASSERT_TRUE(parse_json_line(json_row(values, "ana"), row));
    EXPECT_EQ(string_of(row, "solution"), "ana");
    EXPECT_EQ(string_of(row, row_key(RowKey::test)), "m1a");
    EXPECT_TRUE(is_false(row, row_key(RowKey::accepted)));
    EXPECT_FALSE(is_true(row, row_key(RowKey::accepted)));
    EXPECT_EQ(string_of(row, row_key(RowKey::cause)), "SPATNE: \"x\"\n\xc3\xa9\x01");
    const Json* cpu = row.member(row_key(RowKey::cpu_ms));
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->type, Json::Type::number);
    // A number keeps its written text, so "12.500" is not reformatted.
    EXPECT_EQ(cpu->text, "12.500");
    const Json* error = row.member(row_key(RowKey::test_error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->type, Json::Type::object);
    EXPECT_EQ(row.member(row_key(RowKey::verdict))->type, Json::Type::null);
    EXPECT_EQ(strings_of(row, row_key(RowKey::notes)), (std::vector<std::string>{"first", "\xef\xbf\xbd"}));
    // One key more than the row keys, the solution's, and the row keys follow it in the order of
    // RowKey.
    ASSERT_EQ(row.keys.size(), row_key_count + 1);
    for (std::size_t i = 0; i < row_key_count; ++i) EXPECT_EQ(row.keys[i + 1], row_key(static_cast<RowKey>(i)));
}

TEST(JsonSummary, EveryKeyOnceInItsOrder) {
    SummaryValues values;
    values.fill("null");
    summary_value(values, SummaryKey::summary) = "true";
    summary_value(values, SummaryKey::name) = "\"a\"";
    summary_value(values, SummaryKey::sandbox) = "{\"text\":\"x\"}";
    std::string expected = "{\"summary\":true,\"name\":\"a\",\"program\":null,\"accepted\":null,\"ran\":null,"
                           "\"all_accepted\":null,\"interrupted\":null,\"not_accepted\":null,\"missing\":null,"
                           "\"not_tests\":null,\"slowest\":null,\"limits\":null,\"sandbox\":{\"text\":\"x\"}}\n";
    EXPECT_EQ(json_summary(values), expected);
    // The grading's own members right after the name, the solution first.
    std::string with_own = json_summary(values, "ana", "\"built\":false");
    EXPECT_EQ(with_own, "{\"solution\":\"ana\",\"summary\":true,\"name\":\"a\",\"built\":false,\"program\":null," +
                            expected.substr(expected.find("\"accepted\"")));
    Json read;
    ASSERT_TRUE(parse_json_line(with_own, read));
    // Two more keys than SummaryKey has: the solution and the grading's own member.
    ASSERT_EQ(read.keys.size(), summary_key_count + 2);
    EXPECT_TRUE(is_true(read, summary_key(SummaryKey::summary)));
    EXPECT_EQ(string_of(read, summary_key(SummaryKey::name)), "a");
}

TEST(JsonReader, OnlyOneWholeObjectIsALine) {
    Json value;
    // Refused: empty text, a value that is not an object, text after the object, an unclosed
    // object, a missing colon, a bad literal, a bad escape, a trailing comma and two objects on
    // one line.
    for (const char* text : {"", "[]", "\"a\"", "{\"a\":1}x", "{\"a\":1", "{\"a\" 1}", "{\"a\":tru}", "{\"a\":\"\\x\"}",
                             "{\"a\":[1,]}", "{\"a\":1}{\"b\":2}"})
        EXPECT_FALSE(parse_json_line(text, value)) << text;
    // A hundred nested arrays inside the object go past the reader's nesting bound.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_FALSE(parse_json_line("{\"a\":" + deep + "}", value)) << "nesting beyond the bound";
    EXPECT_TRUE(parse_json_line(" {\"a\": [1, {\"b\": \"\\u00e9\\ud83d\\ude00\"}]} ", value));
    EXPECT_EQ(string_of(value.member("a")->items[1], "b"), "\xc3\xa9\xf0\x9f\x98\x80");
}

// Parses the arguments as a program that takes the sandbox's options does.
SandboxSettings parsed(std::vector<std::string> arguments, bool internal) {
    // getopt_long expects the program name first; argv points into the strings of arguments, which
    // live until the function returns.
    arguments.insert(arguments.begin(), "program");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::vector<option> options = with_sandbox_options({}, internal);
    SandboxSettings settings;
    optind = 0;  // getopt_long starts afresh
    // The count excludes the closing null pointer; "+" stops at the first argument that is not an
    // option and ":" reports a missing value instead of printing it.
    for (int found; (found = getopt_long(static_cast<int>(argv.size()) - 1, argv.data(), "+:", options.data(), nullptr)) != -1;)
        EXPECT_TRUE(take_sandbox_option(found, settings, "usage")) << found;
    return settings;
}

TEST(SandboxOptions, RenderedOptionsParseBackToTheSameSettings) {
    kit_test::Scratch scratch;  // a path kept in sight must exist
    const std::string odd = (scratch.work() / "a b'c").string();
    std::filesystem::create_directory(odd);
    // Each case changes one group of settings from the defaults; off also checks that a memory
    // limit survives without the sandbox.
    SandboxSettings defaults, off, bounded, known, paths;
    off.enabled = false;
    off.memory_mib = 64;
    bounded.processes = 9;
    bounded.memory_mib = 512;
    known.namespaces_known = 2;
    paths.visible = {odd, "/usr"};
    paths.hidden = {"/srv/none", odd};
    struct Case {
        const char* name;
        SandboxSettings settings;
        std::string options;
    };
    const Case cases[] = {
        {"the defaults", defaults, ""},
        {"no sandbox, with its memory limit", off, "--bez-izolace --pamet 64 "},
        {"bounds", bounded, "--procesy 9 --pamet 512 "},
        {"what the batch found of the namespaces", known, "--jmenne-prostory 2 "},
        {"paths kept in sight and hidden, in their order",
         paths, "--vidi " + shell_quoted(odd) + " --vidi '/usr' --skryt '/srv/none' --skryt " + shell_quoted(odd) + " "},
    };
    for (const Case& c : cases) {
        // The defaults render as an empty string; every option given ends with a space, and each
        // path is quoted for the shell.
        EXPECT_EQ(sandbox_options(c.settings), c.options) << c.name;
        // Parsed with internal set, so the batch's namespaces option is accepted too.
        SandboxSettings back = parsed(sandbox_arguments(c.settings), true);
        EXPECT_EQ(back.enabled, c.settings.enabled) << c.name;
        EXPECT_EQ(back.processes, c.settings.processes) << c.name;
        EXPECT_EQ(back.memory_mib, c.settings.memory_mib) << c.name;
        EXPECT_EQ(back.namespaces_known, c.settings.namespaces_known) << c.name;
        EXPECT_EQ(back.visible, c.settings.visible) << c.name;
        EXPECT_EQ(back.hidden, c.settings.hidden) << c.name;
    }
}

TEST(SandboxOptions, HelpNamesEveryOptionTheUserGivesWithinEightyColumns) {
    // Checked at two description columns, so the layout does not hold for one column only.
    for (std::size_t column : {25U, 28U}) {
        std::string help = sandbox_help(column);
        ASSERT_TRUE(help.ends_with("\n"));
        std::vector<std::string> names;
        for (const std::string& line : lines_of(help)) {
            EXPECT_LE(line.size(), 80U) << line;
            ASSERT_GT(line.size(), column) << line;
            // The text from its column, no line ending in a word of one letter.
            EXPECT_EQ(line[column - 1], ' ') << line;
            EXPECT_NE(line[column], ' ') << line;
            EXPECT_NE(line[line.size() - 2], ' ') << line;
            // Option lines start with three spaces and the option's name; every other line is
            // continued text starting exactly at the column.
            if (line.starts_with("   --")) names.push_back(line.substr(3, line.find(' ', 3) - 3));
            else EXPECT_EQ(line.find_first_not_of(' '), column) << line;
        }
        // Only the five options the user gives, in this order; the batch's namespaces option is
        // not listed.
        EXPECT_EQ(names, (std::vector<std::string>{"--procesy", "--pamet", "--bez-izolace", "--vidi", "--skryt"}));
        EXPECT_NE(help.find("--procesy N "), std::string::npos) << help;
        EXPECT_NE(help.find("--skryt CESTA "), std::string::npos) << help;
        // No 0x1f byte is left in the help text.
        EXPECT_EQ(help.find('\x1f'), std::string::npos);
    }
}

TEST(SandboxOptions, TheNamespacesOptionIsTheBatchsOnly) {
    bool offered = false;
    // Entries are scanned with the user's set, internal false; an entry with no name is skipped
    // before the compare.
    for (const option& entry : with_sandbox_options({}, false))
        offered = offered || (entry.name != nullptr && std::string(entry.name) == "jmenne-prostory");
    EXPECT_FALSE(offered);
}

// tarvik-mereni takes only what tarvik-vse gives it: a value out of its
// range ends it with a usage error before anything runs.
TEST(MeasureOptions, ABadValueIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string fault;  // the first line on standard error
    };
    const Case cases[] = {
        {{"--procesy", "0", "1", "true"}, "Spatna hodnota volby --procesy (cele cislo 1 az 4194304)."},
        {{"--procesy", "12x", "1", "true"}, "Spatna hodnota volby --procesy (cele cislo 1 az 4194304)."},
        {{"--pamet", "0", "1", "true"}, "Spatna hodnota volby --pamet (cele cislo 1 az 16777216)."},
        {{"--pamet", "99999999999999999999", "1", "true"}, "Spatna hodnota volby --pamet (cele cislo 1 az 16777216)."},
        {{"--jmenne-prostory", "3", "1", "true"}, "Spatna hodnota volby --jmenne-prostory (cele cislo 0 az 2)."},
        {{"--jmenne-prostory", "-1", "1", "true"}, "Spatna hodnota volby --jmenne-prostory (cele cislo 0 az 2)."},
        {{"--jmenne-prostory", "x", "1", "true"}, "Spatna hodnota volby --jmenne-prostory (cele cislo 0 az 2)."},
        {{"--vidi", "", "1", "true"}, "Volba --vidi: cesta '' nelze pouzit."},
        {{"--vidi", "/nonexistent/x", "1", "true"}, "Volba --vidi: cesta '/nonexistent/x' neexistuje."},
        {{"--vidi", "1", "true"}, "Volba --vidi: cesta '1' neexistuje."},
        {{"--skryt", "", "1", "true"}, "Volba --skryt: cesta '' nelze pouzit."},
        {{"--skryt"}, "Volba --skryt potrebuje hodnotu."},
        {{"--nezname", "1", "true"}, "Neznama volba --nezname."},
        {{"--procesy"}, "Volba --procesy potrebuje hodnotu."},
        {{"0", "true"}, "Spatny pocet sekund: 0 (1 az 86400)."},
        {{"86401", "true"}, "Spatny pocet sekund: 86401 (1 az 86400)."},
        {{"1"}, "Chybi pocet sekund a prikaz."},
        // Good values: refused only for want of tarvik-vse's descriptors.
        {{"--procesy", "5", "--pamet", "64", "--jmenne-prostory", "1", "1", "true"}, "Chybi deskriptory 3 az 6 od tarvik-vse."},
        {{"--jmenne-prostory", "0", "--vidi", "/usr", "--skryt", "/srv/none", "1", "true"}, "Chybi deskriptory 3 az 6 od tarvik-vse."},
        {{"--bez-izolace", "--jmenne-prostory", "2", "86400", "true"}, "Chybi deskriptory 3 az 6 od tarvik-vse."},
    };
    for (const Case& c : cases) {
        kit_test::Scratch scratch;
        // TARVIK_MERENI_PATH is the path to the built program, given to the test at build time; a
        // fresh scratch area per case keeps runs apart.
        std::vector<std::string> argv = {TARVIK_MERENI_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        kit_test::Result result = kit_test::run(scratch, argv);
        EXPECT_EQ(result.exit_status, 2) << c.fault;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.fault);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
