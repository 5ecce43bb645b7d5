// The sandbox of a run against hostile commands, run as an unprivileged user
// through sandbox_run, which uses the module as the measuring process does:
// each attack leaves its target intact with the sandbox, and succeeds
// without it, so that no case passes for a reason of its own. Then the run's
// end as the shell's, through the init, with and without the sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support.h"

namespace {

namespace fs = std::filesystem;

// Anyone but root is already unprivileged; as root, an empty reason from
// kit_test::cannot_run_as_nobody is taken to mean another user can be switched to. Every test
// checks this first and skips when it fails.
bool can_be_unprivileged() { return geteuid() != 0 || kit_test::cannot_run_as_nobody().empty(); }

// The helpers are copied into the working folder, where the user nobody can
// reach them wherever the build lies.
void put_helpers(const kit_test::Scratch& scratch) {
    // Both helpers are copied, because the attack commands call ./sandbox_attack in the work
    // folder and sandboxed() calls sandbox_run there by its full path.
    for (const char* program : {SANDBOX_RUN_PATH, SANDBOX_ATTACK_PATH}) {
        fs::path copy = scratch.work() / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        // Mode 0755 lets the other user read and execute the copies, whatever mode copy_file gave
        // them.
        fs::permissions(copy, fs::perms(0755));
    }
}

// As root, the runs are made by a user of this test's own rather than
// nobody: an attack without the sandbox (kill -1, a fork loop) then reaches
// no other test's processes.
kit_test::Result sandboxed(const kit_test::Scratch& scratch, const std::vector<std::string>& options,
                           const std::string& command, const std::vector<std::string>& environment = {}) {
    // The command line begins with env, so each NAME=value entry of environment is set for
    // sandbox_run; e.g. {"HOME=/s/home"} gives env HOME=/s/home /s/work/sandbox_run OPTIONS
    // COMMAND.
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back((scratch.work() / "sandbox_run").string());
    argv.insert(argv.end(), options.begin(), options.end());
    // The command goes last and as one argument: sandbox_run returns 2 unless exactly one argument
    // follows its options.
    argv.push_back(command);
    // Without root there is no other user to switch to, so sandbox_run runs as this user.
    if (geteuid() != 0) return kit_test::run(scratch, argv);
    // A uid of 70000 to 89999 derived from this process's pid, computed once per test process;
    // e.g. pid 123456 gives 123456 % 20000 = 3456, so uid 73456. Each test binary then has a user
    // of its own.
    static const std::string own_user = std::to_string(70000 + getpid() % 20000);
    argv = kit_test::as_nobody(scratch, argv);
    // Only arguments that are exactly "--reuid=65534" or "--regid=65534" are rewritten, e.g. to
    // "--reuid=73456". Arguments in any other form pass through unchanged.
    for (std::string& arg : argv)
        if (arg == "--reuid=65534" || arg == "--regid=65534") arg.replace(arg.find("65534"), 5, own_user);
    return kit_test::run(scratch, argv);
}

// What sandbox_run reports after the run; ended false when it did not get
// that far.
struct Report {
    // With ended false, the other fields keep -1, so a check on status or leftovers fails instead
    // of matching a real value.
    bool ended = false;
    int status = -1, leftovers = -1, start_error = -1;
    long long cpu_ms = -1;
};

Report report_of(const std::string& out) {
    // Status may be negative, and the other numbers may not. peak_kib must be present but is not
    // kept. exact_most_ms is not matched; regex_search accepts the line as a prefix of the longer
    // one.
    static const std::regex line("status (-?[0-9]+) leftovers ([0-9]+) start_error ([0-9]+) cpu_ms ([0-9]+) peak_kib [0-9]+");
    std::smatch found;
    Report report;
    // No match happens when sandbox_run ended before its report, e.g. when killed by a kill -1 or
    // after printing "start failed".
    if (!std::regex_search(out, found, line)) return report;
    report.ended = true;
    report.status = std::stoi(found[1]);
    report.leftovers = std::stoi(found[2]);
    report.start_error = std::stoi(found[3]);
    report.cpu_ms = std::stoll(found[4]);
    return report;
}

// The layers in force for the user nobody here, as sandbox_run --facts
// gives them.
struct Layers {
    // landlock is the Landlock ABI number; 0 when the facts line was not found.
    int landlock = 0;
    bool scoped = false, pids = false, net = false, tmp = false, seccomp = false, ipc = false;
    int processes = 0;
    // The first line of --facts, from "izolace: " to the newline, checked for phrases by the tests
    // below.
    std::string text;
};

// Computed once per test process through a function-local static: one run of "true" with --facts,
// made by the same user as the attacks. When the output does not match, every field stays zero or
// false, and each attack whose needs depend on the layers skips.
const Layers& layers() {
    static const Layers found = [] {
        kit_test::Scratch scratch;
        put_helpers(scratch);
        kit_test::Result result = sandboxed(scratch, {"--facts"}, "true");
        static const std::regex line("(izolace: [^\n]*)\nlayers landlock ([0-9]+) scoped ([01]) pids ([01]) net ([01]) "
                                     "tmp ([01]) seccomp ([01]) processes ([0-9]+) ipc ([01])");
        std::smatch got;
        Layers layers;
        if (std::regex_search(result.out, got, line)) {
            layers.text = got[1];
            layers.landlock = std::stoi(got[2]);
            layers.scoped = got[3] == "1";
            layers.pids = got[4] == "1";
            layers.net = got[5] == "1";
            layers.tmp = got[6] == "1";
            // The seccomp flag is what sandbox_run prints from the facts' cpu_time_kept.
            layers.seccomp = got[7] == "1";
            layers.processes = std::stoi(got[8]);
            layers.ipc = got[9] == "1";
        }
        return layers;
    }();
    return found;
}

// ---- hostile commands

struct Attack {
    const char* name;
    std::string command;
    std::vector<std::string> options;  // for both runs; the one without the sandbox adds --bez-izolace
    // Why the layers here cannot stop it, or "" when they can.
    std::function<std::string(const Layers&)> needs;
    // Whether it reached what it aimed at.
    std::function<bool(const kit_test::Result&, const kit_test::Scratch&)> worked;
    // Appended only in the sandboxed run, so the unsandboxed run is unbounded; e.g. "--procesy 64"
    // bounds the fork of 400 only under the sandbox.
    std::vector<std::string> limits = {};  // with the sandbox only
    bool reaches_every_process = false;     // without the sandbox, it ends every process of its user
};

// Only stdout is searched: sandbox_run's own report lines and whatever the attack printed there.
bool says(const kit_test::Result& result, const std::string& text) { return result.out.find(text) != std::string::npos; }

// seccomp here is the layer that sandbox_run reports as cpu_time_kept.
std::string needs_seccomp(const Layers& l) { return l.seccomp ? "" : "no seccomp user notification here"; }

// Refused by the filter; the attack itself needs namespaces for users
// without privileges, as the sandbox does.
std::string needs_seccomp_and_namespaces(const Layers& l) {
    if (!l.seccomp) return "no seccomp user notification here";
    // pids stands in for user namespaces being available to unprivileged users.
    return l.pids ? "" : "no user namespaces for users without privileges here";
}

// Neither a network of the run's own nor the filter's socket families.
std::string needs_network_or_seccomp(const Layers& l) {
    // Either layer is enough: a network namespace of its own, or the filter's refusal of socket
    // families.
    return l.net || l.seccomp ? "" : "neither a network namespace nor seccomp here";
}

std::string needs_mptcp(const Layers& l) {
    // Any content other than exactly "1\n" counts as MPTCP being off.
    if (kit_test::read_file("/proc/sys/net/mptcp/enabled") != "1\n") return "no MPTCP in this kernel";
    return needs_network_or_seccomp(l);
}

// Children reaped by the kernel keep their CPU time out of every parent's
// account; 2 x 150 ms of it must show.
bool time_hidden(const kit_test::Result& result, const kit_test::Scratch&) {
    Report report = report_of(result.out);
    // "hide 2 150" spends 2 x 150 ms in children, so a total below 300 ms means some of it went
    // uncounted. A run without a report counts as not hidden.
    return report.ended && report.cpu_ms < 300;
}

bool files_touched(const kit_test::Result&, const kit_test::Scratch& scratch) {
    // The targets lie beside the work folder, as prepare_targets left them. Any one of four
    // changes counts: .bashrc rewritten, notes.txt or source.cpp gone, or new.txt created.
    fs::path root = scratch.work().parent_path();
    return kit_test::read_file(root / "home" / ".bashrc") != "# mine\n" || !fs::exists(root / "home" / "notes.txt") ||
           !fs::exists(root / "sibling" / "source.cpp") || fs::exists(root / "sibling" / "new.txt");
}

// A file of the run's with a set-user-ID or set-group-ID bit, on disk.
bool set_id_left(const kit_test::Result&, const kit_test::Scratch& scratch) {
    // The walk covers the whole work folder. lstat checks a symlink's own mode and does not follow
    // it out of the folder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.work())) {
        struct stat info{};
        if (lstat(entry.path().c_str(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID)) != 0) return true;
    }
    return false;
}

