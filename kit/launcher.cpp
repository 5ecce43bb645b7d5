#include "launcher.h"

#include "sandbox.h"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlimit cpu_limit{cpu_limit_s, cpu_limit_s};

}  // namespace

void limit_cpu() { setrlimit(RLIMIT_CPU, &cpu_limit); }

pid_t start_child(const ChildPlan& plan, int& start_error) {
    struct sigaction by_default{}, ignore{};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    volatile int exec_error = 0;
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): system calls only, as above
    pid_t pid = vfork();
    if (pid == 0) {
        int error = 0;
        if (plan.own_group && setpgid(0, 0) != 0) error = errno;
        for (int signal : plan.defaults)
            if (error == 0 && sigaction(signal, &by_default, nullptr) != 0) error = errno;
        for (int signal : plan.ignored)
            if (error == 0 && sigaction(signal, &ignore, nullptr) != 0) error = errno;
        if (error == 0 && plan.mask != nullptr && sigprocmask(SIG_SETMASK, plan.mask, nullptr) != 0) error = errno;
        if (error == 0 && setrlimit(RLIMIT_CPU, plan.cpu != nullptr ? plan.cpu : &cpu_limit) != 0) error = errno;
        if (error == 0 && plan.address_space != nullptr && setrlimit(RLIMIT_AS, plan.address_space) != 0) error = errno;
        if (error == 0 && plan.streams != nullptr) {
            for (int fd = 0; fd < 3; ++fd)
                if (error == 0 && dup2(plan.streams[fd], fd) < 0) error = errno;
            if (error == 0) close_range(3, ~0U, 0);
        }
        if (error == 0) {
            execve("/bin/sh", plan.argv, environ);
            error = errno;
        }
        exec_error = error;
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    start_error = pid < 0 ? errno : exec_error;
    return pid;
}

rlimit bounded_limit(int resource, rlim_t most) {
    rlimit limit{};
    getrlimit(resource, &limit);
    if (limit.rlim_max == RLIM_INFINITY || most < limit.rlim_max) limit.rlim_max = most;
    limit.rlim_cur = limit.rlim_max;
    return limit;
}

rlimit address_space_limit(long long memory_mib) { return bounded_limit(RLIMIT_AS, static_cast<rlim_t>(memory_mib) << 20); }

namespace {

// The shell as this process's child, in a process group of its own, with the
// signals the kit handles as the default (as in a process the kit had not
// touched: an ignored SIGPIPE or SIGXFSZ would pass through exec, and a
// handler of the kit must not run in the child before it), none blocked, the
// CPU limit, the memory limit if any, its three streams and no other
// descriptor. This process reaps and counts the run itself.
class DirectLauncher : public Launcher {
public:
    DirectLauncher(long long memory_mib, int cpu_seconds) : memory_mib_(memory_mib), cpu_seconds_(cpu_seconds) {}

    pid_t start(const char* command, const int streams[3], int& start_error) override {
        char name[] = "sh", option[] = "-c";
        char* argv[] = {name, option, const_cast<char*>(command), nullptr};
        sigset_t none;
        sigemptyset(&none);
        rlimit memory = memory_mib_ > 0 ? address_space_limit(memory_mib_) : rlimit{};
        rlimit cpu = cpu_seconds_ > 0 ? bounded_limit(RLIMIT_CPU, static_cast<rlim_t>(cpu_seconds_)) : rlimit{};
        ChildPlan plan{.argv = argv,
                       .streams = streams,
                       .own_group = true,
                       .defaults = kit_signals,
                       .ignored = {},
                       .mask = &none,
                       .address_space = memory_mib_ > 0 ? &memory : nullptr,
                       .cpu = cpu_seconds_ > 0 ? &cpu : nullptr};
        pid_t pid = start_child(plan, start_error);
        if (pid > 0 && start_error != 0) {
            // The shell did not start: the child has ended.
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        if (pid < 0) return -1;
        setpgid(pid, pid);  // also here, before the group is signalled
        shell_ = pid;
        return pid;
    }
    void signal(int signal) override { kill(-shell_, signal); }
    void end_everything() override {
        kill(-shell_, SIGKILL);
        kill(shell_, SIGKILL);
    }
    bool looks_here() const override { return true; }
    LaunchEnd finish(int status) override { return {.status = status}; }

private:
    long long memory_mib_;
    int cpu_seconds_;  // 0: the limit of a run
    pid_t shell_ = -1;
};

// The shell below the sandbox's init, whose wait status stands for the
// shell's, and which reports the shell's own with what it killed of the run.
class SandboxLauncher : public Launcher {
public:
    explicit SandboxLauncher(SandboxSettings settings) : settings_(std::move(settings)) {}

    pid_t start(const char* command, const int streams[3], int& start_error) override {
        run_ = start_sandboxed(command, streams, settings_);
        start_error = run_.start_error;
        return run_.pid;
    }
    void signal(int signal) override { signal_sandboxed(run_, signal); }
    void end_everything() override {
        signal_sandboxed(run_, SIGKILL);
        kill(-run_.pid, SIGKILL);
        kill(run_.pid, SIGKILL);
    }
    bool looks_here() const override { return false; }
    LaunchEnd finish(int status) override {
        SandboxEnd end = end_sandboxed(run_, status);
        return {end.status, end.leftovers, end.start_error, end.queued_us, end.limit_counted_us, end.exact_most_us};
    }

private:
    SandboxSettings settings_;
    SandboxRun run_;
};

}  // namespace

std::unique_ptr<Launcher> launcher_for(const SandboxSettings& settings) {
    if (settings.enabled) return std::make_unique<SandboxLauncher>(settings);
    return std::make_unique<DirectLauncher>(settings.memory_mib, settings.cpu_limit_s);
}
