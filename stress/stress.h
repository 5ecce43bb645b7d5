// tarvik-stres: random tests of growing size until the solution fails one,
// then the smallest failing test that can be found.
#pragma once

#include "kit.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

// shrink.cpp

// Makes a failing test smaller while still_fails says that the smaller one
// fails in the same way, until no smaller one is found, until deadline (of
// the monotonic clock, in seconds) or until stop is set. Every test tried
// keeps the task's rule (an odd count with a division, an even count with an
// odd total) and stays in the class of the failing one. Returns the smallest
// failing test found and counts the tries.
Test shrink(const Test& failing, TestClass test_class, const std::function<bool(const Test&)>& still_fails,
            double deadline, const volatile std::sig_atomic_t& stop, Random& random, int& tries);

// The monotonic clock, in seconds.
double seconds_now();

// stress_run.cpp

// What happened to one test: how the run ended and, for a run that ended, the
// judge's verdict.
struct Outcome {
    RunEnd end;
    bool accepted = false;
    std::string verdict;  // the judge's line, for an answer that was judged
    int status = -1;      // the shell's wait status
    int leftovers = 0;    // processes the run left running, killed by the kit
    std::string errors;   // the start of the solution's standard error (up to kept_errors bytes)
    bool input_changed = false;  // the run left jorp.in other than staged (it was staged again for judging)
};

// The kit's judgement of jorp.out, in a child of its own: its verdict ends
// the process that gives it. The child is made while the solution runs, and
// waits to be told that the run has ended (a byte on go), or that nothing is
// to be judged (end of file).
struct Judge {
    pid_t pid = -1;
    int go = -1, verdict = -1;
};

// The wall-clock bound of every run from now on (default_wall_bound_s).
void bound_wall_clock(std::uint64_t seconds);

// Stages the test as jorp.in as tarvik stages, runs the command contained
// (run_contained) under the same limit and judges its answer by the same
// rules. At stop_at (of the monotonic clock, in seconds; 0: never) a run
// still going is stopped. A shell that cannot be started ends the process
// with status 2.
Outcome run_test(const Test& test, const std::string& command, Judge& judge, double stop_at = 0);

// The verdict, or why nothing was judged.
std::string describe(const Outcome& outcome);

// The same failure: the same ending, the same signal, the same verdict but for
// the numbers in it (an index verdict names its position); every way of
// running out of time (the CPU limit, the time bound, the wall-clock bound)
// counts as one.
bool same_failure(const Outcome& a, const Outcome& b);
