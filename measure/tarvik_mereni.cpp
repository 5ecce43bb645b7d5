// tarvik-mereni COMMAND: the measuring program of the batch run. tarvik-vse
// hands tarvik a command that runs the contestant's command under this
// program, which runs it through /bin/sh, waits for it, and writes its figures
// to descriptor 3 as one line:
//
//   STATUS USER_US SYSTEM_US PEAK_KIB
//
// (the shell's wait status, the user and system CPU time of everything the
// command ran in microseconds, the peak memory of its largest process). The
// command's standard output goes to descriptor 4 and its standard error to
// descriptor 5; it gets none of the three. Then this program ends exactly as
// the shell did, with the same exit status or by the same signal, so that
// tarvik's verdict stays what it is without it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int figures_fd = 3, output_fd = 4, error_fd = 5;

long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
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
    char figures[160];
    int length = std::snprintf(figures, sizeof figures, "%d %lld %lld %ld\n", status, microseconds(usage.ru_utime),
                               microseconds(usage.ru_stime), usage.ru_maxrss);
    while (write(figures_fd, figures, static_cast<std::size_t>(length)) < 0 && errno == EINTR) {
    }
    close(figures_fd);
    if (WIFSIGNALED(status)) end_by_signal(WTERMSIG(status));
    return WEXITSTATUS(status);
}
