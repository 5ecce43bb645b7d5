#include "sandbox.h"

#include "accounting.h"
#include "kit.h"
#include "launcher.h"
#include "records.h"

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

constexpr std::uint64_t fs_write_file = 1ULL << 1, fs_remove_dir = 1ULL << 4, fs_remove_file = 1ULL << 5,
                        fs_make_char = 1ULL << 6, fs_make_dir = 1ULL << 7, fs_make_reg = 1ULL << 8,
                        fs_make_sock = 1ULL << 9, fs_make_fifo = 1ULL << 10, fs_make_block = 1ULL << 11,
                        fs_make_sym = 1ULL << 12;
constexpr std::uint64_t fs_refer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t fs_truncate = 1ULL << 14;  // ABI 3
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
    bool namespaces = false;  // user, PID and mount
    bool own_network = false;
    bool seccomp = false;
    int processes = 0;
    long long memory_mib = 0;
    int cpu_seconds = cpu_limit_s;  // of each process
};

constexpr unsigned long namespace_flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS;
// A network namespace costs about 1 to 3 ms a run to make on this kind of
// machine, more than all the rest: it is left out where Landlock refuses TCP
// and scopes abstract sockets (ABI 6), which leaves the run UDP on loopback.
constexpr int landlock_network_abi = 6;

// The folders that the run sees empty and its own in a mount namespace, and
// may write in: the temporary folders and the user's runtime folder, which
// holds the sockets of the user's session.
const char* const hidden_folders[] = {"/tmp", "/dev/shm", "/run/user"};
const char* const writable_folders[] = {"/tmp", "/dev/shm"};
const char* const writable_devices[] = {"/dev/null", "/dev/zero", "/dev/full"};

// Variables that name the user's terminal multiplexer, display, session bus,
// agents and editors, each a door out of the run.
const char* const removed_variables[] = {
    "TMUX", "TMUX_PANE", "STY", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    "DBUS_SYSTEM_BUS_ADDRESS", "SSH_AUTH_SOCK", "SSH_AGENT_PID", "GPG_AGENT_INFO", "XDG_RUNTIME_DIR",
    "SESSION_MANAGER", "PULSE_SERVER", "SWAYSOCK", "I3SOCK", "NVIM", "NVIM_LISTEN_ADDRESS", "KITTY_LISTEN_ON",
    "WEZTERM_UNIX_SOCKET", "GNOME_KEYRING_CONTROL", "DOCKER_HOST", "AT_SPI_BUS_ADDRESS", "TMPDIR",
};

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

// Whether path is folder or lies below it.
bool within(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// What of the hidden folders the command names, to be kept in its sight:
// for each word of it that is a path below one of them, and for the program
// that PATH gives its first word, the entry right below the folder, as
// /tmp/clone for /tmp/clone/build/reseni.
std::vector<std::string> named_hidden_entries(const char* command) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = command;; ++at) {
        if (*at != '\0' && std::strchr(" \t\n;&|()<>`\"'=", *at) == nullptr) {
            word += *at;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*at == '\0') break;
    }
    std::string found = program_on_path(command);
    if (!found.empty()) words.push_back(found);
    std::vector<std::string> entries;
    for (const std::string& path : words)
        for (const char* folder : hidden_folders) {
            std::string prefix = std::string(folder) + "/";
            if (!path.starts_with(prefix)) continue;
            std::string name = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
            if (name.empty() || name == "." || name == "..") continue;
            if (std::find(entries.begin(), entries.end(), prefix + name) == entries.end()) entries.push_back(prefix + name);
        }
    return entries;
}

// An entry of a hidden folder, held before the folder is covered.
struct KeptEntry {
    std::string path;
    int fd;
    bool folder;
};

