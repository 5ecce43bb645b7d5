// The batch run's protocol: what tarvik-vse and tarvik-mereni hand each other,
// and the layout of the table that tarvik-vse prints from it. Header only, so
// that tarvik-mereni links nothing but the C++ library.
//
// How it works. For each test:
//
//   tarvik-vse
//     spawns  tarvik TEST "'tarvik-mereni' 'COMMAND'"
//             standard input /dev/null; standard output the verdict pipe;
//             descriptors 3, 4 and 5 the figures, output and error pipes
//   tarvik    stages TEST.txt as jorp.in, removes jorp.out and runs its
//             command through /bin/sh under the CPU limit, as it always does;
//             the descriptors pass through it and its shell untouched
//   tarvik-mereni
//             runs COMMAND through /bin/sh with its standard output on
//             descriptor 4 and its standard error on descriptor 5, waits for
//             that shell, writes one figures record on descriptor 3 and ends
//             exactly as that shell ended
//   the solution
//             reads jorp.in and writes jorp.out
//
// Then tarvik judges as it does alone and prints its lines on the verdict
// pipe. tarvik-vse reads the four pipes until tarvik has ended and prints one
// row: the figures from tarvik-mereni, the verdict or the cause from tarvik's
// lines, and notes from the solution's output and error. So nothing that the
// solution prints can reach the lines a row is read from, and tarvik's verdict
// is the one it gives alone.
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

// What tarvik-mereni measured of one run of the command.
struct Figures {
    bool present = false;      // a record was read
    int status = 0;            // the command's shell's wait status
    long long user_us = 0;     // user CPU time of everything the command ran, microseconds
    long long system_us = 0;   // system CPU time of the same, microseconds
    long long peak_kib = 0;    // peak memory of the largest process
    long long wall_us = 0;     // from the start of the shell to its end, microseconds
};

// One line of decimal numbers separated by spaces, in the order of the fields.
inline std::string figures_record(const Figures& figures) {
    char line[160];
    int length = std::snprintf(line, sizeof line, "%d %lld %lld %lld %lld\n", figures.status, figures.user_us,
                               figures.system_us, figures.peak_kib, figures.wall_us);
    return {line, static_cast<std::size_t>(std::max(length, 0))};
}

// A record that is cut short or holds anything but numbers is not present.
inline Figures parse_figures(const std::string& text) {
    Figures figures;
    long long numbers[5];
    const char* at = text.c_str();
    for (long long& number : numbers) {
        char* end = nullptr;
        errno = 0;
        number = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) return figures;
        at = end;
    }
    if (*at != '\n') return figures;
    figures.status = static_cast<int>(numbers[0]);
    figures.user_us = numbers[1];
    figures.system_us = numbers[2];
    figures.peak_kib = numbers[3];
    figures.wall_us = numbers[4];
    figures.present = true;
    return figures;
}

// The table: the test, its CPU time and memory right-aligned, then the result;
// notes below a row are indented by note_indent.
constexpr std::size_t test_width = 5, time_width = 12, memory_width = 11;
constexpr const char* note_indent = "      ";

inline std::string table_line(const std::string& test, const std::string& time, const std::string& memory,
                              const std::string& result) {
    auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width - std::min(width, text.size()), ' ');
    };
    auto right = [](const std::string& text, std::size_t width) {
        return std::string(width - std::min(width, text.size()), ' ') + text;
    };
    return left(test, test_width) + " " + right(time, time_width) + " " + right(memory, memory_width) + "  " + result +
           "\n";
}

inline std::string table_heading() { return table_line("test", "cas CPU", "pamet", "vysledek"); }

}  // namespace batch_protocol
