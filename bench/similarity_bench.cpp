// similarity_bench ROUNDS: the comparison of a class's sources, as grading
// runs it, on classes of 100 made-up solutions of 200 lines each: all
// written apart, in C++ and in Python; and 40 of the 100 copies of one, so
// that 780 pairs are found and the most similar get their fragments. Prints the median
// wall-clock and CPU time of a whole comparison, tokens to pairs (the
// fragments of those listed, at most most_pairs).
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

// How each made-up statement is written in a language: the text before and
// after the parts that the generator chooses.
struct Syntax {
    const char* header;
    const char* function;   // then the name
    const char* body_start;
    const char* loop[4];    // around an operator, an operator, a number, a name
    const char* test[4];    // around an operator, a number, an operator
    const char* shrink[3];  // around an operator, an operator
    const char* end;
};

constexpr Syntax cpp_syntax = {
    "#include <bits/stdc++.h>\nusing namespace std;\n",
    "long long ",
    "(vector<long long>& v, int n) {\n    long long s = 0;\n",
    {"    for (int i = 0; i < n; i++)\n        s = s ", " v[i] ", " ", ";\n    // "},
    {"    if (s ", " n > ", ")\n        s ", "= n;\n    else s = -s;\n"},
    {"    while (n > 0 && s ", " 3)\n        n = n ", " 2;\n    s++;\n"},
    "    return s;\n}\n",
};

constexpr Syntax python_syntax = {
    "import sys\n",
    "def ",
    "(v, n):\n    s = 0\n",
    {"    for i in range(n):\n        s = s ", " v[i] ", " ", "\n    # "},
    {"    if s ", " n > ", ":\n        s ", "= n\n    s = -s\n"},
    {"    while n > 0 and s ", " 3:\n        n = n ", " 2\n    s += 1\n"},
    "    return s\n",
};

// A solution of about 200 lines in functions of loops, tests and sums.
std::string solution(const Syntax& syntax, std::uint64_t seed) {
    Generator g{seed};
    std::string text = syntax.header;
    for (int line = 2; line < 200; line += 4) {
        text += syntax.function + g.name() + syntax.body_start;
        for (int statement = 0; statement < 8; ++statement, line += 3) {
            switch (g.next(3)) {
            case 0:
                text += syntax.loop[0] + std::string(g.op()) + syntax.loop[1] + g.op() + syntax.loop[2] +
                        std::to_string(g.next(1000)) + syntax.loop[3] + g.name() + "\n";
                break;
            case 1:
                text += syntax.test[0] + std::string(g.op()) + syntax.test[1] + std::to_string(g.next(99)) +
                        syntax.test[2] + g.op() + syntax.test[3];
                break;
            default:
                text += syntax.shrink[0] + std::string(g.op()) + syntax.shrink[1] + g.op() + syntax.shrink[2];
                break;
            }
        }
        text += syntax.end;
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
        std::size_t more = 0;
        found = similar_pairs(sources, 0.5, &more).size() + more;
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
        cpp.push_back({"c" + std::to_string(i), SourceLanguage::c_family, solution(cpp_syntax, i + 1)});
        python.push_back({"p" + std::to_string(i), SourceLanguage::python, solution(python_syntax, i + 1)});
        copied.push_back({"k" + std::to_string(i), SourceLanguage::c_family, solution(cpp_syntax, i < 40 ? 1000 : i + 1)});
    }
    measure("100 C++ sources of 200 lines, written apart", cpp, rounds);
    measure("100 Python sources of 200 lines, written apart", python, rounds);
    measure("100 C++ sources of 200 lines, 40 of them copies of one", copied, rounds);
    return 0;
}
