#include "test_check.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

using Values = std::vector<std::int32_t>;

std::int64_t exact_total(const Values& values) {
    std::int64_t total = 0;
    for (std::int32_t value : values) total += value;
    return total;
}

// What needs no search: no items, an odd total, a zero total (all items
// together are a division then).
std::optional<Decision> without_search(const Values& values) {
    Decision decision;
    decision.decided = true;
    std::int64_t total = exact_total(values);
    if (values.empty()) return decision;
    if (total % 2 != 0) {
        decision.odd_total = true;
        return decision;
    }
    if (total != 0) return std::nullopt;
    decision.exists = true;
    for (std::size_t i = 0; i < values.size(); ++i) decision.division.push_back(static_cast<std::int32_t>(i + 1));
    return decision;
}

// ---- halves

constexpr std::size_t most_half = 18;  // items of one sorted half: 2^18 sums, 2 MB

// The sums of every subset of items, ascending: each item doubles the list
// by merging it with itself shifted by the item.
std::vector<std::int64_t> sorted_subset_sums(const std::int64_t* items, std::size_t count) {
    std::vector<std::int64_t> sums(std::size_t{1} << count);
    std::vector<std::int64_t> before(count == 0 ? 1 : std::size_t{1} << (count - 1));
    sums[0] = 0;
    std::size_t size = 1;
    for (std::size_t k = 0; k < count; ++k) {
        std::copy(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(size), before.begin());
        std::int64_t item = items[k];
        std::size_t i = 0, j = 0, out = 0;
        while (i < size && j < size) {
            std::int64_t with = before[j] + item;
            if (before[i] <= with) sums[out++] = before[i++];
            else {
                sums[out++] = with;
                ++j;
            }
        }
        while (i < size) sums[out++] = before[i++];
        while (j < size) sums[out++] = before[j++] + item;
        size *= 2;
    }
    return sums;
}

// The subset of items (a bit each) that adds up to sum, which is known to be
// one of their subset sums; visited in Gray code order, one item changing.
std::uint64_t subset_with_sum(const std::int64_t* items, std::size_t count, std::int64_t sum) {
    std::uint64_t mask = 0;
    std::int64_t have = 0;
    for (std::uint64_t step = 1;; ++step) {
        if (have == sum) return mask;
        if (step >> count != 0) std::abort();  // not a subset sum: cannot happen
        auto bit = static_cast<unsigned>(std::countr_zero(step));
        mask ^= std::uint64_t{1} << bit;
        have += (mask >> bit & 1) != 0 ? items[bit] : -items[bit];
    }
}

// ---- small values

// A 0/1 item of the subset sums: copies of one absolute value taken together.
struct Piece {
    std::int32_t value;
    std::int32_t copies;
};

// The subset sums from 0 to most of pieces, and for each sum reached the
// piece that first reached it (1-based), so that the pieces of a sum are
// found by walking back.
struct Reach {
    std::int64_t most = 0;  // at most sums_most_half; fewer than 65536 pieces, marked in 16 bits
    std::vector<Piece> pieces;
    std::vector<std::uint64_t> bits;
    std::vector<std::uint16_t> first;
};

// Pieces of copies of value: 1, 2, 4, ... and the rest, so that every number
// of copies up to copies is a sum of some of them.
void add_pieces(Reach& reach, std::int32_t value, std::int64_t copies) {
    for (std::int64_t size = 1; copies > 0; size *= 2) {
        std::int64_t taken = std::min(size, copies);
        reach.pieces.push_back({value, static_cast<std::int32_t>(taken)});
        copies -= taken;
    }
}

