// The accounting of a run: which processes are the run's, reaping them with
// their CPU time and memory, ending what they leave behind, and the looks at
// the scheduler's figures that tell how long they waited for a processor.
// Both the contained run and the sandbox's init account a run with it.
#pragma once

#include "kit.h"

#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// The user and system time and the peak memory of a reaped process, added
// into the record.
void add_usage(RunRecord& run, const rusage& usage);

// The children of this process, zombies included.
std::vector<pid_t> children();

// The CPU time so far of the processes of the run still running: the
// descendants of this process but spare, from /proc.
long long running_cpu_us(pid_t spare);

// A thread of a run as the scheduler's statistics showed it.
struct ThreadSeen {
    pid_t id = 0;
    long long queued_ns = 0;  // waiting on a run queue
};

// What the scheduler tells of a run's processes, from looks at them while
// they run and, for each that the kit reaps, one more as it ends. A process
// reaped by another of the run is missed from its last look on. Each
// interval between looks counts the longest that one thread of the run waited
// in it, so that many threads each waiting a little are not many times the
// time; and the run is credited at most the time since its start and the
// processor time that the machine spent on others meanwhile, so that threads
// queued behind the run's own are not taken for a busy machine.
struct SchedulerLooks {
    std::vector<ThreadSeen> threads;   // at the last look, by id
    long long waited_ns = 0;           // for the intervals closed so far
    long long start_us = -1;           // of the monotonic clock; -1: not begun
    long long interval_waited_ns = 0;  // the longest that one thread waited since then
    long long start_busy_ticks = -1;   // the machine's busy time at the run's start, summed over its processors
    long long cost_ns = 0;             // CPU time that the looks cost this process
    int taken = 0;                     // looks at the whole run
    long long limit_counted_ns = -1;   // the most that one process had at its end, as the CPU limit counts it
};

// Begins the first interval, at the run's start. Returns when to look first
// (microseconds from now).
long long begin_looks(SchedulerLooks& looks);

// Looks at every process below this one but spare and closes the interval.
// Returns when to look next (microseconds from now), so that looking costs at
// most a thousandth of the time; -1 once it has cost a second, after which
// nothing more is looked at, so that the looker stays far from its own CPU
// limit.
long long look_at_run(SchedulerLooks& looks, pid_t spare);

// Reaps the child pid (-1: any) as wait4 with flags (WNOHANG, __WALL) would,
// retrying on EINTR, having looked at it as it ended (looks may be null).
// Returns what wait4 returned.
pid_t reap_child(pid_t pid, int& status, rusage* usage, int flags, SchedulerLooks* looks);

// The time the run waited for a processor while others had it, as far as
// the looks tell, nanoseconds, given the run's own CPU time so far; 0 for
// looks never begun.
long long waited_for_others_ns(SchedulerLooks& looks, long long run_cpu_ns);

// The looks' figures into the record's queued_us and limit_counted_us, its
// CPU time being the whole run's.
void add_looks(RunRecord& run, SchedulerLooks& looks);

// Reaps the children but spare that have ended, without waiting; true when
// one of them was the shell, whose status is then kept. The shell's end goes
// into shell_looks, the others' into looks (either may be null).
bool reap_ended(pid_t shell, pid_t spare, RunRecord& run, SchedulerLooks* shell_looks, SchedulerLooks* looks);

// Kills and reaps every child of this process but spare (-1: none), and
// whatever they leave, until none is left; their CPU time and memory go into
// the record, their ends into looks (when given). Returns how many were killed.
int end_leftovers(pid_t spare, RunRecord& run, SchedulerLooks* looks = nullptr);
