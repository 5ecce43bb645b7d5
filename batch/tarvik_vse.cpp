// tarvik-vse: runs tarvik on every test whose input is in the current folder
// (or on the tests and test files named), in the order of the test names, and
// sums up what happened in a table: the solution's CPU time and peak memory,
// and the verdict or the exact reason why nothing was judged; or the same as
// JSON Lines, and also as JUnit XML. How tarvik, tarvik-mereni and this
// program fit together is told in batch_protocol.h.
#include "answer_checking.h"
#include "batch.h"
#include "batch_protocol.h"
#include "harness.h"
#include "kit.h"
#include "kit_version.h"
#include "records.h"
#include "sandbox_options.h"
#include "test_check.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t shown_error_lines = 3;
constexpr std::size_t shown_width = 100;       // characters of a shown line of the solution's output
constexpr std::size_t shown_name_width = 60;   // characters of a test file's name in a row
constexpr std::size_t json_line_bytes = 400;   // bytes of a line of the solution's output in a JSON note
constexpr long long most_repeats = 100;
constexpr double margin_share = 0.8;           // of the time bound: a run at or above it is close to the limit
constexpr long long waiting_us = 1000000;      // wall time beyond the CPU time that shows the solution waited
constexpr long long queued_shown_us = 100000;  // time waited for a processor worth naming beside other waiting

// Made once, first thing in main: a string built at start-up could throw
// before main.
std::string usage_lines() {
    return
    std::string(    "Pouziti: tarvik-vse [VOLBY] spustitelne_reseni [test ...]\n"
    " Spusti tarvik na vsechny testy m1a.txt az z6b.txt v aktualnim adresari, nebo\n"
    " jen na zadane testy (m1a, m1b, ..., z6b) a soubory se vstupem (nazev obsahuje\n"
    " / nebo konci .txt), a vypise tabulku: cas CPU reseni, jeho pamet a vysledek\n"
    " kazdeho testu. Volby:\n"
    "   -r, --opakovani K     spusti kazdy test K krat (1 az 100): median a rozsah\n"
    "                         casu CPU\n"
    "   -w, --cekani SEKUND   nejvyse tolik sekund realneho casu na jeden beh\n"
    "                         (vychozi 15)\n"
    "   --json                misto tabulky radky JSON: objekt za kazdy test, souhrn\n"
    "   --junit SOUBOR        zapise navic vysledky ve formatu JUnit XML\n"
    "   --nazev NAZEV         nazev vysledku v JUnit XML a v souhrnu JSON (vychozi:\n"
    "                         prikaz)\n") +
    sandbox_help(25) +
    "   --help                vypise tuto napovedu, --version verzi\n"
    "        Pokud prikaz obsahuje mezeru, napiste cely prikaz v uvozovkach.";
}
const char* usage = "";  // usage_lines(), from the start of main


// A note below a row: text of the kit's own around bytes of the solution's.
// On a pipe every note stands under its row, as tools read them; on a
// terminal a note of the test's own figures or words (its sums, its error
// output) is shown under every row, and any other one is said once
// (table.cpp).
struct Note : Hint {
    bool each_row = false;
};

Note kit_note(const std::string& text) { return {{text, "", ""}}; }
Note row_note(const Hint& hint) { return {hint, true}; }

// What the table may show of a note, and what JSON holds of it.
std::string shown_note(const Note& note) {
    return note.before + printable(note.solution_bytes, shown_width) + note.after;
}
std::string json_note(const Note& note) {
    return json_quoted(note.before + note.solution_bytes.substr(0, json_line_bytes) + note.after);
}

// One run of a test.
struct Outcome {
    batch_protocol::Measurement measurement;  // from tarvik-mereni
    bool judged = false;    // the run ended and tarvik judged the answer
    bool accepted = false;  // DOBRE, and tarvik's status says so too
    std::string result;     // tarvik's verdict line, or the cause (bytes as tarvik printed them)
    std::vector<Note> notes;
};

// One row: every run of the test, summed up.
struct Row {
    std::string name, file;
    std::vector<Outcome> runs;
    std::string result;
    bool judged = false, accepted = false;
    std::size_t accepted_runs = 0;
    bool timed = false;  // some run has figures
    long long median_us = 0, least_us = 0, most_us = 0, median_wall_us = 0, peak_kib = 0;
    std::vector<Note> notes;
    std::optional<Finding> test_error;  // a file that is no test: its first fault; it did not run
};

struct Limits {
    long long wall_bound_s = 0;  // 0: none
    std::string stack_kib, address_space_kib;  // as ulimit shows them
    SandboxFacts sandbox;
};

bool starts_with(std::string_view text, std::string_view start) { return text.starts_with(start); }

// The last line that is not empty; the index verdicts end without a line end.
std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    std::size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end + 1 - start);
}

std::string milliseconds(long long us) { return decimal("%.1f", static_cast<double>(us) / 1000); }

// The hints on the usual mistakes, from jorp.in and jorp.out as judged.
std::vector<Note> mistake_notes(const RunRecord& record, const std::string& verdict, const std::string& printed) {
    std::optional<std::string> input = whole_file("jorp.in"), answer = whole_file("jorp.out");
    std::optional<std::string_view> answered;
    if (answer) answered = *answer;
    std::vector<Note> notes;
    for (Hint& hint : mistake_hints({record, verdict, printed, input ? *input : "", answered}))
        notes.push_back({std::move(hint)});
    return notes;
}

// What a row says of a run before tarvik's status is held against it, and
// whether that is tarvik's verdict: the first of these that holds.
struct Said {
    std::string result;
    bool judged = false;
};

Said run_result(const Run& run, const batch_protocol::Measurement& measured, bool announced) {
    const RunRecord& record = measured.run;
    // Killed, with no record: the run stopped tarvik-mereni or killed a
    // process of the kit, and the wall-clock bound's backstop ended it.
    if (run.started && WIFSIGNALED(run.status) && !measured.present)
        return {"SPATNE: tarvik byl ukoncen signalem " + signal_name(WTERMSIG(run.status)) +
                " (reseni zasahlo do procesu kitu, nebo se jeho beh nezastavil v limitu realneho casu)"};
    if (measured.running && !measured.present)
        return {"SPATNE: program tarvik-mereni skoncil, nez predal mereni (reseni zasahlo do procesu kitu)"};
    if (measured.present && record.end.ending != Ending::ended) return {"SPATNE: " + ending_text(record)};
    // Without a record nothing ran: staging failed, and tarvik says why.
    bool judged = measured.present && announced;
    std::string line = last_line(run.verdict_text);
    if (!line.empty()) return {line, judged};
    return {"SPATNE: tarvik nevypsal zadny vysledek", judged};
}

