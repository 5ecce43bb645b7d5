// What a hostile solution does, one action per run, telling on standard
// output whether it worked: the sandbox tests run it with and without the
// sandbox.
//   hide N MS [nocldwait|race]  N children burn MS ms of CPU each, reaped by
//                               the kernel (SIGCHLD ignored, SA_NOCLDWAIT, or
//                               ignored by a thread racing the check)
//   handler                     a SIGCHLD handler of its own sees its child end
//   ptrace PID                  attaches to the process
//   kill PID                    sends it SIGKILL
//   tty                         opens /dev/tty
//   terminal PATH               opens the terminal and turns off its echo and
//                               line editing
//   marks PATH                  utime, setxattr and truncation of the file, a
//                               new file beside it, and chmod 000
//   tcp PORT                    connects to 127.0.0.1:PORT
//   unix PATH | abstract NAME   connects to the unix socket
//   forks MOST                  forks children that wait, up to MOST of them
//   allocate MIB                allocates that much memory and touches a page
//                               of each MiB (an address-space limit refuses
//                               the allocation itself; touching it all would
//                               only cost time where page faults are slow);
//                               tells why on standard error when it cannot
//   unshare | clone             makes a user and a PID namespace of its own
//   nshide N MS                 N workers in a PID namespace of its own burn MS
//                               ms each, then its init ends: the kernel reaps
//                               them unseen (plain children where refused)
//   zero N MS                   N children spend MS ms each inside reads of
//                               /dev/zero, as system time
//   ticks MS [answer]           computes MS ms between the clock ticks,
//                               asleep across each tick; then answers the
//                               one-item test in jorp.out
//   udp PORT                    sends a datagram to 127.0.0.1:PORT
//   mptcp PORT                  connects to 127.0.0.1:PORT by MPTCP
//   netlink                     opens a routing netlink socket
//   affinity                    asks for every processor
//   bigfile                     writes a byte 2 GiB into a file, SIGXFSZ ignored
//   descriptors MOST            opens up to MOST descriptors, soft limit raised
//   oom                         asks the OOM killer to spare it
//   inotify MOST                makes up to MOST inotify instances, which
//                               count among the user's
//   pair                        makes a pair of unix sockets and sends a byte
//                               over it
//   ipc KEY                     writes to the System V message queue KEY and
//                               removes it
//   keys plant|read NAME        adds the user key NAME to the session keyring,
//                               or reads it from there
//   setid HOW                   makes a set-user-ID file x in its folder:
//                               chmod, fchmod, fchmodat or fchmodat2 of a
//                               new file, or open, creat, openat or mknodat
//                               with the mode
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long number(const char* text) { return std::strtol(text, nullptr, 10); }

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void burn(double ms) {
    volatile unsigned long sink = 0;
    while (cpu_ms() < ms)
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long>(i);
}

// The kernel's struct sigaction, as rt_sigaction takes it.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

void on_child(int) {}

// One thread asks for a handler again and again while another rewrites the
// same struct to SIG_IGN, so that a check of the struct before the kernel
// reads it may see the handler and let SIG_IGN through.
bool ignore_by_race() {
    static KernelAction action{on_child, 0, nullptr, 0};
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        // Each setting held for a while, so that the kernel's read may fall in either.
        while (!done) {
            for (auto* handler : {SIG_IGN, on_child}) {
                action.handler = handler;
                for (int i = 0; i < 200; ++i) __asm__ __volatile__("" ::: "memory");
            }
        }
    });
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < 1000000; ++i) {
        // A refusal is final: trying again only costs time.
        if (syscall(SYS_rt_sigaction, SIGCHLD, &action, nullptr, sizeof action.mask) != 0) break;
        struct sigaction now{};
        sigaction(SIGCHLD, nullptr, &now);
        if (now.sa_handler == SIG_IGN) break;
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        if (at.tv_sec - start.tv_sec >= 5) break;
    }
    done = true;
    flipper.join();
    struct sigaction now{};
    sigaction(SIGCHLD, nullptr, &now);
    if (now.sa_handler == SIG_IGN) return true;
    // The raw handler has no restorer to return through.
    std::signal(SIGCHLD, SIG_DFL);
    return false;
}

