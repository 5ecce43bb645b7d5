"""Rozdeleni predmetu: setkani uprostred pro male testy."""
import bisect


def subset_sums(values, offset):
    """Vsechny soucty podmnozin i s vybranymi indexy."""
    sums = [(0, ())]
    for i, value in enumerate(values):
        sums += [(total + value, chosen + (offset + i + 1,)) for total, chosen in sums]
    sums.sort()
    return sums


def divide(values):
    total = sum(values)
    if len(values) % 2 == 0 or total % 2 != 0:
        return None
    goal = total // 2
    middle = len(values) // 2
    left = subset_sums(values[:middle], 0)
    right = subset_sums(values[middle:], middle)
    keys = [total for total, _ in right]
    for have, chosen in left:
        at = bisect.bisect_left(keys, goal - have)
        while at < len(keys) and keys[at] == goal - have:
            both = chosen + right[at][1]
            if both:
                return both
            at += 1
    return None


def main():
    with open("jorp.in") as f:
        numbers = [int(word) for word in f.read().split()]
    n = numbers[0]
    values = numbers[1:1 + n]
    chosen = divide(values)
    with open("jorp.out", "w") as f:
        if chosen is None:
            f.write("0\n")
        else:
            f.write("%d\n" % len(chosen))
            f.write("".join("%d\n" % i for i in chosen))


if __name__ == "__main__":
    main()
