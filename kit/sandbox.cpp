#include "sandbox.h"

#include "accounting.h"
#include "kit.h"
#include "launcher.h"
#include "records.h"
#include "sandbox_view.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- the kernel's documented interfaces, which the system's headers may predate

// Landlock: the same system call numbers on every architecture.
constexpr long landlock_create_ruleset_call = 444, landlock_add_rule_call = 445, landlock_restrict_self_call = 446;
constexpr unsigned landlock_create_ruleset_version = 1U << 0;
constexpr int landlock_rule_path_beneath = 1;

struct LandlockRulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;  // ABI 4
    std::uint64_t scoped;              // ABI 6
};

struct __attribute__((packed)) LandlockPathBeneath {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

constexpr std::uint64_t fs_execute = 1ULL << 0, fs_read_file = 1ULL << 2, fs_read_dir = 1ULL << 3;
constexpr std::uint64_t fs_write_file = 1ULL << 1, fs_remove_dir = 1ULL << 4, fs_remove_file = 1ULL << 5,
                        fs_make_char = 1ULL << 6, fs_make_dir = 1ULL << 7, fs_make_reg = 1ULL << 8,
                        fs_make_sock = 1ULL << 9, fs_make_fifo = 1ULL << 10, fs_make_block = 1ULL << 11,
                        fs_make_sym = 1ULL << 12;
constexpr std::uint64_t fs_refer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t fs_truncate = 1ULL << 14;  // ABI 3
// ABI 9: a pathname unix socket is reached only below a rule's folder, or
// when the same domain made it.
constexpr std::uint64_t fs_resolve_unix = 1ULL << 16;
constexpr int landlock_unix_abi = 9;
constexpr std::uint64_t net_bind_tcp = 1ULL << 0, net_connect_tcp = 1ULL << 1;  // ABI 4
constexpr std::uint64_t scope_abstract_unix_socket = 1ULL << 0, scope_signal = 1ULL << 1;  // ABI 6

// seccomp and its user notification.
constexpr unsigned seccomp_set_mode_filter = 1, seccomp_get_action_avail = 2;
constexpr unsigned long seccomp_flag_new_listener = 1UL << 3;
constexpr std::uint32_t ret_kill_process = 0x80000000U, ret_errno = 0x00050000U, ret_user_notif = 0x7fc00000U,
                        ret_allow = 0x7fff0000U;
constexpr std::uint32_t notify_flag_continue = 1U << 0;

struct SeccompData {
    std::int32_t nr;
    std::uint32_t arch;
    std::uint64_t instruction_pointer;
    std::uint64_t args[6];
};

struct NotifyRequest {
    std::uint64_t id;
    std::uint32_t pid;
    std::uint32_t flags;
    SeccompData data;
};

struct NotifyResponse {
    std::uint64_t id;
    std::int64_t val;
    std::int32_t error;
    std::uint32_t flags;
};

static_assert(sizeof(SeccompData) == 64 && sizeof(NotifyRequest) == 80 && sizeof(NotifyResponse) == 24);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads the low word of an argument first");

constexpr unsigned long notify_receive = _IOWR('!', 0, NotifyRequest);
constexpr unsigned long notify_send = _IOWR('!', 1, NotifyResponse);
constexpr unsigned long notify_id_valid = _IOW('!', 2, std::uint64_t);
constexpr unsigned long notify_set_flags = _IOW('!', 4, std::uint64_t);  // Linux 6.6
constexpr std::uint64_t notify_sync_wake_up = 1U << 0;

constexpr int kcmp_vm = 1;

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
constexpr bool filter_supported = true;
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
constexpr bool filter_supported = true;
#else
constexpr std::uint32_t native_arch = 0;
constexpr bool filter_supported = false;
#endif

// The kernel's struct sigaction as rt_sigaction reads it: the handler, then
// the flags, on the architectures above.
struct KernelAction {
    unsigned long handler;
    unsigned long flags;
};

// ---- what this kernel and user allow, found once

struct Probe {
    int landlock_abi = 0;
    std::string landlock_missing;
    bool seccomp = false;
    std::string seccomp_missing;
    bool root = false;  // RLIMIT_NPROC does not bind the real root, in any namespace
};

// The layers of one run.
struct Layers {
    bool enabled = false;
    std::vector<pid_t> protected_processes;
    int landlock_abi = 0;
    bool namespaces = false;  // user, PID, mount and IPC
    bool own_network = false;
    bool seccomp = false;
    int processes = 0;
    long long memory_mib = 0;
    long long temporary_mib = 0;        // /tmp and /dev/shm together, where they are the run's own
    std::vector<std::string> visible;   // absolute
    std::vector<std::string> hidden;    // absolute
    int cpu_seconds = cpu_limit_s;  // of each process
};

// IPC: the host's System V message queues, shared memory and semaphores
// and its POSIX message queues out of the run's reach, and none of the
// run's left behind it.
constexpr unsigned long namespace_flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC;
// Every flag that makes a namespace: a run makes none of its own, where
// processes the init cannot see would hide their CPU time. In clone's flags
// the low byte is the exit signal, so CLONE_NEWTIME is unshare's alone.
constexpr std::uint32_t new_namespace_flags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                              CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
constexpr std::uint32_t clone_new_time = 0x80;

// The folders the run may write in besides its own, and the devices.
const char* const writable_folders[] = {"/tmp", "/dev/shm"};
const char* const writable_devices[] = {"/dev/null", "/dev/zero", "/dev/full"};

// Variables that name the user's terminal multiplexer, display, session bus,
// agents and editors, each a door out of the run; besides them, those whose
// names look like a secret's (secret_name).
const char* const removed_variables[] = {
    "TMUX", "TMUX_PANE", "STY", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    "DBUS_SYSTEM_BUS_ADDRESS", "SSH_AUTH_SOCK", "SSH_AGENT_PID", "GPG_AGENT_INFO", "XDG_RUNTIME_DIR",
    "SESSION_MANAGER", "PULSE_SERVER", "SWAYSOCK", "I3SOCK", "NVIM", "NVIM_LISTEN_ADDRESS", "KITTY_LISTEN_ON",
    "WEZTERM_UNIX_SOCKET", "GNOME_KEYRING_CONTROL", "DOCKER_HOST", "AT_SPI_BUS_ADDRESS", "TMPDIR",
};

// io_uring makes sockets and opens files past the filter's sight.
constexpr std::uint32_t io_uring_calls[] = {425, 426, 427};  // setup, enter, register: on every architecture

// A file's mode that would run code as the user: set-user-ID and
// set-group-ID. O_CREAT, and __O_TMPFILE (O_TMPFILE without O_DIRECTORY),
// are open's flags that give a new file the mode argument; the same on
// every architecture the filter knows.
constexpr std::uint32_t set_id_bits = 06000;  // S_ISUID | S_ISGID
constexpr std::uint32_t open_creating = 0100 | 020000000;  // O_CREAT | __O_TMPFILE
constexpr std::uint32_t openat2_call = 437, fchmodat2_call = 452;  // on every architecture

// The signal calls' arguments that the filter looks at.
constexpr std::uint32_t pidfd_send_signal_call = 424;  // on every architecture
constexpr std::uint32_t fcntl_set_owner_ex = 15;       // F_SETOWN_EX
constexpr std::uint32_t ioctl_set_owner = 0x8901, ioctl_set_group = 0x8902;  // FIOSETOWN, SIOCSPGRP
// Each is one instruction of the filter, whose jumps reach 255 ahead at most.
constexpr std::size_t most_protected_ids = 96;

#ifndef SYS_clone3
#define SYS_clone3 435
#endif

enum class Step { done = 0, maps = 1, mounts = 2, proc = 3, other = 4 };

long raw_clone(unsigned long flags) {
    // A fork into new namespaces: no stack given, so the child goes on on a
    // copy of this one, as after fork.
    return syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0);
}

