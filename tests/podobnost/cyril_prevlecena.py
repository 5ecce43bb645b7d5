import bisect


def main():
    # nacteni vstupu
    with open('jorp.in') as vstup:
        cisla = [int(x) for x in vstup.read().split()]
    pocet = cisla[0]
    prvky = cisla[1:1 + pocet]
    vyber = rozdel(prvky)
    with open('jorp.out', 'w') as vystup:
        if vyber is None:
            vystup.write('0\n')
        else:
            vystup.write('%d\n' % len(vyber))
            vystup.write(''.join('%d\n' % k for k in vyber))


def soucty(prvky, posun):
    # kazda podmnozina se svym souctem
    vsechny = [(0, ())]
    for k, x in enumerate(prvky):
        vsechny += [(s + x, vzate + (posun + k + 1,)) for s, vzate in vsechny]
    vsechny.sort()
    return vsechny


def rozdel(prvky):
    celkem = sum(prvky)
    if len(prvky) % 2 == 0 or celkem % 2 != 0:
        return None
    cil = celkem // 2
    pul = len(prvky) // 2
    leva = soucty(prvky[:pul], 0)
    prava = soucty(prvky[pul:], pul)
    klice = [celkem for celkem, _ in prava]
    for mam, vzate in leva:
        kde = bisect.bisect_left(klice, cil - mam)
        while kde < len(klice) and klice[kde] == cil - mam:
            obe = vzate + prava[kde][1]
            if obe:
                return obe
            kde += 1
    return None


if __name__ == "__main__":
    main()
