#include "batch.h"

#include "answer_checking.h"
#include "kit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long before it was seen a file must have changed to be settled: more
// than the coarsest clock of a file system that the kit may run on (FAT
// keeps its times in steps of two seconds).
constexpr long long settling_ns = 3'000'000'000LL;

// A folder that holds test inputs, as it was before the first run. It is
// held open, so that its permissions can be put back whatever the run made
// them (also none at all) and a folder put in its place is told from it.
struct KeptFolder {
    std::string path;
    int fd = -1;
    mode_t mode = 0;  // permissions
    uid_t owner = 0;
};

std::vector<KeptFolder> folders;

long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

// A change made after now shows in the change time as something later than
// what a settled file shows: the time cannot be set, and the file system's
// clock steps less than settling_ns.
FileSeen seen_now(const struct stat& info) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long last_change = std::max(nanoseconds(info.st_ctim), nanoseconds(info.st_mtim));
    return {info.st_dev,  info.st_ino,  info.st_mode, info.st_size,
            info.st_ctim, info.st_mtim, S_ISREG(info.st_mode) && last_change + settling_ns < nanoseconds(now)};
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool looks_unchanged(const FileSeen& seen, const struct stat& info) {
    return seen.settled && seen.device == info.st_dev && seen.inode == info.st_ino && seen.mode == info.st_mode &&
           seen.size == info.st_size && same_time(seen.changed, info.st_ctim) && same_time(seen.modified, info.st_mtim);
}

