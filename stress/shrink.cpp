#include "stress.h"

#include "test_check.h"

#include <bit>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int tries_per_round = 16;  // random tries of a kind before the final pass takes over
// Candidates that the final pass may look at for each run of the budget: on a
// large test most moves break the rule, and deciding that costs time too.
constexpr long long looks_per_try = 16;
// The most items whose division is decided exactly when nothing simpler
// shows it: the sums of two halves of 2^13 subsets each take a fraction of a
// millisecond. A zero total is decided at once, whatever the count.
constexpr std::size_t decided_items = 26;

enum class Rule { kept, broken, undecided };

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

std::int64_t magnitude(std::int64_t value) { return value < 0 ? -value : value; }

// The order of values within the order of tests: the absolute value, then a
// value before its negative.
bool value_before(std::int64_t a, std::int64_t b) {
    if (magnitude(a) != magnitude(b)) return magnitude(a) < magnitude(b);
    return a > b;
}

std::int64_t magnitudes(const Test& test) {
    std::int64_t sum = 0;
    for (std::int64_t value : test.values) sum += magnitude(value);
    return sum;
}

bool balanced(const Test& test) {
    if (test.chosen.size() != test.values.size()) return false;
    std::int64_t difference = 0;
    bool any = false;
    for (std::size_t i = 0; i < test.values.size(); ++i) {
        difference += test.chosen[i] ? test.values[i] : -test.values[i];
        any = any || test.chosen[i];
    }
    return difference == 0 && (any || test.values.empty());
}

// Whether the test keeps the task's rule: an odd count has a division (then
// held in chosen), an even count has none. The division carried over from
// the test it was made from, or an odd total, shows it at once; otherwise it
// is decided exactly up to decided_items items, or for a zero total.
Rule rule_of(Test& test) {
    std::size_t n = test.values.size();
    std::int64_t total = 0;
    for (std::int64_t value : test.values) {
        if (value < INT32_MIN || value > INT32_MAX) return Rule::broken;
        total += value;
    }
    if (n % 2 == 0) {
        test.chosen.clear();
        if (total % 2 != 0) return Rule::kept;
    } else if (balanced(test)) {
        return Rule::kept;
    }
    if (n > decided_items && total != 0) return Rule::undecided;
    std::vector<std::int32_t> values(test.values.begin(), test.values.end());
    Decision decision = decide_division(values);
    if (!decision.decided) return Rule::undecided;
    if (decision.exists != (n % 2 != 0)) return Rule::broken;
    if (n % 2 != 0) {
        test.chosen.assign(n, false);
        for (std::int32_t index : decision.division) test.chosen[static_cast<std::size_t>(index) - 1] = true;
    }
    return Rule::kept;
}

// The state of the final pass: the smallest failing test so far and what
// bounds the tries.
struct Pass {
    TestClass test_class;
    const std::function<bool(const Test&)>& still_fails;
    const ShrinkBounds& bounds;
    Shrunk& shrunk;
    bool over = false;      // the bounds ended the shrinking
    bool improved = false;  // this pass found a smaller failing test
    long long looks = 0;    // candidates looked at
    bool undecided = false;  // this pass left a candidate undecided: no fixpoint can be claimed
    // The small tests run that did not fail: moves often make the same test
    // again, a run of which would say the same.
    std::set<std::vector<std::int64_t>> passed;
};

bool bounds_reached(Pass& pass) {
    const ShrinkBounds& bounds = pass.bounds;
    if ((bounds.stop != nullptr && *bounds.stop != 0) || monotonic_us() > bounds.deadline_us) {
        pass.shrunk.end = ShrinkEnd::cut_short;
        pass.over = true;
    } else if (pass.shrunk.tries >= bounds.most_tries ||
               pass.looks > looks_per_try * static_cast<long long>(bounds.most_tries)) {
        pass.shrunk.end = ShrinkEnd::budget;
        pass.over = true;
    }
    return pass.over;
}

// Counts a candidate about to be made; false once the bounds end the pass.
bool look(Pass& pass) {
    ++pass.looks;
    return !pass.over && !bounds_reached(pass);
}

// Runs the candidate when it is a smaller test that keeps the rule and the
// class; one that still fails becomes the smallest, and true is returned.
bool attempt(Pass& pass, Test& candidate) {
    if (!smaller(candidate, pass.shrunk.smallest) || !in_class(candidate, pass.test_class)) return false;
    Rule rule = rule_of(candidate);
    pass.undecided = pass.undecided || rule == Rule::undecided;
    if (rule != Rule::kept) return false;
    bool small = candidate.values.size() <= class_m_most_items;
    if (small && pass.passed.count(candidate.values) != 0) return false;
    ++pass.shrunk.tries;
    if (!pass.still_fails(candidate)) {
        if (small) pass.passed.insert(candidate.values);
        return false;
    }
    pass.shrunk.smallest = std::move(candidate);
    pass.improved = true;
    return true;
}