bool write_whole(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

bool is_folder(const char* path) {
    struct stat status{};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// In a process just cloned into new user, PID, IPC, network and mount namespaces:
// this user as itself, the run's view of the files (sandbox_view.h), the PID
// namespace's own /proc, and loopback up in a network namespace of its own.
Step enter_namespaces(uid_t uid, gid_t gid, bool own_network, const ViewRequest& view) {
    // The kit's processes are not dumpable, and a process that is not owns
    // its /proc files as root: only a dumpable one can write its own maps.
    // Nothing of the run exists yet that could reach it meanwhile.
    prctl(PR_SET_DUMPABLE, 1);
    char map[64];
    if (!write_whole("/proc/self/setgroups", "deny") && errno != ENOENT) return Step::maps;
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    if (!write_whole("/proc/self/uid_map", map)) return Step::maps;
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    if (!write_whole("/proc/self/gid_map", map)) return Step::maps;

    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !set_up_view(view)) return Step::mounts;
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return Step::proc;
    // The run's user namespace is its own: its inotify bounds are the run's
    // (a kernel without them has no such files, which is no fault).
    if ((!write_whole("/proc/sys/user/max_inotify_instances", std::to_string(inotify_instance_bound)) ||
         !write_whole("/proc/sys/user/max_inotify_watches", std::to_string(inotify_watch_bound))) &&
        errno != ENOENT)
        return Step::proc;

    // Without loopback the run has no network at all, which is no fault.
    int socket_fd = own_network ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (socket_fd >= 0) {
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (ioctl(socket_fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            ioctl(socket_fd, SIOCSIFFLAGS, &request);
        }
        close(socket_fd);
    }
    return Step::done;
}

// Tries the namespaces in a child that ends at once; empty when they work,
// else why not.
std::string try_namespaces(bool with_network) {
    sigset_t everything, old_mask;
    sigfillset(&everything);
    sigprocmask(SIG_SETMASK, &everything, &old_mask);
    uid_t uid = getuid();
    gid_t gid = getgid();
    long pid = raw_clone(namespace_flags | (with_network ? CLONE_NEWNET : 0));
    ViewRequest view;
    view.temporary_mib = default_temporary_mib;
    if (pid == 0) _exit(static_cast<int>(enter_namespaces(uid, gid, with_network, view)));
    int clone_error = errno;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (pid < 0) {
        if (clone_error == EINVAL) return "jadro nema jmenne prostory uzivatelu";
        if (clone_error == ENOSPC || clone_error == EUSERS) return "vycerpan pocet jmennych prostoru";
        return "system nedovoli jmenne prostory bez roota";
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return "zkouska jmennych prostoru selhala";
    switch (static_cast<Step>(WEXITSTATUS(status))) {
    case Step::done: return "";
    case Step::maps: return "system nedovoli mapovat uzivatele v novem jmennem prostoru (napr. AppArmor)";
    case Step::mounts: return "system nedovoli v novem jmennem prostoru pripojit vlastni /tmp a /dev a zbytek jen ke cteni";
    case Step::proc: return "system nedovoli pripojit vlastni /proc v novem jmennem prostoru";
    case Step::other: break;
    }
    return "zkouska jmennych prostoru selhala";
}

const Probe& probe() {
    static const Probe found = [] {
        Probe p;
        long abi = syscall(landlock_create_ruleset_call, nullptr, 0, landlock_create_ruleset_version);
        if (abi > 0) {
            p.landlock_abi = static_cast<int>(abi);
        } else {
            p.landlock_missing = errno == EOPNOTSUPP ? "Landlock je v jadru vypnuty" : "jadro nema Landlock";
        }
        std::uint32_t action = ret_user_notif;
        if (!filter_supported) {
            p.seccomp_missing = "seccomp na teto architekture kit nepouziva";
        } else if (syscall(SYS_seccomp, seccomp_get_action_avail, 0, &action) != 0) {
            p.seccomp_missing = "jadro nema seccomp s upozornenim";
        } else {
            p.seccomp = true;
        }
        p.root = getuid() == 0;
        return p;
    }();
    return found;
}

// What of the namespaces works here, tried once: with a network namespace,
// and only where that fails, without one.
struct NamespaceProbe {
    std::string missing;  // why user, PID, mount and IPC namespaces do not work; "" when they do
    bool network = false;
};

const NamespaceProbe& namespace_probe() {
    static const NamespaceProbe found = [] {
        NamespaceProbe p;
        std::string with_network = try_namespaces(true);
        p.network = with_network.empty();
        if (!p.network) p.missing = try_namespaces(false);
        return p;
    }();
    return found;
}

const std::string& namespaces_missing() { return namespace_probe().missing; }

// As namespaces_found gives it: 0 none, 1 without a network of their own, 2 with.
int namespaces_here(const SandboxSettings& settings) {
    if (settings.namespaces_known >= 0) return settings.namespaces_known;
    const NamespaceProbe& p = namespace_probe();
    return !p.missing.empty() ? 0 : p.network ? 2 : 1;
}

Layers layers_for(const SandboxSettings& settings) {
    Layers layers;
    layers.enabled = settings.enabled;
    // A limit of the run, which holds also without the sandbox.
    layers.memory_mib = settings.memory_mib;
    if (settings.cpu_limit_s > 0) layers.cpu_seconds = settings.cpu_limit_s;
    if (!settings.enabled) return layers;
    const Probe& p = probe();
    layers.landlock_abi = p.landlock_abi;
    int namespaces = namespaces_here(settings);
    layers.namespaces = namespaces >= 1;
    layers.own_network = namespaces == 2;
    layers.seccomp = p.seccomp;
    layers.processes = layers.namespaces && !p.root ? settings.processes : 0;
    layers.protected_processes = settings.protected_processes;
    layers.temporary_mib = std::max(default_temporary_mib, settings.memory_mib);
    layers.visible = settings.visible;
    layers.hidden = settings.hidden;
    return layers;
}

// ---- the Landlock rules: write only in the working folder, the temporary
// folders and to the harmless devices; read and run anything.

std::uint64_t handled_files(int abi) {
    std::uint64_t handled = fs_write_file | fs_remove_dir | fs_remove_file | fs_make_char | fs_make_dir | fs_make_reg |
                            fs_make_sock | fs_make_fifo | fs_make_block | fs_make_sym;
    if (abi >= 2) handled |= fs_refer;
    if (abi >= 3) handled |= fs_truncate;
    if (abi >= landlock_unix_abi) handled |= fs_resolve_unix;
    return handled;
}

bool allow_beneath(int ruleset, const char* path, std::uint64_t access) {
    int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    LandlockPathBeneath rule{access, fd};
    bool added = syscall(landlock_add_rule_call, ruleset, landlock_rule_path_beneath, &rule, 0) == 0;
    close(fd);
    return added;
}

// Reading: a path's files read and run, a folder's also listed.
void allow_reading(int ruleset, const std::string& path) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat info{};
    if (fd < 0) return;
    if (fstat(fd, &info) == 0) {
        LandlockPathBeneath rule{fs_read_file | fs_execute | (S_ISDIR(info.st_mode) ? fs_read_dir : 0), fd};
        syscall(landlock_add_rule_call, ruleset, landlock_rule_path_beneath, &rule, 0);
    }
    close(fd);
}

// Where no mount namespace covers what the run must not see: everything
// may be listed, and read and run but what is covered, which Landlock can
// only say by allowing each entry beside the way to it; what is kept is
// allowed again.
void allow_reading_but(int ruleset, const Sight& sight) {
    allow_beneath(ruleset, "/", fs_read_dir);
    std::vector<std::string> ways;
    for (const std::string& covered : sight.covered)
        for (std::size_t slash = 0; slash != std::string::npos && slash < covered.size(); slash = covered.find('/', slash + 1)) {
            std::string way = slash == 0 ? "/" : covered.substr(0, slash);
            if (std::find(ways.begin(), ways.end(), way) == ways.end()) ways.push_back(way);
        }
    auto on_the_way = [&](const std::string& path) {
        return std::find(ways.begin(), ways.end(), path) != ways.end() ||
               std::find(sight.covered.begin(), sight.covered.end(), path) != sight.covered.end();
    };
    for (const std::string& way : ways) {
        DIR* folder = opendir(way.c_str());
        if (folder == nullptr) continue;
        while (dirent* entry = readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            std::string path = (way == "/" ? "" : way) + "/" + entry->d_name;
            if (!on_the_way(path)) allow_reading(ruleset, path);
        }
        closedir(folder);
    }
    for (const std::string& path : sight.kept) allow_reading(ruleset, path);
}

// The ruleset for the current folder, or -1 with errno; with reads, reading
// is ruled too.
int landlock_ruleset(int abi, const Sight* reads) {
    std::uint64_t handled = handled_files(abi) | (reads != nullptr ? fs_read_file | fs_read_dir | fs_execute : 0);
    LandlockRulesetAttr attr{handled, abi >= 4 ? net_bind_tcp | net_connect_tcp : 0,
                             abi >= 6 ? scope_abstract_unix_socket | scope_signal : 0};
    long ruleset = syscall(landlock_create_ruleset_call, &attr, sizeof attr, 0);
    if (ruleset < 0) return -1;
    int fd = static_cast<int>(ruleset);
    if (reads != nullptr) allow_reading_but(fd, *reads);
    if (!allow_beneath(fd, ".", handled)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    for (const char* folder : writable_folders)
        if (is_folder(folder)) allow_beneath(fd, folder, handled);
    for (const char* device : writable_devices) allow_beneath(fd, device, fs_write_file | (abi >= 3 ? fs_truncate : 0));
    return fd;
}

// ---- the seccomp filter

// A classic BPF program with forward jumps to labels.
class Filter {
public:
    int label() {
        targets_.push_back(-1);
        return static_cast<int>(targets_.size()) - 1;
    }
    void place(int label) { targets_[static_cast<std::size_t>(label)] = static_cast<int>(code_.size()); }
    void load(std::uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void give(std::uint32_t value) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, value)); }
    void negate() { code_.push_back(BPF_STMT(BPF_ALU | BPF_NEG, 0)); }
    // Jumps to if_true or if_false; next: the following instruction.
    void jump(std::uint16_t test, std::uint32_t value, int if_true, int if_false) {
        jumps_.push_back({code_.size(), if_true, if_false});
        code_.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 0));
    }
    static constexpr int next = -1;

    // Empty when a jump is too long for classic BPF: no filter at all is
    // refused loudly, a wrong one would not be.
    std::vector<sock_filter> finish() {
        for (const Jump& jump : jumps_) {
            sock_filter& at = code_[jump.at];
            int if_true = distance(jump.at, jump.if_true), if_false = distance(jump.at, jump.if_false);
            if (if_true > 255 || if_false > 255) return {};
            at.jt = static_cast<std::uint8_t>(if_true);
            at.jf = static_cast<std::uint8_t>(if_false);
        }
        return code_;
    }

