// tarvik-stres: random tests of growing size until the solution fails one,
// then the smallest failing test that can be found.
#pragma once

#include "kit.h"

#include <csignal>
#include <cstdint>
#include <functional>

// shrink.cpp

// Makes a failing test smaller while still_fails says that the smaller one
// fails in the same way, until no smaller one is found, until deadline (of
// the monotonic clock, in seconds) or until stop is set. Every test tried
// keeps the task's rule: an odd count with a division, an even count with an
// odd total. Returns the smallest failing test found and counts the tries.
Test shrink(const Test& failing, const std::function<bool(const Test&)>& still_fails, double deadline,
            const volatile std::sig_atomic_t& stop, Random& random, int& tries);

// The monotonic clock, in seconds.
double seconds_now();