// Each piece ors the bits shifted by its weight into them, from the top
// down, so that every word read is still the one before the piece.
void reach_sums(Reach& reach) {
    std::size_t words = static_cast<std::size_t>(reach.most / 64) + 1;
    reach.bits.assign(words, 0);
    reach.first.assign(static_cast<std::size_t>(reach.most) + 1, 0);
    reach.bits[0] = 1;
    auto last_bits = static_cast<unsigned>(reach.most % 64) + 1;  // of the top word, within most
    std::uint64_t top_mask = last_bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << last_bits) - 1;
    std::int64_t top = 0;  // no sum above it is reached yet
    for (std::size_t p = 0; p < reach.pieces.size(); ++p) {
        std::int64_t weight = std::int64_t{reach.pieces[p].value} * reach.pieces[p].copies;
        if (weight > reach.most) continue;
        top = std::min(reach.most, top + weight);
        auto word_shift = static_cast<std::size_t>(weight / 64);
        auto bit_shift = static_cast<unsigned>(weight % 64);
        auto mark = static_cast<std::uint16_t>(p + 1);
        for (std::size_t i = static_cast<std::size_t>(top / 64) + 1; i-- > word_shift;) {
            std::size_t from = i - word_shift;
            std::uint64_t shifted = reach.bits[from] << bit_shift;
            if (bit_shift != 0 && from > 0) shifted |= reach.bits[from - 1] >> (64 - bit_shift);
            if (i == words - 1) shifted &= top_mask;
            std::uint64_t added = shifted & ~reach.bits[i];
            if (added == 0) continue;
            reach.bits[i] |= added;
            for (; added != 0; added &= added - 1)
                reach.first[i * 64 + static_cast<std::size_t>(std::countr_zero(added))] = mark;
        }
    }
}

bool reached(const Reach& reach, std::int64_t sum) {
    return sum >= 0 && sum <= reach.most && (reach.bits[static_cast<std::size_t>(sum / 64)] >> (sum % 64) & 1) != 0;
}

// The pieces that make up sum, walking back from it.
template <typename Use>
void walk_back_pieces(const Reach& reach, std::int64_t sum, Use use) {
    while (sum > 0) {
        const Piece& piece = reach.pieces[reach.first[static_cast<std::size_t>(sum)] - 1];
        use(piece);
        sum -= std::int64_t{piece.value} * piece.copies;
    }
}

// Adds the copies of each value that make up sum to used.
void walk_back(const Reach& reach, std::int64_t sum, std::vector<std::int64_t>& used) {
    walk_back_pieces(reach, sum, [&](const Piece& piece) { used[static_cast<std::size_t>(piece.value)] += piece.copies; });
}

// The items of a division given how many of each absolute value it
// chooses (still, counted down): a positive item chosen is taken, a negative
// one chosen is left out.
template <typename Still>
std::vector<std::int32_t> chosen_items(const Values& values, Still still) {
    std::vector<std::int32_t> division;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == 0) continue;
        std::int64_t& left = still(std::abs(std::int64_t{values[i]}));
        bool picked = left > 0;
        left -= picked ? 1 : 0;
        if (picked == (values[i] > 0)) division.push_back(static_cast<std::int32_t>(i + 1));
    }
    return division;
}

// The absolute values, each with how many items have it, ascending; zeros
// left out.
std::vector<std::pair<std::int64_t, std::int64_t>> value_counts(const Values& values) {
    std::vector<std::int64_t> sizes;
    for (std::int32_t value : values)
        if (value != 0) sizes.push_back(std::abs(std::int64_t{value}));
    std::sort(sizes.begin(), sizes.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;
    for (std::int64_t size : sizes) {
        if (counts.empty() || counts.back().first != size) counts.emplace_back(size, 0);
        ++counts.back().second;
    }
    return counts;
}

// Pieces of the copies of every absolute value.
std::size_t pieces_of(const std::vector<std::pair<std::int64_t, std::int64_t>>& counts) {
    std::size_t pieces = 0;
    for (const auto& [size, copies] : counts) pieces += static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(copies)));
    return pieces;
}

std::int64_t sizes_half(const Values& values) {
    std::int64_t sum = 0;
    for (std::int32_t value : values) sum += std::abs(std::int64_t{value});
    return sum / 2;
}

constexpr std::int64_t most_sum_steps = std::int64_t{1} << 30;  // pieces times words of the sums: half a second
constexpr std::size_t most_pieces = 65535;                       // marked in 16 bits

