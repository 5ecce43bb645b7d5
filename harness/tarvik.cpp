// tarvik: stages one test input as jorp.in, runs the contestant's command
// through the shell under a CPU limit, times it and judges its answer.
#include "answer_checking.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlim_t cpu_limit = 5;           // seconds, user and system time of each process
constexpr long long time_bound = 5000;    // milliseconds of the children's user time

constexpr const char* usage =
    "Pouziti: tarvik vstup spustitelne_reseni\n"
    " kde -vstup je m1a, m1b, m2a, ..., m6b, z1a, ... z6b\n"
    "     -spustitelne reseni je prikaz, ktery spousti reseni souteziciho.\n"
    "        Pokud obsahuje mezeru, napiste cely prikaz v uvozovkach.\n";

// m or z, a digit 1 to 6, a or b: the 24 tests of the task.
bool is_test_name(const char* name) {
    return std::strlen(name) == 3 && (name[0] == 'm' || name[0] == 'z') && name[1] >= '1' && name[1] <= '6' &&
           (name[2] == 'a' || name[2] == 'b');
}

// A command that the shell ran and that ended by a signal shows either as the
// shell itself ending by that signal or, when the shell ran it as a child of
// its own (as /bin/sh does even for a single program), as the exit status
// 128 + the signal number.
bool ended_by_signal(int status) {
    if (WIFSIGNALED(status)) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) <= 128 + SIGRTMAX;
}

[[noreturn]] void cannot_stage() { finish(1, "Nelze zkopirovat vstup do souboru jorp.in!\n"); }

// Copies the test input to jorp.in byte for byte. jorp.in is replaced only
// once the test input is open, and a copy that did not complete is reported
// before anything runs.
void stage(const std::string& test_file) {
    std::FILE* test_input = std::fopen(test_file.c_str(), "rt");
    struct stat info;
    // A folder opens for reading here but holds no test input.
    if (test_input == nullptr || fstat(fileno(test_input), &info) != 0 || S_ISDIR(info.st_mode))
        finish(1, "Chybi soubor %s se vstupnimi daty!\n", test_file.c_str());

    std::FILE* staged = std::fopen("jorp.in", "wt");
    if (staged == nullptr) cannot_stage();
    static char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, test_input)) > 0)
        if (std::fwrite(buffer, 1, got, staged) != got) cannot_stage();
    if (std::ferror(test_input)) cannot_stage();
    std::fclose(test_input);
    if (std::fclose(staged) != 0) cannot_stage();
}

// Only an answer written during this run is judged. The measured time is the
// user CPU time of the finished children, in milliseconds.
void supervise(const char* command) {
    std::remove("jorp.out");
    std::fputs("Spoustim reseni od souteziciho... ", stdout);
    std::fflush(stdout);  // before the command writes to the same output

    tms before{}, after{};
    times(&before);
    rlimit limit{cpu_limit, cpu_limit};
    setrlimit(RLIMIT_CPU, &limit);  // inherited by the shell and all it starts
    int status = std::system(command);  // NOLINT(cert-env33-c): running the contestant's command is the job
    if (ended_by_signal(status)) finish(1, "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n");
    times(&after);

    long long ticks = static_cast<long long>(after.tms_cutime) - static_cast<long long>(before.tms_cutime);
    long long measured = ticks * 1000 / sysconf(_SC_CLK_TCK);
    if (measured > time_bound) finish(1, "prekrocilo limit 5s!\nSPATNE\n");
    std::printf("skoncilo za %lldms.\n", measured);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) finish(1, "%s", usage);
    if (!is_test_name(argv[1]))
        finish(1, "Spatny nazev vstupu: musi byt jedna z hodnot m1a, m1b, m2a, ..., m6b, z1a, ..., z6b\n");
    stage(std::string(argv[1]) + ".txt");
    supervise(argv[2]);
    load_items();
    verify_answer();
    return 0;
}
