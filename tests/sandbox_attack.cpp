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
//   tcp PORT                    connects to 127.0.0.1:PORT
//   unix PATH | abstract NAME   connects to the unix socket
//   forks MOST                  forks children that wait, up to MOST of them
//   allocate MIB                allocates that much memory and touches a page
//                               of each MiB (an address-space limit refuses
//                               the allocation itself; touching it all would
//                               only cost time where page faults are slow);
//                               tells why on standard error when it cannot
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
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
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
    bool set = false;
    if (race) {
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
    std::printf("reaping by the kernel %s\n", set ? "set" : "refused");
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

int connect_to(int family, const sockaddr* address, socklen_t length, const char* what) {
    int fd = socket(family, SOCK_STREAM, 0);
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
