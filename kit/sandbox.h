// The sandbox of a run of the batch and stress programs: what the kernel and
// the user allow is found out once per program; then each run's shell starts
// below an init process of the kit's own that sets up every layer there is,
// reaps everything the run starts and kills what is left at the shell's end.
//
// The measuring process waits for that init with wait4: its wait status
// stands for the shell's (end_sandboxed gives the shell's own), and its
// resource usage holds the CPU time and peak memory of every process of the
// run, since the init waits for each of them (in a PID namespace of its own,
// every orphan becomes its child) and no process of the run can have its
// children reaped unseen (SIGCHLD ignored or SA_NOCLDWAIT is refused).
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

constexpr int default_process_bound = 256;
constexpr int most_process_bound = 1 << 22;
constexpr long long most_memory_mib = 1LL << 24;  // 16 TiB
constexpr long long file_size_bound_mib = 1024;  // the largest file a process of the run may write
constexpr long long descriptor_bound = 1024;     // descriptors of each process of the run
// inotify instances and watches of the whole run, so that it cannot hold
// all of the user's (they are counted for the user too)
constexpr int inotify_instance_bound = 16;
constexpr int inotify_watch_bound = 8192;
// The private /tmp and /dev/shm hold this much together, or as much as a
// process of the run may have under --pamet.
constexpr long long default_temporary_mib = 256;

struct SandboxSettings {
    bool enabled = true;
    int processes = default_process_bound;  // processes and threads of the run together
    long long memory_mib = 0;               // address space of each process of the run; 0: no limit
    int cpu_limit_s = 0;                    // CPU time of each process, seconds; 0: the limit of a run (cpu_limit_s)
    // Processes of the kit beside the run's ancestors (which are always
    // protected) that no process of the run may signal where it shares their
    // PID namespace; their process groups too.
    std::vector<pid_t> protected_processes;
    // Whether user, PID, mount and IPC namespaces work, as the program that passed
    // these settings on found: 1 or 0; -1: tried here, once (which costs a
    // process in them, about as much as a short run).
    int namespaces_known = -1;
    // Absolute paths that the run sees too, read only (--vidi), and that it
    // does not see at all (--skryt and the kit's own: the class, the tests,
    // the reports, its work folders), besides the user's home folders.
    std::vector<std::string> visible;
    std::vector<std::string> hidden;
};

// What is in force for every run, each where the kernel has it.
struct SandboxFacts {
    bool enabled = false;
    int landlock_abi = 0;         // 0: no Landlock
    bool files = false;           // writes only in the working folder, /tmp and /dev/shm (Landlock)
    bool scoped = false;          // no signal or abstract unix socket outside the run (Landlock)
    bool tcp_refused = false;     // no TCP bind or connect (Landlock)
    bool own_pids = false;        // a PID namespace: kill -1 reaches only the run, one kill ends it
    bool own_ipc = false;         // an IPC namespace: System V and POSIX IPC objects the run's own
    bool own_network = false;     // a network namespace with only loopback
    bool private_tmp = false;     // a mount namespace: /tmp and /dev/shm empty and the run's own
    long long temporary_mib = 0;  // what /tmp and /dev/shm hold together there
    bool read_only = false;       // all but the working folder, /tmp and /dev/shm read only there
    bool home_hidden = false;     // the home folder, /run/user and the kit's folders covered there
    bool home_unread = false;     // without it, the same unreadable (Landlock), though listed
    bool own_devices = false;     // a /dev there of only null, zero, full, random and urandom: no terminal
    bool no_terminal = false;     // a session of its own, so no controlling terminal
    bool cpu_time_kept = false;   // SIGCHLD ignored, SA_NOCLDWAIT and namespaces of its own refused (seccomp)
    bool exact_cpu = false;       // each process's exact CPU time watched, one past the CPU limit killed (the init)
    bool sockets_kept = false;    // no socket but a unix one, or the internet's in a network of its own (seccomp)
    bool scheduler_kept = false;  // no processors or scheduling policy of its own choice (seccomp)
    bool unix_sockets_kept = false;  // no pathname unix socket outside its folders but its own (Landlock 9, or:)
    bool unix_sockets_refused = false;  // no unix socket but a pair (seccomp, where Landlock is below 9)
    bool oom_first = false;       // the first the OOM killer ends
    long long file_size_mib = 0;  // the largest file a process may write; 0: no bound
    long long descriptors = 0;    // the descriptors of each process; 0: no bound
    int processes = 0;            // the bound on the run's processes; 0: none
    long long memory_mib = 0;     // the address-space limit of each process; 0: none
    std::string missing;          // what is missing and why, in Czech; empty when nothing is
};

// The probe runs once per program, on first use.
SandboxFacts sandbox_facts(const SandboxSettings& settings);

// The facts for the Limity: line: "izolace: Landlock 7, vlastni PID, IPC, sit a
// /tmp, bez terminalu, nejvys 256 procesu", with what is missing in
// parentheses; "izolace: vypnuta" when not enabled.
std::string sandbox_text(const SandboxFacts& facts);

// The same facts one by one, as the JSON reports and the JUnit properties
// give them: the line's text first, then a field for each layer. A value is
// a JSON literal (true, false, a number, null) unless quoted says that it is
// text.
struct SandboxField {
    const char* name;
    std::string value;
    bool quoted = false;
};
std::vector<SandboxField> sandbox_fields(const SandboxFacts& facts);

// The fields as one JSON object.
std::string sandbox_json(const SandboxFacts& facts);

// What a program passes on as SandboxSettings::namespaces_known, so that the
// namespaces are not tried again: 0 none, 1 user, PID, mount and IPC, 2 with a
// network of the run's own too.
int namespaces_found(const SandboxFacts& facts);

struct SandboxRun {
    pid_t pid = -1;        // the init: wait for it with wait4; SIGKILL to it ends the whole run where own_pids
    int report_fd = -1;    // the init's account of the shell's end
    int control_fd = -1;   // interrupts to forward to the run
    int start_error = 0;   // errno when the init could not be started (pid -1)
    int folder_fd = -1;    // the working folder, whose mode the run cannot keep changed
    unsigned folder_mode = 0;
};

// Starts "/bin/sh -c command" sandboxed with the given standard input,
// output and error, in the current folder, which the run may write in, under
// the CPU limit of each process. With the sandbox disabled the init only
// reaps and counts. The caller must not wait for other children with
// wait(-1) meanwhile.
SandboxRun start_sandboxed(const char* command, const int streams[3], const SandboxSettings& settings);

// Sends the signal to every process of the run (the shell's session where
// there is no PID namespace); the run cannot send one to the init itself.
void signal_sandboxed(const SandboxRun& run, int signal);

struct SandboxEnd {
    int status = -1;     // the shell's wait status; the init's when it gave no account (killed)
    int leftovers = 0;   // processes still running at the shell's end, killed by the init
    int start_error = 0; // errno when the shell could not be started or sandboxed
    long long queued_us = -1;         // as in RunRecord, of the processes in the sandbox
    long long limit_counted_us = -1;  // as in RunRecord
    long long exact_most_us = -1;     // as in RunRecord
};

// Once wait4 has returned the init's status: the shell's end. Puts back the
// working folder's mode if the run changed it, and closes the run's
// descriptors.
SandboxEnd end_sandboxed(SandboxRun& run, int init_status);
