#include "stress.h"

#include "answer_checking.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {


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
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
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
    if (judge.pid < 0) leave(1, "Nelze spustit hodnoceni odpovedi!");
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
        interrupted = interrupted || WTERMSIG(status) == SIGINT;
        outcome.end.signal = WTERMSIG(status);
        return outcome;
    }
    while (!outcome.verdict.empty() && outcome.verdict.back() == '\n') outcome.verdict.pop_back();
    outcome.end.ending = Ending::ended;
    outcome.accepted = WEXITSTATUS(status) == 0;
    return outcome;
}

}  // namespace

Outcome run_test(const Test& test, const std::string& command, Judge& judge) {
    std::string text = input_text(test);
    if (!write_new_file("jorp.in", text.data(), text.size()))
        leave(1, std::string("Nelze zapsat soubor jorp.in: ") + std::strerror(errno));
    std::remove("jorp.out");
    RunFigures figures = run_supervised(command.c_str(), true, [&judge] { prepare_judge(judge); });
    // The solution shares the terminal, so an interrupt typed there ends it.
    int signal = ending_signal(figures.status);
    figures.interrupted = signal == SIGINT || signal == SIGQUIT;
    if (figures.interrupted) interrupted = 1;
    Outcome outcome;
    outcome.end = classify(figures);
    if (outcome.end.ending == Ending::ended) return judge_answer(judge);
    dismiss_judge(judge);
    return outcome;
}

std::string describe(const Outcome& outcome) {
    if (outcome.end.ending == Ending::ended) return outcome.verdict;
    if (outcome.end.ending == Ending::stopped) return "preruseno";
    return "SPATNE: " + ending_text(outcome.end);
}

bool same_failure(const Outcome& a, const Outcome& b) {
    auto without_digits = [](std::string text) {
        std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
        return text;
    };
    return a.end.ending == b.end.ending && a.end.signal == b.end.signal && a.accepted == b.accepted &&
           without_digits(a.verdict) == without_digits(b.verdict);
}