bool sums_fit(const Values& values) {
    std::int64_t half = sizes_half(values);
    std::size_t pieces = pieces_of(value_counts(values));
    return half <= sums_most_half && pieces <= most_pieces &&
           static_cast<std::int64_t>(pieces) * (half / 64 + 1) <= most_sum_steps;
}

}  // namespace

Decision decide_by_halves(const Values& values) {
    if (values.size() > halves_most_items) return {};
    if (std::optional<Decision> quick = without_search(values)) return *quick;
    std::int64_t half = exact_total(values) / 2;
    std::vector<std::int64_t> items(values.begin(), values.end());
    std::size_t n = items.size();
    std::size_t a = std::min(most_half, n / 2), b = std::min(most_half, n - a), rest = n - a - b;
    // The items beyond two halves (at most eight) are tried in every
    // combination, each against the two sorted halves.
    std::vector<std::int64_t> first = sorted_subset_sums(items.data(), a);
    std::vector<std::int64_t> second = sorted_subset_sums(items.data() + a, b);
    const std::int64_t* others = items.data() + a + b;
    Decision decision;
    decision.decided = true;
    for (std::uint64_t chosen = 0; chosen >> rest == 0; ++chosen) {
        std::int64_t need = half;
        for (std::size_t k = 0; k < rest; ++k)
            if ((chosen >> k & 1) != 0) need -= others[k];
        std::size_t i = 0, j = second.size();
        while (i < first.size() && j > 0) {
            std::int64_t sum = first[i] + second[j - 1];
            if (sum < need) ++i;
            else if (sum > need) --j;
            else break;
        }
        if (i == first.size() || j == 0) continue;
        std::uint64_t in_first = subset_with_sum(items.data(), a, first[i]);
        std::uint64_t in_second = subset_with_sum(items.data() + a, b, second[j - 1]);
        std::uint64_t all = in_first | in_second << a | chosen << (a + b);
        decision.exists = true;
        for (std::size_t k = 0; k < n; ++k)
            if ((all >> k & 1) != 0) decision.division.push_back(static_cast<std::int32_t>(k + 1));
        return decision;
    }
    return decision;
}

// Taking the absolute values, a division is a choice of them that adds up to
// half of their sum: a negative item left out counts as its absolute value
// taken. The greedy choice takes the smallest values first and ends less
// than the largest value r below the half. Some division, if any exists,
// differs from it in fewer than 2r items: the changes, ordered so that
// their running sum stays within r of the gap, would otherwise repeat a
// running sum, and what lies between two equal ones could be left out. So
// fewer than r items change on one side, and neither the values left out nor
// those added sum to more than r * r: subset sums up to that bound, over the
// counts of each value, decide it.
Decision decide_by_small_values(const Values& values) {
    std::int64_t largest = 0;
    for (std::int32_t value : values) largest = std::max(largest, std::abs(std::int64_t{value}));
    if (largest > small_values_bound) return {};
    if (std::optional<Decision> quick = without_search(values)) return *quick;
    auto r = static_cast<std::size_t>(largest);
    std::vector<std::int64_t> counts(r + 1, 0);
    std::int64_t sum = 0;
    for (std::int32_t value : values) {
        std::int64_t size = std::abs(std::int64_t{value});
        ++counts[static_cast<std::size_t>(size)];
        sum += size;
    }
    std::int64_t half = sum / 2, greedy = 0;
    std::vector<std::int64_t> taken(r + 1, 0);
    for (std::size_t w = 1; w <= r; ++w) {
        taken[w] = std::min(counts[w], (half - greedy) / static_cast<std::int64_t>(w));
        greedy += taken[w] * static_cast<std::int64_t>(w);
    }
    std::int64_t gap = half - greedy;  // below largest
    auto bound = static_cast<std::int64_t>(r * r);
    auto most_changes = static_cast<std::int64_t>(2 * r - 1);
    Reach out, in;  // values left out of the greedy choice, values added to it
    std::int64_t out_sum = 0, in_sum = 0;
    for (std::size_t w = 1; w <= r; ++w) {
        out_sum += taken[w] * static_cast<std::int64_t>(w);
        in_sum += (counts[w] - taken[w]) * static_cast<std::int64_t>(w);
    }
    out.most = std::min(bound, out_sum);
    in.most = std::min(bound, in_sum);
    for (std::size_t w = 1; w <= r; ++w) {
        auto value = static_cast<std::int32_t>(w);
        std::int64_t each = std::min(most_changes, bound / value);
        add_pieces(out, value, std::min(taken[w], each));
        add_pieces(in, value, std::min(counts[w] - taken[w], each));
    }
    reach_sums(out);
    reach_sums(in);
    Decision decision;
    decision.decided = true;
    for (std::int64_t left = 0; left <= out.most; ++left) {
        if (!reached(out, left) || !reached(in, left + gap)) continue;
        std::vector<std::int64_t> left_out(r + 1, 0), added(r + 1, 0);
        walk_back(out, left, left_out);
        walk_back(in, left + gap, added);
        // How many of each absolute value are chosen; then the items in
        // their order: a positive one chosen is taken, a negative one chosen
        // is left out.
        std::vector<std::int64_t> chosen(r + 1);
        for (std::size_t w = 1; w <= r; ++w) chosen[w] = taken[w] - left_out[w] + added[w];
        decision.exists = true;
        decision.division =
            chosen_items(values, [&](std::int64_t size) -> std::int64_t& { return chosen[static_cast<std::size_t>(size)]; });
        return decision;
    }
    return decision;
}

