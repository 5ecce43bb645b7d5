#include "stress.h"

#include <bit>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace {

constexpr int tries_per_round = 64;  // smaller tests tried before giving up on this one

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
bool fewer_items(Test& test, TestClass test_class, Random& random) {
    std::size_t n = test.values.size();
    if (n < 3 || n - 2 < least_items(test_class)) return false;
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
    if (!value_allowed(test_class, n - 2, merged)) return false;
    test.values[x] = merged;
    if (y < z) std::swap(y, z);
    erase(test, y);
    erase(test, z);
    return true;
}

// Makes the rule hold again after items were taken out. With a division: the
// items change sides where that brings both sides nearer, and one item takes
// up what is left. Without: one item moves by 1 toward 0, when the total came
// out even.
bool mend(Test& test, TestClass test_class, Random& random) {
    std::size_t n = test.values.size();
    if (test.chosen.empty()) {
        std::int64_t total = 0;
        for (std::int64_t value : test.values) total += value;
        if (total % 2 != 0) return true;
        std::size_t start = pick(n, random);
        for (std::size_t k = 0; k < n; ++k) {
            std::int64_t& value = test.values[(start + k) % n];
            if (value != 0) {
                value += value > 0 ? -1 : 1;
                return true;
            }
        }
        test.values[start] = 1;
        return true;
    }
    std::int64_t difference = 0;  // chosen side minus the other
    for (std::size_t i = 0; i < n; ++i) difference += test.chosen[i] ? test.values[i] : -test.values[i];
    for (std::size_t i = 0; i < n && difference != 0; ++i) {
        std::int64_t moved = difference + (test.chosen[i] ? -2 : 2) * test.values[i];
        if ((moved < 0 ? -moved : moved) < (difference < 0 ? -difference : difference)) {
            test.chosen[i] = !test.chosen[i];
            difference = moved;
        }
    }
    if (difference == 0) return true;
    std::size_t start = pick(n, random);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = (start + k) % n;
        std::int64_t taken_up = test.values[i] + (test.chosen[i] ? -difference : difference);
        if (value_allowed(test_class, n, taken_up)) {
            test.values[i] = taken_up;
            return true;
        }
    }
    return false;
}

// The lengths a stretch can have: n halved once, twice, ... down to 2.
int stretch_lengths(std::size_t n) { return n < 8 ? 0 : static_cast<int>(std::bit_width(n)) - 2; }

// Each length about twice a round: a large test costs a run per try.
int stretch_tries(std::size_t n) { return 2 * stretch_lengths(n); }

// A stretch of items fewer: up to a half of them, an even number, so that the
// count keeps its parity; then the rule is mended. Large tests shrink by
// these steps; two items at a time would take longer than a user waits.
bool fewer_by_stretch(Test& test, TestClass test_class, Random& random) {
    std::size_t n = test.values.size();
    if (n < 8) return false;
    int halvings = 1 + static_cast<int>(pick(static_cast<std::size_t>(stretch_lengths(n)), random));
    std::size_t length = (n >> halvings) & ~std::size_t{1};
    if (length == 0 || n - length < least_items(test_class)) return false;
    auto first = static_cast<std::ptrdiff_t>(pick(n - length + 1, random));
    auto last = first + static_cast<std::ptrdiff_t>(length);
    Test shorter;
    shorter.values.assign(test.values.begin(), test.values.begin() + first);
    shorter.values.insert(shorter.values.end(), test.values.begin() + last, test.values.end());
    if (!test.chosen.empty()) {
        shorter.chosen.assign(test.chosen.begin(), test.chosen.begin() + first);
        shorter.chosen.insert(shorter.chosen.end(), test.chosen.begin() + last, test.chosen.end());
    }
    if (!mend(shorter, test_class, random)) return false;
    test = std::move(shorter);
    return true;
}

// The same number of items, nearer to 0. With a division: an item of each
// side, of the same sign, both move toward 0 by the same amount. Without: one
// item moves toward 0 by an even amount, so the total stays odd. Only for a
// test of class m's size: above it the values are small already, and the
// count is what matters.
bool smaller_values(Test& test, TestClass, Random& random) {
    std::size_t n = test.values.size();
    if (n > class_m_most_items) return false;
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

double seconds_now() { return static_cast<double>(monotonic_us()) / 1e6; }

// Many items fewer first, then two, then smaller values; each success starts
// a new round from the smaller test. A step that makes nothing leaves the
// test as it was, so that a large test is copied only for a real candidate.
Test shrink(const Test& failing, TestClass test_class, const std::function<bool(const Test&)>& still_fails,
            double deadline, const volatile std::sig_atomic_t& stop, Random& random, int& tries) {
    Test smallest = failing, candidate = failing;
    for (bool smaller_found = true; smaller_found;) {
        smaller_found = false;
        for (bool (*make_smaller)(Test&, TestClass, Random&) : {fewer_by_stretch, fewer_items, smaller_values}) {
            int attempts = make_smaller == fewer_by_stretch ? stretch_tries(smallest.values.size()) : tries_per_round;
            for (int attempt = 0; attempt < attempts && !smaller_found; ++attempt) {
                if (stop || seconds_now() > deadline) return smallest;
                if (!make_smaller(candidate, test_class, random)) continue;
                if (in_class(candidate, test_class)) {
                    ++tries;
                    smaller_found = still_fails(candidate);
                }
                if (smaller_found) smallest = candidate;
                else candidate = smallest;
            }
            if (smaller_found) break;
        }
    }
    return smallest;
}
