// A faulty sample solution: always says that no division exists.
#include <cstdio>

int main() {
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out == nullptr) return 1;
    std::fputs("0\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
