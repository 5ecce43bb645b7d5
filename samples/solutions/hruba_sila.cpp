// A sample contestant's solution for small tests: tries every choice of up
// to 24 items and answers at once. Built as preteceni, it adds in 32 bits
// with wrap-around, as a careless solution does, and so fails only on tests
// whose sums leave the 32-bit range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
#ifdef SUMS_IN_32_BITS
    constexpr bool wrap = true;
#else
    constexpr bool wrap = false;
#endif
    std::FILE* in = std::fopen("jorp.in", "r");
    if (in == nullptr) return 1;
    char text[1024];
    text[std::fread(text, 1, sizeof text - 1, in)] = '\0';
    std::fclose(in);
    const char* at = text;
    auto next = [&at]() {
        char* end = nullptr;
        long long x = std::strtoll(at, &end, 10);
        at = end;
        return x;
    };
    long long n = next();
    if (n < 0 || n > 24) return 1;
    std::vector<std::int64_t> values(static_cast<std::size_t>(n));
    for (std::int64_t& v : values) v = next();

    auto narrow = [](std::int64_t x) { return wrap ? static_cast<std::int64_t>(static_cast<std::int32_t>(x)) : x; };
    std::int64_t total = 0;
    for (std::int64_t v : values) total = narrow(total + v);
    std::uint32_t found = 0;
    bool any = false;
    if (n > 0 && total % 2 == 0) {
        for (std::uint32_t mask = 1; mask < (std::uint32_t{1} << n) && !any; ++mask) {
            std::int64_t sum = 0;
            for (long long i = 0; i < n; ++i)
                if (mask >> i & 1) sum = narrow(sum + values[static_cast<std::size_t>(i)]);
            if (narrow(2 * sum) == total) {
                found = mask;
                any = true;
            }
        }
    }
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%d\n", __builtin_popcount(found));
    for (long long i = 0; i < n; ++i)
        if (found >> i & 1) std::fprintf(out, "%lld ", i + 1);
    std::fprintf(out, "\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
