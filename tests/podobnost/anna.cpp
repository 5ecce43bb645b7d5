// Rozdeleni predmetu na dve poloviny: pro malo predmetu setkani uprostred,
// pro mnoho malych hodnot dynamika nad soucty.
#include <algorithm>
#include <fstream>
#include <map>
#include <vector>
using namespace std;

typedef long long ll;

// Vsechny soucty podmnozin casti values[from..to), s maskou vybranych.
vector<pair<ll, int>> half_sums(const vector<ll>& values, int from, int to) {
    // Every subset of the slice as (sum, mask), with bit b standing for values[from+b]; values
    // {3,5} give (0,0), (3,1), (5,2), (8,3).
    vector<pair<ll, int>> sums;
    int count = to - from;
    for (int mask = 0; mask < (1 << count); mask++) {
        ll sum = 0;
        for (int bit = 0; bit < count; bit++)
            if (mask & (1 << bit)) sum += values[from + bit];
        sums.push_back({sum, mask});
    }
    sort(sums.begin(), sums.end());
    return sums;
}

bool meet_in_middle(const vector<ll>& values, ll target, vector<int>& chosen) {
    int n = values.size(), middle = n / 2;
    vector<pair<ll, int>> left = half_sums(values, 0, middle);
    vector<pair<ll, int>> right = half_sums(values, middle, n);
    for (auto& [sum, mask] : left) {
        // Masks are never negative, so the pair (target-sum, -1) sorts before every right-half
        // entry with that sum and lower_bound lands on the first one.
        auto it = lower_bound(right.begin(), right.end(), make_pair(target - sum, -1));
        if (it == right.end() || it->first != target - sum) continue;
        if (mask == 0 && it->second == 0 && target != 0) continue;
        // Left bits are items 1..middle and right bits items middle+1..n, written out as 1-based
        // indices.
        for (int bit = 0; bit < middle; bit++)
            if (mask & (1 << bit)) chosen.push_back(bit + 1);
        for (int bit = 0; bit < n - middle; bit++)
            if (it->second & (1 << bit)) chosen.push_back(middle + bit + 1);
        // With target 0 the empty left and empty right sets pair up first; that empty choice
        // returns false without other pairs being tried.
        return !chosen.empty();
    }
    return false;
}

// Soucty drzime v okne kolem cile: predmety bereme v nahodnem poradi.
bool small_values(const vector<ll>& values, ll target, vector<int>& chosen) {
    int n = values.size();
    const ll window = 2000000;
    map<ll, int> reached;  // soucet -> posledni predmet, ktery ho dal
    // -1 stands for the empty sum, which no item produced; the walk back stops there.
    reached[0] = -1;
    vector<map<ll, int>> history;
    for (int i = 0; i < n; i++) {
        // next starts as a copy, so the sums this item creates are not grown by the same item
        // again: each item is used at most once.
        map<ll, int> next = reached;
        for (auto& [sum, last] : reached) {
            ll bigger = sum + values[i];
            if (bigger > target + window || bigger < target - window) continue;
            if (!next.count(bigger)) next[bigger] = i;
        }
        // history[i] holds the sums reachable before item i, the state the walk back needs when it
        // undoes item i.
        history.push_back(reached);
        reached.swap(next);
        // Stops as soon as an item reaches the target, leaving later items unused.
        if (reached.count(target) && reached[target] >= 0) break;
    }
    if (!reached.count(target)) return false;
    ll sum = target;
    int last = reached[target];
    // With values {2,3} and target 5, the item recorded for 5 is item 2 (index 1); the remaining 2
    // is found before index 1 as index 0, then 0 leads to -1, so chosen is {2, 1}.
    while (last >= 0) {
        chosen.push_back(last + 1);
        sum -= values[last];
        last = history[last].count(sum) ? history[last][sum] : -1;
    }
    // sum is 0 only if the walk reached the empty sum; any other leftover means the chain did not
    // close.
    return sum == 0;
}

int main() {
    ifstream in("jorp.in");
    ofstream out("jorp.out");
    int n;
    in >> n;
    vector<ll> values(n);
    ll total = 0;
    for (int i = 0; i < n; i++) {
        in >> values[i];
        total += values[i];
    }
    vector<int> chosen;
    bool found = false;
    // Any other count or total skips the search and prints 0.
    if (n % 2 == 1 && total % 2 == 0) {
        if (n <= 40) found = meet_in_middle(values, total / 2, chosen);
        else found = small_values(values, total / 2, chosen);
    }
    if (!found) {
        out << 0 << "\n";
        return 0;
    }
    // Output is the size of the subset, then its 1-based indices one per line.
    out << chosen.size() << "\n";
    for (int index : chosen) out << index << "\n";
    return 0;
}
