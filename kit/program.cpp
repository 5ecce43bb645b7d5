#include "program.h"

#include "kit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <getopt.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

volatile std::sig_atomic_t interrupted = 0;

namespace {

constexpr std::size_t shown_command_width = 100;  // characters of the command and of the shell's line about it

int interrupt_ends[2] = {-1, -1};

// The parent of a process from /proc, with nothing but system calls, as a
// signal handler may; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    char path[32] = "/proc/";
    char digits[16];
    int length = 0;
    for (unsigned value = static_cast<unsigned>(pid); value != 0 || length == 0; value /= 10)
        digits[length++] = static_cast<char>('0' + value % 10);
    std::size_t at = std::strlen(path);
    while (length > 0) path[at++] = digits[--length];
    std::memcpy(path + at, "/stat", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    // pid (name) state parent: the name may hold anything, so the last ')'.
    const char* name_end = nullptr;
    for (ssize_t i = 0; i < got; ++i)
        if (text[i] == ')') name_end = text + i;
    if (name_end == nullptr || name_end + 4 >= text + got) return 0;
    pid_t parent = 0;
    for (const char* c = name_end + 4; c < text + got && *c >= '0' && *c <= '9'; ++c) parent = parent * 10 + (*c - '0');
    return parent;
}

// Whether pid names a process now, and whether this process is among its
// ancestors; a child subreaper keeps every process of a run its descendant.
enum class Sender { gone, descendant, other };

Sender sender_of(pid_t pid) {
    pid_t self = getpid();
    if (pid == self) return Sender::other;
    for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
        if (pid == self) return Sender::descendant;
        pid_t parent = parent_of(pid);
        if (parent == 0) return Sender::gone;  // ended meanwhile, or a process on the way
        pid = parent;
    }
    return Sender::other;
}

// Whether this process has children: a run, or the kit's own process beside
// it, is going on.
bool running() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// From the terminal or another program it is the kit's interrupt; from the
// solution (kill 0, or its parent's number) it is not. The kernel fills in
// the sender only for kill, tkill and tgkill (SI_USER, SI_TKILL); any other
// process can claim any negative code and sender with rt_sigqueueinfo, and
// make the kernel itself send one for a file it owns (POLL_IN, through
// F_SETOWN): those count as the run's while one is going on. A sender already
// gone may have been one of the run's, reaped by its parent. Only the
// terminal's (SI_KERNEL) cannot come from a process at all.
void note_interrupt(int signal, siginfo_t* info, void*) {
    int code = info->si_code;
    if (code != SI_KERNEL) {
        Sender sender = code == SI_USER || code == SI_TKILL ? sender_of(info->si_pid) : Sender::gone;
        if (sender == Sender::descendant || (sender == Sender::gone && running())) return;
    }
    interrupted = signal;
    char byte = 1;
    if (interrupt_ends[1] >= 0 && write(interrupt_ends[1], &byte, 1) < 0) {
        // Full: a byte is waiting already.
    }
}

// A run without the lock could overwrite another run's jorp.in and jorp.out,
// so a folder that cannot be locked runs nothing.
[[noreturn]] void refuse_unlocked(const char* step) {
    std::string reason = std::string(step) + ": " + std::strerror(errno);
    std::fflush(stdout);
    std::fprintf(stderr, "Tento adresar nelze zamknout proti druhemu behu (%s). Dva behy v jednom adresari by si "
                         "navzajem prepisovaly jorp.in a jorp.out, proto se nic nespustilo; pouzijte adresar, ktery "
                         "lze cist a zamknout.\n",
                 reason.c_str());
    std::exit(2);
}

}  // namespace

void leave(int status, const std::string& message) {
    std::printf("%s\n", message.c_str());
    std::exit(status);
}

void catch_interrupts() {
    if (interrupt_ends[0] < 0 && pipe2(interrupt_ends, O_NONBLOCK | O_CLOEXEC) != 0)
        interrupt_ends[0] = interrupt_ends[1] = -1;
    struct sigaction on_interrupt{};
    on_interrupt.sa_sigaction = note_interrupt;
    on_interrupt.sa_flags = SA_SIGINFO;
    sigemptyset(&on_interrupt.sa_mask);
    for (int signal : interrupt_signals) sigaddset(&on_interrupt.sa_mask, signal);
    for (int signal : interrupt_signals) sigaction(signal, &on_interrupt, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    prctl(PR_SET_DUMPABLE, 0);
}

int interrupt_fd() { return interrupt_ends[0]; }

void drain_interrupts() {
    char bytes[64];
    while (interrupt_ends[0] >= 0 && read(interrupt_ends[0], bytes, sizeof bytes) > 0) {
    }
}

int status_after_interrupt(int status) {
    return interrupted == SIGTERM || interrupted == SIGHUP ? 128 + interrupted : status;
}

// flock on the folder itself needs no file of its own; flock tells no owner,
// so a shared record lock on the same folder, which F_GETLK reports with its
// process, is held beside it.
void lock_folder() {
    int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) refuse_unlocked("nelze ho otevrit pro cteni");
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
        struct flock shared{};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        fcntl(folder, F_SETLK, &shared);
        return;
    }
    if (errno != EWOULDBLOCK) refuse_unlocked("zamek selhal");
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    std::string holder = "jiny tarvik-vse nebo tarvik-stres";
    if (fcntl(folder, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
        char name[64] = "";
        std::string comm = "/proc/" + std::to_string(probe.l_pid) + "/comm";
        if (std::FILE* file = std::fopen(comm.c_str(), "re")) {
            if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
            std::fclose(file);
        }
        name[std::strcspn(name, "\n")] = '\0';
        holder = (name[0] != '\0' ? std::string(name) : "jiny beh") + " (proces " + std::to_string(probe.l_pid) + ")";
    }
    std::fflush(stdout);
    std::fprintf(stderr, "V tomto adresari uz bezi %s. Dva behy v jednom adresari by si navzajem prepisovaly "
                         "jorp.in a jorp.out; pockejte, az skonci, nebo pouzijte jiny adresar.\n",
                 holder.c_str());
    std::exit(2);
}

