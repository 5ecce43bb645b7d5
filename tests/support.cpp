/*
 * Runs a kit program in a fresh temporary folder and collects what it leaves behind. Scratch makes
 * a root folder holding work, where the program runs, and io, which holds its standard input,
 * output and error files. start forks the program with its standard streams redirected to those io
 * files, and wait_for reaps it and reads the output back; run does both. The other helpers let a
 * test inspect the aftermath: processes still sitting in a folder, files a program creates, and
 * runs as the user nobody through setpriv.
 */
#include "support.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kit_test {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place, which works because pattern.data() is writable
// since C++17. root_ is set only after mkdtemp succeeds, so a failed constructor leaves nothing to
// remove.
Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "jorp-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    work_ = root_ / "work";
    io_ = root_ / "io";
    fs::create_directory(work_);
    fs::create_directory(io_);
}

// Errors are swallowed so the destructor never throws. The removal also takes the io folder and
// any programs folder that as_nobody made.
Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// A stream that failed to open also fails to flush, so the throw covers a path that cannot be
// opened as well as a short write.
static void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

// If the file cannot be opened, the stream is already failed and the iterator range is empty, so
// the result is "".
static std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string read_file(const fs::path& path) { return read_bytes(path); }
void write_file(const fs::path& path, const std::string& bytes) { write_bytes(path, bytes); }

// If /proc cannot be listed, the error_code leaves the loop empty and the result is empty. The cwd
// link is compared as a path, so folder must be given in the exact form the kernel reports, such
// as an absolute path with no trailing slash.
std::vector<std::string> processes_in(const fs::path& folder) {
    std::vector<std::string> alive;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", failed)) {
        std::string pid = entry.path().filename();
        // Skips non-process entries such as self or sys.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        // Processes of other users, or ones that end during the scan, make this fail; they are
        // skipped rather than reported.
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        if (!unreadable && cwd == folder) alive.push_back(pid);
    }
    return alive;
}

void Scratch::put(const std::string& name, const std::string& bytes) const { write_bytes(work_ / name, bytes); }

std::optional<std::string> Scratch::get(const std::string& name) const {
    // symlink_status does not follow links, so a symlink left under name reads as absent.
    if (!fs::is_regular_file(fs::symlink_status(work_ / name))) return std::nullopt;
    return read_bytes(work_ / name);
}

// This runs in the forked child, so it calls _exit(126) instead of throwing, which keeps the child
// from unwinding into the parent's test code. The mode 0644 only matters together with O_CREAT.
static void redirect(const fs::path& path, int flags, int target) {
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) _exit(126);
    close(fd);
}

