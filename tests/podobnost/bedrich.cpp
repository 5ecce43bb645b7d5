/* jorp: najdi podmnozinu se souctem rovnym polovine celku. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

// a holds the values, pick the current in-or-out flag per item; best_pick has 64 slots and is
// written only by search, which runs only when N is at most 40.
static long long a[501100];
static int pick[501100], best_pick[64];
static int N;
static long long goal;
static bool done;

/* Prohledavani do hloubky s orezavanim podle zbyvajicich kladnych a zapornych hodnot. */
static long long pos_rest[64], neg_rest[64];
// Counts the items picked on the current path, so that an empty choice summing to goal is not
// accepted.
static int depth_taken;

// Tries taking item k before leaving it out; the first full assignment hitting goal sets done,
// which cuts every later branch.
static void search(int k, long long have) {
    if (done) return;
    if (k == N) {
        if (have == goal && depth_taken > 0) {
            done = true;
            memcpy(best_pick, pick, sizeof(int) * N);
        }
        return;
    }
    // If adding every remaining positive value still falls short, or every remaining negative
    // still overshoots, no choice below k can reach goal: have 3, goal 10 and positives left 5
    // give 8 < 10, so the branch is cut.
    if (have + pos_rest[k] < goal || have + neg_rest[k] > goal) return;
    pick[k] = 1;
    depth_taken++;
    search(k + 1, have + a[k]);
    depth_taken--;
    pick[k] = 0;
    search(k + 1, have);
}

/* Velke testy: hladovy zacatek a pak vymeny dvojic, dokud se soucet nesrovna. */
static int greedy_swap(void) {
    long long have = 0;
    for (int k = 0; k < N; k++) {
        // Takes a positive value while below goal and a negative one while above, so the running
        // sum moves toward goal.
        pick[k] = (have < goal && a[k] > 0) || (have > goal && a[k] < 0);
        if (pick[k]) have += a[k];
    }
    // Then up to 200 passes flip single items whenever that brings the sum strictly closer; it
    // returns failure if goal is still not met.
    for (int round = 0; round < 200 && have != goal; round++) {
        for (int k = 0; k < N && have != goal; k++) {
            long long change = pick[k] ? -a[k] : a[k];
            long long after = have + change;
            if (llabs(goal - after) < llabs(goal - have)) {
                pick[k] = !pick[k];
                have = after;
            }
        }
    }
    return have == goal;
}

int main(void) {
    FILE *f = fopen("jorp.in", "r");
    if (!f) return 1;
    if (fscanf(f, "%d", &N) != 1) return 1;
    long long sum = 0;
    for (int k = 0; k < N; k++) {
        if (fscanf(f, "%lld", &a[k]) != 1) return 1;
        sum += a[k];
    }
    fclose(f);
    FILE *g = fopen("jorp.out", "w");
    // An even count or an odd total is answered with 0 at once.
    if (N % 2 == 0 || sum % 2 != 0) {
        fprintf(g, "0\n");
        fclose(g);
        return 0;
    }
    goal = sum / 2;
    int ok;
    if (N <= 40) {
        // Suffix sums from the end; pos_rest[N] and neg_rest[N] start at zero because the arrays
        // are static.
        for (int k = N - 1; k >= 0; k--) {
            pos_rest[k] = pos_rest[k + 1] + (a[k] > 0 ? a[k] : 0);
            neg_rest[k] = neg_rest[k + 1] + (a[k] < 0 ? a[k] : 0);
        }
        search(0, 0);
        ok = done;
        // The found choice is copied back into pick so that both branches print from the same
        // array.
        if (ok) memcpy(pick, best_pick, sizeof(int) * N);
    } else {
        ok = greedy_swap();
    }
    if (!ok) {
        fprintf(g, "0\n");
    } else {
        int count = 0;
        for (int k = 0; k < N; k++) count += pick[k];
        fprintf(g, "%d\n", count);
        for (int k = 0; k < N; k++)
            if (pick[k]) fprintf(g, "%d\n", k + 1);
    }
    fclose(g);
    return 0;
}
