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
#include <filesystem>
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

// A test input that the batch looks after: a test it runs, or a test name of
// the working folder that none of its tests stands for.
struct Guarded {
    std::string file;
    KeptInput* input;
    bool named;  // a test name of the working folder: what the run makes under it where nothing was is removed
};

// The test names of the working folder that no test of the batch holds.
std::vector<std::string> other_names;
std::vector<KeptInput> other_inputs;

// Whether the test still holds its bytes and permissions; lstat alone says
// so for a file that is settled and looks as it did. One that is found
// intact by its bytes is seen anew.
bool intact(const std::string& file, KeptInput& input) {
    struct stat entry{}, target{};
    if (lstat(file.c_str(), &entry) != 0) return false;
    if (looks_unchanged(input.seen, entry)) return true;
    // A link that the user made stands for its file; one that the run made
    // in place of the file does not.
    bool kept_link = S_ISLNK(entry.st_mode) && S_ISLNK(input.seen.mode);
    if (!S_ISREG(entry.st_mode) && !kept_link) return false;
    if (stat(file.c_str(), &target) != 0 || (target.st_mode & 07777) != input.mode) return false;
    if (!holds_exactly(file.c_str(), *input.bytes)) return false;
    input.seen = seen_now(entry);
    return true;
}

// Does what changes the folder; where the folder's own permissions (as the
// user left them) keep its owner from it, they are widened for the moment.
template <typename Change>
bool in_folder(const KeptFolder& folder, Change change) {
    bool done = change();
    if (!done && errno == EACCES && folder.owner == geteuid() && fchmod(folder.fd, folder.mode | S_IWUSR | S_IXUSR) == 0) {
        done = change();
        int reason = errno;
        fchmod(folder.fd, folder.mode);
        errno = reason;
    }
    return done;
}

// Renames what the run left under the name beside it, as NAME.z-behu (or
// NAME.z-behu-2 and on, where that is taken): what it holds may be the
// user's. The new name, or "" with errno when it could not be moved.
std::string move_aside(const std::string& file, const KeptFolder& folder) {
    for (int n = 1; n <= 100; ++n) {
        std::string aside = file + ".z-behu" + (n > 1 ? "-" + std::to_string(n) : "");
        if (in_folder(folder, [&] {
                return renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
            }))
            return aside;
        if (errno != EEXIST) return "";
    }
    errno = EEXIST;
    return "";
}

// A folder that the run put where the test was, out of the way: removed when
// empty, otherwise renamed beside it, since what is in it may be the user's.
// Returns the note, or "" when it was removed.
std::string clear_folder_in_place(const std::string& file, const KeptFolder& folder, bool& cleared) {
    cleared = true;
    if (in_folder(folder, [&] { return rmdir(file.c_str()) == 0; })) return "";
    std::string aside = move_aside(file, folder);
    if (!aside.empty())
        return "na miste vstupu " + shown_name(file) + " nechalo reseni slozku, kit ji presunul do " + shown_name(aside);
    cleared = false;
    return "";
}

// Writes the test anew under its name with its permissions.
bool write_test(const std::string& file, const KeptInput& input, const KeptFolder& folder) {
    const std::string& bytes = *input.bytes;
    return in_folder(folder, [&] { return write_new_file(file, bytes.data(), bytes.size()); }) &&
           chmod(file.c_str(), input.mode) == 0;
}

// Why the test could not be put back, or "" once it is; notes what else was
// done on the way.
std::string put_back(const std::string& file, KeptInput& input, const KeptFolder& folder, bool folder_replaced,
                     std::vector<std::string>& notes) {
    if (folder_replaced) return "slozka " + shown_name(folder.path) + " byla nahrazena";
    struct stat entry{};
    if (lstat(file.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        bool cleared = false;
        std::string note = clear_folder_in_place(file, folder, cleared);
        if (!cleared) return "na jeho miste je slozka (" + std::string(std::strerror(errno)) + ")";
        if (!note.empty()) notes.push_back(note);
    }
    if (!write_test(file, input, folder)) return std::strerror(errno);
    if (lstat(file.c_str(), &entry) == 0) input.seen = seen_now(entry);
    return "";
}

// What the run made under a test name where there was nothing, or in place
// of what the batch could not keep, taken away: what holds no data (a link,
// an empty file, an empty folder, a pipe) is removed, the rest moved aside.
// Returns false, with errno, when it stays; notes what was moved.
bool clear_made(const std::string& file, const KeptFolder& folder, const struct stat& entry, bool& removed,
                std::vector<std::string>& notes) {
    removed = true;
    if (S_ISDIR(entry.st_mode)) {
        bool cleared = false;
        std::string note = clear_folder_in_place(file, folder, cleared);
        removed = note.empty();
        if (!note.empty()) notes.push_back(note);
        return cleared;
    }
    if (!S_ISREG(entry.st_mode) || entry.st_size == 0)
        if (in_folder(folder, [&] { return unlink(file.c_str()) == 0 || errno == ENOENT; })) return true;
    removed = false;
    std::string aside = move_aside(file, folder);
    if (aside.empty()) return false;
    notes.push_back("pod nazvem vstupu " + shown_name(file) + " nechalo reseni novy soubor, kit ho presunul do " +
                    shown_name(aside));
    return true;
}

bool same_entry(const FileSeen& seen, const struct stat& entry) {
    return seen.device == entry.st_dev && seen.inode == entry.st_ino && (seen.mode & S_IFMT) == (entry.st_mode & S_IFMT);
}

// Keeps what stands under the name before the first run: its bytes where it
// is a file (or a link to one) that can be read whole.
KeptInput kept_now(const std::string& file) {
    KeptInput input;
    struct stat entry{}, target{};
    if (lstat(file.c_str(), &entry) != 0) return input;
    input.there = true;
    input.seen = seen_now(entry);
    if (stat(file.c_str(), &target) != 0) return input;
    input.mode = target.st_mode & 07777;
    if (S_ISREG(target.st_mode)) input.bytes = whole_file(file, std::numeric_limits<std::size_t>::max());
    return input;
}

void keep_folder(const std::string& folder) {
    if (kept_folder(folder) != nullptr) return;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info{};
    if (fd >= 0 && fstat(fd, &info) == 0)
        folders.push_back({folder, fd, info.st_mode & 07777, info.st_uid});
    else if (fd >= 0)
        close(fd);
}

// Whether the file is a test name of the working folder: m1a.txt, ./m1a.txt.
bool is_test_name_here(const std::string& file) {
    std::filesystem::path path = std::filesystem::path(file).lexically_normal();
    return path.parent_path().empty() && path.extension() == ".txt" && is_test_name(path.stem().c_str());
}

void add_to(std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; }

}  // namespace