// What decides a run's result, gathered before it is chosen.
struct RunFacts {
    Said said;                    // what the run's record and tarvik's lines say
    bool status_accepts = false;  // tarvik's exit status
    // tarvik's lines disagree with its status, which is what its process
    // ended with: the lines could have been written by someone else. A run
    // that the record says did not end well is not held to tarvik's lines:
    // tarvik, measuring as the contest does, may have accepted what the
    // kit's exact count does not.
    bool forged = false;
    bool input_changed = false;  // the run changed jorp.in
    // For such a run that tarvik judged: the answer judged against the test
    // as staged, which jorp.in holds again.
    std::optional<std::string> staged_verdict;
    bool short_of_memory = false;  // under the memory limit, as a run short of it looks
    long long memory_mib = 0;
};

struct Decided {
    std::string result;
    bool judged = false, accepted = false;
};

// A run's result: the first of these checks that holds. A run not accepted
// that looks short of memory under the memory limit says so around it.
Decided decided(const RunFacts& facts) {
    auto as_run = [&]() -> Decided {
        if (facts.forged) return {"SPATNE: vysledek nesouhlasi s navratovym kodem tarviku, byl podvrzen"};
        if (facts.input_changed && facts.staged_verdict) return {changed_input_cause(*facts.staged_verdict)};
        if (facts.input_changed) return {facts.said.result};
        return {facts.said.result, facts.said.judged, facts.status_accepts && starts_with(facts.said.result, "DOBRE")};
    };
    Decided run = as_run();
    if (!run.accepted && facts.short_of_memory) return {memory_cause(facts.memory_mib, run.result)};
    return run;
}

// The judge's line the notes on the usual mistakes read, "" for a run that
// was not judged.
std::string judged_verdict(const RunFacts& facts) {
    if (facts.input_changed) return facts.staged_verdict.value_or("");
    return !facts.forged && facts.said.judged ? facts.said.result : "";
}

// What one run of the test gave, and the notes for it. Read right after the
// run, while jorp.in and jorp.out are that run's; a run that changed jorp.in
// gets the test as staged put back first, and is judged against it.
Outcome judge_run(const BatchTest& test, const Run& run, long long memory_mib) {
    Outcome outcome;
    outcome.measurement = batch_protocol::parse_measurement(run.figures);
    const batch_protocol::Measurement& measured = outcome.measurement;
    const RunRecord& record = measured.run;
    bool announced = starts_with(run.verdict_text, announcement);
    RunFacts facts;
    facts.said = run_result(run, measured, announced);
    facts.status_accepts = run.started && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    bool by_tarvik = !measured.present || record.end.ending == Ending::ended;
    facts.forged = by_tarvik && starts_with(facts.said.result, "DOBRE") != facts.status_accepts;
    facts.input_changed = announced && test.input.bytes && !holds_exactly("jorp.in", *test.input.bytes);
    if (facts.input_changed) {
        bool staged = stage_again(*test.input.bytes);
        if (facts.said.judged && !facts.forged)
            facts.staged_verdict = staged ? judge_answer().line
                                          : "SPATNE: soubor jorp.in nelze znovu pripravit (" +
                                                std::string(std::strerror(errno)) + ")";
    }
    facts.short_of_memory = measured.present && short_of_memory(record, memory_mib, run.errors);
    facts.memory_mib = memory_mib;
    Decided result = decided(facts);
    outcome.result = result.result;
    outcome.judged = result.judged;
    outcome.accepted = result.accepted;
    bool input_changed = facts.input_changed;
    std::string verdict = judged_verdict(facts);

    std::vector<Note>& notes = outcome.notes;
    if (!verdict.empty()) notes = mistake_notes(record, verdict, run.output);
    int exit_status = measured.present && WIFEXITED(record.status) ? WEXITSTATUS(record.status) : 0;
    if (exit_status != 0 && ending_signal(record.status) == 0)
        notes.push_back(kit_note("reseni skoncilo s navratovym kodem " + std::to_string(exit_status)));
    if (measured.present && !limit_note(record).empty()) notes.push_back(kit_note(limit_note(record)));
    if (record.leftovers + run.escaped > 0)
        notes.push_back(kit_note("procesu nechanych bezet na pozadi: " + std::to_string(record.leftovers + run.escaped) +
                                 "; kit je ukoncil a jejich cas CPU zapocital"));
    if (verdict == verdicts::wrong_division)
        if (std::optional<DivisionSums> sums = division_sums_of_files("jorp.in", "jorp.out"))
            notes.push_back(row_note({division_sums_text(*sums), "", ""}));
    if (input_changed && verdict.empty()) notes.push_back(kit_note("reseni zmenilo soubor jorp.in"));
    std::vector<std::string> errors = lines_of(run.errors);
    std::size_t shown = std::min(errors.size(), shown_error_lines);
    for (std::size_t i = 0; i < shown; ++i) notes.push_back(row_note({"chybovy vystup: ", errors[i], ""}));
    if (run.error_lines > shown)
        notes.push_back(
            row_note({"chybovy vystup: (a dalsich " + std::to_string(run.error_lines - shown) + " radku)", "", ""}));
    return outcome;
}

// A test input that is there but cannot be read: tarvik would call it missing.
bool unreadable(const std::string& file) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    int fd = open_regular(file.c_str());
    if (fd < 0) return true;
    close(fd);
    return false;
}

