"""The posegraph-against-Ceres table from the runs bench-posegraph.sh made.

Reads RUNS/runs.txt (one line per run: "graph G kernel K solver S" and the
program's "name value" pairs) and the poses each run wrote, and prints one
markdown row per graph and kernel: both final costs and their relative
difference, the largest difference of a position and of an angle between the
two solutions, both times and their ratio, and both solvers' growth of peak
memory, with the memory per node.

Usage: posegraph_report.py RUNS
"""

import math
import os
import sys


def read_runs(folder):
    runs = {}
    with open(os.path.join(folder, "runs.txt")) as lines:
        for line in lines:
            words = line.split()
            pairs = dict(zip(words[0::2], words[1::2]))
            runs[(pairs["graph"], pairs["kernel"], pairs["solver"])] = pairs
    return runs


def read_poses(folder, graph, kernel, solver):
    path = os.path.join(folder, f"{graph}-{kernel}-{solver}.poses")
    with open(path) as lines:
        return [tuple(float(v) for v in line.split()) for line in lines]


def largest_differences(a, b):
    position = max(math.hypot(p[0] - q[0], p[1] - q[1]) for p, q in zip(a, b))
    angle = max(abs(math.remainder(p[2] - q[2], 2 * math.pi)) for p, q in zip(a, b))
    return position, angle


def main():
    folder = sys.argv[1]
    runs = read_runs(folder)
    print("## posegraph against Ceres Solver")
    print()
    print("Same graph, start and cost (1/2 sum rho(e' W e), node 1 held), each solver in a")
    print("process of its own on one thread; time from the graph in memory to the optimised")
    print("poses; memory is the growth of the process's peak resident set during it.")
    print()
    print("| graph | nodes | edges | kernel | final cost posegraph | Ceres | relative difference "
          "| largest position difference (m) | largest angle difference (rad) "
          "| time posegraph (s) | Ceres (s) | ratio | iterations posegraph / Ceres "
          "| memory posegraph (MB) | Ceres (MB) | posegraph bytes a node |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    graphs = []
    for graph, kernel, _ in runs:
        if (graph, kernel) not in graphs:
            graphs.append((graph, kernel))
    for graph, kernel in graphs:
        ours = runs.get((graph, kernel, "posegraph"))
        peer = runs.get((graph, kernel, "ceres"))
        if ours is None or peer is None:
            continue
        cost, peer_cost = float(ours["final_cost"]), float(peer["final_cost"])
        relative = abs(cost - peer_cost) / max(abs(peer_cost), sys.float_info.min)
        position, angle = largest_differences(read_poses(folder, graph, kernel, "posegraph"),
                                              read_poses(folder, graph, kernel, "ceres"))
        seconds, peer_seconds = float(ours["seconds"]), float(peer["seconds"])
        memory, peer_memory = int(ours["memory_kb"]), int(peer["memory_kb"])
        nodes = int(ours["nodes"])
        print(f"| {graph} | {nodes} | {ours['edges']} | {kernel} | {cost:.10g} | {peer_cost:.10g} "
              f"| {relative:.1e} | {position:.1e} | {angle:.1e} | {seconds:.3f} "
              f"| {peer_seconds:.3f} | {seconds / peer_seconds:.2f} "
              f"| {ours['iterations']} / {peer['iterations']} | {memory / 1024:.1f} "
              f"| {peer_memory / 1024:.1f} | {1024 * memory / nodes:.0f} |")


if __name__ == "__main__":
    main()