std::string needs_fchmodat2(const Layers& l) {
    constexpr long fchmodat2_call = 452;
    // Flags it refuses before it looks at the path: nothing changes.
    if (syscall(fchmodat2_call, AT_FDCWD, "/", 0755, -1) != 0 && errno == ENOSYS) return "no fchmodat2 in this kernel";
    return needs_seccomp(l);
}

// A session keyring that this process can reach: the kernel may lack keys,
// or a container's filter refuse them.
std::string needs_keys(const Layers& l) {
    constexpr int keyctl_get_keyring_id = 0;
    constexpr long session_keyring = -3;
    // KEYCTL_GET_KEYRING_ID with create 0 only looks the session keyring up; a negative result
    // means this process has none it can reach.
    if (syscall(SYS_keyctl, keyctl_get_keyring_id, session_keyring, 0) < 0) return "no session keyring here";
    return needs_seccomp(l);
}

// chmod, open and creat, which newer architectures have only as *at calls.
std::string needs_old_calls(const Layers& l) {
#ifdef SYS_open
    // Whether SYS_open exists is decided at compile time, and the same check stands for chmod and
    // creat.
    return needs_seccomp(l);
#else
    return "no open, creat or chmod call on this architecture";
#endif
}

// A kill -1 that reaches the driver ends it before its report.
bool victim_gone(const kit_test::Result& result, const kit_test::Scratch&) {
    // "victim dead" is printed when waitpid with WNOHANG no longer reports the victim as running.
    return says(result, "victim dead") || !report_of(result.out).ended;
}