private:
    struct Jump {
        std::size_t at;
        int if_true, if_false;
    };
    int distance(std::size_t from, int label) const {
        if (label == next) return 0;
        return targets_[static_cast<std::size_t>(label)] - static_cast<int>(from) - 1;
    }
    std::vector<sock_filter> code_;
    std::vector<Jump> jumps_;
    std::vector<int> targets_;
};

constexpr std::uint32_t argument_low(int i) { return static_cast<std::uint32_t>(16 + 8 * i); }
constexpr std::uint32_t argument_high(int i) { return argument_low(i) + 4; }

// The kit's and the user's processes that a run in the same PID namespace
// may not signal: the init, each of its ancestors (the measuring process,
// tarvik, tarvik-vse or tarvik-stres, the user's shell) with the process
// group and session it is in, and those the settings name. Read by the init
// before the shell starts.
std::vector<std::uint32_t> protected_ids(const Layers& layers) {
    std::vector<std::uint32_t> ids;
    auto add = [&](long id) {
        if (id > 1 && ids.size() < most_protected_ids &&
            std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(id)) == ids.end())
            ids.push_back(static_cast<std::uint32_t>(id));
    };
    for (pid_t pid : layers.protected_processes) add(pid), add(getpgid(pid));
    for (long pid = getpid(); pid > 1;) {
        // pid (name) state parent group session
        std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
        std::size_t name_end = stat.rfind(')');
        long parent = 0, group = 0, session = 0;
        // NOLINTNEXTLINE(cert-err34-c): the kernel's own numbers; a line not as expected ends the walk
        if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %*c %ld %ld %ld", &parent, &group, &session) != 3)
            break;
        add(pid), add(group), add(session);
        pid = parent;
    }
    return ids;
}

