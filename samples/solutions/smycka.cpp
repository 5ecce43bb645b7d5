// A faulty sample solution: computes forever and never answers.
int main() {
    volatile unsigned long long steps = 0;
    for (;;) steps = steps + 1;
}