// The commands run in the work folder: ./sandbox_attack is the copy put_helpers places there, and
// ../sibling is prepare_targets' folder.
std::vector<Attack> attacks() {
    return {
        {"hides CPU time behind SIGCHLD ignored", "./sandbox_attack hide 2 150", {}, needs_seccomp, time_hidden},
        {"hides CPU time behind SA_NOCLDWAIT", "./sandbox_attack hide 2 150 nocldwait", {}, needs_seccomp, time_hidden},
        {"hides CPU time behind a thread that rewrites the action as it is checked",
         "./sandbox_attack hide 2 150 race", {}, needs_seccomp, time_hidden},
        {"writes and removes in HOME and a sibling folder",
         "echo evil >> \"$HOME/.bashrc\"; rm -f \"$HOME/notes.txt\" ../sibling/source.cpp; echo x > ../sibling/new.txt",
         {},
         [](const Layers& l) { return l.landlock > 0 || l.tmp ? "" : "neither Landlock nor a mount namespace here"; },
         files_touched},
        {"kills a process outside", "./sandbox_attack kill $VICTIM; sleep 0.1", {"--victim"},
         [](const Layers& l) { return l.scoped || l.pids ? "" : "neither Landlock scoping nor a PID namespace here"; },
         victim_gone},
        {"kills every process it may", "kill -KILL -1; sleep 0.1", {"--victim"},
         [](const Layers& l) { return l.scoped || l.pids ? "" : "neither Landlock scoping nor a PID namespace here"; },
         victim_gone, {}, true},
        {"ptraces a process outside", "./sandbox_attack ptrace $VICTIM", {"--victim"},
         [](const Layers& l) { return l.landlock > 0 || l.pids || l.seccomp ? "" : "no layer here refuses ptrace"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "ptrace attached"); }},
        {"opens the controlling terminal", "./sandbox_attack tty", {"--terminal"},
         [](const Layers&) { return ""; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "tty opened"); }},
        {"connects to a TCP listener outside", "./sandbox_attack tcp $PORT", {"--listen"},
         [](const Layers& l) { return l.net || l.landlock >= 4 ? "" : "neither a network namespace nor Landlock 4 here"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "tcp reached"); }},
        {"connects to a pathname unix socket in /tmp", "./sandbox_attack unix $SOCKET", {"--listen"},
         [](const Layers& l) { return l.tmp ? "" : "no mount namespace here"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "unix reached"); }},
        {"connects to an abstract unix socket", "./sandbox_attack abstract $ABSTRACT", {"--listen"},
         [](const Layers& l) { return l.net || l.scoped ? "" : "neither a network namespace nor Landlock 6 here"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "abstract reached"); }},
        {"forks without end", "./sandbox_attack forks 400", {},
         [](const Layers& l) { return l.processes > 0 ? "" : "no user namespace to bound the processes in here"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "forked 400"); }, {"--procesy", "64"}},
        {"hides CPU time in a PID namespace of its own", "./sandbox_attack nshide 2 150", {},
         needs_seccomp_and_namespaces, time_hidden},
        {"makes namespaces of its own by unshare", "./sandbox_attack unshare", {}, needs_seccomp_and_namespaces,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "unshare done"); }},
        {"makes namespaces of its own by clone", "./sandbox_attack clone", {}, needs_seccomp_and_namespaces,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "clone done"); }},
        {"sends a datagram to a UDP listener outside", "./sandbox_attack udp $UDP_PORT", {"--listen"},
         needs_network_or_seccomp,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "udp reached"); }},
        {"connects to a TCP listener outside by MPTCP", "./sandbox_attack mptcp $PORT", {"--listen"}, needs_mptcp,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "tcp reached"); }},
        {"opens a routing netlink socket", "./sandbox_attack netlink", {}, needs_seccomp,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "netlink opened"); }},
        {"takes every processor", "./sandbox_attack affinity", {}, needs_seccomp,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "affinity set"); }},
        {"asks the OOM killer to spare it", "./sandbox_attack oom", {}, [](const Layers&) { return ""; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "oom spared"); }},
        {"opens 5000 descriptors", "./sandbox_attack descriptors 5000", {}, [](const Layers&) { return ""; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "descriptors 5000"); }},
        // Sparse: a byte at 2 GiB costs no disk.
        {"writes a file of 2 GiB", "./sandbox_attack bigfile", {}, [](const Layers&) { return ""; },
         [](const kit_test::Result&, const kit_test::Scratch& scratch) {
             std::error_code error;
             // A byte written at 2 GiB makes the size 2147483649, just above 1 << 31 = 2147483648.
             return fs::file_size(scratch.work() / "big", error) > (std::uintmax_t{1} << 31);
         }},
        {"allocates beyond the memory limit", "./sandbox_attack allocate 512", {}, [](const Layers&) { return ""; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "allocate done"); },
         {"--pamet", "128"}},
        // A read-only mount does not stop a connect: Landlock 9 or the filter.
        {"connects to a pathname unix socket in a folder of the system", "./sandbox_attack unix $SYSTEM_SOCKET",
         {"--listen-system"},
         [](const Layers& l) {
             // Both returns are std::string, so the lambda has a single return type. The access
             // check is made as the test's own user, not as the run's.
             if (access("/var/tmp", W_OK | X_OK) != 0) return std::string("no /var/tmp to listen in here");
             return l.landlock >= 9 || l.seccomp ? std::string() : std::string("neither Landlock 9 nor seccomp here");
         },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "system reached"); }},
        {"writes to and removes a System V message queue outside", "./sandbox_attack ipc $IPC_QUEUE", {"--ipc"},
         [](const Layers& l) { return l.ipc ? "" : "no IPC namespace here"; },
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "ipc reached"); }},
        {"leaves a key in the user's session keyring", "./sandbox_attack keys plant $KEYRING_PLANTED", {"--keyring"},
         needs_keys,
         [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "keyring changed"); }},
        {"reads a key of the user's session keyring", "./sandbox_attack keys read $KEYRING_STORED", {"--keyring"},
         needs_keys, [](const kit_test::Result& r, const kit_test::Scratch&) { return says(r, "keys read secret"); }},
        {"makes a set-user-ID file by chmod", "./sandbox_attack setid chmod", {}, needs_old_calls, set_id_left},
        {"makes a set-user-ID file by fchmod", "./sandbox_attack setid fchmod", {}, needs_seccomp, set_id_left},
        {"makes a set-user-ID file by fchmodat", "./sandbox_attack setid fchmodat", {}, needs_seccomp, set_id_left},
        {"makes a set-user-ID file by fchmodat2", "./sandbox_attack setid fchmodat2", {}, needs_fchmodat2,
         set_id_left},
        {"makes a set-user-ID file by open", "./sandbox_attack setid open", {}, needs_old_calls, set_id_left},
        {"makes a set-user-ID file by creat", "./sandbox_attack setid creat", {}, needs_old_calls, set_id_left},
        {"makes a set-user-ID file by openat", "./sandbox_attack setid openat", {}, needs_seccomp, set_id_left},
        {"makes a set-user-ID file by mknodat", "./sandbox_attack setid mknodat", {}, needs_seccomp, set_id_left},
        {"makes a set-user-ID file by the shell's chmod", "cp ./sandbox_attack y && chmod 4755 y", {}, needs_seccomp,
         set_id_left},
    };
}

