// tarvik-hodnoceni's modules: the results of a class of solutions as read
// from the batch's JSON Lines, and the reports made of them (reports.cpp);
// the tests' digest (digest.cpp); running the solutions, the parts of a class
// and their merge are in tarvik_hodnoceni.cpp.
#pragma once

#include "similarity.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One test of one solution, as the batch reported it.
struct TestResult {
    std::string test;
    bool accepted = false;
    bool judged = false;        // the verdict is the judge's; otherwise cause says why nothing was judged
    std::string result;         // the verdict or the cause
    bool timed = false;         // the run has figures
    double cpu_ms = 0, wall_ms = 0;
    long long peak_kib = 0;
    std::vector<std::string> notes;
    std::string line;           // the JSON object as reported, with the solution's name in it
};

enum class SolutionState {
    graded,      // the batch ran (also when it was interrupted)
    not_built,   // the source did not build: every test fails
    not_graded,  // nothing could run: an unreadable folder, no program, the batch refused it
};

struct Solution {
    std::string name;
    SolutionState state = SolutionState::graded;
    std::vector<TestResult> tests;
    std::vector<std::string> build_errors;  // the compiler's first lines
    std::string build_cause;                // why it did not build: not_built_cause, or the bound that stopped the build
    std::string reason;                     // why it was not graded
    bool kit_fault = false;                 // not graded for the kit's want, not the solution's: worth grading again
    bool interrupted = false;
    // The batch's summary objects of limits and sandbox, flattened: "sandbox.KEY" and value.
    std::vector<std::pair<std::string, std::string>> properties;
    std::string summary_line;               // the JSON summary, with the solution's name in it
};

// Which sources of the class look alike, and which were not compared: a hint
// for a person, found while grading or read back from JSON Lines.
struct Likeness {
    bool compared = false;
    double threshold = 0;                   // of the pairs listed
    std::vector<SimilarPair> pairs;
    std::size_t more_pairs = 0;             // alike beyond those listed
    std::vector<std::string> not_compared;  // solutions without a source of C, C++ or Python
};

constexpr double default_likeness_threshold = 0.5;

// The cause of every test of a solution whose compiler failed on it.
inline constexpr const char* not_built_cause = "nelze prelozit";

// The exit statuses of grading and of merging, alike for the same results, so
// that an engine running the parts can act on them: a solution's fault is
// final, the kit's is worth another try.
constexpr int status_all_accepted = 0;    // every solution graded, every test accepted
constexpr int status_not_accepted = 1;    // graded; some test not accepted, or a solution not gradable by its own fault
constexpr int status_refused = 2;         // a usage error, tests that are no right tests, a merge that proves nothing
constexpr int status_kit_failed = 3;      // the kit could not work: a missing program, a full disk, an interruption

// The status that the results of a class call for, the same graded at once
// or merged from parts.
int class_status(const std::vector<Solution>& solutions, const std::vector<std::string>& tests);

// What a part of a class was graded with and of which split, the first line
// of tarvik-hodnoceni --json: a merge takes only parts of one split graded
// alike.
struct PartRecord {
    std::string kit;     // the kit's version
    std::string tests;   // the tests' digest (tests_digest)
    std::vector<std::pair<std::string, std::string>> options;  // those that change a verdict, each value a JSON literal
    std::size_t index = 0, count = 1;  // the part, from 0, of count
    std::string source;  // where the part was taken from: an engine's variables, "" for --dil or none
    std::vector<std::string> roster;   // every solution of the class split, sorted
};

// The record as its JSON line, without a line end.
std::string part_line(const PartRecord& part);

// The JSON Lines of the batch (tarvik-vse --json --nazev NAME), or the lines
// this program wrote with --json: the solutions they hold, in their order. A
// line that is no object of them is an error: false, with its number and why
// in fault. The part records among the lines go into parts, and the line of
// the class's likeness into likeness, when given, joined with what it holds
// already.
bool read_results(const std::string& lines, std::vector<Solution>& into, std::string& fault,
                  std::vector<PartRecord>* parts = nullptr, Likeness* likeness = nullptr);

// Only the pairs at or above the threshold, when it is higher than the
// likeness's own: pairs below that were never listed.
void raise_threshold(Likeness& likeness, double threshold);

// The likeness of other solutions joined into into: the pairs of both, each
// once, at the stricter of their thresholds, and the solutions not compared
// of both.
void join_likeness(Likeness& into, Likeness more);

// The JSON line of the class's likeness: "similar", the pairs with their
// similarity and the lines of their fragments.
std::string likeness_line(const Likeness& likeness);

// Below the matrix: the pairs that look alike, the solutions that fail the
// same tests in the same way, said to be a hint, and what was not compared.
std::string likeness_text(const std::vector<Solution>& solutions, const Likeness& likeness);

// The JSON Lines for a solution that could not run the batch: one object per
// test for a failed build, then its summary.
std::string solution_lines(const Solution& solution, const std::vector<std::string>& tests);

// The summary of a batch killed before it wrote its own: interrupted, and
// nothing else known.
std::string interrupted_summary_line();

// The test names that occur in any of the solutions, in the order of the tests.
std::vector<std::string> tests_of(const std::vector<Solution>& solutions);

// Sorted by tests accepted, most first; then the graded, the not built and
// those not graded; then by name.
void sort_solutions(std::vector<Solution>& solutions);

// The mark of a test in the matrix: + accepted, a letter for each way of
// failing.
char mark(const Solution& solution, const TestResult* result);
std::size_t accepted_count(const Solution& solution);

// The matrix as the terminal shows it, fitting 80 columns for 24 tests, with
// its legend and the reasons of solutions without results.
std::string matrix_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests);

// One testsuite per solution, named after it.
std::string junit_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests);

// A page with nothing outside it and no script: the limits, the matrix
// coloured by verdict with a title on every cell, the likeness with the
// fragments side by side, a chart of every solution's CPU time per test, and
// per solution a table of its tests with their results, bars and notes.
std::string html_text(const std::vector<Solution>& solutions, const std::vector<std::string>& tests,
                      const Likeness& likeness = {});

// digest.cpp: the tests' digest, the SHA-256 in hex of the lines that
// sha256sum prints for the files (name and bytes) in order, so that
// "cd testy && sha256sum m1a.txt m1b.txt | sha256sum" gives it too.
std::string tests_digest(const std::vector<std::pair<std::string, std::string>>& files);
