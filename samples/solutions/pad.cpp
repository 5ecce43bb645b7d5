// A faulty sample solution: starts its answer, then crashes.
#include <csignal>
#include <cstdio>

int main() {
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out != nullptr) std::fputs("0\n", out);
    std::fflush(out);
    std::raise(SIGSEGV);
    return 0;
}