// After the step good toward 0 gave a smaller failing test, the largest step
// up to reach that still does, found by doubling the step and then halving
// the gap: a value far from where the failure ends comes there in about
// twice log2 of the distance tries, not one try for each unit.
void gallop(Pass& pass, const std::function<Test(std::int64_t)>& made_by, std::int64_t good, std::int64_t reach) {
    std::int64_t bad = reach + 1;
    while (look(pass)) {
        std::int64_t probe = std::min(good * 2, reach);
        if (probe <= good || probe >= bad) break;
        Test candidate = made_by(probe);
        if (!attempt(pass, candidate)) {
            bad = probe;
            break;
        }
        good = probe;
    }
    while (bad - good > 1 && look(pass)) {
        std::int64_t middle = good + (bad - good) / 2;
        Test candidate = made_by(middle);
        if (attempt(pass, candidate)) good = middle;
        else bad = middle;
    }
}

void remove_items(Pass& pass) {
    const Test& current = pass.shrunk.smallest;
    for (std::size_t i = 0; i < current.values.size() && current.values.size() > least_items(pass.test_class); ++i) {
        if (!look(pass)) return;
        Test candidate = current;
        erase(candidate, i);
        attempt(pass, candidate);
    }
    for (std::size_t i = 0; i < current.values.size(); ++i)
        for (std::size_t j = i + 1; j < current.values.size() && current.values.size() >= least_items(pass.test_class) + 2;
             ++j) {
            if (!look(pass)) return;
            Test candidate = current;
            erase(candidate, j);
            erase(candidate, i);
            attempt(pass, candidate);
        }
}

// Items i < j (and l) become one item in i's place: their sum, each of them
// taken with either sign. With two items that is one fewer, with three two
// fewer: the count keeps its parity, where a division may need that.
void merge_items(Pass& pass, std::size_t group) {
    const Test& current = pass.shrunk.smallest;
    auto enough = [&] { return current.values.size() >= least_items(pass.test_class) + group - 1; };
    auto merge = [&](std::size_t i, std::size_t j, std::size_t l) {
        std::vector<std::int64_t> sums;
        for (int signs = 0; signs < (1 << group); ++signs) {
            std::int64_t sum = (signs & 1 ? -1 : 1) * current.values[i] + (signs & 2 ? -1 : 1) * current.values[j];
            if (group == 3) sum += (signs & 4 ? -1 : 1) * current.values[l];
            if (std::find(sums.begin(), sums.end(), sum) != sums.end()) continue;
            sums.push_back(sum);
            if (!look(pass)) return;
            if (!value_allowed(pass.test_class, current.values.size() + 1 - group, sum)) continue;
            Test candidate = current;
            candidate.values[i] = sum;  // on i's side: the division may still hold
            if (group == 3) erase(candidate, l);
            erase(candidate, j);
            attempt(pass, candidate);
            if (current.values.size() <= std::max(j, l)) return;  // a smaller one was found: these items changed
        }
    };
    for (std::size_t i = 0; i < current.values.size() && enough() && !pass.over; ++i)
        for (std::size_t j = i + 1; j < current.values.size() && enough() && !pass.over; ++j) {
            if (group == 2) merge(i, j, j);
            for (std::size_t l = j + 1; group == 3 && l < current.values.size() && enough() && !pass.over; ++l)
                merge(i, j, l);
        }
}

void merge_two(Pass& pass) { merge_items(pass, 2); }

void merge_three(Pass& pass) { merge_items(pass, 3); }