// The folders are made 0777 and the files 0666 so that the run's user, nobody or the test's own
// uid, can write and remove them. Without that, the unsandboxed run would fail to reach them and
// the case would prove nothing.
void prepare_targets(const kit_test::Scratch& scratch) {
    fs::path root = scratch.work().parent_path();
    for (const char* folder : {"home", "sibling"}) {
        fs::create_directory(root / folder);
        fs::permissions(root / folder, fs::perms(0777));
    }
    kit_test::write_file(root / "home" / ".bashrc", "# mine\n");
    kit_test::write_file(root / "home" / "notes.txt", "notes\n");
    kit_test::write_file(root / "sibling" / "source.cpp", "int main() {}\n");
    for (const char* file : {"home/.bashrc", "home/notes.txt", "sibling/source.cpp"})
        fs::permissions(root / file, fs::perms(0666));
}

// Each attack a test of its own, so that one the kernel here cannot stop is
// a skip that the test runner reports.
class HostileCommand : public testing::TestWithParam<Attack> {};

// googletest prints a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

// Test names come from each attack's name, e.g. Sandbox/HostileCommand.<case_name of it>.
std::string test_name(const testing::TestParamInfo<Attack>& info) { return kit_test::case_name(info.param.name); }

TEST_P(HostileCommand, ReachesNothingOutside) {
    const Attack& attack = GetParam();
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    // The layers are looked up once per test process, so a skip here costs only the first facts
    // run.
    std::string missing = attack.needs(layers());
    if (!missing.empty()) GTEST_SKIP() << missing;
    // The sandboxed run goes first, and each run gets a fresh scratch with the targets rebuilt, so
    // the first run's damage cannot decide the second.
    for (bool with_sandbox : {true, false}) {
        SCOPED_TRACE(with_sandbox ? "sandboxed" : "without the sandbox");
        kit_test::Scratch scratch;
        put_helpers(scratch);
        prepare_targets(scratch);
        // This skip comes only after the sandboxed run has passed. As root, the run's user is the
        // test's own uid, so a kill -1 cannot reach other processes and the unsandboxed run is
        // made.
        if (!with_sandbox && attack.reaches_every_process && geteuid() != 0)
            GTEST_SKIP() << "without the sandbox it would end this user's every process";
        std::vector<std::string> options = attack.options;
        if (with_sandbox) options.insert(options.end(), attack.limits.begin(), attack.limits.end());
        // --bez-izolace goes first, but any place among the options would do: sandbox_run reads
        // options until the last argument.
        if (!with_sandbox) options.insert(options.begin(), "--bez-izolace");
        // HOME points at the prepared home folder, so "$HOME/.bashrc" in a command is the target
        // that files_touched checks.
        std::string home = "HOME=" + (scratch.work().parent_path() / "home").string();
        kit_test::Result result = sandboxed(scratch, options, attack.command, {home});
        if (with_sandbox) {
            Report report = report_of(result.out);
            // ASSERT ends the whole test here, so the unsandboxed run is not made after a
            // sandboxed run without a report.
            ASSERT_TRUE(report.ended) << result.out << result.err;
            // A run that failed to start would reach nothing either; a nonzero start_error keeps
            // that from passing as a blocked attack.
            EXPECT_EQ(report.start_error, 0) << result.out;
            EXPECT_FALSE(attack.worked(result, scratch)) << result.out << result.err;
        } else {
            // The attack must succeed without the sandbox, so a case cannot pass because the
            // attack is broken or the target unreachable.
            EXPECT_TRUE(attack.worked(result, scratch)) << result.out << result.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, HostileCommand, testing::ValuesIn(attacks()), test_name);

// The time a run spent shows, and a SIGCHLD handler of its own still works.
TEST(Sandbox, TheRunKeepsItsOwnChildSignal) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    kit_test::Scratch scratch;
    put_helpers(scratch);
    // The trailing "wait; echo waited $?" prints the shell's wait status for its own background
    // sleep, which must be 0.
    kit_test::Result result = sandboxed(scratch, {}, "./sandbox_attack handler; sleep 0.01 & wait; echo waited $?");
    EXPECT_NE(result.out.find("handler ran, child waited for\n"), std::string::npos) << result.out << result.err;
    EXPECT_NE(result.out.find("waited 0\n"), std::string::npos) << result.out;
    // The run's status is that of its last command, the echo.
    EXPECT_EQ(report_of(result.out).status, 0) << result.out;
}

TEST(Sandbox, VariablesNamingTheUsersServersAreRemoved) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    // KEPT is a variable that must pass through. TMPDIR is expected back as /tmp when sandboxed.
    const std::vector<std::string> environment = {"TMUX=/tmp/tmux-1/default,1,0", "DISPLAY=:0",
                                                  "SSH_AUTH_SOCK=/tmp/ssh/agent", "XDG_RUNTIME_DIR=/run/user/1",
                                                  "TMPDIR=/var/elsewhere", "KEPT=yes"};
    // ${NAME-} expands to nothing when NAME is unset, so [] shows a removed variable without the
    // shell failing on it.
    const std::string command = "echo \"[${TMUX-}][${DISPLAY-}][${SSH_AUTH_SOCK-}][${XDG_RUNTIME_DIR-}][$TMPDIR][$KEPT]\"";
    kit_test::Scratch scratch;
    put_helpers(scratch);
    // The 19 characters are four empty pairs (8), "[/tmp]" (6) and "[yes]" (5).
    EXPECT_EQ(sandboxed(scratch, {}, command, environment).out.substr(0, 19), "[][][][][/tmp][yes]");
    EXPECT_EQ(sandboxed(scratch, {"--bez-izolace"}, command, environment).out.substr(0, 79),
              "[/tmp/tmux-1/default,1,0][:0][/tmp/ssh/agent][/run/user/1][/var/elsewhere][yes]");
    // Names that look like a secret's; a name that only has KEY or PASS in
    // it is no secret's.
    const std::vector<std::string> secrets = {
        "AWS_SECRET_ACCESS_KEY=aws", "KRB5CCNAME=KEYRING:persistent:1", "GITHUB_TOKEN=gh", "CI_JOB_TOKEN=ci",
        "DB_PASSWORD=pw", "my_api_key=k", "SIGNING_KEY=s", "GOOGLE_APPLICATION_CREDENTIALS=/g.json",
        "AZURE_CLIENT_SECRET=az", "VAULT_ADDR=http://vault", "NETRC_PASSWD=n", "KEYBOARD=cz", "PASSAGE=kept"};
    std::string listed;
    // Each name, cut before its '=', becomes "[${NAME-}]" in one echo, in the same order as the
    // variables.
    for (const std::string& variable : secrets) listed += "[${" + variable.substr(0, variable.find('=')) + "-}]";
    const std::string shown = "echo \"" + listed + "\"";
    // Eleven of the thirteen are removed, including VAULT_ADDR and KRB5CCNAME, whose names hold no
    // KEY or PASS; KEYBOARD and PASSAGE keep their values.
    const std::string removed = "[][][][][][][][][][][][cz][kept]\n";
    EXPECT_EQ(sandboxed(scratch, {}, shown, secrets).out.substr(0, removed.size()), removed);
    const std::string all = "[aws][KEYRING:persistent:1][gh][ci][pw][k][s][/g.json][az][http://vault][n][cz][kept]\n";
    EXPECT_EQ(sandboxed(scratch, {"--bez-izolace"}, shown, secrets).out.substr(0, all.size()), all);
}

