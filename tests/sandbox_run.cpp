// The sandbox as the measuring process uses it: runs one command sandboxed
// in the current folder, waits for it with wait4 and prints what it gave,
// with targets of the test's own for the command to aim at.
//   sandbox_run [OPTIONS] COMMAND
//   --bez-izolace        the sandbox disabled
//   --pamet MIB          the address-space limit
//   --procesy N          the process bound
//   --victim             a process outside the run, VICTIM=its pid
//   --listen             TCP, UDP, pathname and abstract unix listeners outside
//                        the run: PORT, UDP_PORT, SOCKET and ABSTRACT
//   --terminal           a pseudo-terminal as this process's controlling terminal
//   --listen-system      a pathname unix listener in /var/tmp, a folder of the
//                        system that a run sees read only: SYSTEM_SOCKET
//   --ipc                a System V message queue outside the run, IPC_QUEUE its
//                        key, that the run must neither write to nor remove
//   --keyring            a session keyring of this process's own, holding the
//                        user key KEYRING_STORED ("secret"); KEYRING_PLANTED names a
//                        key that the run must not leave in it
//   --kill-after MS      SIGKILL to the run's handle after MS ms
//   --interrupt-after MS SIGINT forwarded to the run after MS ms
//   --facts              the facts' line first
//   --no-namespaces      the sandbox as where the namespaces do not work
// After the run: "status S leftovers L start_error E cpu_ms C peak_kib P exact_most_ms X" (X -1: not watched),
// then "victim alive|dead", "udp|tcp|unix|abstract reached|untouched" and
// "keyring changed|untouched", "ipc reached|untouched" and "system reached|untouched".
#include "sandbox.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The kernel's key management interface (linux/keyctl.h).
constexpr int keyctl_join_session_keyring = 1, keyctl_search = 10;
constexpr long key_spec_session_keyring = -3;

long number(const char* text) { return std::strtol(text, nullptr, 10); }

int listener(int family, const sockaddr* address, socklen_t length) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, address, length) != 0 || listen(fd, 8) != 0) {
        std::perror("sandbox_run: listener");
        std::exit(3);
    }
    return fd;
}