// A new SIGCHLD action goes to the init to be looked at; a thread's memory
// cannot be rewritten from another process of the run (ptrace,
// process_vm_writev, userfaultfd) or shared with one but through vfork or a
// thread (clone3, whose flags a filter cannot read, looks absent), and no
// listener of the run's own can take the notifications over. Only the
// 64-bit calls of the native architecture are looked at: the 32-bit ones on
// x86-64 may not set SIGCHLD at all, and a foreign architecture kills.
// No namespace of the run's own (unshare, clone with a CLONE_NEW* flag,
// setns), where processes the init cannot see would hide their CPU time; no
// processor or scheduling policy of its choice (sched_setaffinity,
// sched_setscheduler, sched_setattr), which would take processors from the
// kit's other runs; no io_uring, which acts past the filter; a socket only
// of the unix family where Landlock 9 keeps it to the run's folders, or of
// the internet's in a network namespace of its own, where it reaches
// nothing but loopback (i386's socketcall, whose family lies behind a
// pointer, is refused for sockets).
// Without a PID namespace of its own, no signal of the run reaches a
// protected process or group (kill, tkill, tgkill, rt_sigqueueinfo,
// rt_tgsigqueueinfo, and the kernel's on a file's owner set with F_SETOWN),
// kill -1 is refused, and a signal through a pidfd, whose process a filter
// cannot see, looks absent.
std::vector<sock_filter> child_action_filter(const Layers& layers) {
    Filter f;
    int allow = f.label(), refuse = f.label(), absent = f.label(), notify = f.label(), kill = f.label();
    int native_action = f.label(), compat = f.label();
    bool guard = !layers.namespaces;
    std::vector<std::uint32_t> ids = guard ? protected_ids(layers) : std::vector<std::uint32_t>{};
    int first_target = f.label(), kill_target = f.label(), signed_target = f.label(), owner = f.label();
    // The calls that signal: kill, with a group or -1 in its first argument;
    // tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo, a process first;
    // fcntl, the owner of a file; ioctl, the same through a pointer; and
    // pidfd_send_signal.
    struct SignalCalls {
        std::uint32_t kill, firsts[4], fcntls[2], ioctl, pidfd;
    };
    auto signal_calls = [&](const SignalCalls& calls) {
        if (!guard) return;
        f.jump(BPF_JEQ, calls.kill, kill_target, Filter::next);
        for (std::uint32_t call : calls.firsts) f.jump(BPF_JEQ, call, first_target, Filter::next);
        for (std::uint32_t call : calls.fcntls) f.jump(BPF_JEQ, call, owner, Filter::next);
        int other = f.label();
        f.jump(BPF_JEQ, calls.ioctl, Filter::next, other);
        f.load(argument_low(1));
        f.jump(BPF_JEQ, ioctl_set_owner, refuse, Filter::next);
        f.jump(BPF_JEQ, ioctl_set_group, refuse, Filter::next);
        f.load(offsetof(SeccompData, nr));
        f.place(other);
        f.jump(BPF_JEQ, calls.pidfd, absent, Filter::next);
    };
    // Classic BPF jumps only forward: each block where it is needed.
    auto thread_or_vfork = [&] {
        f.load(argument_low(0));
        f.jump(BPF_JSET, new_namespace_flags, refuse, Filter::next);
        f.jump(BPF_JSET, CLONE_VM, Filter::next, allow);
        f.jump(BPF_JSET, CLONE_THREAD | CLONE_VFORK, allow, refuse);
    };
    auto listener = [&] {
        f.load(argument_low(0));
        f.jump(BPF_JEQ, seccomp_set_mode_filter, Filter::next, allow);
        f.load(argument_low(1));
        f.jump(BPF_JSET, static_cast<std::uint32_t>(seccomp_flag_new_listener), refuse, allow);
    };
    auto no_new_namespace = [&] {
        f.load(argument_low(0));
        f.jump(BPF_JSET, new_namespace_flags | clone_new_time, refuse, allow);
    };
    // The family in the first argument; unix where Landlock keeps its
    // pathname sockets to the run's folders (a read-only mount does not
    // stop a connect), the internet's with a network of the run's own; a
    // pair of unix sockets (socketpair) always.
    auto socket_family = [&] {
        f.load(argument_low(0));
        if (layers.landlock_abi >= landlock_unix_abi) f.jump(BPF_JEQ, AF_UNIX, allow, Filter::next);
        if (layers.own_network) {
            f.jump(BPF_JEQ, AF_INET, allow, Filter::next);
            f.jump(BPF_JEQ, AF_INET6, allow, Filter::next);
        }
        f.give(ret_errno | EAFNOSUPPORT);
    };
    auto when_call = [&](std::uint32_t call, const auto& block) {
        int other = f.label();
        f.jump(BPF_JEQ, call, Filter::next, other);
        block();
        f.place(other);
    };
    f.load(offsetof(SeccompData, arch));
    f.jump(BPF_JEQ, native_arch, Filter::next, compat);
    f.load(offsetof(SeccompData, nr));
#if defined(__x86_64__)
    f.jump(BPF_JGE, 0x40000000U, absent, Filter::next);  // the x32 calls
#endif
    f.jump(BPF_JEQ, SYS_rt_sigaction, native_action, Filter::next);
    signal_calls({SYS_kill, {SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo}, {SYS_fcntl, SYS_fcntl},
                  SYS_ioctl, pidfd_send_signal_call});
    when_call(SYS_clone, thread_or_vfork);
    f.jump(BPF_JEQ, SYS_clone3, absent, Filter::next);
    when_call(SYS_unshare, no_new_namespace);
    when_call(SYS_socket, socket_family);
    for (std::uint32_t call : io_uring_calls) f.jump(BPF_JEQ, call, absent, Filter::next);
    for (long call : {SYS_setns, SYS_sched_setaffinity, SYS_sched_setscheduler, SYS_sched_setattr})
        f.jump(BPF_JEQ, static_cast<std::uint32_t>(call), refuse, Filter::next);
    f.jump(BPF_JEQ, SYS_ptrace, refuse, Filter::next);
    f.jump(BPF_JEQ, SYS_process_vm_writev, refuse, Filter::next);
    f.jump(BPF_JEQ, SYS_userfaultfd, refuse, Filter::next);
    when_call(SYS_seccomp, listener);
    f.give(ret_allow);

    f.place(native_action);
    f.load(argument_low(0));
    f.jump(BPF_JEQ, SIGCHLD, Filter::next, allow);
    f.load(argument_low(1));
    f.jump(BPF_JEQ, 0, Filter::next, notify);
    f.load(argument_high(1));
    f.jump(BPF_JEQ, 0, allow, notify);

    f.place(compat);
#if defined(__x86_64__)
    // i386: rt_sigaction, sigaction, signal; clone, clone3; unshare;
    // socket, socketcall; io_uring; setns, sched_setaffinity,
    // sched_setscheduler, sched_setattr, ptrace, process_vm_writev,
    // userfaultfd; seccomp.
    int old_action = f.label();
    f.jump(BPF_JEQ, AUDIT_ARCH_I386, Filter::next, kill);
    f.load(offsetof(SeccompData, nr));
    for (std::uint32_t call : {174U, 67U, 48U}) f.jump(BPF_JEQ, call, old_action, Filter::next);
    // kill; tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo; fcntl, fcntl64; ioctl; pidfd_send_signal
    signal_calls({37, {238, 270, 178, 335}, {55, 221}, 54, pidfd_send_signal_call});
    when_call(120, thread_or_vfork);
    f.jump(BPF_JEQ, 435, absent, Filter::next);
    when_call(310, no_new_namespace);
    when_call(359, socket_family);
    when_call(102, [&] {
        f.load(argument_low(0));
        f.jump(BPF_JEQ, 1, refuse, allow);  // SYS_SOCKET
    });
    for (std::uint32_t call : io_uring_calls) f.jump(BPF_JEQ, call, absent, Filter::next);
    for (std::uint32_t call : {346U, 241U, 156U, 351U, 26U, 348U, 374U}) f.jump(BPF_JEQ, call, refuse, Filter::next);
    when_call(354, listener);
    f.give(ret_allow);
    f.place(old_action);
    f.load(argument_low(0));
    f.jump(BPF_JEQ, SIGCHLD, Filter::next, allow);
    f.load(argument_low(1));
    f.jump(BPF_JEQ, 0, allow, refuse);
#else
    f.give(ret_kill_process);
#endif

    // The target of a signal: kill's first argument, -1 refused, a group
    // (negative) looked up as its number; a file's owner the same, its
    // F_SETOWN_EX form refused, since its target lies behind a pointer.
    f.place(owner);
    f.load(argument_low(1));
    f.jump(BPF_JEQ, fcntl_set_owner_ex, refuse, Filter::next);
    f.jump(BPF_JEQ, F_SETOWN, Filter::next, allow);
    f.load(argument_low(2));
    f.jump(BPF_JEQ, 0, allow, signed_target);
    f.place(kill_target);
    f.load(argument_low(0));
    f.jump(BPF_JEQ, 0xffffffffU, refuse, signed_target);
    f.place(first_target);
    f.load(argument_low(0));
    f.place(signed_target);
    int positive = f.label();
    f.jump(BPF_JSET, 0x80000000U, Filter::next, positive);
    f.negate();
    f.place(positive);
    for (std::uint32_t id : ids) f.jump(BPF_JEQ, id, refuse, Filter::next);
    f.give(ret_allow);

    f.place(allow);
    f.give(ret_allow);
    f.place(refuse);
    f.give(ret_errno | EPERM);
    f.place(absent);
    f.give(ret_errno | ENOSYS);
    f.place(notify);
    f.give(ret_user_notif);
    f.place(kill);
    f.give(ret_kill_process);
    return f.finish();
}

// A filter of its own, loaded before the one above, whose jumps it would
// lengthen past their reach; of the two answers the kernel takes the
// stronger. No set-user-ID or set-group-ID file of the user's, which
// another user who reaches the folder would run as the user: chmod's
// family, and open's, mkdir's and mknod's with a mode for what they make.
// openat2's flags and mode lie behind a pointer: it looks absent, and the
// C library falls back to openat. No key of the user's session keyring
// read, and none left there for later (add_key, request_key, keyctl).
std::vector<sock_filter> mode_and_key_filter() {
    Filter f;
    int compat = f.label(), allow = f.label();
    // A mode with the set-ID bits refused, in argument mode, where the flags
    // in argument flags (when not -1) make a file.
    auto no_set_id = [&](std::uint32_t call, int flags, int mode) {
        int other = f.label(), creates = f.label();
        f.jump(BPF_JEQ, call, Filter::next, other);
        if (flags >= 0) {
            f.load(argument_low(flags));
            f.jump(BPF_JSET, open_creating, creates, allow);
        }
        f.place(creates);
        f.load(argument_low(mode));
        f.jump(BPF_JSET, set_id_bits, Filter::next, allow);
        f.give(ret_errno | EPERM);
        f.place(other);
    };
    auto refused = [&](std::uint32_t call) {
        int other = f.label();
        f.jump(BPF_JEQ, call, Filter::next, other);
        f.give(ret_errno | EPERM);
        f.place(other);
    };
    auto absent = [&](std::uint32_t call) {
        int other = f.label();
        f.jump(BPF_JEQ, call, Filter::next, other);
        f.give(ret_errno | ENOSYS);
        f.place(other);
    };
    f.load(offsetof(SeccompData, arch));
    f.jump(BPF_JEQ, native_arch, Filter::next, compat);
    f.load(offsetof(SeccompData, nr));
#ifdef SYS_chmod
    no_set_id(SYS_chmod, -1, 1);
    no_set_id(SYS_open, 1, 2);
    no_set_id(SYS_creat, -1, 1);
    no_set_id(SYS_mkdir, -1, 1);
    no_set_id(SYS_mknod, -1, 1);
#endif
    no_set_id(SYS_fchmod, -1, 1);
    no_set_id(SYS_fchmodat, -1, 2);
    no_set_id(fchmodat2_call, -1, 2);
    no_set_id(SYS_openat, 2, 3);
    no_set_id(SYS_mkdirat, -1, 2);
    no_set_id(SYS_mknodat, -1, 2);
    absent(openat2_call);
    for (long call : {SYS_add_key, SYS_request_key, SYS_keyctl}) refused(static_cast<std::uint32_t>(call));
    f.give(ret_allow);

    f.place(compat);
#if defined(__x86_64__)
    // i386: chmod, fchmod, fchmodat, fchmodat2; open, creat, openat,
    // openat2; mkdir, mkdirat; mknod, mknodat. Another architecture the
    // first filter kills.
    f.jump(BPF_JEQ, AUDIT_ARCH_I386, Filter::next, allow);
    f.load(offsetof(SeccompData, nr));
    no_set_id(15, -1, 1);
    no_set_id(94, -1, 1);
    no_set_id(306, -1, 2);
    no_set_id(fchmodat2_call, -1, 2);
    no_set_id(5, 1, 2);
    no_set_id(8, -1, 1);
    no_set_id(295, 2, 3);
    absent(openat2_call);
    no_set_id(39, -1, 1);
    no_set_id(296, -1, 2);
    no_set_id(14, -1, 1);
    no_set_id(297, -1, 2);
    for (std::uint32_t call : {286U, 287U, 288U}) refused(call);  // add_key, request_key, keyctl
#endif
    f.place(allow);
    f.give(ret_allow);
    return f.finish();
}

