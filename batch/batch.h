// tarvik-vse's modules: running tarvik on one test, and the rest in
// tarvik_vse.cpp.
#pragma once

#include <cstddef>
#include <string>

// batch_run.cpp

// A program of the kit: beside this one (in the build, or in bin/), or in the
// kit's libexec folder; otherwise the name alone, for PATH.
std::string kit_program(const std::string& name);

struct Run {
    bool started = false;
    int status = -1;           // tarvik's wait status
    std::string verdict_text;  // tarvik's output
    std::string output, errors, figures;  // the solution's output and error, tarvik-mereni's figures
    std::size_t error_lines = 0;          // of the whole error output, also beyond the bytes kept
};

// Runs tarvik on one test with empty standard input, collecting its output
// until it has ended.
Run run_tarvik(const std::string& tarvik, const std::string& measure, const std::string& test,
               const std::string& command);

// Runs a test file of the contestant's own as tarvik runs a named test, in a
// child of this process; the same pipes, the same lines.
Run run_own_test(const std::string& measure, const std::string& test_file, const std::string& command);
