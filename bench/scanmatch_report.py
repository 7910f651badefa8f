#!/usr/bin/env python3
"""Tabulates the real-scan matcher comparison of scripts/bench-scanmatch.sh.

Usage: scanmatch_report.py RESULTS_DIR

RESULTS_DIR holds scanmatch.json (bench_scanmatch.m: scanmatch and posefit)
and peer_matchers.json (one record per line, bench/pcl/peer_matchers.cpp:
PCL's ICP and NDT-2D). Every record gives, for one method, log, gap and
start, the translation and rotation error of each pair against the corrected
poses and its time in seconds. A pair succeeds within 0.1 m and 2 degrees.
"""

import json
import os
import statistics
import sys

METHODS = [("scanmatch", "scanmatch"), ("posefit", "posefit, 0.5 m cells"),
           ("pcl_icp", "PCL ICP"), ("pcl_ndt2d", "PCL NDT-2D")]


def percentile(values, q):
    """Linear interpolation between closest ranks, as Octave's prctile for q in (0, 100)."""
    v = sorted(values)
    k = (len(v) - 1) * q / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def summary(record):
    errors = record["errors"]
    translation = [e[0] for e in errors]
    rotation = [e[1] for e in errors]
    success = sum(1 for t, r in errors if t < 0.1 and r < 2) / len(errors)
    return {
        "success": 100.0 * success,
        "median": (statistics.median(translation), statistics.median(rotation)),
        "p90": (percentile(translation, 90), percentile(rotation, 90)),
        "ms": 1000.0 * statistics.median(record["times"]),
        "pairs": len(errors),
    }


def main():
    results = sys.argv[1]
    with open(os.path.join(results, "scanmatch.json")) as f:
        records = json.load(f)
    with open(os.path.join(results, "peer_matchers.json")) as f:
        records += [json.loads(line) for line in f if line.strip()]
    table = {}
    for r in records:
        table[(r["log"], r["gap"], r["start"], r["method"])] = summary(r)
    cases = sorted({(log, gap, start) for log, gap, start, _ in table},
                   key=lambda c: (c[0], c[2] != "odometry", c[1]))

    def print_table(cell):
        print("| log, gap, start | " + " | ".join(name for _, name in METHODS) + " |")
        print("|---" * (len(METHODS) + 1) + "|")
        for log, gap, start in cases:
            cells = [cell(table[key]) if key in table else "-"
                     for key in ((log, gap, start, method) for method, _ in METHODS)]
            label = f"{log} {gap}, {'odometry' if start == 'odometry' else 'no start'}"
            print(f"| {label} | " + " | ".join(cells) + " |")

    print("\n## Real scans: scan matchers side by side\n")
    print("Pairs of the corrected logs 1 and 5 scans apart (100 per log and gap), from the raw")
    print("odometry and from no start; success = within 0.1 m and 2 deg of the corrected poses;")
    print("median time per pair in ms (one core).\n")
    print_table(lambda s: f"{s['success']:.0f}% ({s['ms']:.2f} ms)")
    print("\nErrors: median and 90th percentile, metres / degrees.\n")
    print_table(lambda s: f"{s['median'][0]:.3f} / {s['median'][1]:.2f}; "
                          f"{s['p90'][0]:.3f} / {s['p90'][1]:.2f}")


if __name__ == "__main__":
    main()
