// What the kit's own programs do alike: their exit statuses, leaving with a
// message, the interrupt signals, the folder lock, finding the kit's other
// programs and a contestant's command on PATH, usage errors and option
// values, and a few texts (shell quoting, lines, decimals).
#pragma once

#include <csignal>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The exit statuses of tarvik-vse, tarvik-stres and ukazkove-testy; after an
// interrupt, status_after_interrupt.
constexpr int status_all_right = 0;    // every test accepted, or every file written
constexpr int status_failed = 1;       // a test not accepted, or a file of the run that cannot be used
constexpr int status_cannot_run = 2;   // a usage error, or what a run needs cannot be had
constexpr int status_report_lost = 3;  // the report could not be written

// Prints the message and a line end on standard output and ends the process
// with the given status.
[[noreturn]] void leave(int status, const std::string& message);

// The signals that the kit handles or ignores, which a process it starts gets
// back as the default: first the four that ask the kit to stop (Ctrl-C,
// Ctrl-\, SIGTERM, SIGHUP), then SIGPIPE and SIGXFSZ.
constexpr int kit_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr std::span<const int> interrupt_signals(kit_signals, 4);

// Set to the signal's number once one of the interrupt signals reached this
// process after catch_interrupts, unless a process of a run sent it.
extern volatile std::sig_atomic_t interrupted;

// The kit's own signals for a program that supervises runs: the interrupt
// signals set interrupted; SIGPIPE and SIGXFSZ are ignored, so that a failed
// write is an error like any other; and the process is not dumpable, so that
// no process of a run can open its descriptors or memory through /proc or
// ptrace it.
void catch_interrupts();

// Readable once interrupted has been set, so that a wait with poll ends at
// once; -1 before catch_interrupts. drain_interrupts empties it.
int interrupt_fd();
void drain_interrupts();

// The exit status after an interrupt: 128 + the signal after SIGTERM or
// SIGHUP, which ask the kit to end; status otherwise.
int status_after_interrupt(int status);

// One batch or stress run per folder: locks the working folder itself for as
// long as this process lives, or ends with status 2 and a message on standard
// error that names the program and process holding it, or why the folder
// cannot be locked (it cannot be opened for reading, or the lock failed).
void lock_folder();

// A program of the kit: beside this one (in the build, or in bin/), or in the
// kit's libexec folder; otherwise the name alone, for PATH.
std::string kit_program(const std::string& name);

// A usage error: a line naming the fault, then the usage, both on standard
// error; ends the process with status 2.
[[noreturn]] void usage_error(const std::string& fault, const char* usage);

// The usage error for what getopt_long returned as '?' or ':' (the option
// string must begin with ':'): an unknown option or a missing value.
[[noreturn]] void option_error(int found, char** argv, const char* usage);

// The value of a numeric option: a whole number from least to most, or a
// usage error that gives the range.
std::uint64_t option_value(const char* option, const char* text, std::uint64_t least, std::uint64_t most,
                           const char* usage);

// The text as one word for the shell, in single quotes.
std::string shell_quoted(const std::string& text);

// The lines of the text, without their line ends; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text);

// The number as a printf format with one double conversion gives it: "%.1f".
std::string decimal(const char* format, double value);

// For a command that was not found (command_not_found): names it and the
// shell's first line of error output on standard error, then the hint (lines
// of the caller's, when not empty), and ends the process with
// status_cannot_run.
[[noreturn]] void leave_command_not_found(const std::string& command, const std::string& errors,
                                          const std::string& hint = "");

// The file PATH finds for a name without a /, as the shell searches it (an
// empty entry is the current folder); "" when none.
std::string search_path(const std::string& name);

// The file the shell runs for the first word of the command when that is a
// bare name found through PATH, as /bin/sh looks it up (no builtin of the
// shell, no keyword, no assignment or quoting); "" otherwise.
std::string program_on_path(const std::string& command);

// "reseni = /usr/local/bin/reseni" for such a command, the path made
// printable; "" for any other.
std::string program_on_path_line(const std::string& command);

// Whether the first word of the argument is a program that runs: with a / a
// regular file that may be executed, otherwise one found through PATH.
bool runs_as_command(const std::string& argument);
