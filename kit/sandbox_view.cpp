#include "sandbox_view.h"

#include "kit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// mount_setattr (Linux 5.12), with the same number on every architecture.
constexpr long mount_setattr_call = 442;
constexpr unsigned at_recursive = 0x8000;
constexpr std::uint64_t mount_attr_read_only = 0x1;

struct MountAttr {
    std::uint64_t attr_set;
    std::uint64_t attr_clr;
    std::uint64_t propagation;
    std::uint64_t userns_fd;
};

// The devices a run may open, bound from the system's /dev: nothing that
// reaches a terminal, a disk or the kernel's memory.
const char* const devices[] = {"null", "zero", "full", "random", "urandom"};
// The links programs expect in /dev.
const char* const device_links[][2] = {
    {"fd", "/proc/self/fd"}, {"stdin", "/proc/self/fd/0"}, {"stdout", "/proc/self/fd/1"}, {"stderr", "/proc/self/fd/2"}};

// The folders that are the run's own, empty at its start, which it may write in.
const char* const temporary_folders[] = {"/tmp", "/dev/shm"};
// The user's runtime folder, which holds the sockets of the user's session.
const char* const runtime_folder = "/run/user";

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether path is folder or lies below it.
bool within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string real_path(const std::string& path) {
    char found[PATH_MAX];
    return realpath(path.c_str(), found) != nullptr ? std::string(found) : std::string();
}

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The flags of the mount under fd that a user namespace may not drop when
// it remounts what it bound from there.
unsigned long locked_flags(int fd) {
    struct statvfs kept{};
    if (fstatvfs(fd, &kept) != 0) return 0;
    unsigned long flags = 0;
    if ((kept.f_flag & ST_NOSUID) != 0) flags |= MS_NOSUID;
    if ((kept.f_flag & ST_NODEV) != 0) flags |= MS_NODEV;
    if ((kept.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
    if ((kept.f_flag & ST_NOATIME) != 0) flags |= MS_NOATIME;
    if ((kept.f_flag & ST_NODIRATIME) != 0) flags |= MS_NODIRATIME;
    if ((kept.f_flag & ST_RELATIME) != 0) flags |= MS_RELATIME;
    return flags;
}

// A mount's flags as /proc/self/mountinfo gives them, for its remount.
unsigned long listed_flags(const std::string& options) {
    unsigned long flags = 0;
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = std::min(options.find(',', start), options.size());
        std::string option = options.substr(start, end - start);
        if (option == "nosuid") flags |= MS_NOSUID;
        if (option == "nodev") flags |= MS_NODEV;
        if (option == "noexec") flags |= MS_NOEXEC;
        if (option == "noatime") flags |= MS_NOATIME;
        if (option == "nodiratime") flags |= MS_NODIRATIME;
        if (option == "relatime") flags |= MS_RELATIME;
        start = end + 1;
    }
    return flags;
}

// A mount point as mountinfo escapes it: blanks, tabs, line ends and
// backslashes as three octal digits.
std::string unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                octal = octal && text[i + k] >= '0' && text[i + k] <= '7';
                value = value * 8 + (text[i + k] - '0');
            }
            if (octal) {
                plain += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

// Each mount remounted read only where its path reaches it; one its path
// does not reach is out of the run's reach too.
bool each_mount_read_only() {
    std::string table = proc_text("/proc/self/mountinfo");
    if (table.empty()) return false;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = std::min(table.find('\n', start), table.size());
        std::string line = table.substr(start, end - start);
        start = end + 1;
        // id parent major:minor root point options ...
        std::vector<std::string> fields;
        for (std::size_t at = 0; at <= line.size() && fields.size() < 6;) {
            std::size_t blank = std::min(line.find(' ', at), line.size());
            fields.push_back(line.substr(at, blank - at));
            at = blank + 1;
        }
        if (fields.size() < 6) continue;
        std::string point = unescaped(fields[4]);
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY | listed_flags(fields[5]);
        if (mount(nullptr, point.c_str(), nullptr, flags, nullptr) != 0 && errno != ENOENT && errno != EACCES &&
            errno != ENOTDIR && errno != EINVAL)
            return false;
    }
    return true;
}

