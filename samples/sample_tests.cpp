// ukazkove-testy [--odpovedi] [--prepsat] FOLDER: writes the 24 sample test
// inputs m1a.txt to z6b.txt into FOLDER, made anew if missing, and a note
// that says what they are. They are sample data made by this kit, not the
// contest's tests. With --odpovedi, also NAME.ans beside every test with an
// odd item count: the division that the generator built, in the format of
// jorp.out. A file of those names that differs from what would be written is
// never replaced unless --prepsat says so; one with the same bytes is left
// as it is. All of the files are written, or none.
//
// The m tests have few items of any 32-bit value, the z tests many items of
// small values. Every test follows the judge's rule: an odd item count has a
// division into halves, an even one has none (its total is odd).
#include "kit.h"
#include "kit_version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Family {
    int item_count;
    std::int64_t bound;  // values lie in [-bound, bound]
};

constexpr std::int64_t int_max = 2147483647;

// In the order of the test names.
const Family families[test_count] = {
    {1, 0},          {2, 1000000000},  {5, 100},       {8, 1000000},   {11, 1000000000}, {16, 1000000000},
    {21, int_max},   {26, int_max},    {31, 1000000000}, {34, 1000000000}, {39, int_max},  {40, int_max},
    {1001, 1000},    {1000, 1000},     {9999, 100},    {10000, 100},   {50001, 10},      {50000, 10},
    {100001, 1000},  {100002, 1000},   {250001, 100},  {250000, 100},  {501011, 1000},   {501012, 1000},
};

const char* usage =
    "Pouziti: ukazkove-testy [VOLBY] adresar\n"
    " Zapise 24 ukazkovych vstupu m1a.txt az z6b.txt do adresare (chybejici\n"
    " vytvori). Volby:\n"
    "   --odpovedi  ke kazdemu testu s lichym poctem predmetu zapise i NAZEV.ans,\n"
    "               spravnou odpoved ve formatu jorp.out (--answers je totez)\n"
    "   --prepsat   prepise soubory techto jmen, ktere uz v adresari jsou\n"
    "   --help      vypise tuto napovedu, --version verzi";

const char* note =
    "UKAZKOVA DATA\n"
    "Soubory m1a.txt az z6b.txt v tomto adresari jsou ukazkove vstupy, ktere vyrobil\n"
    "program ukazkove-testy z testovaci sady ulohy jorp. Nejsou to soutezni testy.\n"
    "Testy m maji malo predmetu s libovolnymi hodnotami, testy z mnoho predmetu\n"
    "s malymi hodnotami. Pri lichem poctu predmetu rozdeleni existuje, pri sudem ne.\n";

// One file to write: its path, its bytes and, once written, the hidden new
// file that holds them until it gets its name.
struct Planned {
    std::string path;
    std::string bytes;
    std::string temporary;
    bool named = false;
};

std::string in_folder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

// A regular file (not a link) with exactly these bytes.
bool holds(const std::string& path, const std::string& bytes) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && holds_exactly(path.c_str(), bytes);
}

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A hidden new file beside the path, with the permissions that creating the
// path itself would give, holding the bytes; false with errno on a failure,
// and then nothing of it is left.
bool write_hidden(Planned& file) {
    std::size_t slash = file.path.rfind('/');
    std::string temporary = file.path.substr(0, slash + 1) + "." + file.path.substr(slash + 1) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    file.temporary = temporary;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool written = write_all(fd, file.bytes);
    int reason = errno;
    if (close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written) return true;
    unlink(temporary.c_str());
    file.temporary.clear();
    errno = reason;
    return false;
}

// Without replacing, a name taken meanwhile is never lost: link fails on it.
bool give_name(Planned& file, bool replace) {
    if (replace) {
        if (std::rename(file.temporary.c_str(), file.path.c_str()) != 0) return false;
    } else {
        if (link(file.temporary.c_str(), file.path.c_str()) != 0) return false;
        unlink(file.temporary.c_str());
    }
    file.temporary.clear();
    file.named = true;
    return true;
}

