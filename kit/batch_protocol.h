// The batch run's protocol: what tarvik-vse and tarvik-mereni hand each other,
// and the layout of the table that tarvik-vse prints from it. Header only;
// tarvik-mereni links the kit for the contained run alone.
//
// How it works. For each test:
//
//   tarvik-vse
//     spawns  tarvik TEST "'tarvik-mereni' 'SEKUND' 'COMMAND'" in a process
//             group of its own; standard input /dev/null; standard output
//             the verdict socket; descriptors 3, 4, 5 and 6 the figures
//             socket, the output and error pipes and the control socket
//   tarvik    stages TEST.txt as jorp.in, removes jorp.out and runs its
//             command through /bin/sh under the CPU limit, as it always does;
//             the descriptors pass through it and its shell untouched
//   tarvik-mereni
//             runs COMMAND contained (run_contained: a process group of its
//             own, nothing left behind, at most SEKUND seconds) with its
//             standard output on descriptor 4 and its standard error on
//             descriptor 5, writes one figures record on descriptor 3 and
//             ends exactly as that shell ended; a byte n on descriptor 6
//             stops the run with signal n, its end with SIGKILL
//   the solution
//             reads jorp.in and writes jorp.out, and holds none of these but
//             the output and error pipes
//
// Then tarvik judges as it does alone and prints its lines on the verdict
// socket. tarvik-vse reads them until tarvik has ended and prints one row:
// the figures from tarvik-mereni, the verdict or the cause from tarvik's
// lines, and notes from the solution's output and error. So nothing that the
// solution prints can reach the lines a row is read from, and tarvik's verdict
// is the one it gives alone. The figures, verdict and control channels are
// sockets, which no process can open through /proc/PID/fd as it can a pipe,
// and tarvik-vse and tarvik-mereni are not dumpable: a process of the run
// cannot forge a record, a verdict or an interrupt.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace batch_protocol {

constexpr int figures_fd = 3;  // tarvik-mereni's figures record, to tarvik-vse
constexpr int output_fd = 4;   // the solution's standard output
constexpr int error_fd = 5;    // the solution's standard error
constexpr int control_fd = 6;  // from tarvik-vse: a signal's number stops the run

// What tarvik-mereni measured of one run of the command.
struct Figures {
    bool present = false;      // a record was read
    int status = 0;            // the command's shell's wait status
    long long user_us = 0;     // user CPU time of everything the command ran, microseconds
    long long system_us = 0;   // system CPU time of the same, microseconds
    long long peak_kib = 0;    // peak memory of the largest process
    long long wall_us = 0;     // from the start of the shell to its end, microseconds
    int leftovers = 0;         // processes still running at the end, killed
    bool wall_bound = false;   // killed at the wall-clock bound
    int stopped = 0;           // stopped by tarvik-vse: the interrupt's signal; 0 when not
    int start_error = 0;       // errno when the shell could not be started; 0 when it ran
};

// One line of decimal numbers separated by spaces, in the order of the fields.
inline std::string figures_record(const Figures& figures) {
    char line[200];
    int length = std::snprintf(line, sizeof line, "%d %lld %lld %lld %lld %d %d %d %d\n", figures.status,
                               figures.user_us, figures.system_us, figures.peak_kib, figures.wall_us,
                               figures.leftovers, figures.wall_bound ? 1 : 0, figures.stopped, figures.start_error);
    return {line, static_cast<std::size_t>(std::max(length, 0))};
}

// A record that is cut short or holds anything but numbers is not present.
inline Figures parse_figures(const std::string& text) {
    Figures figures;
    long long numbers[9];
    const char* at = text.c_str();
    for (long long& number : numbers) {
        char* end = nullptr;
        errno = 0;
        number = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) return figures;
        at = end;
    }
    if (*at != '\n' || at[1] != '\0') return figures;
    figures.status = static_cast<int>(numbers[0]);
    figures.user_us = numbers[1];
    figures.system_us = numbers[2];
    figures.peak_kib = numbers[3];
    figures.wall_us = numbers[4];
    figures.leftovers = static_cast<int>(numbers[5]);
    figures.wall_bound = numbers[6] != 0;
    figures.stopped = static_cast<int>(numbers[7]);
    figures.start_error = static_cast<int>(numbers[8]);
    figures.present = true;
    return figures;
}

// The table: the test, its CPU time and memory right-aligned, then the result;
// notes below a row are indented by note_indent. The test column widens for
// a long file name; with repeated runs the time column holds the median and
// the range.
constexpr std::size_t test_width = 5, time_width = 12, memory_width = 11, repeated_time_width = 26;
constexpr const char* note_indent = "      ";

struct Layout {
    std::size_t test = test_width;
    std::size_t time = time_width;
    std::size_t memory = memory_width;
};

inline std::string table_line(const Layout& layout, const std::string& test, const std::string& time,
                              const std::string& memory, const std::string& result) {
    auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width - std::min(width, text.size()), ' ');
    };
    auto right = [](const std::string& text, std::size_t width) {
        return std::string(width - std::min(width, text.size()), ' ') + text;
    };
    return left(test, layout.test) + " " + right(time, layout.time) + " " + right(memory, layout.memory) + "  " +
           result + "\n";
}

inline std::string table_heading(const Layout& layout) {
    return table_line(layout, "test", layout.time > time_width ? "cas CPU (min-max)" : "cas CPU", "pamet", "vysledek");
}

}  // namespace batch_protocol