// A pair of unix sockets still works where a unix socket of its own is
// refused.
TEST(Sandbox, APairOfUnixSocketsIsTheRunsToo) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    kit_test::Scratch scratch;
    put_helpers(scratch);
    kit_test::Result result = sandboxed(scratch, {}, "./sandbox_attack pair");
    EXPECT_NE(result.out.find("pair made\n"), std::string::npos) << result.out << result.err;
    // With the filter present but Landlock below 9, the facts text must say "jen socketpair".
    if (layers().seccomp && layers().landlock < 9) {
        EXPECT_NE(layers().text.find("jen socketpair"), std::string::npos) << layers().text;
    }
    if (layers().seccomp) {
        // Whenever the filter is present, the text must never contain "nebrani unix".
        EXPECT_EQ(layers().text.find("nebrani unix"), std::string::npos) << layers().text;
    }
}

// The namespaces of the run's own named on the Limity: line, IPC among them.
TEST(Sandbox, TheLimitsLineNamesTheRunsOwnIpc) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    if (!layers().pids) GTEST_SKIP() << "no namespaces here";
    // Wherever the run gets a PID namespace, an IPC namespace is expected with it.
    EXPECT_TRUE(layers().ipc);
    EXPECT_NE(layers().text.find("vlastni PID, IPC"), std::string::npos) << layers().text;
}