Started start(const Scratch& scratch, const std::vector<std::string>& argv, const std::string& input,
              bool own_group) {
    // Input is written in full before the fork, so the child reads a complete file. execv does not
    // search PATH, so argv[0] must be a path.
    write_bytes(scratch.io() / "stdin", input);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // setpgid runs in both parent and child so the group exists whichever of them gets there
        // first.
        if (own_group) setpgid(0, 0);
        redirect(scratch.io() / "stdin", O_RDONLY, 0);
        redirect(scratch.io() / "stdout", O_WRONLY | O_CREAT | O_TRUNC, 1);
        redirect(scratch.io() / "stderr", O_WRONLY | O_CREAT | O_TRUNC, 2);
        if (chdir(scratch.work().c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        // 127 means execv failed, as distinct from 126 for a failed redirection or chdir.
        _exit(127);
    }
    if (own_group) setpgid(pid, pid);  // also here, so the group exists before the caller signals it
    // The Started value points at scratch, so scratch must outlive the wait_for call.
    return {pid, &scratch};
}

Result wait_for(const Started& started) {
    int status = 0;
    // A waitpid interrupted by a signal is retried. The output files are read only after the child
    // is reaped, so they are complete.
    while (waitpid(started.pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    Result result;
    result.out = read_bytes(started.scratch->io() / "stdout");
    result.err = read_bytes(started.scratch->io() / "stderr");
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

Result run(const Scratch& scratch, const std::vector<std::string>& argv, const std::string& input) {
    return wait_for(start(scratch, argv, input));
}

bool wait_for_file(const fs::path& path) {
    // Polls every 10 ms up to 1000 times, which is about 10 s. The final check catches a file that
    // appeared during the last sleep.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

// Asked of the user nobody itself, since root may enter any folder.
static bool nobody_can_enter(const fs::path& folder) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Supplementary groups and the gid are dropped before the uid, because after setuid the
        // process no longer has the privilege to change them. A failed drop exits 2, which the
        // parent treats the same as a refused folder.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        _exit(access(folder.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string cannot_run_as_nobody() {
    // Conditions are checked in order and the first one that fails is reported.
    if (geteuid() != 0) return "running as another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "running as another user needs /usr/bin/setpriv";
    fs::path temporary = fs::temp_directory_path();
    if (!nobody_can_enter(temporary)) return "the user nobody cannot enter the temporary folder " + temporary.string();
    return "";
}

std::vector<std::string> as_nobody(const Scratch& scratch, std::vector<std::string> argv) {
    // The root folder gets 0755 so nobody can pass through it, and work gets 01777 so nobody can
    // write there. An argument is replaced only when its parent is exactly KIT_PROGRAMS_DIR and it
    // is a regular file. For example, {KIT_PROGRAMS_DIR/tarvik, z1b, cmd} becomes
    // {/usr/bin/setpriv, --reuid=65534, --regid=65534, --clear-groups, root/programs/tarvik, z1b,
    // cmd}.
    fs::permissions(scratch.work().parent_path(), fs::perms(0755));
    fs::permissions(scratch.work(), fs::perms(01777));
    const fs::path built = KIT_PROGRAMS_DIR, copies = scratch.work().parent_path() / "programs";
    for (std::string& arg : argv) {
        fs::path program = arg;
        if (program.parent_path() != built || !fs::is_regular_file(program)) continue;
        fs::create_directory(copies);
        fs::permissions(copies, fs::perms(0755));
        for (const fs::path& name : {program.filename(), fs::path("tarvik-vse"), fs::path("tarvik"), fs::path("tarvik-mereni")})
            if (fs::exists(built / name) && !fs::exists(copies / name)) fs::copy_file(built / name, copies / name);
        arg = (copies / program.filename()).string();
    }
    const std::string id = std::to_string(nobody);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

std::vector<std::string> without_waiting(std::vector<std::string> notes) {
    // regex_match needs the whole note to match, so a note that still has its indent is kept. The
    // trailing .* allows text after the phrase.
    static const std::regex waited("cas behu [0-9.]+ s, cas CPU [0-9.]+ s: (reseni na neco cekalo|pocitac byl vytizeny).*");
    std::erase_if(notes, [](const std::string& note) { return std::regex_match(note, waited); });
    return notes;
}

std::vector<std::string> test_names() {
    std::vector<std::string> names;
    // Series varies slowest and variant fastest, giving 2 × 6 × 2 = 24 names.
    for (char series : {'m', 'z'})
        for (char digit = '1'; digit <= '6'; ++digit)
            for (char variant : {'a', 'b'}) names.push_back({series, digit, variant});
    return names;
}

std::string visible(const std::string& bytes) {
    std::ostringstream shown;
    shown << '"';
    for (char byte : bytes) {
        // The byte is treated as unsigned so that bytes at 0x80 and above compare as ≥ 0x7f; for
        // example, 0xc3 is shown as \xc3. Printing an unsigned char writes it as a character, not
        // a number.
        auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '\n': shown << "\\n"; break;
        case '\r': shown << "\\r"; break;
        case '\t': shown << "\\t"; break;
        case '"': shown << "\\\""; break;
        case '\\': shown << "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                static const char hex[] = "0123456789abcdef";
                shown << "\\x" << hex[c >> 4] << hex[c & 15];
            } else {
                shown << c;
            }
        }
    }
    shown << '"';
    return shown.str();
}

std::string case_name(const char* description) {
    std::string name;
    for (const char* at = description; *at != '\0'; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) != 0 ? *at : '_';
    return name;
}

}  // namespace kit_test