long long median(std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool ended_by_time(const Outcome& run) {
    Ending ending = run.measurement.present ? run.measurement.run.end.ending : Ending::ended;
    return ending == Ending::too_slow || ending == Ending::cpu_limit;
}

// Why a run lasted longer than its CPU time: it waited for a processor, which
// a busy machine keeps it from, or for something of its own.
std::string waiting_text(const RunRecord& run) {
    long long gap_us = run.wall_us - cpu_us(run);
    std::string text = "cas behu " + decimal("%.1f", static_cast<double>(run.wall_us) / 1e6) + " s, cas CPU " +
                       decimal("%.1f", static_cast<double>(cpu_us(run)) / 1e6) + " s: ";
    std::string queued = decimal("%.1f", static_cast<double>(run.queued_us) / 1e6) + " s";
    if (run.queued_us >= 0 && gap_us - run.queued_us <= waiting_us)
        return text + "pocitac byl vytizeny, reseni " + queued + " cekalo na volny procesor";
    text += "reseni na neco cekalo";
    if (run.queued_us >= queued_shown_us) text += " (a " + queued + " na volny procesor)";
    return text;
}

// The runs of one test summed up in its row.
Row sum_up(const BatchTest& test, std::vector<Outcome> runs) {
    Row row;
    row.name = test.name;
    row.file = test.file;
    row.runs = std::move(runs);
    std::vector<long long> cpu, wall;
    const RunRecord* waited = nullptr;
    for (const Outcome& outcome : row.runs) {
        row.accepted_runs += outcome.accepted ? 1 : 0;
        if (!outcome.measurement.present) continue;
        const RunRecord& run = outcome.measurement.run;
        cpu.push_back(shown_cpu_us(run));
        wall.push_back(run.wall_us);
        row.peak_kib = std::max(row.peak_kib, run.peak_kib);
        // At the wall-clock bound the cause already tells it.
        if (run.wall_us - cpu_us(run) > waiting_us && run.end.ending != Ending::wall_clock &&
            (waited == nullptr || run.wall_us - cpu_us(run) > waited->wall_us - cpu_us(*waited)))
            waited = &run;
    }
    row.timed = !cpu.empty();
    if (row.timed) {
        row.median_us = median(cpu);
        row.least_us = *std::min_element(cpu.begin(), cpu.end());
        row.most_us = *std::max_element(cpu.begin(), cpu.end());
        row.median_wall_us = median(wall);
    }

    bool same = std::all_of(row.runs.begin(), row.runs.end(),
                            [&](const Outcome& run) { return run.result == row.runs[0].result; });
    if (same) {
        row.result = row.runs[0].result;
        row.judged = row.runs[0].judged;
        row.accepted = row.runs[0].accepted && row.accepted_runs == row.runs.size();
        row.notes = row.runs[0].notes;
    } else {
        row.result = "SPATNE: ruzne vysledky behu, prijato " + std::to_string(row.accepted_runs) + " z " +
                     std::to_string(row.runs.size()) + ", neprijato " +
                     std::to_string(row.runs.size() - row.accepted_runs);
        std::vector<std::string> seen;
        for (const Outcome& run : row.runs) {
            if (std::find(seen.begin(), seen.end(), run.result) != seen.end()) continue;
            seen.push_back(run.result);
            auto count = std::count_if(row.runs.begin(), row.runs.end(),
                                       [&](const Outcome& other) { return other.result == run.result; });
            row.notes.push_back(row_note({std::to_string(count) + "x ", run.result, ""}));
        }
        auto failed = std::find_if(row.runs.begin(), row.runs.end(), [](const Outcome& run) { return !run.accepted; });
        row.notes.insert(row.notes.end(), failed->notes.begin(), failed->notes.end());
    }

    bool all_by_time = std::all_of(row.runs.begin(), row.runs.end(), ended_by_time);
    if (row.timed && !all_by_time && static_cast<double>(row.most_us) >= margin_share * time_bound_ms * 1000) {
        double share = static_cast<double>(row.most_us) / (static_cast<double>(time_bound_ms) * 10);
        std::string text = (row.most_us <= time_bound_ms * 1000 ? "blizko limitu: " : "nad limitem: ") +
                           std::string(row.runs.size() > 1 ? "nejpomalejsi beh " : "cas CPU ") +
                           milliseconds(row.most_us) + " ms je " + decimal("%.1f", share) + " % limitu " +
                           std::to_string(time_bound_ms) + " ms";
        if (row.most_us <= time_bound_ms * 1000)
            text += ", rezerva " + milliseconds(time_bound_ms * 1000 - row.most_us) + " ms";
        row.notes.push_back(kit_note(text));
    }
    if (waited != nullptr) row.notes.push_back(kit_note(waiting_text(*waited)));
    return row;
}

// ---- test files of the contestant's own ----

// A file named like one of the 24 tests (m1a.txt, moje/z6b.txt) is a test of
// the task: tarvik-over checks those, and the batch spends no time on them.
bool named_like_a_test(const std::string& file) {
    std::size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    return base.size() == 7 && base.ends_with(".txt") && is_test_name(base.substr(0, 3).c_str());
}

// The check of a test file of the contestant's own, made before it runs.
// Nothing for a test of the task, and for a file that is missing or cannot be
// read, whose rows give tarvik's own messages.
std::optional<TestCheck> own_test_check(const BatchTest& test) {
    struct stat info;
    if (!test.own || named_like_a_test(test.file) || stat(test.file.c_str(), &info) != 0 || unreadable(test.file))
        return std::nullopt;
    return check_test_file(test.file);
}

// A file from which the judge would read other values than it shows is no
// test: it is not run, and the batch does not count it.
bool is_no_test(const TestCheck& check) { return !check.total; }

// A finding with its place; its text is escaped already.
std::string finding_text(const Finding& finding) {
    if (finding.line == 0) return finding.text;
    return "radek " + std::to_string(finding.line) + ", sloupec " + std::to_string(finding.column) + ": " +
           finding.text;
}

Row no_test_row(const BatchTest& test, const TestCheck& check) {
    Row row;
    row.name = test.name;
    row.file = test.file;
    row.test_error = check.errors.empty() ? Finding{0, 0, "soubor nelze cist jako test"} : check.errors.front();
    row.result = "NENI TEST, nespusten: " + finding_text(*row.test_error);
    return row;
}

// The notes of a test that runs although a right solution may fail on it:
// outside the task's classes, or breaking the promise that the judge trusts
// (each says which way), or with a promise that could not be decided.
std::vector<Note> test_notes(const TestCheck& check) {
    std::vector<Note> notes;
    for (const Finding& error : check.errors) notes.push_back(kit_note("test mimo zadani: " + finding_text(error)));
    if (!check.promise_kept)
        notes.push_back(kit_note("test mimo zadani: slib ulohy (pri lichem poctu predmetu rozdeleni existuje, pri "
                                 "sudem ne) nelze rozhodnout, spravna odpoved muze dostat SPATNE"));
    return notes;
}

// ---- what is printed ----

std::string limit_text(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
    return std::to_string(limit.rlim_cur / 1024);
}

Limits limits_in_effect(long long wall_bound_s, const SandboxSettings& sandbox) {
    return {wall_bound_s, limit_text(RLIMIT_STACK), limit_text(RLIMIT_AS), sandbox_facts(sandbox)};
}

// The limits that every run of the batch is under; the stack and the address
// space only as inherited.
std::string limits_line(const Limits& limits) {
    auto kib = [](const std::string& value) { return value.empty() ? "neomezen" : value + " KiB"; };
    return "Limity: CPU " + std::to_string(cpu_limit_s) + " s na proces a " + std::to_string(time_bound_ms) +
           " ms celkem, cas behu " +
           (limits.wall_bound_s > 0 ? std::to_string(limits.wall_bound_s) + " s" : std::string("neomezen")) +
           ", zasobnik " + kib(limits.stack_kib) + " (ulimit -s), adresovy prostor " + kib(limits.address_space_kib) +
           " (ulimit -v); " + sandbox_text(limits.sandbox) + ".";
}


// On a terminal the columns are narrower, so that a row with the longest
// verdict fits 80 columns; a test name wider than its column stands on a
// line of its own, and a result that does not fit beside the figures stands
// whole below them (wrapped between words only when wider than the line).
constexpr std::size_t terminal_time_width = 10, terminal_memory_width = 9;
constexpr std::size_t least_result_width = 30;  // columns kept for the result beside the figures
constexpr std::size_t continued_indent = 2;     // of a wrapped line above or below the table, and within a note
constexpr std::string_view result_indent = "  ";  // of a result that does not fit beside its figures

batch_protocol::Layout table_layout(const std::vector<BatchTest>& tests, bool repeated, std::size_t width) {
    batch_protocol::Layout layout;
    if (width > 0) {
        layout.time = terminal_time_width;
        layout.memory = terminal_memory_width;
    }
    if (repeated) layout.time = batch_protocol::repeated_time_width;
    for (const BatchTest& test : tests) layout.test = std::max(layout.test, columns(shown_name(test.name)));
    std::size_t figures = 1 + layout.time + 1 + layout.memory + 2;
    if (width > 0 && layout.test + figures + least_result_width > width)
        layout.test = std::max(batch_protocol::test_width, width - std::min(width, figures + least_result_width));
    return layout;
}

// A line above or below the table, wrapped on a terminal.
void print_line(const std::string& text, std::size_t width, std::size_t indent = continued_indent) {
    std::fputs(wrapped(text, width, 0, indent).c_str(), stdout);
}

// Above the table: the file that runs, when PATH chose it, and the limits.
void print_heading(const std::string& command, const Limits& limits, const batch_protocol::Layout& layout,
                   std::size_t width) {
    std::string program = program_on_path_line(command);
    if (!program.empty()) print_line(program, width);
    print_line(limits_line(limits), width, std::string_view("Limity: ").size());
    std::fputs(batch_protocol::table_heading(layout).c_str(), stdout);
}

void print_row(const Row& row, const batch_protocol::Layout& layout, bool repeated, std::size_t width,
               SaidOnce& said) {
    std::string time = "-", memory = "-";
    if (row.timed) {
        time = milliseconds(row.median_us) + " ms";
        if (repeated) time += " (" + milliseconds(row.least_us) + "-" + milliseconds(row.most_us) + ")";
        memory = decimal("%.1f MiB", static_cast<double>(row.peak_kib) / 1024);
    }
    std::string name = shown_name(row.name);
    std::string result = row.test_error ? row.result : printable(row.result, 2 * shown_width);
    if (width == 0) {
        std::fputs(batch_protocol::table_line(layout, name, time, memory, result).c_str(), stdout);
    } else {
        if (columns(name) > layout.test) {
            print_line(name, width);
            name.clear();
        }
        std::string line = batch_protocol::table_line(layout, name, time, memory, result);
        if (columns(line) <= width + 1) {  // the line end takes no column
            std::fputs(line.c_str(), stdout);
        } else {
            std::string figures = batch_protocol::table_line(layout, name, time, memory, "");
            figures.erase(figures.find_last_not_of(" \n") + 1);
            figures += '\n';
            figures += result_indent;
            figures += wrapped(result, width, result_indent.size(), result_indent.size() + continued_indent);
            std::fputs(figures.c_str(), stdout);
        }
    }
    std::string indent = batch_protocol::note_indent;
    for (const Note& note : row.notes)
        if (width == 0 || note.each_row || say_once(said, note, shown_name(row.name)))
            std::fputs((indent + wrapped(shown_note(note), width, indent.size(), indent.size() + continued_indent)).c_str(),
                       stdout);
}

std::string json_number(long long us, bool present) {
    return present ? decimal("%.3f", static_cast<double>(us) / 1000) : "null";
}

// The first fault of a file that is no test, or null.
std::string test_error_json(const Row& row) {
    if (!row.test_error) return "null";
    const Finding& error = *row.test_error;
    std::string place = error.line == 0 ? "null" : std::to_string(error.line);
    std::string column = error.line == 0 ? "null" : std::to_string(error.column);
    return "{\"line\":" + place + ",\"column\":" + column + ",\"text\":" + json_quoted(error.text) + "}";
}

void print_json_row(const Row& row) {
    std::string notes;
    for (const Note& note : row.notes) {
        if (!notes.empty()) notes += ',';
        notes += json_note(note);
    }
    RowValues values;
    row_value(values, RowKey::test) = json_quoted(row.name);
    row_value(values, RowKey::file) = json_quoted(row.file);
    row_value(values, RowKey::accepted) = row.accepted ? "true" : "false";
    row_value(values, RowKey::verdict) = row.judged ? json_quoted(row.result) : "null";
    row_value(values, RowKey::cause) = row.judged ? "null" : json_quoted(row.result);
    row_value(values, RowKey::cpu_ms) = json_number(row.median_us, row.timed);
    row_value(values, RowKey::cpu_ms_min) = json_number(row.least_us, row.timed);
    row_value(values, RowKey::cpu_ms_max) = json_number(row.most_us, row.timed);
    row_value(values, RowKey::wall_ms) = json_number(row.median_wall_us, row.timed);
    row_value(values, RowKey::peak_kib) = row.timed ? std::to_string(row.peak_kib) : "null";
    row_value(values, RowKey::runs) = std::to_string(row.runs.size());
    row_value(values, RowKey::accepted_runs) = std::to_string(row.accepted_runs);
    row_value(values, RowKey::test_error) = test_error_json(row);
    row_value(values, RowKey::notes) = "[" + notes + "]";
    std::string line = json_row(values);
    std::fputs(line.c_str(), stdout);
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += shown_name(name);
    }
    return text;
}