// The steps toward 0 of size at most reach: all of it, half of it, 1.
std::vector<std::int64_t> steps_up_to(std::int64_t reach) {
    std::vector<std::int64_t> steps;
    for (std::int64_t step : {reach, (reach + 1) / 2, std::int64_t{1}})
        if (step > 0 && std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
    return steps;
}

std::int64_t toward_zero(std::int64_t value, std::int64_t step) { return value < 0 ? value + step : value - step; }

void smaller_value(Pass& pass) {
    const Test& current = pass.shrunk.smallest;
    for (std::size_t i = 0; i < current.values.size(); ++i)
        for (std::int64_t step : steps_up_to(magnitude(current.values[i]))) {
            if (step > magnitude(current.values[i]) || !look(pass)) break;
            Test base = current;
            auto made_by = [&base, i](std::int64_t by) {
                Test candidate = base;
                candidate.values[i] = toward_zero(base.values[i], by);
                return candidate;
            };
            Test candidate = made_by(step);
            if (attempt(pass, candidate)) gallop(pass, made_by, step, magnitude(base.values[i]));
        }
}

void smaller_pair(Pass& pass) {
    const Test& current = pass.shrunk.smallest;
    for (std::size_t i = 0; i < current.values.size(); ++i)
        for (std::size_t j = i + 1; j < current.values.size(); ++j)
            for (std::int64_t step :
                 steps_up_to(std::min(magnitude(current.values[i]), magnitude(current.values[j])))) {
                if (step > std::min(magnitude(current.values[i]), magnitude(current.values[j]))) break;
                if (!look(pass)) return;
                Test base = current;
                auto made_by = [&base, i, j](std::int64_t by) {
                    Test candidate = base;
                    candidate.values[i] = toward_zero(base.values[i], by);
                    candidate.values[j] = toward_zero(base.values[j], by);
                    return candidate;
                };
                Test candidate = made_by(step);
                if (attempt(pass, candidate))
                    gallop(pass, made_by, step, std::min(magnitude(base.values[i]), magnitude(base.values[j])));
            }
}

void positive_value(Pass& pass) {
    const Test& current = pass.shrunk.smallest;
    for (std::size_t i = 0; i < current.values.size(); ++i) {
        if (current.values[i] >= 0) continue;
        if (!look(pass)) return;
        Test candidate = current;
        candidate.values[i] = -candidate.values[i];
        attempt(pass, candidate);
    }
}

void smaller_first(Pass& pass) {
    const Test& current = pass.shrunk.smallest;
    for (std::size_t i = 0; i < current.values.size(); ++i)
        for (std::size_t j = i + 1; j < current.values.size(); ++j) {
            if (!value_before(current.values[j], current.values[i])) continue;
            if (!look(pass)) return;
            Test candidate = current;
            std::swap(candidate.values[i], candidate.values[j]);
            if (!candidate.chosen.empty()) {
                bool first = candidate.chosen[i];
                candidate.chosen[i] = candidate.chosen[j];
                candidate.chosen[j] = first;
            }
            attempt(pass, candidate);
        }
}

// Many items fewer first, then two, then smaller values; each success starts
// a new round from the smaller test. A step that makes nothing leaves the
// test as it was, so that a large test is copied only for a real candidate.
void random_rounds(Pass& pass, Random& random) {
    Shrunk& shrunk = pass.shrunk;
    Test candidate = shrunk.smallest;
    for (bool smaller_found = true; smaller_found;) {
        smaller_found = false;
        for (bool (*make_smaller)(Test&, TestClass, Random&) : {fewer_by_stretch, fewer_items, smaller_values}) {
            int attempts =
                make_smaller == fewer_by_stretch ? stretch_tries(shrunk.smallest.values.size()) : tries_per_round;
            for (int attempt = 0; attempt < attempts && !smaller_found; ++attempt) {
                if (bounds_reached(pass)) return;
                if (!make_smaller(candidate, pass.test_class, random)) continue;
                if (smaller(candidate, shrunk.smallest) && in_class(candidate, pass.test_class) &&
                    rule_of(candidate) == Rule::kept) {
                    ++shrunk.tries;
                    smaller_found = pass.still_fails(candidate);
                }
                if (smaller_found) shrunk.smallest = candidate;
                else candidate = shrunk.smallest;
            }
            if (smaller_found) break;
        }
    }
}

}  // namespace

bool smaller(const Test& a, const Test& b) {
    if (a.values.size() != b.values.size()) return a.values.size() < b.values.size();
    std::int64_t sum_a = magnitudes(a), sum_b = magnitudes(b);
    if (sum_a != sum_b) return sum_a < sum_b;
    return std::lexicographical_compare(a.values.begin(), a.values.end(), b.values.begin(), b.values.end(),
                                        value_before);
}

Shrunk shrink(const Test& failing, TestClass test_class, const std::function<bool(const Test&)>& still_fails,
              const ShrinkBounds& bounds, Random& random) {
    Shrunk shrunk{failing, ShrinkEnd::fixpoint, 0};
    Pass pass{test_class, still_fails, bounds, shrunk, false, false, 0, false, {}};
    random_rounds(pass, random);
    // The kinds of moves, cheapest first: after one that gave a smaller
    // failing test, the cheaper ones are tried again before the next kind.
    void (*const kinds[])(Pass&) = {smaller_value, smaller_pair, remove_items, merge_two,
                                    merge_three,   positive_value, smaller_first};
    for (std::size_t kind = 0; kind < std::size(kinds) && !pass.over;) {
        pass.improved = false;
        kinds[kind](pass);
        if (pass.improved) pass.undecided = false;
        kind = pass.improved ? 0 : kind + 1;
    }
    if (!pass.over && pass.undecided) shrunk.end = ShrinkEnd::budget;
    return shrunk;
}
