#include "stress.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace {

constexpr std::int64_t int_min = -2147483648LL, int_max = 2147483647;
constexpr int tries_per_round = 64;  // smaller tests tried before giving up on this one

bool fits(std::int64_t value) { return value >= int_min && value <= int_max; }

std::size_t pick(std::size_t count, Random& random) {
    return static_cast<std::size_t>(random.next() % count);
}

void erase(Test& test, std::size_t i) {
    test.values.erase(test.values.begin() + static_cast<std::ptrdiff_t>(i));
    if (!test.chosen.empty()) test.chosen.erase(test.chosen.begin() + static_cast<std::ptrdiff_t>(i));
}

// Two items fewer. With a division: x and y of one side and z of the other
// become one item x + y - z on the first side, so both sides stay equal.
// Without: two items whose sum is even go, so the total stays odd.
bool fewer_items(Test& test, Random& random) {
    std::size_t n = test.values.size();
    if (n < 3) return false;
    std::size_t x = pick(n, random), y = pick(n, random), z = pick(n, random);
    if (x == y || x == z || y == z) return false;
    if (test.chosen.empty()) {
        if ((test.values[x] + test.values[y]) % 2 != 0) return false;
        if (x < y) std::swap(x, y);
        erase(test, x);
        erase(test, y);
        return true;
    }
    if (test.chosen[x] != test.chosen[y] || test.chosen[x] == test.chosen[z]) return false;
    std::int64_t merged = test.values[x] + test.values[y] - test.values[z];
    if (!fits(merged)) return false;
    test.values[x] = merged;
    if (y < z) std::swap(y, z);
    erase(test, y);
    erase(test, z);
    return true;
}

// The same number of items, nearer to 0. With a division: an item of each
// side, of the same sign, both move toward 0 by the same amount. Without: one
// item moves toward 0 by an even amount, so the total stays odd.
bool smaller_values(Test& test, Random& random) {
    std::size_t n = test.values.size();
    std::size_t i = pick(n, random);
    std::int64_t& a = test.values[i];
    bool halfway = random.next() % 2 == 0;
    if (test.chosen.empty()) {
        std::int64_t smaller = halfway ? a / 2 : a % 2;
        if ((a - smaller) % 2 != 0) smaller += smaller != 0 ? (smaller > 0 ? -1 : 1) : (a > 0 ? 1 : -1);
        if (std::abs(smaller) >= std::abs(a)) return false;
        a = smaller;
        return true;
    }
    std::size_t j = pick(n, random);
    std::int64_t& b = test.values[j];
    if (test.chosen[i] == test.chosen[j] || a == 0 || b == 0 || (a < 0) != (b < 0)) return false;
    std::int64_t step = std::min(a < 0 ? -a : a, b < 0 ? -b : b);
    if (halfway) step = (step + 1) / 2;
    if (a < 0) step = -step;
    a -= step;
    b -= step;
    return true;
}

}  // namespace

double seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Fewer items first, then smaller values; each success starts a new round
// from the smaller test.
Test shrink(const Test& failing, const std::function<bool(const Test&)>& still_fails, double deadline,
            const volatile std::sig_atomic_t& stop, Random& random, int& tries) {
    Test smallest = failing;
    for (bool smaller_found = true; smaller_found;) {
        smaller_found = false;
        for (bool (*make_smaller)(Test&, Random&) : {fewer_items, smaller_values}) {
            for (int attempt = 0; attempt < tries_per_round && !smaller_found; ++attempt) {
                if (stop || seconds_now() > deadline) return smallest;
                Test candidate = smallest;
                if (!make_smaller(candidate, random)) continue;
                ++tries;
                if (still_fails(candidate)) {
                    smallest = candidate;
                    smaller_found = true;
                }
            }
            if (smaller_found) break;
        }
    }
    return smallest;
}