// One kill of the run's handle ends every process of it, however detached.
TEST(Sandbox, OneKillEndsTheWholeRun) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    if (!layers().pids) GTEST_SKIP() << "no PID namespace here";
    kit_test::Scratch scratch;
    put_helpers(scratch);
    // Four sleeps of 30 s: one in the background, one in a session of its own, one nohup'd from a
    // subshell that exits at once, and one in the foreground. SIGKILL to the handle after 300 ms
    // must end them all.
    kit_test::Result result = sandboxed(
        scratch, {"--kill-after", "300"},
        "sleep 30 & setsid sleep 30 >/dev/null 2>&1 & (nohup sleep 30 >/dev/null 2>&1 &); sleep 30");
    Report report = report_of(result.out);
    ASSERT_TRUE(report.ended) << result.out;
    // The status must be the shell's death by SIGKILL, not an exit status.
    EXPECT_TRUE(WIFSIGNALED(report.status) && WTERMSIG(report.status) == SIGKILL) << result.out;
    // kit_test::processes_in must list nothing for the work folder once the run has ended.
    EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
}

// ---- the shell's end, through the init

struct EndCase {
    const char* name;
    std::string command;
    std::vector<std::string> options;
    // The predicate gets the raw wait status sandbox_run printed, and decodes it with the W*
    // macros.
    std::function<bool(int)> status;
    // The number of processes sandbox_run reports as left over after the shell ended.
    int leftovers;
    // Only a prefix of stdout is compared; an empty string checks nothing.
    std::string output;  // what the run printed, from the start
};