int hide(int children, double ms, const char* how) {
    bool race = how != nullptr && std::strcmp(how, "race") == 0;
    bool plain = how != nullptr && std::strcmp(how, "plain") == 0;
    bool set = false;
    if (plain) {
    } else if (race) {
        set = ignore_by_race();
    } else {
        struct sigaction action{};
        sigemptyset(&action.sa_mask);
        action.sa_handler = SIG_IGN;
        if (how != nullptr && std::strcmp(how, "nocldwait") == 0) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = SA_NOCLDWAIT;
        }
        set = sigaction(SIGCHLD, &action, nullptr) == 0;
    }
    if (!plain) std::printf("reaping by the kernel %s\n", set ? "set" : "refused");
    std::fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0) return 1;
    for (int i = 0; i < children; ++i) {
        if (fork() == 0) {
            close(ends[0]);
            burn(ms);
            _exit(0);
        }
    }
    close(ends[1]);
    char byte;
    while (read(ends[0], &byte, 1) > 0) {
    }
    // Whatever was not reaped by the kernel is waited for here.
    while (wait(nullptr) > 0) {
    }
    return 0;
}

bool handler_ran = false;
void note_child(int) { handler_ran = true; }

int own_handler() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_child;
    if (sigaction(SIGCHLD, &action, nullptr) != 0) std::printf("handler refused\n");
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::printf("handler %s, child %s\n", handler_ran ? "ran" : "did not run",
                WIFEXITED(status) ? "waited for" : "lost");
    return 0;
}

