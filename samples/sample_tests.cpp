// ukazkove-testy [--odpovedi] [--prepsat] FOLDER: writes the 24 sample test
// inputs m1a.txt to z6b.txt into FOLDER, made anew if missing. They are sample
// data made by this kit, not the contest's tests. With --odpovedi, also
// NAME.ans beside every test with an odd item count: the division that the
// generator built, in the format of jorp.out. A contestant's own files of
// those names are never overwritten unless --prepsat says so.
//
// The m tests have few items of any 32-bit value, the z tests many items of
// small values. Every test follows the judge's rule: an odd item count has a
// division into halves, an even one has none (its total is odd).
#include "kit.h"
#include "kit_version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
    "Pouziti: ukazkove-testy [--odpovedi] [--prepsat] adresar\n"
    " Zapise 24 ukazkovych vstupu m1a.txt az z6b.txt do adresare (chybejici vytvori).\n"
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

std::string in_folder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

std::string already_there(const std::string& path, const char* rest) {
    std::string message = "Soubor ";
    message += path;
    message += rest;
    return message;
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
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
        case 'h': leave(0, usage);
        case 'V': leave(0, "ukazkove-testy (jorp kit) " KIT_VERSION);
        default: option_error(found, argv, usage);
        }
    }
    if (optind == argc) usage_error("Chybi adresar, do ktereho se testy zapisi.", usage);
    if (argc - optind > 1) usage_error("Zadejte jen jeden adresar.", usage);
    const char* folder_argument = argv[optind];
    if (*folder_argument == '\0') usage_error("Nazev adresare je prazdny.", usage);
    std::string folder = folder_argument;

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) leave(1, "Nelze vytvorit adresar " + folder + "!");
    if (access(folder.c_str(), W_OK | X_OK) != 0) leave(1, "Do adresare " + folder + " nelze zapisovat!");

    std::vector<std::string> names;
    for (int i = 0; i < test_count; ++i) {
        std::string name = test_name(i);
        names.push_back(name + ".txt");
        if (answers && families[i].item_count % 2 == 1) names.push_back(name + ".ans");
    }
    if (!overwrite)
        for (const std::string& name : names)
            if (exists(in_folder(folder, name)))
                leave(1, already_there(in_folder(folder, name),
                                      " uz existuje, nic se nezapsalo. Prepsat ho dovoli volba --prepsat."));

    for (int i = 0; i < test_count; ++i) {
        Random random{std::uint64_t{20261215} * 31 + static_cast<std::uint64_t>(i)};
        const Family& family = families[i];
        Test test = make_test(family.item_count, {-family.bound, family.bound, true, false}, random);
        auto write = [&](const std::string& name, const std::string& text) {
            std::string path = in_folder(folder, name);
            if (!write_new_file(path, text.data(), text.size(), overwrite)) {
                if (errno == EEXIST) leave(1, already_there(path, " uz existuje! Prepsat ho dovoli volba --prepsat."));
                leave(1, "Nelze zapsat soubor " + path + "!");
            }
        };
        write(test_name(i) + ".txt", input_text(test));
        if (answers && family.item_count % 2 == 1) write(test_name(i) + ".ans", answer_text(test));
    }
    // The kit's own note, always brought up to date.
    std::string note_path = folder + "/UKAZKOVA-DATA.txt";
    if (!write_new_file(note_path, note, std::strlen(note))) leave(1, "Nelze zapsat soubor " + note_path + "!");
    std::printf("Zapsano 24 ukazkovych vstupu (ne soutezni testy) do adresare %s.\n", folder.c_str());
    return 0;
}
