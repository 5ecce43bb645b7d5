// A faulty sample solution: always proposes the first item alone.
#include <cstdio>

int main() {
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out == nullptr) return 1;
    std::fputs("1\n1\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
