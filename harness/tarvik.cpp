// tarvik: stages one test input as jorp.in, runs the contestant's command
// through the shell under a CPU limit, times it and judges its answer.
#include "answer_checking.h"
#include "kit.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* usage =
    "Pouziti: tarvik vstup spustitelne_reseni\n"
    " kde -vstup je m1a, m1b, m2a, ..., m6b, z1a, ... z6b\n"
    "     -spustitelne reseni je prikaz, ktery spousti reseni souteziciho.\n"
    "        Pokud obsahuje mezeru, napiste cely prikaz v uvozovkach.\n";

// jorp.in is replaced only once the test input is open, and by a complete
// copy: a copy that failed leaves the old jorp.in and is reported before
// anything runs. Only a regular file counts as a test input: a folder, a FIFO
// or a device holds none.
void stage(const std::string& test_file) {
    int test_input = open_regular(test_file.c_str());
    if (test_input < 0) finish(1, "Chybi soubor %s se vstupnimi daty!\n", test_file.c_str());
    if (!copy_to_new_file(test_input, "jorp.in")) finish(1, "Nelze zkopirovat vstup do souboru jorp.in!\n");
    close(test_input);
}

// Only an answer written during this run is judged. The measured time is the
// user CPU time of the finished children, in milliseconds.
void supervise(const char* command) {
    std::remove("jorp.out");
    std::fputs("Spoustim reseni od souteziciho... ", stdout);
    std::fflush(stdout);  // before the command writes to the same output

    limit_cpu();  // the harness itself stays under the limit, judging included
    RunFigures figures = run_supervised(command, false);
    // A crash, the CPU limit and any other signal get the same line.
    switch (classify(figures).ending) {
    case Ending::ended: break;
    case Ending::too_slow: finish(1, "%s", too_slow_line);
    case Ending::crashed:
    case Ending::cpu_limit:
    case Ending::stopped: finish(1, "%s", killed_line);
    }
    std::printf("skoncilo za %lldms.\n", figures.measured_ms);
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
