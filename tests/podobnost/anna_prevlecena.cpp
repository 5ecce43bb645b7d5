/*
 * Reads a count and that many values from jorp.in and, only when the count is odd and the total
 * even, looks for a nonempty subset summing to half the total. It writes the subset's size and its
 * 1-based indices to jorp.out, or a single 0 when there is none. Up to 40 items mitm splits them
 * into two halves, lists every sum of each half and pairs them by binary search. Above 40 items
 * dynamika grows a map of reachable sums kept near the half, with one snapshot per item for
 * walking the choice back.
 */
#include <bits/stdc++.h>
using namespace std;

typedef long long i64;

/* Pro velke testy: dosazitelne soucty jen blizko poloviny,
   predchozi stav si pamatujeme kvuli zpetne ceste. */
bool dynamika(const vector<i64>& w, i64 half, vector<int>& result) {
    int cnt = w.size();
    // A sum more than band away from half is dropped, which keeps the maps small but can miss a
    // subset whose partial sums stray further.
    const i64 band = 1500000;
    map<i64, int> seen;  // dosazeny soucet a index
    seen[0] = -1;
    vector<map<i64, int>> steps;
    for (int j = 0; j < cnt; j++) {
        // upd starts as a copy, so sums made with w[j] in this round are not extended by w[j]
        // again: each item is used at most once.
        map<i64, int> upd = seen;
        for (auto& [s, idx] : seen) {
            i64 t = s + w[j];
            if (t > half + band || t < half - band) continue;
            // The first item that reached a sum stays recorded for it; later items never overwrite
            // it.
            if (!upd.count(t)) upd[t] = j;
        }
        // steps[j] holds the sums reachable before item j, which the walk back needs when it
        // undoes item j.
        steps.push_back(seen);
        seen.swap(upd);
        // Stops once an item has reached half; seen[half] of -1 would mean only the empty sum,
        // which happens only when half is 0.
        if (seen.count(half) && seen[half] >= 0) break;
    }
    if (!seen.count(half)) return false;
    i64 s = half;
    int idx = seen[half];
    // Walks back from half: subtract the recorded item, then ask the snapshot taken before that
    // item which item gave the rest. With w {2,3} and half 5 this yields indices 2 and then 1,
    // ending at s = 0 and index -1.
    while (idx >= 0) {
        result.push_back(idx + 1);
        s -= w[idx];
        idx = steps[idx].count(s) ? steps[idx][s] : -1;
    }
    return s == 0;
}

// polovina prvku -> vsechny jejich soucty (serazene)
vector<pair<i64, int>> polovina(const vector<i64>& w, int lo, int hi) {
    vector<pair<i64, int>> out;
    int len = hi - lo;
    // Bit b of m stands for item lo+b; there are 2^len masks, so a half of 20 items gives about a
    // million pairs.
    for (int m = 0; m < (1 << len); m++) {
        i64 s = 0;
        for (int b = 0; b < len; b++)
            if (m & (1 << b)) s += w[lo + b];
        out.push_back({s, m});
    }
    sort(out.begin(), out.end());
    return out;
}

bool mitm(const vector<i64>& w, i64 half, vector<int>& result) {
    int cnt = w.size(), mid = cnt / 2;
    vector<pair<i64, int>> A = polovina(w, 0, mid);
    vector<pair<i64, int>> B = polovina(w, mid, cnt);
    for (auto& [s, m] : A) {
        // Masks are never negative, so pairing the needed sum with -1 finds its first pair, the
        // one with the smallest mask among equal sums.
        auto p = lower_bound(B.begin(), B.end(), make_pair(half - s, -1));
        if (p == B.end() || p->first != half - s) continue;
        if (m == 0 && p->second == 0 && half != 0) continue;
        for (int b = 0; b < mid; b++)
            if (m & (1 << b)) result.push_back(b + 1);
        for (int b = 0; b < cnt - mid; b++)
            if (p->second & (1 << b)) result.push_back(mid + b + 1);
        // An empty choice (both masks 0, possible only when half is 0) is reported as not found,
        // without trying other pairs.
        return !result.empty();
    }
    return false;
}

int main() {
    ifstream fin("jorp.in");
    ofstream fout("jorp.out");
    int cnt;
    fin >> cnt;
    vector<i64> w(cnt);
    i64 sum = 0;
    for (int j = 0; j < cnt; j++) {
        fin >> w[j];
        sum += w[j];
    }
    vector<int> result;
    bool ok = false;
    if (cnt % 2 == 1 && sum % 2 == 0) {
        // Up to 40 items each half has at most 20, so mitm's full enumeration stays within about a
        // million sums per half.
        if (cnt <= 40) ok = mitm(w, sum / 2, result);
        else ok = dynamika(w, sum / 2, result);
    }
    if (!ok) {
        fout << 0 << "\n";
        return 0;
    }
    fout << result.size() << "\n";
    for (int x : result) fout << x << "\n";
    return 0;
}
