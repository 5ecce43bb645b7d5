import sys


def read_input():
    data = open("jorp.in").read().split()
    n = int(data[0])
    return [int(v) for v in data[1:n + 1]]


def search(items):
    # dynamic programming over reachable sums, remembering a parent for each
    total = sum(items)
    if len(items) % 2 == 0 or total % 2:
        return []
    target = total // 2
    parent = {0: None}
    for index, item in enumerate(items):
        for reached in list(parent.keys()):
            new = reached + item
            if new not in parent:
                parent[new] = (reached, index)
        if target in parent and target != 0:
            break
    if target not in parent or parent[target] is None:
        return []
    picked = []
    node = target
    while parent[node] is not None:
        node, index = parent[node]
        picked.append(index + 1)
    return sorted(picked)


items = read_input()
answer = search(items)
out = open("jorp.out", "w")
print(len(answer), file=out)
for i in answer:
    print(i, file=out)
out.close()
sys.exit(0)
