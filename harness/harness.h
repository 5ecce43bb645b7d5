// tarvik's steps for one test, from staging its input to the verdict: tarvik
// runs them for a named test, and tarvik-vse for a test file of the
// contestant's own, so that both stage, run, limit and judge alike.
#pragma once

#include <string>
#include <string_view>

// harness_steps.cpp

// What tarvik prints, without a line end, just before it runs the command:
// tarvik-vse knows by it that staging passed.
constexpr std::string_view announcement = "Spoustim reseni od souteziciho... ";

// Removes an old jorp.out when it is a file or a link; a folder of that name
// is left. Returns why jorp.out is still there, as a message, or "" when it
// is gone.
std::string remove_old_answer();

// Stages test_file as jorp.in, removes jorp.out, announces and runs command
// through the shell under the CPU limit, prints tarvik's lines and judges the
// answer. Ends the process with tarvik's status: 0 only for a verdict DOBRE.
[[noreturn]] void run_test(const std::string& test_file, const char* command);
