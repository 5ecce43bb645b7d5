// tarvik-mereni [--procesy N] [--pamet MIB] [--bez-izolace] [--jmenne-prostory
// 0|1] SEKUND COMMAND:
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
#include "records.h"
#include "sandbox_options.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const usage =
    "Pouziti: tarvik-mereni [--procesy N] [--pamet MiB] [--bez-izolace] [--jmenne-prostory 0|1] sekund prikaz (s "
    "deskriptory 3 az 6 od tarvik-vse)";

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
    const std::vector<option> options = with_sandbox_options({}, true);
    Containment containment;
    // Options up to the first other argument: the command may begin as one.
    for (int found; (found = getopt_long(argc, argv, "+:", options.data(), nullptr)) != -1;)
        if (!take_sandbox_option(found, containment.sandbox, usage)) option_error(found, argv, usage);
    std::uint64_t seconds = 0;
    if (argc - optind != 2) usage_error("Chybi pocet sekund a prikaz.", usage);
    if (!parse_count(argv[optind], most_wall_bound_s, seconds) || seconds == 0)
        usage_error("Spatny pocet sekund: " + std::string(argv[optind]) + " (1 az " + std::to_string(most_wall_bound_s) + ").", usage);
    if (!is_open(figures_fd) || !is_open(output_fd) || !is_open(error_fd) || !is_open(control_fd))
        usage_error("Chybi deskriptory 3 az 6 od tarvik-vse.", usage);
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
    write_all(figures_fd, record_line(run, run_record_fields));
    close(figures_fd);
    if (run.start_error != 0) return 127;  // as a shell that cannot be started
    if (WIFSIGNALED(run.status)) end_by_signal(WTERMSIG(run.status));
    return WEXITSTATUS(run.status);
}
