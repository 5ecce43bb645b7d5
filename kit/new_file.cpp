#include "files.h"

#include "kit.h"

#include "answer_checking.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The new file being written, for a signal that ends the process meanwhile.
char being_written[PATH_MAX];

const int ending_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void remove_and_end(int signal) {
    unlink(being_written);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// While a new file is written: a signal that would end the process removes
// it first (a caught one is the caller's), and a file size limit is a failed
// write (EFBIG), not the end of the process.
struct SignalGuard {
    struct sigaction old[std::size(ending_signals)];
    struct sigaction old_size_limit;
};

void guard_signals(SignalGuard& guard) {
    struct sigaction removing{}, ignoring{};
    removing.sa_handler = remove_and_end;
    sigemptyset(&removing.sa_mask);
    for (int signal : ending_signals) sigaddset(&removing.sa_mask, signal);
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &guard.old[i]);
        if (guard.old[i].sa_handler == SIG_DFL) sigaction(ending_signals[i], &removing, nullptr);
    }
    sigaction(SIGXFSZ, &ignoring, &guard.old_size_limit);
}

void release_signals(const SignalGuard& guard) {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (guard.old[i].sa_handler == SIG_DFL) sigaction(ending_signals[i], &guard.old[i], nullptr);
    sigaction(SIGXFSZ, &guard.old_size_limit, nullptr);
}

// A new file beside path: the same folder, a hidden name of its own. Its
// permissions are those that creating path itself would have given.
int create_beside(const std::string& path, std::string& temporary) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    temporary = path.substr(0, start) + "." + path.substr(start) + ".XXXXXX";
    if (temporary.size() >= sizeof being_written) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(being_written, temporary.c_str(), temporary.size() + 1);
    int fd = mkstemp(being_written);
    if (fd < 0) return -1;
    temporary = being_written;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool copy_all(int source, int target) {
#ifdef __linux__
    // The kernel copies file to file without the bytes passing through here;
    // where it cannot, or stops early, reading goes on from where it stopped.
    for (;;) {
        ssize_t done = copy_file_range(source, nullptr, target, nullptr, std::size_t{1} << 30, 0);
        if (done > 0) continue;
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF)
            return false;
        break;
    }
#endif
    static char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_all(target, buffer, static_cast<std::size_t>(got))) return false;
    }
}

// Gives the complete new file its name; with replace false only when the name
// is free, without a moment in which an existing file could be lost.
bool give_name(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) return std::rename(temporary.c_str(), path.c_str()) == 0;
    if (link(temporary.c_str(), path.c_str()) != 0) return false;
    unlink(temporary.c_str());
    return true;
}

template <typename Fill>
bool make_new_file(const std::string& path, bool replace, Fill fill) {
    SignalGuard guard;
    guard_signals(guard);
    std::string temporary;
    int fd = create_beside(path, temporary);
    bool done = false;
    if (fd >= 0) {
        bool written = fill(fd);
        bool closed = close(fd) == 0;
        done = written && closed && give_name(temporary, path, replace);
        int reason = errno;
        if (!done) unlink(temporary.c_str());
        errno = reason;
    }
    int reason = errno;
    release_signals(guard);
    errno = reason;
    return done;
}

}  // namespace

bool holds_exactly(const char* path, std::string_view bytes) {
    int fd = open_regular(path);
    if (fd < 0) return false;
    // The size first, then a block at a time: a large file costs no copy.
    struct stat info{};
    bool same = fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == bytes.size();
    static char block[1 << 16];
    std::size_t have = 0;
    while (same) {
        std::size_t wanted = std::min(sizeof block, bytes.size() + 1 - have);  // one byte more shows a longer file
        ssize_t got = read(fd, block, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            same = got == 0 && have == bytes.size();
            break;
        }
        auto size = static_cast<std::size_t>(got);
        same = have + size <= bytes.size() && std::memcmp(block, bytes.data() + have, size) == 0;
        have += size;
    }
    close(fd);
    return same;
}

bool write_new_file(const std::string& path, const char* bytes, std::size_t size, bool replace) {
    return make_new_file(path, replace, [&](int fd) { return write_all(fd, bytes, size); });
}

bool copy_to_new_file(int source, const std::string& path) {
    return make_new_file(path, true, [&](int fd) { return copy_all(source, fd); });
}

std::string proc_text(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

std::optional<std::string> whole_file(const std::string& path, std::size_t most) {
    int fd = open_regular(path.c_str());
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<std::uintmax_t>(info.st_size) > most) {
        close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    bool complete = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > most) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!complete) return std::nullopt;
    return bytes;
}
