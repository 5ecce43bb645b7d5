#include "stress.h"

#include "answer_checking.h"
#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long wall_bound_us = static_cast<long long>(default_wall_bound_s) * 1000000;
SandboxSettings sandbox;


void prepare_judge(Judge& judge) {
    std::fflush(stdout);  // the child must not write out this process's output again
    int go[2], verdict[2];
    if (pipe2(go, O_CLOEXEC) != 0) return;
    if (pipe2(verdict, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The kit's interrupt is taken by its parent, which then tells this
        // child that there is nothing to judge; nothing of it may be reached
        // by the run beside it.
        prctl(PR_SET_DUMPABLE, 0);
        for (int signal : interrupt_signals) std::signal(signal, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(go[1]);
        close(verdict[0]);
        char byte;
        ssize_t got;
        while ((got = read(go[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1) _exit(0);
        dup2(verdict[1], 1);
        load_items();
        verify_answer();
        std::exit(0);
    }
    close(go[0]);
    close(verdict[1]);
    if (pid < 0) {
        close(go[1]);
        close(verdict[0]);
        return;
    }
    judge = {pid, go[1], verdict[0]};
}

// Without a verdict to give, the prepared child ends at once.
void dismiss_judge(Judge& judge) {
    if (judge.pid < 0) return;
    close(judge.go);
    close(judge.verdict);
    while (waitpid(judge.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    judge = {};
}

// The judge's verdict on the answer: accepted, and the line; nothing when an
// interrupt ended the judge. The run beside the judge may have stopped or
// ended it: with every process of the run gone, a stopped judge goes on, and
// one that was ended is made again, once.
std::optional<TestRun> judge_answer(Judge& judge) {
    for (bool again = false;; again = true) {
        TestRun judged;
        if (judge.pid >= 0) kill(judge.pid, SIGCONT);
        if (judge.pid < 0) prepare_judge(judge);
        if (judge.pid < 0) leave(status_cannot_run, std::string("Nelze spustit hodnoceni odpovedi (") + std::strerror(errno) + "); tarvik-stres konci.");
        // On this process's processor the child runs as soon as this process
        // waits for it; waking another one costs more than the judging.
        cpu_set_t here;
        CPU_ZERO(&here);
        int cpu = sched_getcpu();
        if (cpu >= 0) {
            CPU_SET(static_cast<unsigned>(cpu), &here);
            sched_setaffinity(judge.pid, sizeof here, &here);
        }
        while (write(judge.go, "g", 1) < 0 && errno == EINTR) {
        }
        close(judge.go);
        char buffer[512];
        for (ssize_t got; (got = read(judge.verdict, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            judged.verdict.append(buffer, static_cast<std::size_t>(got));
        }
        close(judge.verdict);
        int status = 0;
        while (waitpid(judge.pid, &status, 0) < 0 && errno == EINTR) {
        }
        judge = {};
        if (WIFSIGNALED(status)) {
            if (interrupted != 0) return std::nullopt;
            if (!again) continue;
            leave(status_cannot_run, "Hodnoceni odpovedi skoncilo na signal " + signal_name(WTERMSIG(status)) +
                                         " (zabil ho jiny proces?); tarvik-stres konci.");
        }
        while (!judged.verdict.empty() && judged.verdict.back() == '\n') judged.verdict.pop_back();
        judged.accepted = WEXITSTATUS(status) == 0;
        return judged;
    }
}

}  // namespace

void bound_wall_clock(std::uint64_t seconds) { wall_bound_us = static_cast<long long>(seconds) * 1000000; }

void sandbox_runs(const SandboxSettings& settings) { sandbox = settings; }

TestRun try_test(const Test& test, const std::string& command, Judge& judge, long long stop_at_us) {
    std::string text = input_text(test);
    if (!write_new_file("jorp.in", text.data(), text.size()))
        leave(status_failed, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    std::string stays = remove_old_answer();
    if (!stays.empty()) leave(status_failed, stays);
    Containment containment;
    containment.wall_bound_us = wall_bound_us;
    containment.stop_at_us = stop_at_us;
    containment.collect_errors = true;
    containment.collect_output = true;  // for the hint on an answer printed instead of written
    containment.watch_input = true;
    containment.sandbox = sandbox;
    ContainedRun started = start_contained(command.c_str(), containment);
    if (started.start_error == E2BIG) leave(status_cannot_run, "Prikaz je prilis dlouhy, system ho shellu nepreda.");
    if (started.start_error != 0)
        leave(status_cannot_run, std::string("Nelze spustit shell /bin/sh (") + std::strerror(started.start_error) +
                                     "); tarvik-stres konci.");
    prepare_judge(judge);
    TestRun tried;
    tried.run = wait_contained(started, judge.pid);
    // The sandbox's init tells only at the run's end that the shell did not start.
    if (tried.run.start_error != 0) {
        dismiss_judge(judge);
        leave(status_cannot_run, std::string("Nelze spustit shell /bin/sh (") + std::strerror(tried.run.start_error) +
                                     "); tarvik-stres konci.");
    }
    tried.input_changed = !holds_exactly("jorp.in", text);
    // The answer is judged against the test made, not against what the run left.
    if (tried.input_changed && !write_new_file("jorp.in", text.data(), text.size()))
        leave(status_failed, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    if (tried.run.end.ending != Ending::ended) {
        dismiss_judge(judge);
        return tried;
    }
    if (std::optional<TestRun> judged = judge_answer(judge)) {
        tried.accepted = judged->accepted && !tried.input_changed;
        tried.verdict = std::move(judged->verdict);
    } else {
        tried.run.end = {Ending::stopped, interrupted};
    }
    return tried;
}

namespace {

std::string described_as_run(const TestRun& tried) {
    Ending ending = tried.run.end.ending;
    if (tried.input_changed && ending != Ending::stopped) {
        TestRun as_judged = tried;
        as_judged.input_changed = false;
        return changed_input_cause(described_as_run(as_judged));
    }
    if (ending == Ending::ended) return tried.verdict;
    if (ending == Ending::stopped) return "preruseno";
    return "SPATNE: " + ending_text(tried.run);
}

}  // namespace

std::string describe(const TestRun& tried) {
    std::string text = described_as_run(tried);
    if (!tried.accepted && short_of_memory(tried.run, sandbox.memory_mib, tried.run.errors))
        return memory_cause(sandbox.memory_mib, text);
    return text;
}

bool out_of_time(const TestRun& tried) {
    Ending ending = tried.run.end.ending;
    return ending == Ending::cpu_limit || ending == Ending::too_slow || ending == Ending::wall_clock;
}

bool same_failure(const TestRun& a, const TestRun& b) {
    auto without_digits = [](std::string text) {
        std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
        return text;
    };
    // Which bound stops a solution that runs too long depends on how busy the
    // machine is: each of them is the same failure.
    if (out_of_time(a) || out_of_time(b)) return out_of_time(a) && out_of_time(b) && a.input_changed == b.input_changed;
    return a.run.end == b.run.end && a.accepted == b.accepted &&
           a.input_changed == b.input_changed &&
           without_digits(a.verdict) == without_digits(b.verdict);
}