// A kernel without mount_setattr, or a filter of a container that refuses
// it, leaves the older way, a mount at a time.
bool system_read_only() {
    MountAttr attr{mount_attr_read_only, 0, 0, 0};
    return syscall(mount_setattr_call, AT_FDCWD, "/", at_recursive, &attr, sizeof attr) == 0 || each_mount_read_only();
}

bool make_folders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// An empty folder or file to mount over, with the folders above it.
bool make_mount_point(const std::string& path, bool folder) {
    if (folder) return make_folders(path);
    std::size_t slash = path.rfind('/');
    if (slash != 0 && !make_folders(path.substr(0, slash))) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0;
}

// Where a path of the view is: covered by an empty folder or file, kept in
// sight read only, or the run's own folder, writable.
enum class Role { cover, keep, work };

struct Place {
    std::string path;  // real, absolute
    Role role;
    int fd = -1;  // what is kept, held before anything is covered
    struct stat object{};
};

// A /dev of the run's own: the harmless devices, the links, and a place for
// /dev/shm; read only once everything is in place.
bool own_devices() {
    int held[std::size(devices)];
    for (std::size_t i = 0; i < std::size(devices); ++i)
        held[i] = open(("/dev/" + std::string(devices[i])).c_str(), O_PATH | O_CLOEXEC);
    bool made = mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") == 0;
    for (std::size_t i = 0; made && i < std::size(devices); ++i) {
        if (held[i] < 0) continue;
        std::string path = "/dev/" + std::string(devices[i]);
        made = make_mount_point(path, false) && mount(fd_path(held[i]).c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    for (const auto& link : device_links) made = made && symlink(link[1], ("/dev/" + std::string(link[0])).c_str()) == 0;
    made = made && mkdir("/dev/shm", 0755) == 0;
    int error = errno;
    for (int fd : held)
        if (fd >= 0) close(fd);
    errno = error;
    return made;
}

// One tmpfs of the given size behind /tmp and /dev/shm, a folder of it for
// each, so that the two together hold at most that much. A temporary folder
// that is the run's folder itself stays as it is.
bool own_temporary(const std::string& work, long long mib) {
    std::vector<std::string> folders;
    for (const char* folder : temporary_folders)
        if (work != folder) folders.emplace_back(folder);
    if (folders.empty()) return true;
    const std::string& base = folders.front();
    std::string options = "mode=0700,size=" + std::to_string(mib) + "m";
    if (mount("tmpfs", base.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return false;
    // The base's own folder last, since it covers the base's root.
    for (std::size_t i = folders.size(); i-- > 0;) {
        std::string own = base + "/" + std::to_string(i);
        if (mkdir(own.c_str(), 0700) != 0 || chmod(own.c_str(), 01777) != 0 ||
            mount(own.c_str(), folders[i].c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    return true;
}

// The folders below the home folder of the version managers whose programs
// are shims: for each, the folders that a program there needs, first its own
// (cargo's proxies run rustup's toolchains); null when the name is none.
const char* const* managed_toolchain(const std::string& entry) {
    static const char* const managers[][3] = {
        {".pyenv", nullptr, nullptr}, {".rbenv", nullptr, nullptr},  {".nodenv", nullptr, nullptr},
        {".goenv", nullptr, nullptr}, {".jenv", nullptr, nullptr},   {".asdf", nullptr, nullptr},
        {".nvm", nullptr, nullptr},   {".volta", nullptr, nullptr},  {".sdkman", nullptr, nullptr},
        {".ghcup", nullptr, nullptr}, {".opam", nullptr, nullptr},   {".elan", nullptr, nullptr},
        {".rustup", nullptr, nullptr}, {".cargo", ".rustup", nullptr},
    };
    for (const auto& manager : managers)
        if (entry == manager[0]) return manager;
    return nullptr;
}

// What of the covered folders the command names stays in sight: for each
// word of it that is a path (from the run's folder, the home folder for ~/
// and $HOME/) and for the program that PATH gives its first word, as named
// and as it really is: below a temporary folder, the entry right below it
// (/tmp/clone for /tmp/clone/build/reseni); elsewhere the folder that holds
// it, or the toolchain around a bin folder (~/.local for ~/.local/bin/pypy3),
// or a version manager's whole folder (~/.pyenv for ~/.pyenv/shims/python3),
// but never a covered folder whole.
std::vector<std::string> named_entries(const char* command, const std::string& work, const std::vector<std::string>& covers) {
    std::vector<std::string> words;
    std::string word;
    for (const char* at = command;; ++at) {
        if (*at != '\0' && std::strchr(" \t\n;&|()<>`\"'=", *at) == nullptr) {
            word += *at;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*at == '\0') break;
    }
    std::string found = program_on_path(command);
    if (!found.empty()) words.push_back(found);
    const char* home = std::getenv("HOME");
    std::vector<std::string> entries;
    auto add = [&](const std::string& entry) {
        if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
    };
    for (std::string path : words) {
        for (const char* prefix : {"~/", "$HOME/", "${HOME}/"})
            if (home != nullptr && path.starts_with(prefix)) path = home + path.substr(std::strlen(prefix) - 1);
        if (path.find('/') == std::string::npos) continue;
        if (path.front() != '/') path.insert(0, work + "/");
        path = std::filesystem::path(path).lexically_normal().string();
        for (const std::string& named : {path, real_path(path)}) {
            struct stat info{};
            if (named.empty() || stat(named.c_str(), &info) != 0 || within(named, work)) continue;
            for (const std::string& cover : covers) {
                if (!within(named, cover) || named == cover) continue;
                if (std::find(std::begin(temporary_folders), std::end(temporary_folders), cover) != std::end(temporary_folders) ||
                    cover == runtime_folder) {
                    add(named.substr(0, named.find('/', cover.size() + 1)));
                    continue;
                }
                // A version manager's shim runs its manager and a toolchain
                // from elsewhere in the manager's folder: all of it is kept.
                std::string top = named.substr(0, named.find('/', cover.size() + 1));
                if (const char* const* manager = managed_toolchain(top.substr(cover.size() + 1))) {
                    for (const char* const* also = manager; *also != nullptr; ++also) add(cover + "/" + *also);
                    continue;
                }
                std::string holder = S_ISDIR(info.st_mode) ? named : named.substr(0, named.rfind('/'));
                if (holder.ends_with("/bin")) holder.resize(holder.size() - 4);
                add(within(holder, cover) && holder != cover ? holder : named);
            }
        }
    }
    return entries;
}

// Ordered so that a folder comes before what lies in it, and a cover before
// what is kept at the same place.
bool before(const Place& a, const Place& b) {
    for (std::size_t i = 0;; ++i) {
        bool a_ends = i == a.path.size(), b_ends = i == b.path.size();
        if (a_ends || b_ends) return a_ends && b_ends ? a.role < b.role : a_ends;
        if (a.path[i] != b.path[i]) {
            if (a.path[i] == '/') return true;
            if (b.path[i] == '/') return false;
            return a.path[i] < b.path[i];
        }
    }
}

// Binds what is kept at its place, read only unless it is the run's folder.
bool bind_back(const Place& place) {
    struct stat now{};
    bool shown = stat(place.path.c_str(), &now) == 0 && same_object(now, place.object);
    if (place.role == Role::keep && shown) return true;
    if (!shown && !make_mount_point(place.path, S_ISDIR(place.object.st_mode))) return false;
    if (mount(fd_path(place.fd).c_str(), place.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    // The run's folder holds no set-ID program or device node that works.
    unsigned long flags = MS_REMOUNT | MS_BIND | locked_flags(place.fd) |
                          (place.role == Role::keep ? MS_RDONLY : MS_NOSUID | MS_NODEV);
    return mount(nullptr, place.path.c_str(), nullptr, flags, nullptr) == 0;
}

// Covers a folder by an empty tmpfs, read only once all that is kept in it
// is in place (held in covered), and anything else by an empty file of the
// run's /dev, read only at once.
bool cover(const Place& place, const std::string& empty_file, std::vector<int>& covered) {
    struct stat now{};
    if (stat(place.path.c_str(), &now) != 0 || !same_object(now, place.object)) return true;  // out of sight already
    if (!S_ISDIR(now.st_mode))
        return mount(empty_file.c_str(), place.path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, place.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                     nullptr) == 0;
    if (mount("tmpfs", place.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64k") != 0) return false;
    int fd = open(place.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    covered.push_back(fd);
    return true;
}

bool read_only_now(int fd) {
    return mount(nullptr, fd_path(fd).c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 nullptr) == 0;
}

// Home folders as HOME names them and as the user database does, each a
// real path; never the root folder.
std::vector<std::string> find_home_folders() {
    std::vector<std::string> homes;
    auto add = [&](const std::string& path) {
        std::string real = path.empty() ? "" : real_path(path);
        if (!real.empty() && real != "/" && std::find(homes.begin(), homes.end(), real) == homes.end()) homes.push_back(real);
    };
    if (const char* home = std::getenv("HOME")) add(home);
    // name:password:uid:gid:gecos:home:shell, read as it is: the kit's
    // programs are static and look up no name service.
    std::string users = whole_file("/etc/passwd", 1 << 20).value_or("");
    std::string uid = std::to_string(getuid());
    for (std::size_t start = 0; start < users.size();) {
        std::size_t end = std::min(users.find('\n', start), users.size());
        std::vector<std::string> fields;
        for (std::size_t at = start; at <= end;) {
            std::size_t colon = std::min(users.find(':', at), end);
            fields.push_back(users.substr(at, colon - at));
            at = colon + 1;
        }
        if (fields.size() >= 6 && fields[2] == uid) add(fields[5]);
        start = end + 1;
    }
    return homes;
}

}  // namespace

const std::vector<std::string>& home_folders() {
    static const std::vector<std::string> found = find_home_folders();
    return found;
}

Sight sight_of(const ViewRequest& request) {
    Sight sight;
    std::string work = real_path(".");
    sight.covered = home_folders();
    sight.covered.emplace_back(runtime_folder);
    for (const std::string& path : request.hidden)
        if (std::string real = real_path(path); !real.empty() && real != "/") sight.covered.push_back(real);
    std::vector<std::string> all_covers = sight.covered;
    all_covers.insert(all_covers.end(), std::begin(temporary_folders), std::end(temporary_folders));
    if (request.command != nullptr && !work.empty()) sight.kept = named_entries(request.command, work, all_covers);
    for (const std::string& path : request.visible)
        if (std::string real = real_path(path); !real.empty()) sight.kept.push_back(real);
    return sight;
}

bool set_up_view(const ViewRequest& request) {
    std::string work = real_path(".");
    if (work.empty()) return false;
    // Everything is found and held first, while all of it is still in sight.
    Sight sight = sight_of(request);
    const std::vector<std::string>& covers = sight.covered;
    const std::vector<std::string>& kept = sight.kept;

    std::vector<Place> places;
    auto add = [&](const std::string& path, Role role) {
        Place place{path, role};
        if (stat(path.c_str(), &place.object) != 0) return;
        if (role != Role::cover && (place.fd = open(path.c_str(), O_PATH | O_CLOEXEC)) < 0) return;
        places.push_back(place);
    };
    for (const std::string& path : covers) add(path, Role::cover);
    for (const std::string& path : kept) add(path, Role::keep);
    add(work, Role::work);
    if (places.empty() || places.back().role != Role::work) return false;
    std::sort(places.begin(), places.end(), before);

    std::vector<int> covered;
    const std::string empty_file = "/dev/.prazdny";
    bool made = system_read_only() && own_devices() && make_mount_point(empty_file, false) &&
                own_temporary(work, request.temporary_mib);
    for (const Place& place : places) {
        if (!made) break;
        if (place.role == Role::cover)
            made = cover(place, empty_file, covered);
        else if (!bind_back(place) && place.role == Role::work)
            made = false;
    }
    made = made && unlink(empty_file.c_str()) == 0;
    for (int fd : covered) made = made && read_only_now(fd);
    made = made && mount(nullptr, "/dev", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    made = made && chdir(work.c_str()) == 0;
    int error = errno;
    for (int fd : covered) close(fd);
    for (const Place& place : places)
        if (place.fd >= 0) close(place.fd);
    errno = error;
    return made;
}