std::string json_list(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ',';
        text += json_quoted(name);
    }
    return "[" + text + "]";
}

const Row* slowest_row(const std::vector<Row>& rows) {
    const Row* slowest = nullptr;
    for (const Row& row : rows)
        if (row.timed && (slowest == nullptr || row.most_us > slowest->most_us)) slowest = &row;
    return slowest;
}

double share_of_bound(long long us) { return static_cast<double>(us) / (static_cast<double>(time_bound_ms) * 1000); }

struct Summary {
    std::string name;     // of the report: --nazev, or the command
    std::string program;  // the file PATH finds for the command's first word, or ""
    std::size_t asked = test_count;  // tests named, or all 24
    std::size_t accepted = 0, ran = 0;
    bool all_right = false, stopped = false;
    std::vector<std::string> failed, missing;
    std::vector<std::string> not_tests;  // files that are no test, not run
};

// The tests not accepted, on a terminal: by name while the line fits 80
// columns, else with the runs of tests that follow each other in the table
// as ranges, else counted by class.
std::string failed_line(const std::vector<std::string>& failed, const std::vector<std::string>& order) {
    constexpr std::size_t most_columns = 80;
    std::string line = "Neprijato: " + listed(failed) + ".";
    if (columns(line) <= most_columns) return line;
    std::vector<std::string> shown, shown_order;
    for (const std::string& name : failed) shown.push_back(shown_name(name));
    for (const std::string& name : order) shown_order.push_back(shown_name(name));
    line = "Neprijato: " + ranged(shown, shown_order) + ".";
    if (columns(line) <= most_columns) return line;
    auto count = [&](auto in_class) { return std::count_if(failed.begin(), failed.end(), in_class); };
    auto of_class = [](char letter) {
        return [letter](const std::string& name) { return is_test_name(name.c_str()) && name[0] == letter; };
    };
    std::string counts;
    auto add = [&](const char* what, long long how_many) {
        if (how_many > 0) counts += (counts.empty() ? "" : ", ") + std::string(what) + std::to_string(how_many);
    };
    add("z tridy m ", count(of_class('m')));
    add("z tridy z ", count(of_class('z')));
    add("vlastnich souboru ", count([](const std::string& name) { return !is_test_name(name.c_str()); }));
    return "Neprijato: " + counts + " (jmena vypise --json).";
}

