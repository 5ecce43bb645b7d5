// The batch run's protocol: what tarvik-vse and tarvik-mereni hand each other,
// and the layout of the table that tarvik-vse prints from it. Header only;
// tarvik-mereni links the kit for the contained run alone.
//
// How it works. For each test:
//
//   tarvik-vse
//     spawns  tarvik TEST "'tarvik-mereni' [SANDBOX] 'SEKUND' 'COMMAND'" in
//             a process group of its own (SANDBOX: --bez-izolace, --procesy N,
//             --pamet MiB, and --jmenne-prostory 0|1, whether the namespaces
//             work, as tarvik-vse found once); standard input /dev/null; standard output
//             the verdict socket; descriptors 3, 4, 5 and 6 the figures
//             socket, the output and error pipes and the control socket
//   tarvik    stages TEST.txt as jorp.in, removes jorp.out and runs its
//             command through /bin/sh under the CPU limit, as it always does;
//             the descriptors pass through it and its shell untouched
//   tarvik-mereni
//             says on descriptor 3 that it runs, runs COMMAND contained
//             (start_contained and wait_contained: a process group of its
//             own, below the sandbox's init unless --bez-izolace, nothing
//             left behind, at most SEKUND seconds) with its
//             standard output on descriptor 4 and its standard error on
//             descriptor 5, writes the run's record on descriptor 3, as it
//             measured and classified it (also whether the run opened
//             jorp.in, which it watches from before the start), and ends
//             exactly as that shell
//             ended; a byte n on descriptor 6 stops the run with signal n,
//             its end with SIGKILL
//   the solution
//             reads jorp.in and writes jorp.out, and holds none of these but
//             the output and error pipes
//
// Then tarvik judges as it does alone and prints its lines on the verdict
// socket. tarvik-vse reads them until tarvik has ended and prints one row:
// the figures and how the run ended from tarvik-mereni's record, tarvik's
// verdict line for a run that ended, and notes from the solution's output and
// error. tarvik's lines are not read for how the run ended; its exit status
// must agree with its verdict. So nothing that the solution prints can reach
// the lines a row is read from, and tarvik's verdict is the one it gives
// alone. The figures, verdict and control channels are sockets, which no
// process can open through /proc/PID/fd as it can a pipe, and tarvik-vse and
// tarvik-mereni are not dumpable: a process of the run cannot forge a record,
// a verdict or an interrupt.
#pragma once

#include "kit.h"
#include "records.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace batch_protocol {

constexpr int figures_fd = 3;  // tarvik-mereni's running line and record, to tarvik-vse
constexpr int output_fd = 4;   // the solution's standard output
constexpr int error_fd = 5;    // the solution's standard error
constexpr int control_fd = 6;  // from tarvik-vse: a signal's number stops the run

// tarvik-mereni's first line, before the run: a record missing after it
// means that the run ended tarvik-mereni, not that it could not be started.
constexpr std::string_view running_line = "mereni\n";

// What tarvik-vse read on the figures socket.
struct Measurement {
    bool running = false;  // tarvik-mereni ran
    bool present = false;  // its record came whole
    RunRecord run;         // errors aside
};

// The running line and then the record (records.h). A record that is cut
// short or holds anything but its numbers, or an ending that does not exist,
// is not present.
inline Measurement parse_measurement(std::string_view text) {
    Measurement measured;
    measured.running = text.starts_with(running_line);
    if (measured.running) measured.present = read_record_line(text.substr(running_line.size()), run_record_fields, measured.run);
    return measured;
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
