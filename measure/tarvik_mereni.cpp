// tarvik-mereni COMMAND: the measuring program of the batch run (how the batch
// run fits together is told in batch_protocol.h). It runs the command through
// /bin/sh, waits for it and writes its figures record; then it ends exactly as
// the shell did, with the same exit status or by the same signal, so that
// tarvik's verdict stays what it is without it.
#include "batch_protocol.h"
#include "kit_version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using batch_protocol::error_fd;
using batch_protocol::figures_fd;
using batch_protocol::output_fd;

long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

long long microseconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Ends this process by the signal that ended the shell; the shell's own core
// dump, if any, is the only one.
[[noreturn]] void end_by_signal(int signal) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf("tarvik-mereni (jorp kit) " KIT_VERSION ": pomocny program tarvik-vse, sam se nespousti.\n");
        return 0;
    }
    if (argc != 2 || !is_open(figures_fd) || !is_open(output_fd) || !is_open(error_fd)) {
        std::printf("Pouziti: tarvik-mereni prikaz (s deskriptory 3, 4 a 5 od tarvik-vse)\n");
        return 2;
    }
    // As while the shell of tarvik waits: an interrupt is the command's to take.
    struct sigaction ignore{}, old_interrupt{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);

    long long started_us = microseconds_now();
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &old_interrupt, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        dup2(output_fd, 1);
        dup2(error_fd, 2);
        for (int fd : {figures_fd, output_fd, error_fd}) close(fd);
        execl("/bin/sh", "sh", "-c", argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output_fd);
    close(error_fd);
    if (pid < 0) return 127;

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return 127;
    batch_protocol::Figures figures;
    figures.status = status;
    figures.user_us = microseconds(usage.ru_utime);
    figures.system_us = microseconds(usage.ru_stime);
    figures.peak_kib = usage.ru_maxrss;
    figures.wall_us = microseconds_now() - started_us;
    std::string record = batch_protocol::figures_record(figures);
    while (write(figures_fd, record.data(), record.size()) < 0 && errno == EINTR) {
    }
    close(figures_fd);
    if (WIFSIGNALED(status)) end_by_signal(WTERMSIG(status));
    return WEXITSTATUS(status);
}
