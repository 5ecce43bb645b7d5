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

// The order in which a test is smaller than another: fewer items; then a
// smaller sum of the values' absolute values; then, item by item from the
// first, a smaller absolute value, and a value before its negative. A total
// order on tests, so that the same failure always ends at the same test.
bool smaller(const Test& a, const Test& b);

// What bounds the shrinking: the runs tried, and (the run cut short) a moment
// of monotonic_us(), or a stop that was asked for.
struct ShrinkBounds {
    int most_tries = 0;
    long long deadline_us = never;
    const volatile std::sig_atomic_t* stop = nullptr;
};

// Why the shrinking ended: no move of the final pass gives a smaller test
// that still fails; the tries ran out, or the candidates it may look at, or
// a candidate of the last pass was too large to decide its rule cheaply; it
// was cut short.
enum class ShrinkEnd { fixpoint, budget, cut_short };

struct Shrunk {
    Test smallest;
    ShrinkEnd end = ShrinkEnd::fixpoint;
    int tries = 0;  // tests run
};

// Makes a failing test smaller while still_fails says that the smaller one
// fails in the same way. Random rounds first take out stretches of items,
// pairs of items and bring values nearer 0; then a final pass tries every
// move of these kinds, in this order, each on the smallest failing test found
// so far; after a kind that found a smaller one, the kinds before it are
// tried again, until every kind in turn finds none (a fixpoint):
//   bring one value toward 0 (to 0, halfway, by 1); bring two values toward
//   0 by the same amount (the smaller one's, half of it, 1); remove one item,
//   then two; merge two items into one, their sum with each taken with
//   either sign; merge three in the same way; make a negative value
//   positive; swap two items to put the smaller first.
// A step toward 0 that gave a smaller failing test is followed by the
// largest one that still does. A small test already run is not run again.
// Every test tried keeps the task's rule, stays in the class of the failing
// one and is smaller than the smallest failing one so far. The tests tried
// depend only on the failing test, the random source and what still_fails
// answered.
Shrunk shrink(const Test& failing, TestClass test_class, const std::function<bool(const Test&)>& still_fails,
              const ShrinkBounds& bounds, Random& random);

// stress_run.cpp
//
// How it works. For each test, tarvik-stres stages it as jorp.in and
// removes jorp.out; then:
//
//   tarvik-stres
//     starts  /bin/sh -c COMMAND contained (start_contained: a process group
//             of its own, standard input /dev/null, standard output and error
//             pipes that it reads, jorp.in watched, at most -w seconds), and
//             then forks
//   the judge
//             beside the run, while it runs: a child of tarvik-stres that
//             holds two pipes, go and verdict, and waits on go
//   tarvik-stres
//             waits for the run (wait_contained, sparing the judge), which
//             kills and counts whatever the run leaves, and measures and
//             classifies it. For a run that ended, it stages jorp.in again
//             if the run changed it and writes a byte on go; the judge reads
//             jorp.in and jorp.out as tarvik does, prints its verdict line
//             on the verdict pipe and ends with tarvik's status. For any
//             other ending, it closes go and the judge ends unheard.
//
// So tarvik-stres itself judges nothing: the answer-checking module ends the
// process that judged, and the verdict and its status come from the judge.
// The run holds none of the judge's pipes, and the judge is not dumpable.

// What happened to one test: its run's record and, for a run that ended, the
// judge's verdict.
struct TestRun {
    RunRecord run;
    bool accepted = false;
    std::string verdict;  // the judge's line, for an answer that was judged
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

// The sandbox of every run from now on (default: on, with the default
// process bound and no memory limit).
void sandbox_runs(const SandboxSettings& settings);

// Stages the test as jorp.in as tarvik stages, runs the command contained
// under the same limit and judges its answer by the same rules. At stop_at_us
// (of monotonic_us()) a run still going is stopped. A shell that cannot be
// started ends the process with status 2.
TestRun try_test(const Test& test, const std::string& command, Judge& judge, long long stop_at_us = never);

// The verdict, or why nothing was judged; under the memory limit, a run that
// failed for want of memory says so.
std::string describe(const TestRun& tried);

// The run went beyond a bound of time: the CPU limit, the time bound, the
// wall-clock bound.
bool out_of_time(const TestRun& tried);

// The same failure: the same ending, the same signal, the same verdict but for
// the numbers in it (an index verdict names its position); every way of
// running out of time (the CPU limit, the time bound, the wall-clock bound)
// counts as one.
bool same_failure(const TestRun& a, const TestRun& b);