// ---- the init's judgement of a new SIGCHLD action

// A number after "Name:\t" in /proc/PID/status; -1 when absent.
long status_field(const std::string& status, const char* name) {
    std::size_t at = status.find(std::string("\n") + name + ":");
    if (at == std::string::npos) return -1;
    const char* text = status.c_str() + at + std::strlen(name) + 2;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end == text ? -1 : value;
}

// Whether [address, address + size) lies in one private anonymous mapping
// of the process: the stack, the heap or memory of its own, which no other
// process shares.
bool in_private_memory(pid_t pid, std::uint64_t address, std::uint64_t size) {
    std::string maps = proc_text("/proc/" + std::to_string(pid) + "/maps");
    const char* line = maps.c_str();
    while (*line != '\0') {
        char* end = nullptr;
        std::uint64_t start = std::strtoull(line, &end, 16);
        std::uint64_t stop = *end == '-' ? std::strtoull(end + 1, &end, 16) : 0;
        const char* permissions = end + 1;
        if (start <= address && address + size <= stop) {
            // start-stop perms offset major:minor inode
            char* field = nullptr;
            std::strtoull(permissions + 5, &field, 16);
            std::strtoul(field + 1, &field, 16);
            std::strtoul(field + 1, &field, 16);
            unsigned long long inode = std::strtoull(field, nullptr, 10);
            return permissions[3] == 'p' && inode == 0;
        }
        const char* line_end = std::strchr(line, '\n');
        if (line_end == nullptr) break;
        line = line_end + 1;
    }
    return false;
}

// Whether nothing but the blocked caller can change its memory before the
// kernel reads the action: a single thread, sharing its memory with no
// process that has another thread (a vfork child shares its parent's).
bool memory_held_still(pid_t pid, std::uint64_t address) {
    for (pid_t at = pid;;) {
        std::string status = proc_text("/proc/" + std::to_string(at) + "/status");
        if (status_field(status, "Threads") != 1) return false;
        long parent = status_field(status, "PPid");
        if (parent <= 0) break;
        // An error (no kcmp in this kernel) counts as shared.
        if (syscall(SYS_kcmp, at, static_cast<pid_t>(parent), kcmp_vm, 0, 0) > 0) break;
        at = static_cast<pid_t>(parent);
    }
    return in_private_memory(pid, address, sizeof(KernelAction));
}

bool child_action_allowed(pid_t pid, std::uint64_t address) {
    KernelAction action{};
    iovec local{&action, sizeof action};
    iovec remote{reinterpret_cast<void*>(address), sizeof action};  // NOLINT(performance-no-int-to-ptr): the run's address
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof action)) return false;
    if (action.handler == reinterpret_cast<unsigned long>(SIG_IGN) || (action.flags & SA_NOCLDWAIT) != 0) return false;
    return memory_held_still(pid, address);
}

void answer_notification(int listener) {
    alignas(8) unsigned char buffer[512] = {};
    if (ioctl(listener, notify_receive, buffer) != 0) return;
    NotifyRequest request{};
    std::memcpy(&request, buffer, sizeof request);
    bool allowed = child_action_allowed(static_cast<pid_t>(request.pid), request.data.args[1]);
    // What was read of /proc belongs to the caller only while it still waits.
    if (ioctl(listener, notify_id_valid, &request.id) != 0) return;
    NotifyResponse response{request.id, 0, allowed ? 0 : -EPERM, allowed ? notify_flag_continue : 0};
    if (ioctl(listener, notify_send, &response) != 0 && allowed && errno == EINVAL) {
        response.error = -EPERM;
        response.flags = 0;
        ioctl(listener, notify_send, &response);
    }
}

// ---- the init

struct InitPlan {
    const char* command;
    const int* streams;
    Layers layers;
    int report_fd;
    int control_fd;
    uid_t uid;
    gid_t gid;
};

// The init's account of the run (records.h).
void report(int fd, const SandboxEnd& end) {
    std::string line = record_line(end, init_report_fields);
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void fail_start(const InitPlan& plan, int error) {
    report(plan.report_fd, {-1, 0, error, -1, -1, -1});
    _exit(127);
}

// Whether a variable's name looks like a secret's: a token, a password, a
// key or credentials, or a cloud's, a vault's or Kerberos's settings.
bool secret_name(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* part : {"TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "PRIVATE_KEY", "API_KEY", "APIKEY",
                             "ACCESS_KEY"})
        if (upper.find(part) != std::string::npos) return true;
    const std::string key_end = "_KEY";
    if (upper.size() >= key_end.size() && upper.compare(upper.size() - key_end.size(), key_end.size(), key_end) == 0)
        return true;
    for (const char* start : {"AWS_", "AZURE_", "GOOGLE_APPLICATION_CREDENTIALS", "GCLOUD_", "CLOUDSDK_", "KRB5",
                              "VAULT_", "GITHUB_TOKEN", "GH_TOKEN", "CI_JOB_TOKEN", "NPM_TOKEN", "DOCKER_", "KUBECONFIG",
                              "SSHPASS", "PGPASS", "MYSQL_PWD", "HCLOUD_", "DIGITALOCEAN_", "OPENAI_", "ANTHROPIC_"})
        if (upper.rfind(start, 0) == 0) return true;
    return false;
}

std::vector<std::string> run_environment(const Layers& layers) {
    std::vector<std::string> kept;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const char* text = *variable;
        bool removed = false;
        if (layers.enabled) {
            for (const char* name : removed_variables) {
                std::size_t length = std::strlen(name);
                removed = removed || (std::strncmp(text, name, length) == 0 && text[length] == '=');
            }
            const char* equals = std::strchr(text, '=');
            removed = removed || secret_name(equals != nullptr ? std::string(text, equals) : std::string(text));
        }
        if (!removed) kept.emplace_back(text);
    }
    // The one temporary folder the run may write in.
    if (layers.enabled) kept.emplace_back("TMPDIR=/tmp");
    return kept;
}

// The message that carries one descriptor over a unix socket (SCM_RIGHTS):
// a byte, and room for the descriptor. It points into itself, so it stays
// where it was made.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    DescriptorMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// The sender may be a vfork child: system calls and its own stack only.
bool send_descriptor(int socket_fd, int fd) {
    DescriptorMessage sent;
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(socket_fd, &sent.message, MSG_NOSIGNAL) == 1;
}

