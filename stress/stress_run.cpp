#include "stress.h"

#include "answer_checking.h"
#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long wall_bound_us = static_cast<long long>(default_wall_bound_s) * 1000000;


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
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(signal, SIG_IGN);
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

Outcome judge_answer(Judge& judge) {
    Outcome outcome;
    outcome.end.ending = Ending::stopped;
    if (judge.pid < 0) prepare_judge(judge);
    if (judge.pid < 0) leave(2, std::string("Nelze spustit hodnoceni odpovedi (") + std::strerror(errno) + "); tarvik-stres konci.");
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
        outcome.verdict.append(buffer, static_cast<std::size_t>(got));
    }
    close(judge.verdict);
    int status = 0;
    while (waitpid(judge.pid, &status, 0) < 0 && errno == EINTR) {
    }
    judge = {};
    if (WIFSIGNALED(status)) {
        if (interrupted != 0) return outcome;
        leave(2, "Hodnoceni odpovedi skoncilo na signal " + signal_name(WTERMSIG(status)) +
                     " (zabil ho jiny proces?); tarvik-stres konci.");
    }
    while (!outcome.verdict.empty() && outcome.verdict.back() == '\n') outcome.verdict.pop_back();
    outcome.end.ending = Ending::ended;
    outcome.accepted = WEXITSTATUS(status) == 0;
    return outcome;
}

}  // namespace

void bound_wall_clock(std::uint64_t seconds) { wall_bound_us = static_cast<long long>(seconds) * 1000000; }

Outcome run_test(const Test& test, const std::string& command, Judge& judge, double stop_at) {
    std::string text = input_text(test);
    if (!write_new_file("jorp.in", text.data(), text.size()))
        leave(1, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    std::string stays = remove_old_answer();
    if (!stays.empty()) leave(1, stays);
    Containment containment;
    containment.wall_bound_us = wall_bound_us;
    containment.stop_at = stop_at;
    containment.collect_errors = true;
    containment.while_running = [&judge] {
        prepare_judge(judge);
        return judge.pid;
    };
    RunFigures figures = run_contained(command.c_str(), containment);
    if (figures.start_error == E2BIG) leave(2, "Prikaz je prilis dlouhy, system ho shellu nepreda.");
    if (figures.start_error != 0)
        leave(2, std::string("Nelze spustit shell /bin/sh (") + std::strerror(figures.start_error) +
                     "); tarvik-stres konci.");
    Outcome outcome;
    outcome.input_changed = !holds_exactly("jorp.in", text);
    // The answer is judged against the test made, not against what the run left.
    if (outcome.input_changed && !write_new_file("jorp.in", text.data(), text.size()))
        leave(1, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    outcome.end = classify(figures);
    outcome.status = figures.status;
    outcome.leftovers = figures.leftovers;
    outcome.errors = std::move(figures.errors);
    if (outcome.end.ending == Ending::ended) {
        Outcome judged = judge_answer(judge);
        outcome.end = judged.end;
        outcome.accepted = judged.accepted && !outcome.input_changed;
        outcome.verdict = std::move(judged.verdict);
        return outcome;
    }
    dismiss_judge(judge);
    return outcome;
}

std::string describe(const Outcome& outcome) {
    if (outcome.input_changed && outcome.end.ending != Ending::stopped) {
        Outcome as_judged = outcome;
        as_judged.input_changed = false;
        return "SPATNE: reseni zmenilo vstupni soubor jorp.in (proti puvodnimu testu: " + describe(as_judged) + ")";
    }
    if (outcome.end.ending == Ending::ended) return outcome.verdict;
    if (outcome.end.ending == Ending::stopped) return "preruseno";
    return "SPATNE: " + ending_text(outcome.end);
}

bool same_failure(const Outcome& a, const Outcome& b) {
    auto without_digits = [](std::string text) {
        std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
        return text;
    };
    // Which bound stops a solution that runs too long depends on how busy the
    // machine is: each of them is the same failure.
    auto out_of_time = [](Ending ending) {
        return ending == Ending::cpu_limit || ending == Ending::too_slow || ending == Ending::wall_clock;
    };
    if (out_of_time(a.end.ending) || out_of_time(b.end.ending))
        return out_of_time(a.end.ending) && out_of_time(b.end.ending) && a.input_changed == b.input_changed;
    return a.end.ending == b.end.ending && a.end.signal == b.end.signal && a.accepted == b.accepted &&
           a.input_changed == b.input_changed &&
           without_digits(a.verdict) == without_digits(b.verdict);
}