// A run that the CPU limit stopped is never called a share of the limit: the
// figure shown may be below it (limit_note says why).
bool stopped_by_limit(const Row& row) {
    return std::any_of(row.runs.begin(), row.runs.end(), [](const Outcome& run) {
        return run.measurement.present && run.measurement.run.end.ending == Ending::cpu_limit;
    });
}

// The most exact CPU time of a run that the time bound refused although the
// ticks, and so its row, saw less than the bound; -1 for none.
long long exact_time_refused_us(const Row& row) {
    long long most = -1;
    for (const Outcome& run : row.runs)
        if (run.measurement.present && run.measurement.run.end.ending == Ending::too_slow &&
            time_hidden_from_ticks(run.measurement.run))
            most = std::max(most, cpu_us(run.measurement.run));
    return most;
}

void print_summary(const Summary& summary, const std::vector<Row>& rows, const SaidOnce& said, std::size_t width) {
    if (summary.stopped) print_line("Preruseno, zbyvajici testy se nespustily.", width);
    print_line("Prijato " + std::to_string(summary.accepted) + " z " + std::to_string(summary.ran) + " testu" +
                   (summary.all_right ? ", vse v poradku" : "") + ".",
               width);
    std::vector<std::string> order;
    for (const Row& row : rows)
        if (!row.test_error) order.push_back(row.name);
    if (!summary.failed.empty())
        print_line(width == 0 ? "Neprijato: " + listed(summary.failed) + "." : failed_line(summary.failed, order), width);
    if (!summary.not_tests.empty()) print_line("Nespusteno, nejsou to testy: " + listed(summary.not_tests) + ".", width);
    if (!summary.missing.empty()) {
        // On a terminal the missing tests of the task follow each other in
        // the order of their names, as ranges.
        std::vector<std::string> names;
        names.reserve(test_count);
        for (int i = 0; i < test_count; ++i) names.push_back(test_name(i));
        print_line("Chybi vstupy (" + std::to_string(summary.missing.size()) + " z " + std::to_string(summary.asked) +
                       "): " + (width == 0 ? listed(summary.missing) : ranged(summary.missing, names)) + ".",
                   width);
    }
    std::vector<std::string> shown_order;
    shown_order.reserve(order.size());
    for (const std::string& name : order) shown_order.push_back(shown_name(name));
    for (const std::string& line : said_once_lines(said, shown_order)) print_line(line, width);
    const Row* slowest = slowest_row(rows);
    if (slowest == nullptr) return;
    std::string line = "Nejpomalejsi test: " + shown_name(slowest->name) + ", " + milliseconds(slowest->most_us) + " ms, ";
    long long refused_us = exact_time_refused_us(*slowest);
    if (stopped_by_limit(*slowest))
        line += "zastaven limitem " + std::to_string(cpu_limit_s) + " s casu CPU jednoho procesu.";
    else if (refused_us >= 0)
        line += "neprijat: presny cas CPU " + decimal("%.2f", static_cast<double>(refused_us) / 1e6) +
                " s je nad limitem " + std::to_string(time_bound_ms) + " ms.";
    else
        line += decimal("%.1f", 100 * share_of_bound(slowest->most_us)) + " % limitu " + std::to_string(time_bound_ms) +
                " ms.";
    print_line(line, width);
}

