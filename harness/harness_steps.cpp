#include "harness.h"

#include "answer_checking.h"
#include "kit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two fixed lines for a run that was not judged, after the announcement.
constexpr const char* killed_line = "reseni spadlo nebo bylo zabito po 5 sekundach.\nSPATNE\n";
constexpr const char* too_slow_line = "prekrocilo limit 5s!\nSPATNE\n";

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

// The measured time is the user CPU time of the finished children, in
// milliseconds.
void supervise(const char* command) {
    std::fwrite(announcement.data(), 1, announcement.size(), stdout);
    std::fflush(stdout);  // before the command writes to the same output

    limit_cpu();  // the harness itself stays under the limit, judging included
    RunRecord run = run_supervised(command);
    // A crash, the CPU limit and any other signal get the same line.
    switch (run.end.ending) {
    case Ending::ended: break;
    case Ending::too_slow: finish(1, "%s", too_slow_line);
    case Ending::crashed:
    case Ending::cpu_limit:
    case Ending::wall_clock:
    case Ending::stopped: finish(1, "%s", killed_line);
    }
    std::printf("skoncilo za %lldms.\n", run.measured_ms);
}

}  // namespace

// Only an answer written during the run may be judged: a jorp.out that stays
// (another user's file in a sticky folder, a folder) would be judged instead.
std::string remove_old_answer() {
    std::string stays = "Stary soubor jorp.out nelze smazat, reseni se nespustilo.";
    struct stat info;
    if (lstat("jorp.out", &info) != 0) return errno == ENOENT ? "" : stays;
    if (S_ISDIR(info.st_mode)) return "jorp.out je adresar, ne soubor: reseni se nespustilo, adresar zustal.";
    unlink("jorp.out");
    if (lstat("jorp.out", &info) != 0 && errno == ENOENT) return "";
    return stays;
}

void run_test(const std::string& test_file, const char* command) {
    stage(test_file);
    std::string stays = remove_old_answer();
    if (!stays.empty()) finish(1, "%s\n", stays.c_str());
    supervise(command);
    load_items();
    verify_answer();
    std::exit(0);
}
