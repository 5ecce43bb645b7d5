// How the processes of a run come to be and are ended. Every child the kit
// starts for a run below this process is given what it runs with by one body
// (start_child), and the sandboxed shell by its init's (sandbox.cpp); a
// contained run is started, signalled and ended through one face, the
// Launcher, directly below this process or inside the sandbox (sandbox.h),
// so that the wait for the run does not ask which.
#pragma once

#include "kit.h"

#include <memory>
#include <span>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

// What a child is given between its fork and its exec of /bin/sh.
struct ChildPlan {
    char* const* argv;              // of the shell: sh -c command
    const int* streams = nullptr;   // its standard input, output and error, and no other descriptor; null: as they are
    bool own_group = false;         // a process group of its own
    std::span<const int> defaults = {};  // signals set to the default action
    std::span<const int> ignored = {};   // signals ignored
    const sigset_t* mask = nullptr; // its signal mask
    const rlimit* address_space = nullptr;  // RLIMIT_AS; null: as it is
    const rlimit* cpu = nullptr;            // RLIMIT_CPU; null: the limit of a run (cpu_limit_s)
};

// vfork, and the plan in the child: every limit set is checked, the CPU limit
// (cpu_limit_s, unless the plan gives another) first. The child only makes system calls before it execs, so
// it may borrow this process's memory instead of copying it, as posix_spawn
// does: a copy of the caller would cost more than the rest of a short run.
// Returns the child's pid (-1: none) and start_error, errno when the plan or
// the exec failed; the child has then ended with status 127, not reaped.
pid_t start_child(const ChildPlan& plan, int& start_error);

// The limit of the resource at most, soft and hard, never above the hard
// limit there is; the address-space limit of MiB the same.
rlimit bounded_limit(int resource, rlim_t most);
rlimit address_space_limit(long long memory_mib);

// What the launcher tells of a run once the process it started has been
// reaped.
struct LaunchEnd {
    int status = -1;                  // the shell's wait status
    int leftovers = 0;                // processes still running at the shell's end, killed by the launcher
    int start_error = 0;              // errno when the shell could not be started
    long long queued_us = 0;          // as in RunRecord, as far as the launcher saw; -1: it gave no account
    long long limit_counted_us = -1;  // as in RunRecord
    long long exact_most_us = -1;     // as in RunRecord: where the sandbox's init watched the run
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts /bin/sh -c command in the current folder with the streams, in a
    // process group (with the sandbox, a session) of its own; the process to
    // wait for, or -1 with start_error set. Every signal must be blocked in
    // the caller meanwhile.
    virtual pid_t start(const char* command, const int streams[3], int& start_error) = 0;
    // Sends the signal to every process of the run.
    virtual void signal(int signal) = 0;
    // SIGKILL to every process of the run.
    virtual void end_everything() = 0;
    // Whether this process is to look at the run's processes while they run;
    // the sandbox's init looks at its own.
    virtual bool looks_here() const = 0;
    // Once the started process has been reaped with this wait status.
    virtual LaunchEnd finish(int status) = 0;
};

// The direct launcher, or the sandboxed one unless the settings disable it.
std::unique_ptr<Launcher> launcher_for(const SandboxSettings& settings);
