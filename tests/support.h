// Running the kit's programs in a fresh folder and looking at what they leave.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kit_test {

// A fresh folder for one run, removed with everything in it afterwards. The
// program runs in work(); its captured output lives beside it, so that the
// files a program leaves can be compared without it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& work() const { return work_; }
    const std::filesystem::path& io() const { return io_; }
    void put(const std::string& name, const std::string& bytes) const;
    // The file's bytes, or nothing when it does not exist as a regular file.
    std::optional<std::string> get(const std::string& name) const;

private:
    std::filesystem::path root_, work_, io_;
};

struct Result {
    std::string out;
    std::string err;
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
};

struct Started {
    pid_t pid;
    const Scratch* scratch;
};

// Starts program (arguments in argv) in scratch.work() with the given bytes on
// standard input; in a process group of its own when own_group is set.
Started start(const Scratch& scratch, const std::vector<std::string>& argv,
              const std::string& input = {}, bool own_group = false);
Result wait_for(const Started& started);
Result run(const Scratch& scratch, const std::vector<std::string>& argv, const std::string& input = {});

// A file's bytes ("" when it cannot be read), and a new file of these bytes.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The processes working in the folder (their pids): whatever of a run is
// still alive there.
std::vector<std::string> processes_in(const std::filesystem::path& folder);

// Waits up to ten seconds for a file that a running program makes.
bool wait_for_file(const std::filesystem::path& path);

// What only another user shows (a file that cannot be removed, /proc files
// that cannot be opened, a process limit) runs as the user nobody through
// setpriv; that needs root, which made the files of the other user first, and
// a temporary folder that nobody can enter. Empty when all of it holds, else
// why a case cannot run, for its skip.
std::string cannot_run_as_nobody();
constexpr uid_t nobody = 65534;
// argv run as nobody, with the scratch folder made writable for that user.
// The build may lie where only root can enter, so each of the build's
// programs in argv runs from a copy in the scratch folder, which also holds
// the kit's programs that tarvik-vse finds beside itself; a program named
// inside a shell command is not copied.
std::vector<std::string> as_nobody(const Scratch& scratch, std::vector<std::string> argv);

// A row's notes from tarvik-vse without the one that says a run waited (the
// note as printed, without its indent): a busy machine can keep any run
// waiting for a processor.
std::vector<std::string> without_waiting(std::vector<std::string> notes);

// The 24 test names in their order: m1a, m1b, ..., m6b, z1a, ..., z6b.
std::vector<std::string> test_names();

// Shows the bytes with control characters escaped, for failure messages.
std::string visible(const std::string& bytes);

// A case's description as the name of a parameterized test: its letters and
// digits, anything else as _.
std::string case_name(const char* description);

}  // namespace kit_test
