// tarvik-mereni [--procesy N] [--pamet MIB] [--bez-izolace] [--jmenne-prostory
// 0|1|2] SEKUND COMMAND:
// the measuring program of the batch run (how the batch run fits together is
// told in batch_protocol.h). It runs the command through /bin/sh contained and
// sandboxed, as tarvik-stres does: in a process group of its own, with
// everything it leaves behind killed, within SEKUND seconds of wall-clock
// time, and with tarvik-vse's options of the sandbox; with what tarvik-vse
// found of the namespaces, so that they are not tried again for every run. Then it writes the run's record, classified,
// and ends exactly as the shell did, with the same exit status or by the same signal,
// so that tarvik's verdict stays what it is without it.
#include "batch_protocol.h"
#include "kit.h"
#include "kit_version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using batch_protocol::control_fd;
using batch_protocol::error_fd;
using batch_protocol::figures_fd;
using batch_protocol::output_fd;

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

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
    enum { processes_option = 256, memory_option, no_sandbox_option, namespaces_option };
    const option options[] = {{"procesy", required_argument, nullptr, processes_option},
                              {"pamet", required_argument, nullptr, memory_option},
                              {"bez-izolace", no_argument, nullptr, no_sandbox_option},
                              {"jmenne-prostory", required_argument, nullptr, namespaces_option},
                              {}};
    Containment containment;
    bool understood = true;
    std::uint64_t value = 0;
    // Options up to the first other argument: the command may begin as one.
    for (int found; understood && (found = getopt_long(argc, argv, "+", options, nullptr)) != -1;) {
        std::uint64_t most = found == processes_option ? most_process_bound
                             : found == memory_option  ? most_memory_mib
                                                       : 2;
        bool number = found != no_sandbox_option && parse_count(optarg, most, value);
        if (found == namespaces_option && number) containment.sandbox.namespaces_known = static_cast<int>(value);
        else if (found == processes_option && number && value > 0) containment.sandbox.processes = static_cast<int>(value);
        else if (found == memory_option && number && value > 0) containment.sandbox.memory_mib = static_cast<long long>(value);
        else if (found == no_sandbox_option) containment.sandbox.enabled = false;
        else understood = false;
    }
    std::uint64_t seconds = 0;
    if (!understood || argc - optind != 2 || !parse_count(argv[optind], most_wall_bound_s, seconds) || seconds == 0 || !is_open(figures_fd) ||
        !is_open(output_fd) || !is_open(error_fd) || !is_open(control_fd)) {
        std::printf("Pouziti: tarvik-mereni [--procesy N] [--pamet MiB] [--bez-izolace] [--jmenne-prostory 0|1|2] sekund prikaz (s deskriptory 3 az "
                    "6 od tarvik-vse)\n");
        return status_cannot_run;
    }
    // Standard output is tarvik's verdict: nothing of this process's may
    // reach it, nor may the run find it here.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 1), close(null);
    catch_interrupts();

    write_all(figures_fd, batch_protocol::running_line);
    containment.wall_bound_us = static_cast<long long>(seconds) * 1000000;
    containment.control_fd = control_fd;
    containment.output_fd = output_fd;
    containment.error_fd = error_fd;
    containment.watch_input = true;  // tarvik staged it and opens it only after this run
    ContainedRun started = start_contained(argv[optind + 1], containment);
    RunRecord run = wait_contained(started);
    for (int fd : {output_fd, error_fd, control_fd}) close(fd);
    write_all(figures_fd, batch_protocol::record_line(run));
    close(figures_fd);
    if (run.start_error != 0) return 127;  // as a shell that cannot be started
    if (WIFSIGNALED(run.status)) end_by_signal(WTERMSIG(run.status));
    return WEXITSTATUS(run.status);
}
