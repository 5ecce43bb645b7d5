// ukazkove-testy FOLDER [--answers]: writes the 24 sample test inputs m1a.txt
// to z6b.txt into FOLDER. They are sample data made by this kit, not the
// contest's tests. With --answers, also NAME.ans beside every test with an odd
// item count: the division that the generator built, in the format of jorp.out.
//
// The m tests have few items of any 32-bit value, the z tests many items of
// small values. Every test follows the judge's rule: an odd item count has a
// division into halves, an even one has none (its total is odd).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Family {
    const char* name;
    int item_count;
    std::int64_t bound;  // values lie in [-bound, bound]
};

constexpr std::int64_t int_max = 2147483647;

const Family families[] = {
    {"m1a", 1, 0},         {"m1b", 2, 1000000000},    {"m2a", 5, 100},          {"m2b", 8, 1000000},
    {"m3a", 11, 1000000000}, {"m3b", 16, 1000000000}, {"m4a", 21, int_max},     {"m4b", 26, int_max},
    {"m5a", 31, 1000000000}, {"m5b", 34, 1000000000}, {"m6a", 39, int_max},     {"m6b", 40, int_max},
    {"z1a", 1001, 1000},   {"z1b", 1000, 1000},       {"z2a", 9999, 100},       {"z2b", 10000, 100},
    {"z3a", 50001, 10},    {"z3b", 50000, 10},        {"z4a", 100001, 1000},    {"z4b", 100002, 1000},
    {"z5a", 250001, 100},  {"z5b", 250000, 100},      {"z6a", 501011, 1000},    {"z6b", 501012, 1000},
};

// splitmix64: the same numbers on every platform, unlike the standard
// library's distributions.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // The first item is negative and the second positive, so that every test
    // of two items or more has values of both signs.
    std::int64_t value(int item, std::int64_t bound) {
        if (item == 0) return between(-bound, -1);
        if (item == 1) return between(1, bound);
        return between(-bound, bound);
    }
};

struct Test {
    std::vector<std::int64_t> values;
    std::vector<bool> chosen;  // the built division, for an odd count
};

// Odd count: the items of one side are taken at random, and items are moved
// between the sides until the difference fits one value, which becomes the
// last item. Even count: the total is made odd, so no half exists.
Test make(const Family& family, Random& random) {
    Test test;
    int n = family.item_count;
    std::int64_t bound = family.bound;
    if (n % 2 == 0) {
        std::int64_t total = 0;
        for (int i = 0; i < n; ++i) {
            test.values.push_back(random.value(i, bound));
            total += test.values.back();
        }
        if (total % 2 == 0) test.values[1] += test.values[1] < bound ? 1 : -1;
        return test;
    }

    std::int64_t difference = 0;  // chosen side minus the other
    for (int i = 0; i + 1 < n; ++i) {
        test.values.push_back(random.value(i, bound));
        test.chosen.push_back(random.next() % 2 == 0);
        difference += test.chosen.back() ? test.values.back() : -test.values.back();
    }
    while (difference > bound || difference < -bound) {
        std::size_t i = static_cast<std::size_t>(random.next() % test.values.size());
        std::int64_t effect = (test.chosen[i] ? -2 : 2) * test.values[i];  // of moving item i across
        bool closer = difference > 0 ? effect < 0 && difference + effect >= -bound
                                     : effect > 0 && difference + effect <= bound;
        if (closer) {
            test.chosen[i] = !test.chosen[i];
            difference += effect;
        }
    }
    test.values.push_back(difference);  // on the other side: now both sides are equal
    test.chosen.push_back(false);

    for (std::size_t i = test.values.size() - 1; i > 0; --i) {
        std::size_t j = static_cast<std::size_t>(random.next() % (i + 1));
        std::swap(test.values[i], test.values[j]);
        bool swapped = test.chosen[i];
        test.chosen[i] = test.chosen[j];
        test.chosen[j] = swapped;
    }
    return test;
}

[[noreturn]] void fail(const std::string& path) {
    std::printf("Nelze zapsat soubor %s!\n", path.c_str());
    std::exit(1);
}

void write_file(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail(path);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) fail(path);
}

std::string input_text(const Test& test) {
    std::string text = std::to_string(test.values.size()) + "\n";
    for (std::int64_t value : test.values) text += std::to_string(value) + "\n";
    return text;
}

// The chosen side, or the other one when it is empty: an answer names at
// least one item.
std::string answer_text(const Test& test) {
    bool any = false;
    for (bool c : test.chosen) any = any || c;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < test.chosen.size(); ++i)
        if (test.chosen[i] == any) indices.push_back(i + 1);
    std::string text = std::to_string(indices.size()) + "\n";
    for (std::size_t index : indices) text += std::to_string(index) + " ";
    return text + "\n";
}

const char* note =
    "UKAZKOVA DATA\n"
    "Soubory m1a.txt az z6b.txt v tomto adresari jsou ukazkove vstupy, ktere vyrobil\n"
    "program ukazkove-testy z testovaci sady ulohy jorp. Nejsou to soutezni testy.\n"
    "Testy m maji malo predmetu s libovolnymi hodnotami, testy z mnoho predmetu\n"
    "s malymi hodnotami. Pri lichem poctu predmetu rozdeleni existuje, pri sudem ne.\n";

}  // namespace

int main(int argc, char** argv) {
    bool answers = argc == 3 && std::strcmp(argv[2], "--answers") == 0;
    if (argc != 2 && !answers) {
        std::printf("Pouziti: ukazkove-testy adresar [--answers]\n");
        return 1;
    }
    std::string folder = argv[1];
    for (const Family& family : families) {
        Random random{std::uint64_t{20261215} * 31 + static_cast<std::uint64_t>(&family - families)};
        Test test = make(family, random);
        write_file(folder + "/" + family.name + ".txt", input_text(test));
        if (answers && family.item_count % 2 == 1) write_file(folder + "/" + family.name + ".ans", answer_text(test));
    }
    write_file(folder + "/UKAZKOVA-DATA.txt", note);
    std::printf("Zapsano 24 ukazkovych vstupu (ne soutezni testy) do adresare %s.\n", folder.c_str());
    return 0;
}
