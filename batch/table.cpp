/*
 * Lets the batch say a repeated hint only once. say_once stores each hint's key, the test where it
 * first appeared and the later tests that gave it again. said_once_lines turns every hint seen
 * again into one closing line. ranged shortens a list of names by writing three or more
 * consecutive ones as a range.
 */
#include "batch.h"

#include <algorithm>

std::string ranged(const std::vector<std::string>& names, const std::vector<std::string>& order) {
    std::vector<std::size_t> places;
    for (const std::string& name : names) {
        auto found = std::find(order.begin(), order.end(), name);
        places.push_back(static_cast<std::size_t>(found - order.begin()));
    }
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    for (std::size_t i = 0; i < places.size();) {
        std::size_t j = i;
        while (j + 1 < places.size() && places[j] < order.size() && places[j + 1] == places[j] + 1) ++j;
        if (j - i >= 2) {
            add(names[i] + " az " + names[j]);
        } else {
            for (std::size_t k = i; k <= j; ++k) add(names[k]);
        }
        i = j + 1;
    }
    return text;
}

std::string said_once_key(const Hint& note) {
    // The solution's bytes are left out of the key, so notes that differ only in them count as one
    // hint.
    if (note.solution_bytes.empty() && note.after.empty()) return note.before;
    return note.before + '\n' + note.after;
}

bool say_once(SaidOnce& said, const Hint& note, const std::string& test) {
    std::string key = said_once_key(note);
    auto found = std::find_if(said.hints.begin(), said.hints.end(), [&](const SaidHint& hint) { return hint.key == key; });
    if (found == said.hints.end()) {
        said.hints.push_back({key, note.before, test, {}});
        return true;
    }
    // The first test, or the test just recorded, is not added again, so repeats within one row
    // count once.
    if (found->first != test && (found->later.empty() || found->later.back() != test)) found->later.push_back(test);
    return false;
}

std::vector<std::string> said_once_lines(const SaidOnce& said, const std::vector<std::string>& order) {
    std::vector<std::string> lines;
    for (const SaidHint& hint : said.hints) {
        if (hint.later.empty()) continue;
        // The kit's own words up to the first colon or quoted bytes name it.
        std::string label = hint.label.substr(0, hint.label.find_first_of(":\""));
        while (label.ends_with(' ')) label.pop_back();
        // When every test but the first gave the hint again, it says all tests instead of listing
        // them.
        std::string where = hint.later.size() + 1 == order.size()
                                ? "u vsech " + std::to_string(order.size()) + " testu"
                                : "stejne u testu " + ranged(hint.later, order);
        std::string line = "Upozorneni \"";
        line += label;
        line += "\" (u ";
        line += hint.first;
        line += ") plati ";
        line += where;
        lines.push_back(line + ".");
    }
    return lines;
}