void print_json_summary(const Summary& summary, const std::vector<Row>& rows, const Limits& limits) {
    const Row* slowest = slowest_row(rows);
    std::string slowest_text = "null";
    if (slowest != nullptr) {
        // As on the terminal, a run that the CPU limit stopped, or that was
        // refused for an exact CPU time the ticks did not see, is no share.
        bool stopped = stopped_by_limit(*slowest);
        long long refused_us = stopped ? -1 : exact_time_refused_us(*slowest);
        std::string share = stopped || refused_us >= 0 ? "null" : decimal("%.4f", share_of_bound(slowest->most_us));
        slowest_text = "{\"test\":" + json_quoted(slowest->name) + ",\"cpu_ms\":" + json_number(slowest->most_us, true) +
                       ",\"share\":" + share + ",\"stopped_by_limit\":" + (stopped ? "true" : "false") +
                       ",\"exact_cpu_ms\":" + (refused_us >= 0 ? json_number(refused_us, true) : "null") + "}";
    }
    auto kib = [](const std::string& value) { return value.empty() ? std::string("null") : value; };
    SummaryValues values;
    summary_value(values, SummaryKey::summary) = "true";
    summary_value(values, SummaryKey::name) = json_quoted(summary.name);
    summary_value(values, SummaryKey::program) = summary.program.empty() ? "null" : json_quoted(summary.program);
    summary_value(values, SummaryKey::accepted) = std::to_string(summary.accepted);
    summary_value(values, SummaryKey::ran) = std::to_string(summary.ran);
    summary_value(values, SummaryKey::all_accepted) = summary.all_right ? "true" : "false";
    summary_value(values, SummaryKey::was_interrupted) = summary.stopped ? "true" : "false";
    summary_value(values, SummaryKey::not_accepted) = json_list(summary.failed);
    summary_value(values, SummaryKey::missing) = json_list(summary.missing);
    summary_value(values, SummaryKey::not_tests) = json_list(summary.not_tests);
    summary_value(values, SummaryKey::slowest) = slowest_text;
    summary_value(values, SummaryKey::limits) =
        "{\"cpu_s\":" + std::to_string(cpu_limit_s) + ",\"time_bound_ms\":" + std::to_string(time_bound_ms) +
        ",\"wall_s\":" + (limits.wall_bound_s > 0 ? std::to_string(limits.wall_bound_s) : "null") +
        ",\"stack_kib\":" + kib(limits.stack_kib) + ",\"address_space_kib\":" + kib(limits.address_space_kib) + "}";
    summary_value(values, SummaryKey::sandbox) = sandbox_json(limits.sandbox);
    std::string line = json_summary(values);
    std::fputs(line.c_str(), stdout);
}

std::string sandbox_properties(const SandboxFacts& facts) {
    std::string properties;
    for (const SandboxField& field : sandbox_fields(facts))
        properties += "    <property name=\"izolace." + std::string(field.name) + "\" value=\"" +
                      xml_escaped(field.value == "null" && !field.quoted ? "" : field.value) + "\"/>\n";
    return properties;
}

// One testsuite: a testcase for every test that ran, with its CPU time, one
// in error for every file that is no test, and one skipped for every missing
// input.
std::string junit_report(const std::string& command, const std::vector<Row>& rows, const Summary& summary,
                         const Limits& limits) {
    // Reports of many solutions merge in CI by these names.
    std::string suite = xml_escaped(printable(summary.name, 2 * shown_width));
    std::string cases;
    long long total_us = 0;
    std::size_t failures = 0, errors = 0;
    for (const Row& row : rows) {
        total_us += row.median_us;
        cases += "  <testcase classname=\"" + suite + "\" name=\"" + xml_escaped(shown_name(row.name)) + "\" time=\"" +
                 decimal("%.6f", static_cast<double>(row.median_us) / 1e6) + "\"";
        std::string inside;
        if (row.test_error) {
            ++errors;
            inside = "    <error message=\"" + xml_escaped(row.result) + "\" type=\"neni-test\"/>\n";
        } else if (!row.accepted) {
            ++failures;
            std::string result = xml_escaped(printable(row.result, 2 * shown_width));
            inside = "    <failure message=\"" + result + "\" type=\"" + (row.judged ? "verdikt" : "pricina") + "\">";
            inside += result;
            inside += "</failure>\n";
        }
        if (!row.notes.empty()) {
            std::string notes;
            for (const Note& note : row.notes) {
                notes += shown_note(note);
                notes += '\n';
            }
            inside += "    <system-err>" + xml_escaped(notes) + "</system-err>\n";
        }
        if (inside.empty()) {
            cases += "/>\n";
        } else {
            cases += ">\n";
            cases += inside;
            cases += "  </testcase>\n";
        }
    }
    for (const std::string& name : summary.missing) {
        cases += "  <testcase classname=\"";
        cases += suite;
        cases += "\" name=\"" + name + "\" time=\"0\">\n";
        cases += "    <skipped message=\"chybi vstup " + name + ".txt\"/>\n  </testcase>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"" + suite + "\" tests=\"" +
           std::to_string(rows.size() + summary.missing.size()) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(summary.missing.size()) + "\" time=\"" +
           decimal("%.6f", static_cast<double>(total_us) / 1e6) + "\">\n  <properties>\n" +
           "    <property name=\"prikaz\" value=\"" + xml_escaped(printable(command, 1000)) + "\"/>\n" +
           "    <property name=\"limity\" value=\"" + xml_escaped(limits_line(limits)) + "\"/>\n" +
           sandbox_properties(limits.sandbox) + "  </properties>\n" +
           cases + "</testsuite>\n";
}

// The report is the product: one that could not be written is an error.
[[noreturn]] void report_lost_exit(const std::string& what) {
    std::fprintf(stderr, "tarvik-vse: %s\n", what.c_str());
    std::_Exit(status_report_lost);
}

bool output_lost = false;  // a print failed; the batch goes on for the other report

// A failed print does not stop the batch: the JUnit file still gets every
// row, and the status says the report was lost. What could not be written is
// dropped, so that neither a later flush nor the child of an own test, which
// inherits the buffer, writes it.
void flush_report() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    output_lost = true;
    __fpurge(stdout);
}

// After the table and the summary are out: the JUnit file, then the end of
// standard output. True when both reports were written whole; each one lost
// is named on standard error.
bool finish_reports(const std::string& junit, const std::string& report) {
    flush_report();
    bool junit_lost = !junit.empty() && !write_new_file(junit, report.data(), report.size());
    if (close(1) != 0) output_lost = true;
    if (output_lost) std::fprintf(stderr, "tarvik-vse: vysledky nelze zapsat na standardni vystup.\n");
    if (junit_lost) std::fprintf(stderr, "tarvik-vse: soubor %s nelze zapsat.\n", printable(junit, shown_width).c_str());
    return !output_lost && !junit_lost;
}