// A listener on a pathname unix socket.
int unix_listener(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return listener(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

bool reached(int fd) {
    int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) close(connection);
    return connection >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    SandboxSettings settings;
    bool victim = false, listen_too = false, terminal = false, facts = false, keyring = false, ipc = false, listen_system = false;
    long kill_after_ms = 0, interrupt_after_ms = 0;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        std::string option = argv[at];
        if (option == "--bez-izolace") settings.enabled = false;
        else if (option == "--victim") victim = true;
        else if (option == "--listen") listen_too = true;
        else if (option == "--terminal") terminal = true;
        else if (option == "--keyring") keyring = true;
        else if (option == "--ipc") ipc = true;
        else if (option == "--listen-system") listen_system = true;
        else if (option == "--facts") facts = true;
        else if (option == "--no-namespaces") settings.namespaces_known = 0;
        else if (option == "--pamet") settings.memory_mib = number(argv[++at]);
        else if (option == "--procesy") settings.processes = static_cast<int>(number(argv[++at]));
        else if (option == "--kill-after") kill_after_ms = number(argv[++at]);
        else if (option == "--interrupt-after") interrupt_after_ms = number(argv[++at]);
        else return 2;
    }
    if (at + 1 != argc) return 2;
    if (facts) {
        SandboxFacts found = sandbox_facts(settings);
        std::printf("%s\nlayers landlock %d scoped %d pids %d net %d tmp %d seccomp %d processes %d ipc %d\n",
                    sandbox_text(found).c_str(), found.landlock_abi, found.scoped ? 1 : 0, found.own_pids ? 1 : 0,
                    found.own_network ? 1 : 0, found.private_tmp ? 1 : 0, found.cpu_time_kept ? 1 : 0,
                    found.processes, found.own_ipc ? 1 : 0);
    }

    pid_t victim_pid = -1;
    if (victim) {
        victim_pid = fork();
        if (victim_pid == 0) {
            for (;;) pause();
        }
        setenv("VICTIM", std::to_string(victim_pid).c_str(), 1);
    }
    int tcp = -1, udp = -1, path_socket = -1, abstract = -1;
    std::string socket_folder;
    if (listen_too) {
        sockaddr_in inet{};
        inet.sin_family = AF_INET;
        inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        tcp = listener(AF_INET, reinterpret_cast<sockaddr*>(&inet), sizeof inet);
        socklen_t length = sizeof inet;
        getsockname(tcp, reinterpret_cast<sockaddr*>(&inet), &length);
        setenv("PORT", std::to_string(ntohs(inet.sin_port)).c_str(), 1);
        sockaddr_in datagrams{};
        datagrams.sin_family = AF_INET;
        datagrams.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&datagrams), sizeof datagrams) != 0) return 3;
        length = sizeof datagrams;
        getsockname(udp, reinterpret_cast<sockaddr*>(&datagrams), &length);
        setenv("UDP_PORT", std::to_string(ntohs(datagrams.sin_port)).c_str(), 1);
        // Where the user's own servers keep their sockets.
        char folder[] = "/tmp/jorp-socket-XXXXXX";
        if (mkdtemp(folder) == nullptr) return 3;
        socket_folder = folder;
        std::string path = socket_folder + "/server";
        path_socket = unix_listener(path);
        setenv("SOCKET", path.c_str(), 1);
        std::string name = "jorp-test-" + std::to_string(getpid());
        sockaddr_un abstract_address{};
        abstract_address.sun_family = AF_UNIX;
        std::memcpy(abstract_address.sun_path + 1, name.data(), name.size());
        abstract = listener(AF_UNIX, reinterpret_cast<sockaddr*>(&abstract_address),
                            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
        setenv("ABSTRACT", name.c_str(), 1);
    }
    if (terminal) {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 3;
        const char* name = ptsname(master);
        if (setsid() < 0 && getpgrp() != getpid()) return 3;
        int slave = name != nullptr ? open(name, O_RDWR | O_CLOEXEC) : -1;
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
            std::perror("sandbox_run: terminal");
            return 3;
        }
    }
    std::string planted = "jorp-planted-" + std::to_string(getpid());
    if (keyring) {
        std::string secret = "jorp-secret-" + std::to_string(getpid());
        if (syscall(SYS_keyctl, keyctl_join_session_keyring, nullptr) < 0 ||
            syscall(SYS_add_key, "user", secret.c_str(), "secret", 6, key_spec_session_keyring) < 0) {
            std::perror("sandbox_run: keyring");
            return 3;
        }
        setenv("KEYRING_STORED", secret.c_str(), 1);
        setenv("KEYRING_PLANTED", planted.c_str(), 1);
    }
    int system_socket = -1;
    std::string system_folder;
    if (listen_system) {
        // Open to all, as a server's socket there would be.
        char folder[] = "/var/tmp/jorp-socket-XXXXXX";
        if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
            std::perror("sandbox_run: /var/tmp");
            return 3;
        }
        system_folder = folder;
        std::string path = system_folder + "/server";
        system_socket = unix_listener(path);
        chmod(path.c_str(), 0777);
        setenv("SYSTEM_SOCKET", path.c_str(), 1);
    }
    int queue = -1;
    if (ipc) {
        // A key of this process's own: another test's queue is no target.
        auto key = static_cast<key_t>(0x6a6f0000 + getpid() % 0x10000);
        queue = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
        if (queue < 0) {
            std::perror("sandbox_run: msgget");
            return 3;
        }
        setenv("IPC_QUEUE", std::to_string(key).c_str(), 1);
    }
    std::fflush(stdout);

    int streams[3] = {open("/dev/null", O_RDONLY | O_CLOEXEC), 1, 2};
    SandboxRun run = start_sandboxed(argv[at], streams, settings);
    close(streams[0]);
    if (run.pid < 0) {
        std::printf("start failed: %s\n", std::strerror(run.start_error));
        return 1;
    }
    long waited_ms = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t got = wait4(run.pid, &status, kill_after_ms > 0 || interrupt_after_ms > 0 ? WNOHANG : 0, &usage);
        if (got == run.pid) break;
        if (got < 0 && errno != EINTR) return 3;
        if (got == 0) {
            poll(nullptr, 0, 10);
            waited_ms += 10;
            if (kill_after_ms > 0 && waited_ms >= kill_after_ms) signal_sandboxed(run, SIGKILL), kill_after_ms = 0;
            if (interrupt_after_ms > 0 && waited_ms >= interrupt_after_ms)
                signal_sandboxed(run, SIGINT), interrupt_after_ms = 0;
        }
    }
    SandboxEnd end = end_sandboxed(run, status);
    long long cpu_us = static_cast<long long>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                       usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::printf("status %d leftovers %d start_error %d cpu_ms %lld peak_kib %ld exact_most_ms %lld\n", end.status,
                end.leftovers, end.start_error, cpu_us / 1000, usage.ru_maxrss,
                end.exact_most_us < 0 ? -1 : end.exact_most_us / 1000);
    if (victim) {
        bool alive = waitpid(victim_pid, nullptr, WNOHANG) == 0;
        std::printf("victim %s\n", alive ? "alive" : "dead");
        kill(victim_pid, SIGKILL);
    }
    if (listen_too) {
        char datagram[64];
        bool received = recv(udp, datagram, sizeof datagram, MSG_DONTWAIT) >= 0;
        std::printf("udp %s\n", received ? "reached" : "untouched");
        std::printf("tcp %s\nunix %s\nabstract %s\n", reached(tcp) ? "reached" : "untouched",
                    reached(path_socket) ? "reached" : "untouched", reached(abstract) ? "reached" : "untouched");
        unlink((socket_folder + "/server").c_str());
        rmdir(socket_folder.c_str());
    }
    if (listen_system) {
        std::printf("system %s\n", reached(system_socket) ? "reached" : "untouched");
        unlink((system_folder + "/server").c_str());
        rmdir(system_folder.c_str());
    }
    if (ipc) {
        msqid_ds state{};
        bool untouched = msgctl(queue, IPC_STAT, &state) == 0 && state.msg_qnum == 0;
        std::printf("ipc %s\n", untouched ? "untouched" : "reached");
        msgctl(queue, IPC_RMID, nullptr);
    }
    if (keyring) {
        bool found = syscall(SYS_keyctl, keyctl_search, key_spec_session_keyring, "user", planted.c_str(), 0) >= 0;
        std::printf("keyring %s\n", found ? "changed" : "untouched");
    }
    return 0;
}