// Takes back what was written, so that a rerun finds the folder as it was
// (but for files replaced under --prepsat), and ends with the message.
[[noreturn]] void undo(std::vector<Planned>& files, bool replaced, int status, const std::string& message) {
    for (Planned& file : files) {
        if (!file.temporary.empty()) unlink(file.temporary.c_str());
        if (file.named && !replaced) unlink(file.path.c_str());
    }
    leave(status, message);
}

void check_interrupt(std::vector<Planned>& files, bool replaced) {
    if (interrupted == 0) return;
    int signal = interrupted;
    std::fflush(stdout);
    undo(files, replaced, 128 + signal, "Preruseno, nic se nezapsalo.");
}

void check_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    std::fprintf(stderr, "ukazkove-testy: zpravu nelze zapsat na standardni vystup.\n");
    std::_Exit(status_report_lost);
}

}  // namespace

int main(int argc, char** argv) {
    bool answers = false, overwrite = false;
    const option options[] = {{"odpovedi", no_argument, nullptr, 'a'}, {"answers", no_argument, nullptr, 'a'},
                              {"prepsat", no_argument, nullptr, 'p'},  {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},  {}};
    for (int found; (found = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (found) {
        case 'a': answers = true; break;
        case 'p': overwrite = true; break;
        case 'h': leave(status_all_right, usage);
        case 'V': leave(status_all_right, "ukazkove-testy (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi adresar, do ktereho se testy zapisi.", usage);
    if (argc - optind > 1) usage_error("Zadejte jen jeden adresar.", usage);
    const char* folder_argument = argv[optind];
    if (*folder_argument == '\0') usage_error("Nazev adresare je prazdny.", usage);
    std::string folder = folder_argument;
    if (fcntl(1, F_GETFD) == -1) {
        std::fprintf(stderr, "ukazkove-testy: standardni vystup je zavreny, nic se nezapsalo.\n");
        return status_report_lost;
    }
    std::atexit(check_output);
    // Interrupts are noted and end the program between files; under a file
    // size limit a write fails with a message instead of a signal.
    catch_interrupts();

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) leave(status_failed, "Nelze vytvorit adresar " + folder + "!");
    if (access(folder.c_str(), W_OK | X_OK) != 0) leave(status_failed, "Do adresare " + folder + " nelze zapisovat!");

    std::vector<Planned> files;
    for (int i = 0; i < test_count; ++i) {
        Random random{std::uint64_t{20261215} * 31 + static_cast<std::uint64_t>(i)};
        const Family& family = families[i];
        Test test = make_test(family.item_count, {-family.bound, family.bound, true, false}, random);
        files.push_back({in_folder(folder, test_name(i) + ".txt"), input_text(test), "", false});
        if (answers && family.item_count % 2 == 1)
            files.push_back({in_folder(folder, test_name(i) + ".ans"), answer_text(test), "", false});
    }
    files.push_back({in_folder(folder, "UKAZKOVA-DATA.txt"), note, "", false});

    std::erase_if(files, [](const Planned& file) { return holds(file.path, file.bytes); });
    for (const Planned& file : files) {
        struct stat info;
        if (lstat(file.path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) leave(status_failed, file.path + " je adresar, nic se nezapsalo.");
        if (!overwrite)
            leave(status_failed, "Soubor " + file.path + " uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat.");
    }

    for (Planned& file : files) {
        check_interrupt(files, overwrite);
        if (!write_hidden(file))
            undo(files, overwrite, status_failed,
                 "Nelze zapsat soubor " + file.path + " (" + std::strerror(errno) + "), nic se nezapsalo.");
    }
    check_interrupt(files, overwrite);
    for (Planned& file : files) {
        if (give_name(file, overwrite)) continue;
        if (errno == EEXIST)
            undo(files, overwrite, status_failed,
                 "Soubor " + file.path + " uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat.");
        undo(files, overwrite, status_failed, "Nelze zapsat soubor " + file.path + " (" + std::strerror(errno) + ")!");
    }
    std::fputs(wrapped_lines("Zapsano 24 ukazkovych vstupu (ne soutezni testy) do adresare " + folder + ".",
                             terminal_width())
                   .c_str(),
               stdout);
    return status_all_right;
}