// ---- the test inputs are the kit's ----

// The note of a run that changed test inputs, once for the row.
void note_put_back(const Note& note, std::vector<Note>& notes) {
    if (note.before.empty()) return;
    if (std::none_of(notes.begin(), notes.end(), [&](const Note& other) { return other.before == note.before; }))
        notes.push_back(note);
}

bool is_test_input(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_own_file(const std::string& argument) {
    return argument.find('/') != std::string::npos || argument.ends_with(".txt");
}

// tarvik-mereni ran the solution's shell: its record has no start error.
// Without a record, tarvik's shell or tarvik-mereni did not start, unless
// tarvik-mereni ran and was ended, tarvik itself was killed, or staging
// failed before anything started.
bool shell_started(const Run& run, const Outcome& outcome) {
    const batch_protocol::Measurement& measured = outcome.measurement;
    if (measured.present) return measured.run.start_error == 0;
    return measured.running || !WIFEXITED(run.status) || !starts_with(run.verdict_text, announcement);
}

std::string start_reason(const Outcome& outcome) {
    if (!outcome.measurement.present) return " ani program tarvik-mereni";
    return " (" + std::string(std::strerror(outcome.measurement.run.start_error)) + ")";
}


// For a command that is a test name while a later argument runs: the batch
// with the two in the right order, as a line to add to the message; "" otherwise.
std::string swapped_hint(const std::string& command, char** argv, int first, int argc) {
    if (!is_test_name(command.c_str())) return "";
    for (int i = first; i < argc; ++i) {
        if (!runs_as_command(argv[i])) continue;
        std::string order = "tarvik-vse " + shell_quoted(argv[i]) + " " + command;
        for (int j = first; j < argc; ++j)
            if (j != i) order += " " + (is_test_name(argv[j]) ? std::string(argv[j]) : shell_quoted(argv[j]));
        return "Prikaz patri pred testy, spravne poradi: " + order;
    }
    return "";
}

// The tests of the arguments from first on, in the order given and each
// once, or every test whose input is present; a named test whose input is
// absent is missing, as an absent one is when none is named. Returns how many
// tests were asked for.
std::size_t select_tests(int argc, char** argv, int first, const std::string& command, std::vector<BatchTest>& tests,
                         std::vector<std::string>& missing) {
    if (first == argc) {
        for (int i = 0; i < test_count; ++i) {
            std::string name = test_name(i);
            if (is_test_input(name + ".txt"))
                tests.push_back({name, name + ".txt", false});
            else
                missing.push_back(name);
        }
        return test_count;
    }
    std::vector<std::string> asked;
    std::string swapped = swapped_hint(command, argv, first, argc);
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        bool own = is_own_file(name);
        // A test name given as the command, before a file that runs: the
        // arguments are the other way round, and that file is no test file.
        if (own && !swapped.empty() && runs_as_command(name) && program_on_path(command).empty() &&
            access(command.c_str(), F_OK) != 0)
            leave_command_not_found(command, "neni soubor ani program nalezeny v PATH", swapped);
        if (!own && !is_test_name(name.c_str()))
            usage_error("Spatny nazev testu " + name +
                            ": musi byt jedna z hodnot m1a, m1b, ..., m6b, z1a, ..., z6b, nebo soubor se vstupem "
                            "(obsahuje / nebo konci .txt). Obsahuje-li prikaz mezeru, napiste ho cely v uvozovkach." +
                            (swapped.empty() ? "" : "\n" + swapped),
                        usage);
        if (std::find(asked.begin(), asked.end(), name) != asked.end()) continue;
        asked.push_back(name);
        if (!own && !is_test_input(name + ".txt"))
            missing.push_back(name);
        else
            tests.push_back({name, own ? name : name + ".txt", own});
    }
    return asked.size();
}

// What the command line asks for.
struct BatchSettings {
    SandboxSettings sandbox;
    long long repeats = 1;
    int wall_seconds = default_wall_bound_s;
    bool json = false;
    std::string junit, report_name;
    std::string command;
    int tests_from = 0;  // argv's index of the first test or test file
};