// Binds the entry back at its path over the covered folder, read only, with
// the flags its mount has kept (a user namespace may not drop them). One that
// cannot be stays out of sight.
void bind_read_only(const KeptEntry& entry) {
    char source[64];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", entry.fd);
    if (entry.folder ? mkdir(entry.path.c_str(), 0755) != 0
                     : close(open(entry.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) != 0)
        return;
    struct statvfs kept{};
    if (fstatvfs(entry.fd, &kept) != 0 || mount(source, entry.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return;
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    if ((kept.f_flag & ST_NOSUID) != 0) flags |= MS_NOSUID;
    if ((kept.f_flag & ST_NODEV) != 0) flags |= MS_NODEV;
    if ((kept.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
    if ((kept.f_flag & ST_NOATIME) != 0) flags |= MS_NOATIME;
    if ((kept.f_flag & ST_NODIRATIME) != 0) flags |= MS_NODIRATIME;
    if ((kept.f_flag & ST_RELATIME) != 0) flags |= MS_RELATIME;
    mount(nullptr, entry.path.c_str(), nullptr, flags, nullptr);
}

bool make_folders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// In a process just cloned into new user, PID, network and mount namespaces:
// this user as itself, empty folders of the run's own over the hidden ones
// (the working folder bound back in place when it lies in one), the PID
// namespace's own /proc, and loopback up in a network namespace of its own.
Step enter_namespaces(uid_t uid, gid_t gid, bool own_network, const char* command) {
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

    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Step::mounts;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return Step::other;
    int work = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (work < 0) return Step::other;
    char work_path[64];
    std::snprintf(work_path, sizeof work_path, "/proc/self/fd/%d", work);
    // What the command names there stays in sight, read only; the working
    // folder is bound over it, writable, when it lies within.
    std::vector<KeptEntry> kept;
    for (const std::string& path : command != nullptr ? named_hidden_entries(command) : std::vector<std::string>()) {
        struct stat info{};
        int fd = stat(path.c_str(), &info) == 0 ? open(path.c_str(), O_PATH | O_CLOEXEC) : -1;
        if (fd >= 0) kept.push_back({path, fd, S_ISDIR(info.st_mode)});
    }
    for (const char* folder : hidden_folders) {
        if (!is_folder(folder) || std::strcmp(cwd, folder) == 0) continue;
        const char* mode = std::strcmp(folder, "/run/user") == 0 ? "mode=0755" : "mode=1777";
        if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, mode) != 0) return Step::mounts;
        for (const KeptEntry& entry : kept)
            if (within(entry.path, folder)) bind_read_only(entry);
        if (within(cwd, folder) && (!make_folders(cwd) || mount(work_path, cwd, nullptr, MS_BIND | MS_REC, nullptr) != 0))
            return Step::mounts;
    }
    close(work);
    for (const KeptEntry& entry : kept) close(entry.fd);
    if (chdir(cwd) != 0) return Step::other;
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return Step::proc;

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
    if (pid == 0) _exit(static_cast<int>(enter_namespaces(uid, gid, with_network, nullptr)));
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
    case Step::mounts: return "system nedovoli pripojit vlastni /tmp v novem jmennem prostoru";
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

// Why the namespaces do not work here, or "": tried once, with a network
// namespace only where the run would get one.
const std::string& namespaces_missing() {
    static const std::string found = try_namespaces(probe().landlock_abi < landlock_network_abi);
    return found;
}

bool namespaces_work(const SandboxSettings& settings) {
    return settings.namespaces_known >= 0 ? settings.namespaces_known == 1 : namespaces_missing().empty();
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
    layers.namespaces = namespaces_work(settings);
    layers.own_network = layers.namespaces && p.landlock_abi < landlock_network_abi;
    layers.seccomp = p.seccomp;
    layers.processes = layers.namespaces && !p.root ? settings.processes : 0;
    layers.protected_processes = settings.protected_processes;
    return layers;
}

// ---- the Landlock rules: write only in the working folder, the temporary
// folders and to the harmless devices; read and run anything.

std::uint64_t handled_files(int abi) {
    std::uint64_t handled = fs_write_file | fs_remove_dir | fs_remove_file | fs_make_char | fs_make_dir | fs_make_reg |
                            fs_make_sock | fs_make_fifo | fs_make_block | fs_make_sym;
    if (abi >= 2) handled |= fs_refer;
    if (abi >= 3) handled |= fs_truncate;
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

// The ruleset for the current folder, or -1 with errno.
int landlock_ruleset(int abi) {
    LandlockRulesetAttr attr{handled_files(abi), abi >= 4 ? net_bind_tcp | net_connect_tcp : 0,
                             abi >= 6 ? scope_abstract_unix_socket | scope_signal : 0};
    long ruleset = syscall(landlock_create_ruleset_call, &attr, sizeof attr, 0);
    if (ruleset < 0) return -1;
    int fd = static_cast<int>(ruleset);
    if (!allow_beneath(fd, ".", handled_files(abi))) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    for (const char* folder : writable_folders)
        if (is_folder(folder)) allow_beneath(fd, folder, handled_files(abi));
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
        f.jump(BPF_JSET, CLONE_VM, Filter::next, allow);
        f.jump(BPF_JSET, CLONE_THREAD | CLONE_VFORK, allow, refuse);
    };
    auto listener = [&] {
        f.load(argument_low(0));
        f.jump(BPF_JEQ, seccomp_set_mode_filter, Filter::next, allow);
        f.load(argument_low(1));
        f.jump(BPF_JSET, static_cast<std::uint32_t>(seccomp_flag_new_listener), refuse, allow);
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
    // i386: rt_sigaction, sigaction, signal; clone, clone3; ptrace,
    // process_vm_writev, userfaultfd; seccomp.
    int old_action = f.label();
    f.jump(BPF_JEQ, AUDIT_ARCH_I386, Filter::next, kill);
    f.load(offsetof(SeccompData, nr));
    for (std::uint32_t call : {174U, 67U, 48U}) f.jump(BPF_JEQ, call, old_action, Filter::next);
    // kill; tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo; fcntl, fcntl64; ioctl; pidfd_send_signal
    signal_calls({37, {238, 270, 178, 335}, {55, 221}, 54, pidfd_send_signal_call});
    when_call(120, thread_or_vfork);
    f.jump(BPF_JEQ, 435, absent, Filter::next);
    for (std::uint32_t call : {26U, 348U, 374U}) f.jump(BPF_JEQ, call, refuse, Filter::next);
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
    report(plan.report_fd, {-1, 0, error, -1, -1});
    _exit(127);
}

std::vector<std::string> run_environment(const Layers& layers) {
    std::vector<std::string> kept;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const char* text = *variable;
        bool removed = false;
        if (layers.enabled)
            for (const char* name : removed_variables) {
                std::size_t length = std::strlen(name);
                removed = removed || (std::strncmp(text, name, length) == 0 && text[length] == '=');
            }
        if (!removed) kept.emplace_back(text);
    }
    // The one temporary folder the run may write in.
    if (layers.enabled) kept.emplace_back("TMPDIR=/tmp");
    return kept;
}

// Receives the listener that the shell's child sent before its exec.
int receive_listener(int socket_fd) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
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

[[noreturn]] void run_init(const InitPlan& plan) {
    const Layers& layers = plan.layers;
    bool own_pids = layers.namespaces;
    close_others({plan.streams[0], plan.streams[1], plan.streams[2], plan.report_fd, plan.control_fd});
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!own_pids) prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Every signal at its default. As the PID namespace's init, the kernel
    // then drops whatever the run sends; elsewhere only SIGKILL and SIGSTOP
    // could reach it, and interrupts come through the control pipe.
    struct sigaction by_default{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &by_default, nullptr);
    sigset_t blocked, ends, none;
    sigemptyset(&ends);
    sigaddset(&ends, SIGCHLD);
    sigemptyset(&none);
    if (own_pids)
        blocked = ends;
    else
        sigfillset(&blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    int ended = signalfd(-1, &ends, SFD_NONBLOCK | SFD_CLOEXEC);
    if (ended < 0) fail_start(plan, errno);

    if (layers.namespaces && enter_namespaces(plan.uid, plan.gid, layers.own_network, plan.command) != Step::done) fail_start(plan, errno != 0 ? errno : EPERM);
    // Only now, since a process that is not dumpable cannot write its own
    // user namespace's maps: before the shell, nothing of the run exists.
    prctl(PR_SET_DUMPABLE, 0);
    int ruleset = -1;
    if (layers.landlock_abi > 0 && (ruleset = landlock_ruleset(layers.landlock_abi)) < 0) fail_start(plan, errno);
    std::vector<sock_filter> code;
    sock_fprog program{};
    if (layers.seccomp) {
        code = child_action_filter(layers);
        program.len = static_cast<unsigned short>(code.size());
        program.filter = code.data();
    }
    int listener_pair[2] = {-1, -1};
    if (layers.seccomp && socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, listener_pair) != 0) fail_start(plan, errno);

    std::vector<std::string> environment = run_environment(layers);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char shell[] = "/bin/sh", name[] = "sh", option[] = "-c";
    char* argv[] = {name, option, const_cast<char*>(plan.command), nullptr};
    rlimit cpu = bounded_limit(RLIMIT_CPU, static_cast<rlim_t>(layers.cpu_seconds));
    // The init is one of the user namespace's processes too.
    rlimit processes = bounded_limit(RLIMIT_NPROC, static_cast<rlim_t>(layers.processes) + 1);
    rlimit memory = address_space_limit(layers.memory_mib);
    const int* streams = plan.streams;
    int listener_end = listener_pair[1];
    volatile int exec_error = 0;

    // The child only makes system calls before it execs the shell, as in the
    // kit's other runs. Each layer is in force before the next is asked for:
    // no new privileges (which Landlock and seccomp need unprivileged), none
    // of the namespace's capabilities kept, then Landlock, then the filter,
    // whose listener goes to the init before the exec.
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        int error = 0;
        if (layers.enabled)
            setsid();
        else
            setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setrlimit(RLIMIT_CPU, &cpu);
        if (layers.processes > 0 && setrlimit(RLIMIT_NPROC, &processes) != 0) error = errno;
        if (layers.memory_mib > 0 && error == 0 && setrlimit(RLIMIT_AS, &memory) != 0) error = errno;
        if (layers.enabled && error == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) error = errno;
        // SECBIT_NOROOT | SECBIT_NOROOT_LOCKED: uid 0 gains no capability of
        // the namespace by exec, and with no new privileges neither does
        // anyone through a file's; another uid loses them all at exec.
        if (layers.namespaces && plan.uid == 0 && error == 0 && prctl(PR_SET_SECUREBITS, 0x3, 0, 0, 0) != 0)
            error = errno;
        if (ruleset >= 0 && error == 0 && syscall(landlock_restrict_self_call, ruleset, 0) != 0) error = errno;
        if (layers.seccomp && error == 0) {
            long listener = syscall(SYS_seccomp, seccomp_set_mode_filter, seccomp_flag_new_listener, &program);
            if (listener < 0) {
                error = errno;
            } else {
                char byte = 0;
                iovec data{&byte, 1};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                msghdr message{};
                message.msg_iov = &data;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                cmsghdr* header = CMSG_FIRSTHDR(&message);
                header->cmsg_level = SOL_SOCKET;
                header->cmsg_type = SCM_RIGHTS;
                header->cmsg_len = CMSG_LEN(sizeof(int));
                int fd = static_cast<int>(listener);
                std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
                if (sendmsg(listener_end, &message, 0) != 1) error = errno;
                close(fd);
            }
        }
        if (error == 0) {
            for (int fd = 0; fd < 3; ++fd) dup2(streams[fd], fd);
            close_range(3, ~0U, 0);
            execve(shell, argv, envp.data());
            error = errno;
        }
        exec_error = error;
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    if (pid < 0) fail_start(plan, errno);
    if (ruleset >= 0) close(ruleset);
    int start_error = exec_error;
    int listener = layers.seccomp ? receive_listener(listener_pair[0]) : -1;
    if (listener_pair[0] >= 0) close(listener_pair[0]), close(listener_pair[1]);
    for (int fd = 0; fd < 3; ++fd) close(streams[fd]);
    if (start_error == 0 && layers.seccomp && listener < 0) start_error = EPERM;
    // The shell asks at its start, and waits: the init answers on the same
    // processor at once, instead of waiting its turn on a busy machine. A
    // kernel without it wakes the init as usual.
    if (listener >= 0) ioctl(listener, notify_set_flags, notify_sync_wake_up);

    int shell_status = -1;
    bool shell_ended = false;
    int control = plan.control_fd;
    // The init reaps the shell and what outlives its parent, and looks at
    // the rest while they run.
    SchedulerLooks looks;
    long long look_at = monotonic_us() + begin_looks(looks);
    while (!shell_ended) {
        long long now = monotonic_us();
        if (look_at >= 0 && now >= look_at) {
            long long after_us = look_at_run(looks, -1);
            look_at = after_us < 0 ? -1 : now + after_us;
        }
        int wait_ms = poll_timeout_ms(look_at < 0 ? never : look_at, now);
        pollfd watched[3] = {{ended, POLLIN, 0}, {listener, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(watched, 3, wait_ms) <= 0) continue;
        if ((watched[1].revents & POLLIN) != 0) answer_notification(listener);
        else if (watched[1].revents != 0) close(listener), listener = -1;
        if (watched[2].revents != 0) {
            unsigned char byte = 0;
            ssize_t got = read(control, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            // The measuring process is gone: nothing is left to report to.
            if (got <= 0) {
                end_the_rest(own_pids, looks);
                _exit(127);
            }
            if (byte > 0 && byte < NSIG) kill(own_pids ? -1 : -pid, byte);
        }
        if (watched[0].revents != 0) {
            signalfd_siginfo info;
            while (read(ended, &info, sizeof info) > 0) {
            }
            int status = 0;
            for (pid_t reaped; (reaped = reap_child(-1, status, nullptr, WNOHANG | __WALL, &looks)) > 0;) {
                if (reaped == pid) {
                    shell_status = status;
                    shell_ended = true;
                }
            }
        }
    }
    int leftovers = end_the_rest(own_pids, looks);
    // Every process of the run has been reaped into this one's children.
    rusage run_usage{};
    getrusage(RUSAGE_CHILDREN, &run_usage);
    RunRecord seen;
    seen.queued_us = 0;
    seen.user_us = static_cast<long long>(run_usage.ru_utime.tv_sec) * 1000000 + run_usage.ru_utime.tv_usec;
    seen.system_us = static_cast<long long>(run_usage.ru_stime.tv_sec) * 1000000 + run_usage.ru_stime.tv_usec;
    add_looks(seen, looks);
    report(plan.report_fd, {start_error != 0 ? -1 : shell_status, leftovers, start_error, seen.queued_us, seen.limit_counted_us});
    if (start_error != 0) _exit(127);
    _exit(WIFEXITED(shell_status) ? WEXITSTATUS(shell_status) : 128 + WTERMSIG(shell_status));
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
    facts.own_pids = facts.private_tmp = layers.namespaces;
    facts.own_network = layers.own_network;
    facts.no_terminal = true;
    facts.cpu_time_kept = layers.seccomp;
    facts.processes = layers.processes;
    std::vector<std::string> missing;
    if (!facts.files) missing.push_back(p.landlock_missing);
    if (facts.files && !facts.scoped && !facts.own_pids)
        missing.push_back("Landlock " + std::to_string(facts.landlock_abi) + " neomezi signaly");
    if (!layers.namespaces)
        missing.push_back("bez vlastniho PID, site a /tmp: " +
                          (settings.namespaces_known == 0 ? std::string("nefunguji") : namespaces_missing()));
    if (!layers.seccomp) missing.push_back("cas CPU deti lze skryt: " + p.seccomp_missing);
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
    std::vector<std::string> own;
    if (facts.own_pids) own.emplace_back("vlastni PID");
    if (facts.own_network) own.emplace_back("sit");
    if (facts.private_tmp) own.emplace_back("/tmp");
    if (!own.empty()) parts.push_back(joined(own, ", ", " a "));
    if (!facts.own_network && facts.tcp_refused) parts.emplace_back("bez TCP");
    bool little = parts.empty();
    if (facts.no_terminal) parts.emplace_back("bez terminalu");
    if (facts.processes > 0) parts.push_back("nejvys " + std::to_string(facts.processes) + " procesu");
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
        {"own_network", yes_no(facts.own_network)},
        {"private_tmp", yes_no(facts.private_tmp)},
        {"no_terminal", yes_no(facts.no_terminal)},
        {"cpu_time_kept", yes_no(facts.cpu_time_kept)},
        {"processes", count(facts.processes)},
        {"memory_mib", count(facts.memory_mib)},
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
    return end;
}
