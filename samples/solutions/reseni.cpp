// A sample contestant's solution: reads jorp.in, writes jorp.out.
//
// Looks for items whose values add up to half of the total. Up to 40 items it
// tries every choice, meeting in the middle; beyond that it assumes values
// that are small next to their count: a greedy pass comes within a value of
// the half, and a subset-sum table over a few hundred random items closes the
// rest. When neither finds a division it answers 0.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using Values = std::vector<std::int64_t>;
using Choice = std::vector<bool>;

static Values read_input() {
    std::FILE* in = std::fopen("jorp.in", "r");
    if (in == nullptr) std::exit(1);
    std::string text;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, got);
    std::fclose(in);

    const char* at = text.c_str();
    auto next = [&at]() {
        char* end = nullptr;
        long long x = std::strtoll(at, &end, 10);
        at = end;
        return x;
    };
    long long n = next();
    Values values(static_cast<std::size_t>(std::max(n, 0LL)));
    for (std::int64_t& v : values) v = next();
    return values;
}

struct Half {
    std::int64_t sum;
    std::uint32_t mask;
};

// Each subset's sum is that of the subset without its lowest item, which
// comes earlier, plus that item.
static std::vector<Half> all_sums(const Values& values, std::size_t from, std::size_t count) {
    std::vector<Half> sums(std::size_t{1} << count);
    sums[0] = {0, 0};
    for (std::uint32_t mask = 1; mask < sums.size(); ++mask) {
        std::size_t lowest = static_cast<std::size_t>(std::countr_zero(mask));
        sums[mask] = {sums[mask & (mask - 1)].sum + values[from + lowest], mask};
    }
    std::sort(sums.begin(), sums.end(), [](const Half& a, const Half& b) { return a.sum < b.sum; });
    return sums;
}

static bool meet_in_the_middle(const Values& values, std::int64_t target, Choice& chosen) {
    std::size_t left = values.size() / 2, right = values.size() - left;
    std::vector<Half> a = all_sums(values, 0, left), b = all_sums(values, left, right);
    std::size_t i = 0, j = b.size();
    while (i < a.size() && j > 0) {
        std::int64_t sum = a[i].sum + b[j - 1].sum;
        if (sum == target) {
            for (std::size_t k = 0; k < left; ++k) chosen[k] = a[i].mask >> k & 1;
            for (std::size_t k = 0; k < right; ++k) chosen[left + k] = b[j - 1].mask >> k & 1;
            return true;
        }
        if (sum < target) ++i;
        else --j;
    }
    return false;
}

// Items whose flipping (in or out of the choice) changes the gap by effect[j]
// in total -gap; 0/1 subset sum over the range of the effects.
static bool close_gap(const Values& values, Choice& chosen, std::int64_t gap, std::mt19937_64& random) {
    const std::size_t pool_size = 200;
    std::vector<std::size_t> pool;
    std::vector<std::int64_t> effect;
    std::int64_t reach = 0;
    for (std::size_t k = 0; k < pool_size; ++k) {
        std::size_t i = random() % values.size();
        if (std::find(pool.begin(), pool.end(), i) != pool.end()) continue;
        pool.push_back(i);
        effect.push_back(chosen[i] ? values[i] : -values[i]);
        reach += std::abs(effect.back());
    }
    std::int64_t want = -gap;
    if (want > reach || want < -reach || reach > 50000000) return false;

    // by[s + reach]: the pool item that first reached sum s; -2 for the empty sum
    std::vector<int> by(static_cast<std::size_t>(2 * reach + 1), -1);
    by[static_cast<std::size_t>(reach)] = -2;
    for (std::size_t j = 0; j < pool.size(); ++j) {
        std::int64_t e = effect[j];
        if (e == 0) continue;
        auto update = [&](std::int64_t s) {
            std::size_t here = static_cast<std::size_t>(s + reach), from = static_cast<std::size_t>(s - e + reach);
            if (by[here] == -1 && by[from] != -1) by[here] = static_cast<int>(j);
        };
        if (e > 0)
            for (std::int64_t s = reach; s >= -reach + e; --s) update(s);
        else
            for (std::int64_t s = -reach; s <= reach + e; ++s) update(s);
    }
    std::size_t at = static_cast<std::size_t>(want + reach);
    if (by[at] == -1) return false;
    for (std::int64_t s = want; by[static_cast<std::size_t>(s + reach)] != -2;) {
        std::size_t j = static_cast<std::size_t>(by[static_cast<std::size_t>(s + reach)]);
        chosen[pool[j]] = !chosen[pool[j]];
        s -= effect[j];
    }
    return true;
}

static bool greedy_and_repair(const Values& values, std::int64_t target, Choice& chosen) {
    std::mt19937_64 random(12345);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same answer every run
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::int64_t gap = target;  // target minus the sum of the chosen items
    for (std::size_t i : order) {
        if (std::abs(gap - values[i]) < std::abs(gap)) {
            chosen[i] = true;
            gap -= values[i];
        }
    }
    for (int attempt = 0; gap != 0 && attempt < 50; ++attempt)
        if (close_gap(values, chosen, gap, random)) gap = 0;
    return gap == 0;
}

int main() {
    Values values = read_input();
    std::int64_t total = std::accumulate(values.begin(), values.end(), std::int64_t{0});
    Choice chosen(values.size(), false);
    bool found = !values.empty() && total % 2 == 0 &&
                 (values.size() <= 40 ? meet_in_the_middle(values, total / 2, chosen)
                                      : greedy_and_repair(values, total / 2, chosen));

    std::vector<std::size_t> indices;
    if (found) {
        // The empty choice adds up to half of a total of 0; so do all items.
        bool any = std::find(chosen.begin(), chosen.end(), true) != chosen.end();
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (chosen[i] == any) indices.push_back(i + 1);
    }
    std::FILE* out = std::fopen("jorp.out", "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%zu\n", indices.size());
    for (std::size_t index : indices) std::fprintf(out, "%zu ", index);
    std::fprintf(out, "\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