// The same choice of absolute values, when half of their sum is small:
// subset sums up to it over the copies of each value.
Decision decide_by_sums(const Values& values) {
    if (!sums_fit(values)) return {};
    if (std::optional<Decision> quick = without_search(values)) return *quick;
    std::vector<std::pair<std::int64_t, std::int64_t>> counts = value_counts(values);
    Reach reach;
    reach.most = sizes_half(values);
    for (const auto& [size, copies] : counts) add_pieces(reach, static_cast<std::int32_t>(size), copies);
    reach_sums(reach);
    Decision decision;
    decision.decided = true;
    if (!reached(reach, reach.most)) return decision;
    std::vector<std::pair<std::int64_t, std::int64_t>> chosen;  // absolute value, copies
    chosen.reserve(counts.size());
    for (const auto& [size, copies] : counts) chosen.emplace_back(size, 0);
    walk_back_pieces(reach, reach.most, [&](const Piece& piece) {
        auto at = std::lower_bound(chosen.begin(), chosen.end(), std::pair<std::int64_t, std::int64_t>{piece.value, 0});
        at->second += piece.copies;
    });
    decision.exists = true;
    decision.division = chosen_items(values, [&](std::int64_t size) -> std::int64_t& {
        return std::lower_bound(chosen.begin(), chosen.end(), std::pair<std::int64_t, std::int64_t>{size, 0})->second;
    });
    return decision;
}

Decision decide_division(const Values& values) {
    if (std::optional<Decision> quick = without_search(values)) return *quick;
    if (values.size() <= halves_most_items) return decide_by_halves(values);
    if (Decision small = decide_by_small_values(values); small.decided) return small;
    return decide_by_sums(values);
}

std::string undecided_reason(const Values& values) {
    if (decide_division(values).decided) return "";
    std::int64_t largest = 0;
    for (std::int32_t value : values) largest = std::max(largest, std::abs(std::int64_t{value}));
    return "presne rozhodnuti by trvalo prilis dlouho: " + std::to_string(values.size()) + " predmetu (puleni do " +
           std::to_string(halves_most_items) + "), nejvetsi hodnota " + std::to_string(largest) +
           " (male hodnoty do " + std::to_string(small_values_bound) + "), polovina souctu velikosti " +
           std::to_string(sizes_half(values)) + " (soucty do " + std::to_string(sums_most_half) + ")";
}