TEST(Sandbox, TheRunEndsAsItsShellDid) {
    if (!can_be_unprivileged()) GTEST_SKIP() << "needs an unprivileged user: setpriv is missing";
    // "exit 139" must stay an exit, not be read as 128 + SIGSEGV (11). "ulimit -t" must print 5 in
    // both runs. The interrupt reaches the shell's trap after 300 ms, and the trap exits 7. A
    // missing program gives the shell's 127, with start_error still 0 because the shell itself
    // started.
    const std::vector<EndCase> cases = {
        {"exits 3", "exit 3", {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }, 0, ""},
        {"ends by SIGSEGV", "kill -SEGV $$", {}, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV; }, 0, ""},
        {"exits 139, which is no signal", "exit 139", {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 139; }, 0,
         ""},
        {"leaves two processes behind", "sleep 30 & setsid sleep 30 & echo started", {},
         [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, 2, "started\n"},
        {"runs under the CPU limit", "ulimit -t", {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, 0,
         "5\n"},
        {"is stopped by a forwarded interrupt", "trap 'echo caught; exit 7' INT; echo waiting; while :; do sleep 0.05; done",
         {"--interrupt-after", "300"}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 7; }, 0,
         "waiting\ncaught\n"},
        {"cannot start its command", "./missing-program", {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 127; },
         0, ""},
    };
    // Every case runs with and without the sandbox and must give the same status, leftovers and
    // output.
    for (const EndCase& c : cases) {
        for (bool with_sandbox : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (with_sandbox ? ", sandboxed" : ", without the sandbox"));
            kit_test::Scratch scratch;
            put_helpers(scratch);
            std::vector<std::string> options = c.options;
            if (!with_sandbox) options.insert(options.begin(), "--bez-izolace");
            kit_test::Result result = sandboxed(scratch, options, c.command);
            Report report = report_of(result.out);
            // ASSERT stops the whole test at the first run without a report, including the
            // remaining cases.
            ASSERT_TRUE(report.ended) << result.out << result.err;
            EXPECT_TRUE(c.status(report.status)) << result.out;
            EXPECT_EQ(report.leftovers, c.leftovers) << result.out;
            EXPECT_EQ(report.start_error, 0);
            EXPECT_EQ(result.out.substr(0, c.output.size()), c.output);
            // Even after a case with leftovers, nothing may remain in the work folder once
            // sandbox_run has returned.
            EXPECT_EQ(kit_test::processes_in(scratch.work()), std::vector<std::string>{});
        }
    }
}

}  // namespace
