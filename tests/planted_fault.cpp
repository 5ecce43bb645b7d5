// A contestant's solution with one planted fault: right on every test (it
// runs the right solution given) but on the tests that its fault names.
//   planted_fault count N RIGHT     wrong on exactly N items
//   planted_fault value V RIGHT     wrong when a value lies beyond V (either sign)
//   planted_fault negative 0 RIGHT  wrong when a value is negative
//   planted_fault crash N RIGHT     crashes on exactly N items
//   planted_fault slow N RIGHT      computes forever above N items
// Wrong means "no division" for an odd count and a division of item 1 alone
// for an even one, so that the verdict keeps the count's parity.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<long long> read_values() {
    std::vector<long long> values;
    std::ifstream in("jorp.in");
    long long count = 0;
    if (in >> count)
        for (long long value; count > 0 && in >> value; --count) values.push_back(value);
    return values;
}

bool faulty(const std::string& fault, long long bound, const std::vector<long long>& values) {
    auto size = static_cast<long long>(values.size());
    if (fault == "count" || fault == "crash") return size == bound;
    if (fault == "slow") return size > bound;
    for (long long value : values)
        if ((fault == "value" && (value > bound || value < -bound)) || (fault == "negative" && value < 0))
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: planted_fault count|value|negative|crash|slow N RIGHT\n");
        return 2;
    }
    std::string fault = argv[1];
    std::vector<long long> values = read_values();
    if (!faulty(fault, std::strtoll(argv[2], nullptr, 10), values)) {
        execl(argv[3], argv[3], static_cast<char*>(nullptr));
        std::perror(argv[3]);
        return 2;
    }
    if (fault == "crash") std::raise(SIGSEGV);
    if (fault == "slow") {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out == nullptr) return 1;
    std::fputs(values.size() % 2 != 0 ? "0\n" : "1\n1\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