std::string kit_program(const std::string& name) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
        std::string beside = folder + name, in_libexec = folder;
        in_libexec += "../libexec/jorp-kit/";
        in_libexec += name;
        for (const std::string& path : {beside, in_libexec})
            if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

void usage_error(const std::string& fault, const char* usage) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n%s\n", fault.c_str(), usage);
    std::exit(status_cannot_run);
}

void option_error(int found, char** argv, const char* usage) {
    // The argument just passed is the option when it is long, or when its
    // value was missing (that happens only at the end); an unknown short
    // option is in optopt, even within a cluster (-xn) that is not passed yet.
    std::string passed = argv[optind - 1];
    bool long_form = passed.starts_with("--");
    std::string short_form{'-', static_cast<char>(optopt)};
    if (found == ':') usage_error("Volba " + (long_form ? passed : short_form) + " potrebuje hodnotu.", usage);
    if (long_form && optopt != 0 && passed.find('=') != std::string::npos)
        usage_error("Volba " + passed.substr(0, passed.find('=')) + " nema hodnotu.", usage);
    usage_error("Neznama volba " + (long_form && (optopt == 0 || optopt > 255) ? passed : short_form) + ".", usage);
}

std::uint64_t option_value(const char* option, const char* text, std::uint64_t least, std::uint64_t most,
                           const char* usage) {
    std::uint64_t value = 0;
    if (!parse_count(text, most, value) || value < least)
        usage_error("Spatna hodnota volby " + std::string(option) + " (cele cislo " + std::to_string(least) + " az " +
                        std::to_string(most) + ").",
                    usage);
    return value;
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string decimal(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void leave_command_not_found(const std::string& command, const std::string& errors, const std::string& hint) {
    std::vector<std::string> lines = lines_of(errors);
    std::string told = lines.empty() ? "" : " (" + printable(lines[0], shown_command_width) + ")";
    std::fflush(stdout);
    std::fprintf(stderr, "Prikaz nebyl nalezen: %s%s\n%s%s", printable(command, shown_command_width).c_str(),
                 told.c_str(), hint.c_str(), hint.empty() ? "" : "\n");
    std::exit(status_cannot_run);
}

namespace {

// The shell's own words, which it never looks up in PATH: its keywords and
// the builtins of dash and bash that also exist as files.
constexpr std::string_view shell_words[] = {
    "if",   "then", "else",  "elif",  "fi",    "case",    "esac", "for",  "while", "until",   "do",
    "done", "in",   "!",     "{",     "}",     "[",       "[[",   "test", "echo",  "printf",  "kill",
    "true", "false", "pwd",  "cd",    "read",  "command", "type", "wait", "exec",  "getopts", "ulimit",
    "umask", "alias", "times", "hash", "time",  "export",  "set",  "eval", "exit",  "trap",    "unset",
    ":",    ".",    "source", "return", "shift", "break", "continue", "readonly", "local", "let",
};

// The first word, up to a blank or a byte the shell reads as its own; "" when
// it holds quoting, an expansion or an assignment.
std::string first_word(const std::string& command) {
    std::size_t start = command.find_first_not_of(" \t\n");
    if (start == std::string::npos) return "";
    std::size_t end = command.find_first_of(" \t\n;&|<>()", start);
    std::string word = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (word.find_first_of("'\"\\$`*?[]=~#") != std::string::npos) return "";
    return word;
}

bool is_executable_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string search_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}


std::string program_on_path(const std::string& command) {
    std::string word = first_word(command);
    if (word.empty() || word.find('/') != std::string::npos) return "";
    for (std::string_view own : shell_words)
        if (word == own) return "";
    return search_path(word);
}

std::string program_on_path_line(const std::string& command) {
    std::string found = program_on_path(command);
    if (found.empty()) return "";
    return printable(first_word(command), shown_command_width) + " = " + printable(found, shown_command_width);
}

bool runs_as_command(const std::string& argument) {
    std::string word = first_word(argument);
    if (word.empty()) return false;
    return word.find('/') != std::string::npos ? is_executable_file(word) : !program_on_path(argument).empty();
}
