// The sandbox's options, one table for every program that takes them: parsed
// here from the command line of tarvik-vse, tarvik-stres, tarvik-hodnoceni and
// tarvik-mereni, and rendered back here for tarvik-mereni's command line, the
// stress tester's rerun line and the grading program's tarvik-vse. A new
// option of the sandbox goes into its table (sandbox_options.cpp) and a field
// of SandboxSettings.
#pragma once

#include "sandbox.h"

#include <span>
#include <string>
#include <vector>

#include <getopt.h>

// The getopt_long entries of the program's own options (no terminating entry)
// followed by those of the sandbox and the terminating entry. internal adds
// what only tarvik-vse passes to tarvik-mereni (--jmenne-prostory 0|1|2, namespaces_found).
std::vector<option> with_sandbox_options(std::span<const option> own, bool internal = false);

// When found, as getopt_long returned it, is a sandbox option: applies its
// value (optarg) to the settings, or ends with a usage error (status 2)
// naming the option and its range. False for any other option.
bool take_sandbox_option(int found, SandboxSettings& settings, const char* usage);

// The options that ask for the settings, as separate arguments, in the
// table's order; none for the defaults. Settings that carry what tarvik-vse
// found of the namespaces (namespaces_known) give that option too.
std::vector<std::string> sandbox_arguments(const SandboxSettings& settings);

// The same as words of a shell command, each followed by a space.
std::string sandbox_options(const SandboxSettings& settings);

// The --help lines of the options the user gives, in the table's order: each
// option with its value from the fourth column, its text from column (counted
// from 0) on, wrapped within 80 columns.
std::string sandbox_help(std::size_t column);