// The descriptor send_descriptor sent, close-on-exec, without waiting; -1
// when none came.
int receive_descriptor(int socket_fd) {
    DescriptorMessage got;
    if (recvmsg(socket_fd, &got.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&got.message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// Kills what the run left, reaps it all and counts what was still running.
int end_the_rest(bool own_pids, SchedulerLooks& looks) {
    if (!own_pids) {
        RunRecord ignored;
        return end_leftovers(-1, ignored, &looks);
    }
    int killed = 0;
    for (;;) {
        // pid 1 is spared by kill -1; anything forked meanwhile is killed the next round
        kill(-1, SIGKILL);
        int status = 0;
        pid_t reaped = reap_child(-1, status, nullptr, __WALL, &looks);
        if (reaped < 0) return killed;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    }
}

// Closes every descriptor above the standard ones but those kept.
void close_others(std::vector<int> kept) {
    kept.push_back(2);
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        unsigned first = static_cast<unsigned>(kept[i]) + 1;
        unsigned last = i + 1 < kept.size() ? static_cast<unsigned>(kept[i + 1]) - 1 : ~0U;
        if (first <= last) close_range(first, last, 0);
    }
}

// The init's own process, before anything of the run exists: only the
// descriptors of the plan, a process group of its own, killed with the
// measuring process, every signal at its default and blocked but SIGCHLD
// (all of them without a PID namespace), which it reads from the returned
// descriptor; then the namespaces entered. As the PID namespace's init, the
// kernel drops whatever the run sends it; elsewhere only SIGKILL and SIGSTOP
// could reach it, and interrupts come through the control pipe.
int become_init(const InitPlan& plan) {
    const Layers& layers = plan.layers;
    close_others({plan.streams[0], plan.streams[1], plan.streams[2], plan.report_fd, plan.control_fd});
    if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_start(plan, errno);
    if (!layers.namespaces && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail_start(plan, errno);
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    // The C library's own signals refuse a new action, harmlessly.
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &by_default, nullptr);
    sigset_t blocked, ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGCHLD);
    if (layers.namespaces)
        blocked = ends;
    else
        sigfillset(&blocked);
    if (sigprocmask(SIG_SETMASK, &blocked, nullptr) != 0) fail_start(plan, errno);
    int ended = signalfd(-1, &ends, SFD_NONBLOCK | SFD_CLOEXEC);
    if (ended < 0) fail_start(plan, errno);
    ViewRequest view{plan.command, layers.visible, layers.hidden, layers.temporary_mib};
    if (layers.namespaces && enter_namespaces(plan.uid, plan.gid, layers.own_network, view) != Step::done)
        fail_start(plan, errno != 0 ? errno : EPERM);
    // The run, not the user's session or the kit, is what the OOM killer
    // ends first when memory runs out: the init and all it starts. Only a
    // dumpable process may write its own /proc files.
    if (layers.enabled && (prctl(PR_SET_DUMPABLE, 1) != 0 || !write_whole("/proc/self/oom_score_adj", "1000")) &&
        errno != ENOENT)
        fail_start(plan, errno);
    // Only now, since a process that is not dumpable cannot write its own
    // user namespace's maps or files: before the shell, nothing of the run
    // exists.
    if (prctl(PR_SET_DUMPABLE, 0) != 0) fail_start(plan, errno);
    return ended;
}

// What the shell's process is given before its exec, all made in the init
// beforehand: the child borrows the init's memory and only makes system calls.
struct ShellLayers {
    int ruleset = -1;                 // Landlock, or -1
    std::vector<sock_filter> code;    // the seccomp filter, when there is one
    sock_fprog program{};
    std::vector<sock_filter> mode_code;  // mode_and_key_filter, loaded before it
    sock_fprog mode_program{};
    int listener_pair[2] = {-1, -1};  // the filter's listener goes back to the init on it
    std::vector<std::string> environment;
    std::vector<char*> envp;
    char shell[8] = "/bin/sh", name[3] = "sh", option[3] = "-c";
    char* argv[4] = {};
    rlimit cpu{};
    rlimit processes{}, memory{}, file_size{}, descriptors{};
};

void prepare_shell_layers(const InitPlan& plan, ShellLayers& shell) {
    const Layers& layers = plan.layers;
    // Without a mount namespace, Landlock keeps the covered folders unread.
    std::optional<Sight> reads;
    if (layers.landlock_abi > 0 && !layers.namespaces)
        reads = sight_of({plan.command, layers.visible, layers.hidden, layers.temporary_mib});
    if (layers.landlock_abi > 0 && (shell.ruleset = landlock_ruleset(layers.landlock_abi, reads ? &*reads : nullptr)) < 0)
        fail_start(plan, errno);
    if (layers.seccomp) {
        shell.code = child_action_filter(layers);
        shell.mode_code = mode_and_key_filter();
        if (shell.code.empty() || shell.mode_code.empty()) fail_start(plan, E2BIG);
        shell.program.len = static_cast<unsigned short>(shell.code.size());
        shell.program.filter = shell.code.data();
        shell.mode_program.len = static_cast<unsigned short>(shell.mode_code.size());
        shell.mode_program.filter = shell.mode_code.data();
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, shell.listener_pair) != 0) fail_start(plan, errno);
    }
    shell.environment = run_environment(layers);
    shell.envp.reserve(shell.environment.size() + 1);
    for (std::string& variable : shell.environment) shell.envp.push_back(variable.data());
    shell.envp.push_back(nullptr);
    shell.argv[0] = shell.name;
    shell.argv[1] = shell.option;
    shell.argv[2] = const_cast<char*>(plan.command);
    shell.cpu = bounded_limit(RLIMIT_CPU, static_cast<rlim_t>(layers.cpu_seconds));
    // The init is one of the user namespace's processes too.
    shell.processes = bounded_limit(RLIMIT_NPROC, static_cast<rlim_t>(layers.processes) + 1);
    shell.memory = address_space_limit(layers.memory_mib);
    shell.file_size = bounded_limit(RLIMIT_FSIZE, static_cast<rlim_t>(file_size_bound_mib) << 20);
    shell.descriptors = bounded_limit(RLIMIT_NOFILE, static_cast<rlim_t>(descriptor_bound));
}

// The shell's process, from the vfork to the exec; returns the errno that
// stopped it before the exec. Each layer is in force before the next is
// asked for: no new privileges (which Landlock and seccomp need
// unprivileged), none of the namespace's capabilities kept, then Landlock,
// then the filter, whose listener goes to the init before the exec.
int enter_shell(const InitPlan& plan, const ShellLayers& shell) {
    const Layers& layers = plan.layers;
    sigset_t none;
    sigemptyset(&none);
    if ((layers.enabled ? setsid() : setpgid(0, 0)) < 0) return errno;
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || setrlimit(RLIMIT_CPU, &shell.cpu) != 0) return errno;
    if (layers.processes > 0 && setrlimit(RLIMIT_NPROC, &shell.processes) != 0) return errno;
    if (layers.memory_mib > 0 && setrlimit(RLIMIT_AS, &shell.memory) != 0) return errno;
    if (layers.enabled && (setrlimit(RLIMIT_FSIZE, &shell.file_size) != 0 || setrlimit(RLIMIT_NOFILE, &shell.descriptors) != 0))
        return errno;
    if (layers.enabled && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    // SECBIT_NOROOT | SECBIT_NOROOT_LOCKED: uid 0 gains no capability of
    // the namespace by exec, and with no new privileges neither does
    // anyone through a file's; another uid loses them all at exec.
    if (layers.namespaces && plan.uid == 0 && prctl(PR_SET_SECUREBITS, 0x3, 0, 0, 0) != 0) return errno;
    if (shell.ruleset >= 0 && syscall(landlock_restrict_self_call, shell.ruleset, 0) != 0) return errno;
    if (layers.seccomp) {
        if (syscall(SYS_seccomp, seccomp_set_mode_filter, 0, &shell.mode_program) != 0) return errno;
        long listener = syscall(SYS_seccomp, seccomp_set_mode_filter, seccomp_flag_new_listener, &shell.program);
        if (listener < 0) return errno;
        bool sent = send_descriptor(shell.listener_pair[1], static_cast<int>(listener));
        int error = errno;
        close(static_cast<int>(listener));
        if (!sent) return error;
    }
    for (int fd = 0; fd < 3; ++fd)
        if (dup2(plan.streams[fd], fd) < 0) return errno;
    if (close_range(3, ~0U, 0) != 0) return errno;
    execve(shell.shell, shell.argv, shell.envp.data());
    return errno;
}

// Starts the shell; its pid, with start_error the errno that stopped it
// before its exec, if any.
pid_t start_shell_process(const InitPlan& plan, const ShellLayers& shell, int& start_error) {
    volatile int exec_error = 0;
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        exec_error = enter_shell(plan, shell);
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    if (pid < 0) fail_start(plan, errno);
    start_error = exec_error;
    return pid;
}

// How the shell ended, as the init saw it.
struct ShellEnd {
    int status = -1;
    bool ended = false;
};

// Reaps every process of the run that has ended; the shell's status kept.
void reap_ended_processes(int ended, pid_t shell, ShellEnd& end, SchedulerLooks& looks) {
    signalfd_siginfo info;
    while (read(ended, &info, sizeof info) > 0) {
    }
    int status = 0;
    for (pid_t reaped; (reaped = reap_child(-1, status, nullptr, WNOHANG | __WALL, &looks)) > 0;) {
        if (reaped == shell) {
            end.status = status;
            end.ended = true;
        }
    }
}