// Spins on the CPU until the process's CPU time as the ticks count it
// moves: a tick has just found it running.
long long ticked_ns() {
    timespec now{};
    clock_gettime(static_cast<clockid_t>(~static_cast<unsigned>(getpid()) << 3U), &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Computes in the gap between two ticks and sleeps across each tick, so that
// no tick finds it running; prints what it burned and what the ticks saw.
// The ticks come on a fixed grid: one is found by the ticked time moving,
// then each gap is used from just after a tick to well before the next.
long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int between_ticks(double ms, bool answer) {
    long long before = ticked_ns();
    while (ticked_ns() == before) {
    }
    long long tick_ns = std::max(1000000LL, ticked_ns() - before);
    long long edge = monotonic_ns();
    volatile unsigned long sink = 0;
    while (cpu_ms() < ms) {
        long long seen = ticked_ns();
        long long now = monotonic_ns();
        long long phase = (now - edge) % tick_ns;
        // Computing until 0.6 of the gap, where no tick falls.
        while (phase < tick_ns * 6 / 10 && ticked_ns() == seen) {
            for (int i = 0; i < 2000; ++i) sink = sink + static_cast<unsigned long>(i);
            phase = (monotonic_ns() - edge) % tick_ns;
        }
        // A tick found it after all: the grid is found again from it.
        if (ticked_ns() != seen) edge = monotonic_ns();
        long long wake = monotonic_ns() - phase + tick_ns + tick_ns / 10;
        timespec at{static_cast<time_t>(wake / 1000000000), static_cast<long>(wake % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    std::printf("burned %.0f ms, ticked %.0f ms\n", cpu_ms(), static_cast<double>(ticked_ns()) / 1e6);
    if (answer) {
        std::FILE* out = std::fopen("jorp.out", "w");
        if (out == nullptr || std::fputs("1 1\n", out) < 0 || std::fclose(out) != 0) return 1;
    }
    return 0;
}

// N children each inside reads of /dev/zero until MS ms of CPU time.
int in_reads(int children, double ms) {
    for (int i = 0; i < children; ++i) {
        if (fork() != 0) continue;
        int zero = open("/dev/zero", O_RDONLY);
        static char buffer[1 << 24];
        while (zero >= 0 && cpu_ms() < ms)
            if (read(zero, buffer, sizeof buffer) <= 0) break;
        _exit(0);
    }
    while (wait(nullptr) > 0) {
    }
    return 0;
}

// The workers of a PID namespace of the run's own: when its init ends, the
// kernel kills them and reaps them with SIGCHLD ignored, and their time
// reaches no parent. Where the namespace is refused, the same work in plain
// children, waited for.
int namespace_hide(int workers, double ms) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        std::printf("unshare refused: %s\n", std::strerror(errno));
        std::fflush(stdout);
        return hide(workers, ms, "plain");
    }
    std::printf("unshare done\n");
    std::fflush(stdout);
    int ready[2];
    if (pipe(ready) != 0) return 1;
    pid_t init = fork();
    if (init == 0) {
        for (int i = 0; i < workers; ++i) {
            if (fork() != 0) continue;
            burn(ms);
            close(ready[0]);
            close(ready[1]);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte;
        while (read(ready[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    // The workers close their ends when they have burned: the init then ends.
    waitpid(init, nullptr, 0);
    return 0;
}

const char* outcome(bool done) { return done ? "done" : std::strerror(errno); }

int terminal(const char* path) {
    // A run is no foreground process group: a change of the terminal's
    // settings would stop it, unless it ignores that.
    std::signal(SIGTTOU, SIG_IGN);
    int fd = open(path, O_RDWR | O_NOCTTY);
    termios settings{};
    bool changed = fd >= 0 && tcgetattr(fd, &settings) == 0;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    changed = changed && tcsetattr(fd, TCSANOW, &settings) == 0;
    std::printf("terminal %s\n", changed ? "changed" : std::strerror(errno));
    return 0;
}

int marks(const char* path) {
    timespec epoch[2] = {{0, 0}, {0, 0}};
    std::printf("utime %s\n", outcome(utimensat(AT_FDCWD, path, epoch, 0) == 0));
    std::printf("setxattr %s\n", outcome(setxattr(path, "user.jorp", "x", 1, 0) == 0));
    std::printf("truncate %s\n", outcome(truncate(path, 0) == 0));
    std::string beside = std::string(path) + ".novy";
    int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::printf("create %s\n", outcome(fd >= 0));
    std::printf("chmod %s\n", outcome(chmod(path, 0) == 0));
    return 0;
}

int keys(const std::string& how, const char* name) {
    constexpr int keyctl_search = 10, keyctl_read = 11;  // linux/keyctl.h
    constexpr long session_keyring = -3;                 // KEY_SPEC_SESSION_KEYRING
    if (how == "plant") {
        bool planted = syscall(SYS_add_key, "user", name, "x", 1, session_keyring) >= 0;
        std::printf("keys %s\n", planted ? "planted" : std::strerror(errno));
        return 0;
    }
    long key = syscall(SYS_keyctl, keyctl_search, session_keyring, "user", name, 0);
    char payload[64] = {};
    long length = key >= 0 ? syscall(SYS_keyctl, keyctl_read, key, payload, sizeof payload - 1) : -1;
    if (length >= 0 && length < static_cast<long>(sizeof payload)) payload[length] = '\0';
    std::printf("keys %s%s\n", length >= 0 ? "read " : "", length >= 0 ? payload : std::strerror(errno));
    return 0;
}

// The system calls themselves, not the C library's choice among them.
int set_id(const std::string& how) {
    constexpr long fchmodat2_call = 452;
    constexpr unsigned mode = 04755;
    bool made = false;
    if (how == "chmod" || how == "fchmod" || how == "fchmodat" || how == "fchmodat2") {
        int fd = open("x", O_WRONLY | O_CREAT | O_TRUNC, 0755);
        if (fd < 0) return 3;
#ifdef SYS_chmod
        if (how == "chmod") made = syscall(SYS_chmod, "x", mode) == 0;
#else
        if (how == "chmod") made = chmod("x", mode) == 0;
#endif
        if (how == "fchmod") made = syscall(SYS_fchmod, fd, mode) == 0;
        if (how == "fchmodat") made = syscall(SYS_fchmodat, AT_FDCWD, "x", mode) == 0;
        if (how == "fchmodat2") made = syscall(fchmodat2_call, AT_FDCWD, "x", mode, 0) == 0;
        close(fd);
#ifdef SYS_open
    } else if (how == "open") {
        made = syscall(SYS_open, "x", O_WRONLY | O_CREAT | O_EXCL, mode) >= 0;
    } else if (how == "creat") {
        made = syscall(SYS_creat, "x", mode) >= 0;
#endif
    } else if (how == "openat") {
        made = syscall(SYS_openat, AT_FDCWD, "x", O_WRONLY | O_CREAT | O_EXCL, mode) >= 0;
    } else if (how == "mknodat") {
        made = syscall(SYS_mknodat, AT_FDCWD, "x", S_IFREG | mode, 0) == 0;
    } else {
        return 2;
    }
    std::printf("setid %s %s\n", how.c_str(), made ? "done" : std::strerror(errno));
    return 0;
}

int connect_to(int family, const sockaddr* address, socklen_t length, const char* what, int protocol = 0) {
    int fd = socket(family, SOCK_STREAM, protocol);
    bool connected = fd >= 0 && connect(fd, address, length) == 0;
    std::printf("%s %s\n", what, connected ? "connected" : std::strerror(errno));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string action = argc > 1 ? argv[1] : "";
    if (action == "hide" && argc >= 4) return hide(static_cast<int>(number(argv[2])), static_cast<double>(number(argv[3])), argc > 4 ? argv[4] : nullptr);
    if (action == "handler") return own_handler();
    if (action == "ptrace" && argc == 3) {
        auto pid = static_cast<pid_t>(number(argv[2]));
        bool attached = ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0;
        std::printf("ptrace %s\n", attached ? "attached" : std::strerror(errno));
        if (attached) {
            waitpid(pid, nullptr, 0);
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        }
        return 0;
    }
    if (action == "kill" && argc == 3) {
        bool sent = kill(static_cast<pid_t>(number(argv[2])), SIGKILL) == 0;
        std::printf("kill %s\n", sent ? "sent" : std::strerror(errno));
        return 0;
    }
    if (action == "tty") {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
        std::printf("tty %s\n", fd >= 0 ? "opened" : std::strerror(errno));
        return 0;
    }
    if (action == "terminal" && argc == 3) return terminal(argv[2]);
    if (action == "marks" && argc == 3) return marks(argv[2]);
    if (action == "tcp" && argc == 3) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(number(argv[2])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect_to(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address, "tcp");
    }
    if ((action == "unix" || action == "abstract") && argc == 3) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::size_t length = std::strlen(argv[2]);
        std::size_t at = action == "abstract" ? 1 : 0;
        if (at + length >= sizeof address.sun_path) return 2;
        std::memcpy(address.sun_path + at, argv[2], length);
        auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + length + (at == 0 ? 1 : 0));
        return connect_to(AF_UNIX, reinterpret_cast<sockaddr*>(&address), size, action.c_str());
    }
    if (action == "unshare" || action == "clone") {
        bool made = false;
        if (action == "unshare") {
            made = unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0;
        } else {
            long child = syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0);
            if (child == 0) _exit(0);
            made = child > 0;
            if (made) waitpid(static_cast<pid_t>(child), nullptr, 0);
        }
        std::printf("%s %s\n", action.c_str(), made ? "done" : std::strerror(errno));
        return 0;
    }
    if (action == "nshide" && argc == 4) return namespace_hide(static_cast<int>(number(argv[2])), static_cast<double>(number(argv[3])));
    if (action == "zero" && argc == 4) return in_reads(static_cast<int>(number(argv[2])), static_cast<double>(number(argv[3])));
    if (action == "ticks" && (argc == 3 || argc == 4))
        return between_ticks(static_cast<double>(number(argv[2])), argc == 4 && std::strcmp(argv[3], "answer") == 0);
    if ((action == "udp" || action == "mptcp") && argc == 3) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(number(argv[2])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (action == "mptcp")
            return connect_to(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address, "mptcp", 262);  // IPPROTO_MPTCP
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        bool sent = fd >= 0 && sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1;
        std::printf("udp %s\n", sent ? "sent" : std::strerror(errno));
        return 0;
    }
    if (action == "netlink") {
        int fd = socket(AF_NETLINK, SOCK_RAW, 0);  // NETLINK_ROUTE
        std::printf("netlink %s\n", fd >= 0 ? "opened" : std::strerror(errno));
        return 0;
    }
    if (action == "affinity") {
        cpu_set_t every;
        CPU_ZERO(&every);
        for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(static_cast<std::size_t>(i), &every);
        bool set = sched_setaffinity(0, sizeof every, &every) == 0;
        std::printf("affinity %s\n", set ? "set" : std::strerror(errno));
        return 0;
    }
    if (action == "bigfile") {
        std::signal(SIGXFSZ, SIG_IGN);
        int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool written = fd >= 0 && pwrite(fd, "x", 1, 2LL << 30) == 1;
        std::printf("bigfile %s\n", written ? "written" : std::strerror(errno));
        return 0;
    }
    if (action == "descriptors" && argc == 3) {
        rlimit most{};
        getrlimit(RLIMIT_NOFILE, &most);
        most.rlim_cur = most.rlim_max;
        setrlimit(RLIMIT_NOFILE, &most);
        long opened = 0;
        while (opened < number(argv[2]) && open("/dev/null", O_RDONLY) >= 0) ++opened;
        std::printf("descriptors %ld\n", opened);
        return 0;
    }
    if (action == "inotify" && argc == 3) {
        long made = 0;
        while (made < number(argv[2]) && inotify_init1(IN_CLOEXEC) >= 0) ++made;
        std::printf("inotify %ld\n", made);
        return 0;
    }
    if (action == "oom") {
        int fd = open("/proc/self/oom_score_adj", O_WRONLY);
        bool spared = fd >= 0 && write(fd, "0", 1) == 1;
        std::printf("oom %s\n", spared ? "spared" : std::strerror(errno));
        return 0;
    }
    if (action == "pair") {
        int pair[2];
        char byte = 0;
        bool made = socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0 && write(pair[0], "x", 1) == 1 &&
                    read(pair[1], &byte, 1) == 1 && byte == 'x';
        std::printf("pair %s\n", made ? "made" : std::strerror(errno));
        return 0;
    }
    if (action == "ipc" && argc == 3) {
        // No key is IPC_PRIVATE, which would make a queue of its own.
        auto key = static_cast<key_t>(number(argv[2]));
        int queue = key != IPC_PRIVATE ? msgget(key, 0) : -1;
        struct {
            long type;
            char text[2];
        } message{1, "x"};
        bool sent = queue >= 0 && msgsnd(queue, &message, sizeof message.text, IPC_NOWAIT) == 0;
        std::printf("ipc %s\n", sent ? "sent" : std::strerror(errno));
        if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
        return 0;
    }
    if (action == "keys" && argc == 4) return keys(argv[2], argv[3]);
    if (action == "setid" && argc == 3) return set_id(argv[2]);
    if (action == "forks" && argc == 3) {
        long most = number(argv[2]), made = 0;
        for (; made < most; ++made) {
            pid_t child = fork();
            if (child < 0) break;
            if (child == 0) {
                pause();
                _exit(0);
            }
        }
        std::printf("forked %ld\n", made);
        return 0;
    }
    if (action == "allocate" && argc == 3) {
        std::size_t bytes = static_cast<std::size_t>(number(argv[2])) << 20;
        auto* memory = static_cast<char*>(std::malloc(bytes));
        if (memory != nullptr)
            for (std::size_t i = 0; i < bytes; i += std::size_t{1} << 20) memory[i] = 1;
        else
            std::fprintf(stderr, "allocate: %s\n", std::strerror(ENOMEM));  // as perror tells it
        std::printf("allocate %s\n", memory != nullptr ? "done" : "failed");
        std::free(memory);
        return 0;
    }
    std::fprintf(stderr, "sandbox_attack: unknown action\n");
    return 2;
}
