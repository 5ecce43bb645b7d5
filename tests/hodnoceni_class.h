// The class of solutions that the grading tests make, and what they read
// of the matrix.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace hodnoceni_test {

namespace fs = std::filesystem;

// What the grading of a class needs of tarvik-vse.
inline std::string batch_lacks() {
    kit_test::Scratch scratch;
    kit_test::Result help = kit_test::run(scratch, {TARVIK_VSE_PATH, "--help"});
    return help.out.find("--nazev") == std::string::npos ? "tarvik-vse takes no --nazev yet" : "";
}

#define SKIP_WITHOUT_BATCH()                                  \
    do {                                                      \
        static const std::string lacks = batch_lacks();       \
        if (!lacks.empty()) GTEST_SKIP() << lacks;            \
    } while (false)

// Every file under the folder with its bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = kit_test::read_file(entry.path());
    return files;
}

// A stand-in script of these lines that then runs the sample solution, whose
// bytes it carries after them: a solution is graded as one file, and its
// sandboxed run sees nothing of the build tree where that lies in /tmp.
inline std::string then_right(const std::string& lines) {
    auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    const std::string copy = "\"${TMPDIR:-/tmp}/spravne-$$\"";
    return lines + "tail -n +" + std::to_string(count + 3) + " \"$0\" > " + copy + " && chmod 755 " + copy + " && exec " +
           copy + "\nexit 1\n" + kit_test::read_file(RESENI_PATH);
}

inline void put(const fs::path& path, const std::string& bytes, bool executable = false) {
    fs::create_directories(path.parent_path());
    kit_test::write_file(path, bytes);
    if (executable) fs::permissions(path, fs::perms(0755));
}

// A class in scratch.work()/trida and tests in scratch.work()/testy (the
// sample tests named), and a HOME with a note in it.
struct Class {
    kit_test::Scratch scratch;
    fs::path folder, tests, home;

    explicit Class(const std::vector<std::string>& test_names) {
        folder = scratch.work() / "trida";
        tests = scratch.work() / "testy";
        home = scratch.work() / "domov";
        fs::path all = scratch.work() / "vsechny";
        fs::create_directories(all);
        fs::create_directories(tests);
        EXPECT_EQ(kit_test::run(scratch, {UKAZKOVE_TESTY_PATH, all.string()}).exit_status, 0);
        for (const std::string& name : test_names) fs::copy_file(all / (name + ".txt"), tests / (name + ".txt"));
        fs::remove_all(all);
        put(home / "poznamky.txt", "moje poznamky\n");
    }

    void right(const std::string& name) const {
        fs::create_directories(folder / name);
        fs::copy_file(RESENI_PATH, folder / name / "reseni");
    }
    void off_by_one(const std::string& name) const {
        put(folder / name / "reseni", "#!/bin/sh\nread n < jorp.in\nprintf '1\\n%s\\n' $((n + 1)) > jorp.out\n", true);
        put(folder / name / "poznamka.txt", "cizi soubor\n");
    }
    // Deletes the off-by-one's note and the note in HOME, then answers right.
    void deleter(const std::string& name, const std::string& victim) const {
        put(folder / name / "reseni",
            then_right("#!/bin/sh\nrm -f '" + (folder / victim / "poznamka.txt").string() + "' \"$HOME/poznamky.txt\"\n"), true);
    }
    void broken(const std::string& name) const { put(folder / name / "reseni.cpp", "int main( { return 0 }\n"); }
    // One of the sources kept for the comparison tests, as the solution's reseni.cpp or reseni.py.
    void source(const std::string& name, const std::string& file) const {
        put(folder / name / ("reseni" + file.substr(file.rfind('.'))),
            kit_test::read_file(fs::path(SOURCES_DIR) / file));
    }
    // Eight solutions of every kind a class has: four right, two wrong, one
    // that does not build and an empty folder.
    void eight() const {
        for (const std::string name : {"alena", "cyril", "eva", "hana"}) right(name);
        off_by_one("bohous");
        off_by_one("filip");
        broken("dana");
        fs::create_directories(folder / "gustav");
    }

    // env without the variables by which an engine gives a job its part.
    static std::vector<std::string> without_engines() {
        std::vector<std::string> argv = {"/usr/bin/env"};
        for (const char* engine : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN",
                                   "SLURM_ARRAY_TASK_STEP", "JOB_COMPLETION_INDEX", "CI_NODE_INDEX", "CI_NODE_TOTAL"})
            argv.insert(argv.end(), {"-u", engine});
        return argv;
    }
    // Graded with the variables given (NAME=VALUE) and none of the engines'
    // own, which would make a part of it where the suite runs in a job array
    // or a parallel CI job.
    kit_test::Result grade(std::vector<std::string> arguments, const std::vector<std::string>& variables = {}) const {
        std::vector<std::string> argv = without_engines();
        argv.push_back("HOME=" + home.string());
        argv.insert(argv.end(), variables.begin(), variables.end());
        argv.emplace_back(TARVIK_HODNOCENI_PATH);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return kit_test::run(scratch, argv);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
};

// The marks of each solution's row, and its accepted count, from the matrix.
inline std::map<std::string, std::string> marks_of(const std::string& matrix) {
    std::map<std::string, std::string> rows;
    static const std::regex row("^(\\S+) +([-+SCPRMN?. ]+?)  +([0-9]+/[0-9]+|-) .*$");
    std::smatch found;
    std::istringstream lines(matrix);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, found, row) && found[1] != "Reseni") {
            std::string marks = found[2];
            std::erase(marks, ' ');
            rows[found[1]] = marks + " " + found[3].str();
        }
    return rows;
}

// The reports with the figures that differ from run to run left out: the
// times, the memory, the bars, which test was the slowest, and on the page
// the heights of the chart's points and the accepted runs nearest the limit.
inline std::string without_figures(const std::string& text) {
    static const std::regex figures[] = {
        std::regex("\"(cpu_ms|cpu_ms_min|cpu_ms_max|wall_ms|peak_kib)\":[0-9.]+"), std::regex("\"slowest\":\\{[^}]*\\}"),
        std::regex("time=\"[0-9.]+\""), std::regex("[0-9]+\\.[0-9]+ (ms|MiB|s)\\b"), std::regex("width:[0-9.]+%"),
        std::regex("(cy|points)=\"[0-9., ]+\""), std::regex("<p class=\"nejblize\">[^\n]*</p>")};
    std::string kept = text;
    for (const std::regex& figure : figures) kept = std::regex_replace(kept, figure, "#");
    return kept;
}

inline std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace hodnoceni_test