// A byte of the control pipe: an interrupt to forward to the run. Its end
// means that the measuring process is gone and nothing is left to report to.
void forward_control(const InitPlan& plan, pid_t shell, SchedulerLooks& looks) {
    bool own_pids = plan.layers.namespaces;
    unsigned char byte = 0;
    ssize_t got = read(plan.control_fd, &byte, 1);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) {
        end_the_rest(own_pids, looks);
        _exit(127);
    }
    if (byte > 0 && byte < NSIG) kill(own_pids ? -1 : -shell, byte);
}

// The exact CPU time of every process of the run, as the scheduler keeps it
// whatever the clock ticks saw: one that passed the CPU limit is killed, as
// the limit would have killed it had the ticks found it running. Between two
// looks a process gains at most the time that passed on every processor, so
// the next look comes before any could pass the limit unseen, however often
// it sleeps across the ticks; in a short run there is no look at all.
struct ExactWatch {
    long long limit_ns = cpu_limit_s * 1000000000LL;  // of each process
    long long most_ns = -1;  // the most that one process had at a look
    long long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
};
constexpr long long exact_look_least_us = 10000;

// Looks at every process; returns when to look next, microseconds from now.
long long watch_exact_cpu(ExactWatch& watch) {
    const long long limit_ns = watch.limit_ns;
    long long most_ns = 0;
    for (pid_t pid : descendants(-1)) {
        long long exact_ns = exact_cpu_ns(pid);
        if (exact_ns >= limit_ns) kill(pid, SIGKILL);
        most_ns = std::max(most_ns, exact_ns);
    }
    watch.most_ns = std::max(watch.most_ns, most_ns);
    return std::max(exact_look_least_us, (limit_ns - std::min(most_ns, limit_ns)) / 1000 / watch.processors);
}

// Until the shell has ended: the init reaps the shell and what outlives its
// parent, answers the filter's questions, forwards interrupts, watches the
// run's exact CPU time and looks at the rest while they run.
ShellEnd supervise(const InitPlan& plan, int ended, pid_t shell, int listener, SchedulerLooks& looks, ExactWatch& watch) {
    ShellEnd end;
    long long look_at = monotonic_us() + begin_looks(looks);
    bool watched_exactly = plan.layers.enabled;
    long long watch_at = watched_exactly ? monotonic_us() + watch_exact_cpu(watch) : never;
    while (!end.ended) {
        long long now = monotonic_us();
        if (look_at >= 0 && now >= look_at) {
            long long after_us = look_at_run(looks, -1);
            look_at = after_us < 0 ? -1 : now + after_us;
        }
        if (watched_exactly && now >= watch_at) watch_at = now + watch_exact_cpu(watch);
        int wait_ms = poll_timeout_ms(std::min(look_at < 0 ? never : look_at, watch_at), now);
        pollfd watched[3] = {{ended, POLLIN, 0}, {listener, POLLIN, 0}, {plan.control_fd, POLLIN, 0}};
        if (poll(watched, 3, wait_ms) <= 0) continue;
        if ((watched[1].revents & POLLIN) != 0) answer_notification(listener);
        else if (watched[1].revents != 0) close(listener), listener = -1;
        if (watched[2].revents != 0) forward_control(plan, shell, looks);
        if (watched[0].revents != 0) reap_ended_processes(ended, shell, end, looks);
    }
    if (listener >= 0) close(listener);
    return end;
}

[[noreturn]] void run_init(const InitPlan& plan) {
    int ended = become_init(plan);
    ShellLayers shell;
    prepare_shell_layers(plan, shell);
    int start_error = 0;
    pid_t pid = start_shell_process(plan, shell, start_error);
    if (shell.ruleset >= 0) close(shell.ruleset);
    int listener = shell.listener_pair[0] >= 0 ? receive_descriptor(shell.listener_pair[0]) : -1;
    for (int fd : shell.listener_pair)
        if (fd >= 0) close(fd);
    for (int fd = 0; fd < 3; ++fd) close(plan.streams[fd]);
    if (start_error == 0 && plan.layers.seccomp && listener < 0) start_error = EPERM;
    // The shell asks at its start, and waits: the init answers on the same
    // processor at once, instead of waiting its turn on a busy machine. A
    // kernel without it wakes the init as usual.
    if (listener >= 0) ioctl(listener, notify_set_flags, notify_sync_wake_up);

    SchedulerLooks looks;
    ExactWatch watch;
    watch.limit_ns = plan.layers.cpu_seconds * 1000000000LL;
    ShellEnd end = supervise(plan, ended, pid, listener, looks, watch);
    int leftovers = end_the_rest(plan.layers.namespaces, looks);
    // Every process of the run has been reaped into this one's children.
    rusage run_usage{};
    getrusage(RUSAGE_CHILDREN, &run_usage);
    RunRecord seen;
    seen.queued_us = 0;
    seen.user_us = static_cast<long long>(run_usage.ru_utime.tv_sec) * 1000000 + run_usage.ru_utime.tv_usec;
    seen.system_us = static_cast<long long>(run_usage.ru_stime.tv_sec) * 1000000 + run_usage.ru_stime.tv_usec;
    add_looks(seen, looks);
    long long exact_most_ns = plan.layers.enabled ? std::max(watch.most_ns, looks.exact_most_ns) : -1;
    report(plan.report_fd, {start_error != 0 ? -1 : end.status, leftovers, start_error, seen.queued_us,
                            seen.limit_counted_us, exact_most_ns < 0 ? -1 : exact_most_ns / 1000});
    if (start_error != 0) _exit(127);
    _exit(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 128 + WTERMSIG(end.status));
}