std::string folder_of(const std::string& file) {
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

KeptFolder* kept_folder(const std::string& path) {
    auto found = std::find_if(folders.begin(), folders.end(), [&](const KeptFolder& folder) { return folder.path == path; });
    return found == folders.end() ? nullptr : &*found;
}

// "prava pracovni slozky", "prava slozky moje"
std::string folders_permissions(const std::string& path) {
    return "prava " + std::string(path == "." ? "pracovni slozky" : "slozky " + shown_name(path));
}

std::string permissions(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whether the test still holds its bytes and permissions; lstat alone says
// so for a file that is settled and looks as it did. One that is found
// intact by its bytes is seen anew.
bool intact(BatchTest& test) {
    struct stat entry{}, target{};
    if (lstat(test.file.c_str(), &entry) != 0) return false;
    if (looks_unchanged(test.input.seen, entry)) return true;
    // A link that the user made stands for its file; one that the run made
    // in place of the file does not.
    bool kept_link = S_ISLNK(entry.st_mode) && S_ISLNK(test.input.seen.mode);
    if (!S_ISREG(entry.st_mode) && !kept_link) return false;
    if (stat(test.file.c_str(), &target) != 0 || (target.st_mode & 07777) != test.input.mode) return false;
    if (!holds_exactly(test.file.c_str(), *test.input.bytes)) return false;
    test.input.seen = seen_now(entry);
    return true;
}

// A folder that the run put where the test was, out of the way: removed when
// empty, otherwise renamed beside it, since what is in it may be the user's.
// Returns the note, or "" when it was removed.
std::string clear_folder_in_place(const std::string& file, bool& cleared) {
    cleared = true;
    if (rmdir(file.c_str()) == 0) return "";
    for (int n = 1; n <= 100; ++n) {
        std::string aside = file + ".z-behu" + (n > 1 ? "-" + std::to_string(n) : "");
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return "na miste vstupu " + shown_name(file) + " nechalo reseni slozku, kit ji presunul do " +
                   shown_name(aside);
        if (errno != EEXIST) break;
    }
    cleared = false;
    return "";
}

// Writes the test anew under its name with its permissions. Where the
// folder's own permissions (as the user left them) keep its owner from
// making a file in it, they are widened for the moment.
bool write_test(const BatchTest& test, const KeptFolder& folder) {
    const std::string& bytes = *test.input.bytes;
    bool written = write_new_file(test.file, bytes.data(), bytes.size());
    if (!written && errno == EACCES && folder.owner == geteuid() &&
        fchmod(folder.fd, folder.mode | S_IWUSR | S_IXUSR) == 0) {
        written = write_new_file(test.file, bytes.data(), bytes.size());
        int reason = errno;
        fchmod(folder.fd, folder.mode);
        errno = reason;
    }
    return written && chmod(test.file.c_str(), test.input.mode) == 0;
}

// Why the test could not be put back, or "" once it is; notes what else was
// done on the way.
std::string put_back(BatchTest& test, const KeptFolder& folder, bool folder_replaced, std::vector<std::string>& notes) {
    if (folder_replaced) return "slozka " + shown_name(folder.path) + " byla nahrazena";
    struct stat entry{};
    if (lstat(test.file.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        bool cleared = false;
        std::string note = clear_folder_in_place(test.file, cleared);
        if (!cleared) return "na jeho miste je slozka (" + std::string(std::strerror(errno)) + ")";
        if (!note.empty()) notes.push_back(note);
    }
    if (!write_test(test, folder)) return std::strerror(errno);
    if (lstat(test.file.c_str(), &entry) == 0) test.input.seen = seen_now(entry);
    return "";
}

}  // namespace

void keep_inputs(std::vector<BatchTest>& tests) {
    for (BatchTest& test : tests) {
        struct stat entry{}, target{};
        if (lstat(test.file.c_str(), &entry) != 0 || stat(test.file.c_str(), &target) != 0) continue;
        test.input.bytes = whole_file(test.file, std::numeric_limits<std::size_t>::max());
        test.input.mode = target.st_mode & 07777;
        test.input.seen = seen_now(entry);
        std::string folder = folder_of(test.file);
        if (kept_folder(folder) != nullptr) continue;
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info{};
        if (fd >= 0 && fstat(fd, &info) == 0)
            folders.push_back({folder, fd, info.st_mode & 07777, info.st_uid});
        else if (fd >= 0)
            close(fd);
    }
}

std::string put_back_inputs(std::vector<BatchTest>& tests) {
    std::vector<std::string> notes, replaced;
    for (const KeptFolder& folder : folders) {
        struct stat held{}, named{};
        if (fstat(folder.fd, &held) == 0 && (held.st_mode & 07777) != folder.mode) {
            std::string change = "reseni zmenilo " + folders_permissions(folder.path) + " na " + permissions(held.st_mode);
            if (fchmod(folder.fd, folder.mode) == 0)
                notes.push_back(change + ", kit je vratil na " + permissions(folder.mode));
            else
                notes.push_back(change + ", kit je nemuze vratit na " + permissions(folder.mode) + " (" +
                                std::strerror(errno) + ")");
        }
        if (stat(folder.path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            replaced.push_back(folder.path);
    }
    std::string done, failed;
    for (BatchTest& test : tests) {
        if (!test.input.bytes || intact(test)) continue;
        const KeptFolder* folder = kept_folder(folder_of(test.file));
        if (folder == nullptr) continue;  // not there before the first run: the test was not there either
        bool folder_replaced = std::find(replaced.begin(), replaced.end(), folder->path) != replaced.end();
        std::string reason = put_back(test, *folder, folder_replaced, notes);
        std::string& list = reason.empty() ? done : failed;
        if (!list.empty()) list += ", ";
        list += shown_name(test.file) + (reason.empty() ? "" : " (" + reason + ")");
    }
    if (!done.empty()) notes.insert(notes.begin(), "reseni zmenilo nebo smazalo vstupy, kit je obnovil: " + done);
    if (!failed.empty()) notes.push_back("vstupy nelze obnovit: " + failed);
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    return text;
}

bool stage_again(const std::string& staged) { return write_new_file("jorp.in", staged.data(), staged.size()); }

Verdict judge_answer() {
    int lines[2];
    if (pipe2(lines, O_CLOEXEC) != 0)
        return {false, "SPATNE: nelze spustit hodnoceni odpovedi (" + std::string(std::strerror(errno)) + ")"};
    pid_t pid = fork();
    if (pid == 0) {
        // What this process has not written out yet is not the judge's to
        // write; an interrupt is the batch's, which takes it once the verdict
        // is in.
        __fpurge(stdout);
        for (int signal : interrupt_signals) std::signal(signal, SIG_IGN);
        if (dup2(lines[1], 1) < 0) _exit(1);
        load_items();
        verify_answer();
        std::exit(0);
    }
    int reason = errno;
    close(lines[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; pid > 0 && (got = read(lines[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(lines[0]);
    if (pid < 0) return {false, "SPATNE: nelze spustit hodnoceni odpovedi (" + std::string(std::strerror(reason)) + ")"};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    std::size_t start = output.rfind('\n');
    std::string line = start == std::string::npos ? output : output.substr(start + 1);
    bool accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0 && line.starts_with("DOBRE");
    if (line.empty()) line = "SPATNE: hodnoceni odpovedi nic nevypsalo";
    return {accepted, line};
}