void keep_inputs(std::vector<BatchTest>& tests) {
    for (BatchTest& test : tests) {
        test.input = kept_now(test.file);
        if (test.input.there) keep_folder(folder_of(test.file));
    }
    keep_folder(".");
    for (int i = 0; i < test_count; ++i) {
        std::string file = test_name(i) + ".txt";
        KeptInput input = kept_now(file);
        // A test of the batch (m1a, or ./m1a.txt) keeps it already.
        if (input.there && std::any_of(tests.begin(), tests.end(), [&](const BatchTest& test) {
                return test.input.there && test.input.seen.device == input.seen.device &&
                       test.input.seen.inode == input.seen.inode;
            }))
            continue;
        other_names.push_back(file);
        other_inputs.push_back(std::move(input));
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
    std::vector<Guarded> guarded;
    guarded.reserve(tests.size() + other_names.size());
    for (BatchTest& test : tests) guarded.push_back({test.file, &test.input, is_test_name_here(test.file)});
    for (std::size_t i = 0; i < other_names.size(); ++i) guarded.push_back({other_names[i], &other_inputs[i], true});
    std::string done, failed, removed, stays;
    std::vector<std::string> moved;
    for (Guarded& kept : guarded) {
        KeptInput& input = *kept.input;
        const KeptFolder* folder = kept_folder(folder_of(kept.file));
        // Not there before the first run: the test was not there either.
        if (folder == nullptr || (!input.there && !kept.named)) continue;
        bool folder_replaced = std::find(replaced.begin(), replaced.end(), folder->path) != replaced.end();
        if (input.bytes) {
            if (intact(kept.file, input)) continue;
            std::string reason = put_back(kept.file, input, *folder, folder_replaced, notes);
            add_to(reason.empty() ? done : failed, shown_name(kept.file) + (reason.empty() ? "" : " (" + reason + ")"));
            continue;
        }
        struct stat entry{};
        if (lstat(kept.file.c_str(), &entry) != 0) {
            if (!input.there) continue;
            // Gone, and the batch had not its bytes: from now on nothing stands there.
            add_to(failed, shown_name(kept.file) + " (kit ho nemohl precist cely)");
            input = {};
            continue;
        }
        if (input.there && same_entry(input.seen, entry)) continue;  // what the batch could not read stays as it was
        if (input.there) add_to(failed, shown_name(kept.file) + " (kit ho nemohl precist cely)");
        input = {};
        if (folder_replaced) {
            add_to(stays, shown_name(kept.file) + " (slozka " + shown_name(folder->path) + " byla nahrazena)");
            continue;
        }
        bool gone = false;
        if (!clear_made(kept.file, *folder, entry, gone, moved))
            add_to(stays, shown_name(kept.file) + " (" + std::strerror(errno) + ")");
        else if (gone)
            add_to(removed, shown_name(kept.file));
    }
    if (!done.empty()) notes.insert(notes.begin(), "reseni zmenilo nebo smazalo vstupy, kit je obnovil: " + done);
    if (!failed.empty()) notes.push_back("vstupy nelze obnovit: " + failed);
    if (!removed.empty()) notes.push_back("reseni vytvorilo nove vstupy, kit je smazal: " + removed);
    notes.insert(notes.end(), moved.begin(), moved.end());
    if (!stays.empty()) notes.push_back("nove vstupy nelze odstranit: " + stays);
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