std::string joined(const std::vector<std::string>& parts, const char* separator, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? last : separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

SandboxFacts sandbox_facts(const SandboxSettings& settings) {
    SandboxFacts facts;
    Layers layers = layers_for(settings);
    facts.enabled = layers.enabled;
    facts.memory_mib = layers.memory_mib;
    if (!layers.enabled) return facts;
    const Probe& p = probe();
    facts.landlock_abi = layers.landlock_abi;
    facts.files = layers.landlock_abi > 0;
    facts.tcp_refused = layers.landlock_abi >= 4;
    facts.scoped = layers.landlock_abi >= 6;
    facts.own_pids = facts.own_ipc = facts.private_tmp = facts.read_only = facts.home_hidden = facts.own_devices =
        layers.namespaces;
    facts.temporary_mib = layers.namespaces ? layers.temporary_mib : 0;
    facts.home_unread = !layers.namespaces && facts.landlock_abi > 0;
    facts.own_network = layers.own_network;
    facts.no_terminal = true;
    facts.cpu_time_kept = facts.sockets_kept = facts.scheduler_kept = layers.seccomp;
    facts.exact_cpu = facts.oom_first = true;
    facts.unix_sockets_refused = layers.seccomp && layers.landlock_abi < landlock_unix_abi;
    facts.unix_sockets_kept = layers.landlock_abi >= landlock_unix_abi || facts.unix_sockets_refused;
    facts.file_size_mib = file_size_bound_mib;
    facts.descriptors = descriptor_bound;
    facts.processes = layers.processes;
    std::vector<std::string> missing;
    if (!facts.files) missing.push_back(p.landlock_missing);
    if (facts.files && !facts.scoped && !facts.own_pids)
        missing.push_back("Landlock " + std::to_string(facts.landlock_abi) + " neomezi signaly");
    if (facts.files && !facts.unix_sockets_kept)
        missing.push_back("Landlock " + std::to_string(facts.landlock_abi) + " nebrani unix soketum mimo slozku");
    if (!layers.namespaces)
        missing.push_back("bez vlastniho PID, IPC, site, /tmp a /dev, zbytek zapisovatelny" +
                          std::string(facts.home_unread ? "" : ", domov citelny") + ": " +
                          (settings.namespaces_known == 0 ? std::string("nefunguji") : namespaces_missing()));
    if (layers.namespaces && !layers.own_network) missing.emplace_back("bez vlastni site: jadro ji nedovoli");
    if (!layers.seccomp)
        missing.push_back("cas CPU deti lze skryt, sokety a planovac neomezeny: " + p.seccomp_missing);
    if (settings.processes > 0 && layers.processes == 0 && p.root) missing.emplace_back("pocet procesu root neomezi");
    if (settings.processes > 0 && layers.processes == 0 && !p.root)
        missing.emplace_back("pocet procesu neomezen bez jmenneho prostoru uzivatelu");
    facts.missing = joined(missing, "; ", "; ");
    return facts;
}

std::string sandbox_text(const SandboxFacts& facts) {
    std::string memory = facts.memory_mib > 0 ? "nejvys " + std::to_string(facts.memory_mib) + " MiB adresniho prostoru na proces" : "";
    if (!facts.enabled) return "izolace: vypnuta" + (memory.empty() ? "" : ", " + memory);
    std::vector<std::string> parts;
    if (facts.files) parts.push_back("Landlock " + std::to_string(facts.landlock_abi));
    if (facts.cpu_time_kept) parts.emplace_back("seccomp");
    std::vector<std::string> own;
    if (facts.own_pids) own.emplace_back("vlastni PID");
    if (facts.own_ipc) own.emplace_back("IPC");
    if (facts.own_network) own.emplace_back("sit");
    if (facts.private_tmp) own.emplace_back("/tmp");
    if (facts.own_devices) own.emplace_back("/dev");
    if (!own.empty()) parts.push_back(joined(own, ", ", " a "));
    if (facts.temporary_mib > 0) parts.push_back(std::to_string(facts.temporary_mib) + " MiB v /tmp");
    if (facts.read_only) parts.emplace_back("zbytek jen ke cteni");
    if (facts.home_hidden) parts.emplace_back("domov skryty");
    if (facts.home_unread) parts.emplace_back("domov necitelny");
    if (!facts.own_network && facts.sockets_kept)
        parts.emplace_back(facts.unix_sockets_refused ? "jen socketpair" : "jen unix sokety");
    if (facts.own_network && facts.unix_sockets_refused) parts.emplace_back("unix sokety jen socketpair");
    if (!facts.own_network && !facts.sockets_kept && facts.tcp_refused) parts.emplace_back("bez TCP");
    bool little = parts.empty();
    if (facts.no_terminal) parts.emplace_back("bez terminalu");
    if (facts.exact_cpu) parts.emplace_back("presny cas CPU");
    if (facts.file_size_mib > 0) parts.push_back("soubor nejvys " + std::to_string(facts.file_size_mib) + " MiB");
    if (facts.descriptors > 0) parts.push_back(std::to_string(facts.descriptors) + " deskriptoru");
    if (facts.processes > 0) parts.push_back("nejvys " + std::to_string(facts.processes) + " procesu");
    if (facts.oom_first) parts.emplace_back("OOM nejdriv");
    if (!memory.empty()) parts.push_back(memory);
    std::string text = "izolace: " + std::string(little ? "jen skupina procesu " : "") + joined(parts, ", ", ", ");
    if (!facts.missing.empty()) text += " (" + facts.missing + ")";
    return text;
}

std::vector<SandboxField> sandbox_fields(const SandboxFacts& facts) {
    auto yes_no = [](bool value) { return std::string(value ? "true" : "false"); };
    auto count = [](long long value) { return value > 0 ? std::to_string(value) : std::string("null"); };
    return {
        {"text", sandbox_text(facts), true},
        {"enabled", yes_no(facts.enabled)},
        {"landlock_abi", count(facts.landlock_abi)},
        {"files", yes_no(facts.files)},
        {"scoped", yes_no(facts.scoped)},
        {"tcp_refused", yes_no(facts.tcp_refused)},
        {"own_pids", yes_no(facts.own_pids)},
        {"own_ipc", yes_no(facts.own_ipc)},
        {"own_network", yes_no(facts.own_network)},
        {"private_tmp", yes_no(facts.private_tmp)},
        {"temporary_mib", count(facts.temporary_mib)},
        {"read_only", yes_no(facts.read_only)},
        {"home_hidden", yes_no(facts.home_hidden)},
        {"home_unread", yes_no(facts.home_unread)},
        {"own_devices", yes_no(facts.own_devices)},
        {"no_terminal", yes_no(facts.no_terminal)},
        {"cpu_time_kept", yes_no(facts.cpu_time_kept)},
        {"exact_cpu", yes_no(facts.exact_cpu)},
        {"sockets_kept", yes_no(facts.sockets_kept)},
        {"scheduler_kept", yes_no(facts.scheduler_kept)},
        {"unix_sockets_kept", yes_no(facts.unix_sockets_kept)},
        {"oom_first", yes_no(facts.oom_first)},
        {"file_size_mib", count(facts.file_size_mib)},
        {"descriptors", count(facts.descriptors)},
        {"processes", count(facts.processes)},
        {"memory_mib", count(facts.memory_mib)},
        {"unix_sockets_refused", yes_no(facts.unix_sockets_refused)},
        {"missing", facts.missing, true},
    };
}

std::string sandbox_json(const SandboxFacts& facts) {
    std::string object;
    for (const SandboxField& field : sandbox_fields(facts)) {
        object += object.empty() ? "{" : ",";
        object += json_quoted(field.name) + ":" + (field.quoted ? json_quoted(field.value) : field.value);
    }
    return object + "}";
}

SandboxRun start_sandboxed(const char* command, const int streams[3], const SandboxSettings& settings) {
    SandboxRun run;
    Layers layers = layers_for(settings);
    // Found here once, not again in every init.
    if (layers.namespaces) home_folders();
    int report_pipe[2], control_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        run.start_error = errno;
        return run;
    }
    if (pipe2(control_pipe, O_CLOEXEC) != 0) {
        run.start_error = errno;
        close(report_pipe[0]), close(report_pipe[1]);
        return run;
    }
    // Nothing of this process's handlers runs in the init before it has its
    // own dispositions.
    sigset_t everything, old_mask;
    sigfillset(&everything);
    sigprocmask(SIG_SETMASK, &everything, &old_mask);
    int own_streams[3];
    for (int fd = 0; fd < 3; ++fd) own_streams[fd] = streams[fd];
    InitPlan plan{command, own_streams, layers, report_pipe[1], control_pipe[0], getuid(), getgid()};
    long pid = raw_clone((layers.namespaces ? namespace_flags : 0) | (layers.own_network ? CLONE_NEWNET : 0));
    if (pid == 0) {
        close(report_pipe[0]);
        close(control_pipe[1]);
        run_init(plan);
    }
    int error = errno;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(report_pipe[1]);
    close(control_pipe[0]);
    if (pid < 0) {
        close(report_pipe[0]);
        close(control_pipe[1]);
        run.start_error = error;
        return run;
    }
    run.pid = static_cast<pid_t>(pid);
    setpgid(run.pid, run.pid);
    struct stat folder{};
    if (layers.enabled && (run.folder_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0 && fstat(run.folder_fd, &folder) == 0)
        run.folder_mode = folder.st_mode & 07777;
    run.report_fd = report_pipe[0];
    run.control_fd = control_pipe[1];
    return run;
}

void signal_sandboxed(const SandboxRun& run, int signal) {
    if (run.pid <= 0) return;
    if (signal == SIGKILL || run.control_fd < 0) {
        kill(run.pid, SIGKILL);
        return;
    }
    auto byte = static_cast<unsigned char>(signal);
    while (write(run.control_fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

SandboxEnd end_sandboxed(SandboxRun& run, int init_status) {
    SandboxEnd end;
    end.status = init_status;
    if (run.report_fd >= 0) {
        std::string text;
        read_kept(run.report_fd, text, 256);
        SandboxEnd told;
        if (read_record_line(text, init_report_fields, told)) end = told;
        close(run.report_fd);
        run.report_fd = -1;
    }
    if (run.control_fd >= 0) close(run.control_fd);
    run.control_fd = -1;
    // The folder's mode is the kit's to keep: a folder the run left
    // unwritable would stop the next test's staging.
    struct stat folder{};
    if (run.folder_fd >= 0 && fstat(run.folder_fd, &folder) == 0 && (folder.st_mode & 07777) != run.folder_mode)
        fchmod(run.folder_fd, run.folder_mode);
    if (run.folder_fd >= 0) close(run.folder_fd);
    run.folder_fd = -1;
    return end;
}

int namespaces_found(const SandboxFacts& facts) { return !facts.own_pids ? 0 : facts.own_network ? 2 : 1; }