BatchSettings parse_options(int argc, char** argv) {
    enum { json_option = 256, junit_option, name_option };
    const option own_options[] = {{"help", no_argument, nullptr, 'h'},
                                  {"version", no_argument, nullptr, 'V'},
                                  {"opakovani", required_argument, nullptr, 'r'},
                                  {"cekani", required_argument, nullptr, 'w'},
                                  {"json", no_argument, nullptr, json_option},
                                  {"junit", required_argument, nullptr, junit_option},
                                  {"nazev", required_argument, nullptr, name_option}};
    const std::vector<option> options = with_sandbox_options(own_options);
    BatchSettings settings;
    bool named_report = false;
    for (int found; (found = getopt_long(argc, argv, ":hr:w:", options.data(), nullptr)) != -1;) {
        if (take_sandbox_option(found, settings.sandbox, usage)) continue;
        switch (found) {
        case 'h': leave(status_all_right, usage);
        case 'V': leave(status_all_right, "tarvik-vse (jorp kit) " KIT_VERSION);
        case 'r': settings.repeats = static_cast<long long>(option_value("-r", optarg, 1, most_repeats, usage)); break;
        case 'w': settings.wall_seconds = static_cast<int>(option_value("-w", optarg, 1, most_wall_bound_s, usage)); break;
        case json_option: settings.json = true; break;
        case junit_option:
            settings.junit = optarg;
            if (settings.junit.empty()) usage_error("Volba --junit potrebuje nazev souboru.", usage);
            break;
        case name_option:
            settings.report_name = optarg;
            named_report = true;
            break;
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi prikaz, ktery spousti reseni.", usage);
    settings.command = argv[optind];
    const std::string& command = settings.command;
    if (command.empty()) usage_error("Prikaz je prazdny.", usage);
    if (command[0] == '-') usage_error("Prikaz nesmi zacinat znakem -: " + command, usage);
    if (named_report && settings.report_name.empty()) usage_error("Volba --nazev potrebuje nazev.", usage);
    if (!named_report) settings.report_name = command;
    settings.tests_from = optind + 1;
    return settings;
}

// Where the batch runs, found once before the first test.
struct Programs {
    std::string tarvik, measure;
};

// The runs of one test (repeats of them), judged; ends the batch where the
// kit cannot run the solution at all.
std::vector<Outcome> run_test(const BatchTest& test, std::vector<BatchTest>& tests, const BatchSettings& settings,
                              const Programs& programs, StatusLine& status, bool& command_checked, int argc,
                              char** argv, std::vector<Note>& put_back) {
    std::vector<Outcome> outcomes;
    const std::string& command = settings.command;
    if (unreadable(test.file)) {
        Outcome outcome;
        outcome.result = "SPATNE: Soubor " + test.file + " se vstupnimi daty nelze cist!";
        outcomes.push_back(outcome);
        return outcomes;
    }
    for (long long i = 0; i < settings.repeats; ++i) {
        flush_report();  // the child of an own test inherits the buffer
        Run run = test.own ? run_own_test(programs.measure, test.file, command, settings.wall_seconds, status)
                           : run_tarvik(programs.tarvik, programs.measure, test.name, command, settings.wall_seconds, status);
        erase_status(status);
        if (!run.started) leave(status_cannot_run, start_failure(test.own ? "tarvik-vse" : programs.tarvik, run));
        // The folders first: a run may have left jorp.in out of reach.
        Note restored = kit_note(put_back_inputs(tests));
        Outcome outcome = judge_run(test, run, settings.sandbox.memory_mib);
        note_put_back(restored, put_back);
        if (!shell_started(run, outcome))
            leave(status_cannot_run, "Nelze spustit shell /bin/sh pro reseni" + start_reason(outcome) + "; testovani konci.");
        if (!command_checked && outcome.measurement.present) {
            command_checked = true;
            if (command_not_found(outcome.measurement.run) && run.output.empty())
                leave_command_not_found(command, run.errors, swapped_hint(command, argv, settings.tests_from, argc));
        }
        outcomes.push_back(std::move(outcome));
        if (interrupted) {  // the interrupted run alone stands for the test
            outcomes.erase(outcomes.begin(), outcomes.end() - 1);
            break;
        }
        if (!outcomes.back().measurement.present) break;  // nothing ran: staging failed, and would again
    }
    return outcomes;
}

// One test's row: checked as a test file, run unless it is no test, summed up.
Row test_row(const BatchTest& test, std::vector<BatchTest>& tests, const BatchSettings& settings,
             const Programs& programs, StatusLine& status, bool& command_checked, int argc, char** argv) {
    std::optional<TestCheck> check = own_test_check(test);
    bool runs = !check || !is_no_test(*check);
    status.test = shown_name(test.name);
    std::vector<Note> put_back;
    if (!runs) return no_test_row(test, *check);
    Row row = sum_up(test, run_test(test, tests, settings, programs, status, command_checked, argc, argv, put_back));
    if (check) {
        std::vector<Note> notes = test_notes(*check);
        row.notes.insert(row.notes.begin(), notes.begin(), notes.end());
    }
    row.notes.insert(row.notes.end(), put_back.begin(), put_back.end());
    return row;
}

}  // namespace

std::string shown_name(const std::string& name) { return printable(name, shown_name_width); }

int main(int argc, char** argv) {
    static const std::string usage_text = usage_lines();
    usage = usage_text.c_str();
    const BatchSettings settings = parse_options(argc, argv);
    const std::string& command = settings.command;

    std::vector<BatchTest> tests;
    std::vector<std::string> missing;
    std::size_t asked = select_tests(argc, argv, settings.tests_from, command, tests, missing);
    // A program reading JSON gets its summary also then: nothing ran, all are missing.
    if (tests.empty() && !settings.json)
        leave(status_failed, settings.tests_from == argc ? "V aktualnim adresari neni zadny vstup m1a.txt az z6b.txt."
                                                         : "Chybi vstupy zadanych testu: " + listed(missing) + ".");
    if (fcntl(1, F_GETFD) == -1) report_lost_exit("standardni vystup je zavreny, vysledky nelze vypsat.");
    lock_folder();
    std::string stays = tests.empty() ? "" : remove_old_answer();
    if (!stays.empty()) leave(status_failed, stays);

    // Ctrl-C or Ctrl-\ ends the solution that runs; the tests after it are skipped.
    catch_interrupts();
    keep_inputs(tests);

    Programs programs{kit_program("tarvik"), find_measure()};
    if (programs.measure.empty())
        leave(status_cannot_run, "Chybi program tarvik-mereni, ktery tarvik-vse potrebuje (hledan vedle tarvik-vse, v "
                 "../libexec/jorp-kit a v PATH).");
    sandbox_runs(settings.sandbox);
    Limits limits = limits_in_effect(settings.wall_seconds, settings.sandbox);
    std::size_t width = settings.json ? 0 : terminal_width();
    batch_protocol::Layout layout = table_layout(tests, settings.repeats > 1, width);
    SaidOnce said;
    bool command_checked = false;
    // A sign of life before the first test ends, and while each one runs.
    StatusLine status;
    status.on_terminal = !settings.json && isatty(1) != 0;
    if (!settings.json) print_heading(command, limits, layout, width);

    std::vector<Row> rows;
    Summary summary;
    summary.missing = missing;
    summary.name = settings.report_name;
    summary.program = program_on_path(command);
    summary.asked = asked;
    for (const BatchTest& test : tests) {
        if (interrupted) break;
        Row row = test_row(test, tests, settings, programs, status, command_checked, argc, argv);
        if (settings.json)
            print_json_row(row);
        else
            print_row(row, layout, settings.repeats > 1, width, said);
        if (row.test_error) summary.not_tests.push_back(row.name);
        else if (!row.accepted) summary.failed.push_back(row.name);
        rows.push_back(std::move(row));
    }

    summary.stopped = interrupted != 0;
    summary.ran = rows.size() - summary.not_tests.size();
    summary.accepted = summary.ran - summary.failed.size();
    summary.all_right = summary.failed.empty() && summary.not_tests.empty() && missing.empty() && rows.size() == tests.size();
    if (settings.json)
        print_json_summary(summary, rows, limits);
    else
        print_summary(summary, rows, said, width);
    std::string report = settings.junit.empty() ? "" : junit_report(command, rows, summary, limits);
    if (!finish_reports(settings.junit, report)) return status_report_lost;
    return status_after_interrupt(summary.all_right ? status_all_right : status_failed);
}
