// tarvik: stages one test input as jorp.in, runs the contestant's command
// through the shell under a CPU limit, times it and judges its answer.
#include "answer_checking.h"
#include "harness.h"
#include "kit.h"

#include <string>

#include <sys/prctl.h>

namespace {

constexpr const char* usage =
    "Pouziti: tarvik vstup spustitelne_reseni\n"
    " kde -vstup je m1a, m1b, m2a, ..., m6b, z1a, ... z6b\n"
    "     -spustitelne reseni je prikaz, ktery spousti reseni souteziciho.\n"
    "        Pokud obsahuje mezeru, napiste cely prikaz v uvozovkach.\n";

}  // namespace

int main(int argc, char** argv) {
    // The solution runs below this process: its /proc files (the verdict
    // channel among its descriptors) and ptrace stay closed to it. The shell
    // is dumpable again after its exec.
    prctl(PR_SET_DUMPABLE, 0);
    if (argc != 3) finish(1, "%s", usage);
    if (!is_test_name(argv[1]))
        finish(1, "Spatny nazev vstupu: musi byt jedna z hodnot m1a, m1b, m2a, ..., m6b, z1a, ..., z6b\n");
    run_test(std::string(argv[1]) + ".txt", argv[2]);
}
