#include "random_tests.h"

#include "kit.h"

#include <algorithm>
#include <utility>

namespace {

std::int64_t draw(int item, const ValueKind& kind, Random& random) {
    if (kind.both_signs && item == 0) return random.between(kind.low, -1);
    if (kind.both_signs && item == 1) return random.between(1, kind.high);
    if (!kind.extremes) return random.between(kind.low, kind.high);
    return random.next() % 2 == 0 ? random.between(kind.low, std::min(kind.low + kind.near, kind.high))
                                  : random.between(std::max(kind.high - kind.near, kind.low), kind.high);
}

}  // namespace

std::uint64_t Random::next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

std::int64_t Random::between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
}

// Odd count: the items of one side are taken at random, and items are moved
// between the sides until the difference fits one value, which becomes the
// last item, on the side that makes both equal. Even count: the total is made
// odd, so no half exists.
Test make_test(int item_count, const ValueKind& kind, Random& random) {
    Test test;
    if (item_count % 2 == 0) {
        std::int64_t total = 0;
        for (int i = 0; i < item_count; ++i) {
            test.values.push_back(draw(i, kind, random));
            total += test.values.back();
        }
        if (total % 2 != 0 || test.values.empty()) return test;
        std::int64_t& changed = test.values[test.values.size() > 1 ? 1 : 0];
        changed += changed < kind.high ? 1 : -1;
        return test;
    }

    std::int64_t difference = 0;  // chosen side minus the other
    for (int i = 0; i + 1 < item_count; ++i) {
        test.values.push_back(draw(i, kind, random));
        test.chosen.push_back(random.next() % 2 == 0);
        difference += test.chosen.back() ? test.values.back() : -test.values.back();
    }
    std::int64_t bound = std::max(-kind.low, kind.high);
    while (difference > bound || difference < -bound) {
        std::size_t i = static_cast<std::size_t>(random.next() % test.values.size());
        std::int64_t effect = (test.chosen[i] ? -2 : 2) * test.values[i];  // of moving item i across
        bool closer = difference > 0 ? effect < 0 && difference + effect >= -bound
                                     : effect > 0 && difference + effect <= bound;
        if (closer) {
            test.chosen[i] = !test.chosen[i];
            difference += effect;
        }
    }
    if (difference < kind.low || difference > kind.high) {  // fits only with the sides swapped
        test.chosen.flip();
        difference = -difference;
    }
    test.values.push_back(difference);  // on the other side: now both sides are equal
    test.chosen.push_back(false);

    for (std::size_t i = test.values.size() - 1; i > 0; --i) {
        std::size_t j = static_cast<std::size_t>(random.next() % (i + 1));
        std::swap(test.values[i], test.values[j]);
        bool swapped = test.chosen[i];
        test.chosen[i] = test.chosen[j];
        test.chosen[j] = swapped;
    }
    return test;
}

std::string input_text(const Test& test) {
    std::string text = std::to_string(test.values.size()) + "\n";
    for (std::int64_t value : test.values) text += std::to_string(value) + "\n";
    return text;
}

// The chosen side, or the other one when it is empty: an answer names at
// least one item.
std::string answer_text(const Test& test) {
    bool any = std::find(test.chosen.begin(), test.chosen.end(), true) != test.chosen.end();
    std::string indices;
    std::size_t count = 0;
    for (std::size_t i = 0; i < test.chosen.size(); ++i)
        if (test.chosen[i] == any) {
            indices += std::to_string(i + 1) + " ";
            ++count;
        }
    return std::to_string(count) + "\n" + indices + "\n";
}

std::size_t least_items(TestClass test_class) { return test_class == TestClass::z ? class_z_least_items : 1; }

std::size_t most_items(TestClass test_class) {
    return test_class == TestClass::m ? class_m_most_items : class_z_most_items;
}

bool value_allowed(TestClass test_class, std::size_t item_count, std::int64_t value) {
    if (test_class == TestClass::z || (test_class == TestClass::mixed && item_count > class_m_most_items))
        return value >= -class_z_bound && value <= class_z_bound;
    return value >= -2147483648LL && value <= 2147483647;
}

bool in_class(const Test& test, TestClass test_class) {
    std::size_t n = test.values.size();
    if (n < least_items(test_class) || n > most_items(test_class)) return false;
    return std::all_of(test.values.begin(), test.values.end(),
                       [&](std::int64_t value) { return value_allowed(test_class, n, value); });
}
