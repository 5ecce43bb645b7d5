// similarity_bench ROUNDS: the comparison of a class's sources, as grading
// runs it, on classes of 100 made-up solutions of 200 lines each: all
// written apart, in C++ and in Python; and 40 of the 100 copies of one, so
// that 780 pairs are found and each gets its fragments. Prints the median
// wall-clock and CPU time of a whole comparison, tokens to pairs.
#include "similarity.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Generator {
    std::uint64_t state;
    std::uint64_t next(std::uint64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % below;
    }
    std::string name() { return std::string(1, static_cast<char>('a' + next(26))) + std::to_string(next(100)); }
    const char* op() {
        static const char* const operators[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
        return operators[next(10)];
    }
};

// A C++ solution of about 200 lines in functions of loops, tests and sums.
std::string cpp_solution(std::uint64_t seed) {
    Generator g{seed};
    std::string text = "#include <bits/stdc++.h>\nusing namespace std;\n";
    for (int line = 2; line < 200;) {
        text += "long long " + g.name() + "(vector<long long>& v, int n) {\n    long long s = 0;\n";
        line += 2;
        for (int statement = 0; statement < 8; ++statement, line += 3) {
            switch (g.next(3)) {
            case 0: text += "    for (int i = 0; i < n; i++)\n        s = s " + std::string(g.op()) + " v[i] " + g.op() + " " + std::to_string(g.next(1000)) + ";\n    // " + g.name() + "\n"; break;
            case 1: text += "    if (s " + std::string(g.op()) + " n > " + std::to_string(g.next(99)) + ")\n        s " + g.op() + "= n;\n    else s = -s;\n"; break;
            default: text += "    while (n > 0 && s " + std::string(g.op()) + " 3)\n        n = n " + g.op() + " 2;\n    s++;\n"; break;
            }
        }
        text += "    return s;\n}\n";
        line += 2;
    }
    return text;
}

std::string python_solution(std::uint64_t seed) {
    Generator g{seed};
    std::string text = "import sys\n";
    for (int line = 1; line < 200;) {
        text += "def " + g.name() + "(v, n):\n    s = 0\n";
        line += 2;
        for (int statement = 0; statement < 8; ++statement, line += 3) {
            switch (g.next(3)) {
            case 0: text += "    for i in range(n):\n        s = s " + std::string(g.op()) + " v[i] " + g.op() + " " + std::to_string(g.next(1000)) + "\n    # " + g.name() + "\n"; break;
            case 1: text += "    if s " + std::string(g.op()) + " n > " + std::to_string(g.next(99)) + ":\n        s " + g.op() + "= n\n    s = -s\n"; break;
            default: text += "    while n > 0 and s " + std::string(g.op()) + " 3:\n        n = n " + g.op() + " 2\n    s += 1\n"; break;
            }
        }
        text += "    return s\n";
        line += 1;
    }
    return text;
}

double cpu_ms() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

void measure(const char* what, const std::vector<Source>& sources, long rounds) {
    std::vector<double> walls, cpus;
    std::size_t found = 0;
    for (long r = 0; r < rounds; ++r) {
        double cpu_start = cpu_ms();
        auto start = std::chrono::steady_clock::now();
        found = similar_pairs(sources, 0.5).size();
        walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpus.push_back(cpu_ms() - cpu_start);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("%s: %zu pairs found, median %.1f ms wall, %.1f ms CPU (target: well under 1000 ms)\n", what, found,
                walls[walls.size() / 2], cpus[cpus.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5;
    if (rounds < 1) return 2;
    std::vector<Source> cpp, python, copied;
    for (std::uint64_t i = 0; i < 100; ++i) {
        cpp.push_back({"c" + std::to_string(i), SourceLanguage::c_family, cpp_solution(i + 1)});
        python.push_back({"p" + std::to_string(i), SourceLanguage::python, python_solution(i + 1)});
        copied.push_back({"k" + std::to_string(i), SourceLanguage::c_family, cpp_solution(i < 40 ? 1000 : i + 1)});
    }
    measure("100 C++ sources of 200 lines, written apart", cpp, rounds);
    measure("100 Python sources of 200 lines, written apart", python, rounds);
    measure("100 C++ sources of 200 lines, 40 of them copies of one", copied, rounds);
    return 0;
}
