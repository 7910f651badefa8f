#!/usr/bin/env python3
"""Tabulates the real-scan matcher comparison of scripts/bench-scanmatch.sh.

Usage: scanmatch_report.py RESULTS_DIR [BASELINE_DIR]

RESULTS_DIR holds scanmatch.json (bench_scanmatch.m: scanmatch, posefit and
the start itself), chain.json (its whole logs chained), peer_matchers.json (one record per line,
bench/pcl/peer_matchers.cpp: PCL's ICP and NDT-2D) and the pair files
pairs_LOG_GAP.txt. Every record gives, for one method, log, gap and start,
the translation and rotation error of each pair against the corrected poses
and its time in seconds. A pair succeeds within 0.1 m and 2 degrees.

Prints the side-by-side table, the per-pair comparison against the peers'
union (with the pairs some peer aligns and scanmatch does not, and those
whose start scanmatch left) and writes every pair's errors to
RESULTS_DIR/scanmatch_pairs.tsv, then the heading error summed over each
whole chained log without and with the sweep correction. With BASELINE_DIR, the results of an
earlier run on the same pairs, it also lists the pairs scanmatch gained and
lost since.
"""

import json
import os
import statistics
import sys

METHODS = [("scanmatch", "scanmatch"), ("posefit", "posefit, 0.5 m cells"),
           ("pcl_icp", "PCL ICP"), ("pcl_ndt2d", "PCL NDT-2D")]
PEERS = ["pcl_icp", "pcl_ndt2d"]


def percentile(values, q):
    """Linear interpolation between closest ranks, as Octave's prctile for q in (0, 100)."""
    v = sorted(values)
    k = (len(v) - 1) * q / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def succeeded(error):
    return error[0] < 0.1 and error[1] < 2


def summary(record):
    errors = record["errors"]
    translation = [e[0] for e in errors]
    rotation = [e[1] for e in errors]
    success = sum(1 for e in errors if succeeded(e)) / len(errors)
    return {
        "success": 100.0 * success,
        "median": (statistics.median(translation), statistics.median(rotation)),
        "p90": (percentile(translation, 90), percentile(rotation, 90)),
        "ms": 1000.0 * statistics.median(record["times"]),
        "pairs": len(errors),
    }


def load(results):
    """Every record by (log, gap, start, method)."""
    with open(os.path.join(results, "scanmatch.json")) as f:
        records = json.load(f)
    peers = os.path.join(results, "peer_matchers.json")
    if os.path.exists(peers):
        with open(peers) as f:
            records += [json.loads(line) for line in f if line.strip()]
    return {(r["log"], r["gap"], r["start"], r["method"]): r for r in records}


def pair_indices(results, log, gap):
    """The reference scan of every pair, as the pair file lists them."""
    with open(os.path.join(results, f"pairs_{log}_{gap}.txt")) as f:
        lines = f.read().split("\n")
    count = int(lines[0])
    return [int(lines[1 + 3 * k].split()[0]) for k in range(count)]


def label_of(case):
    log, gap, start = case
    return f"{log} {gap}, {'odometry' if start == 'odometry' else 'no start'}"


def error_text(error):
    return f"{error[0]:.3f} m {error[1]:.2f} deg"


def main():
    results = sys.argv[1]
    records = load(results)
    table = {key: summary(r) for key, r in records.items()}
    cases = sorted({(log, gap, start) for log, gap, start, _ in table},
                   key=lambda c: (c[0], c[2] != "odometry", c[1]))

    def print_table(cell):
        print("| log, gap, start | " + " | ".join(name for _, name in METHODS) + " |")
        print("|---" * (len(METHODS) + 1) + "|")
        for case in cases:
            cells = [cell(table[key]) if key in table else "-"
                     for key in (case + (method,) for method, _ in METHODS)]
            print(f"| {label_of(case)} | " + " | ".join(cells) + " |")

    print("\n## Real scans: scan matchers side by side\n")
    print("Pairs of the corrected logs 1 and 5 scans apart (100 per log and gap), from the raw")
    print("odometry and from no start; success = within 0.1 m and 2 deg of the corrected poses;")
    print("median time per pair in ms (one core).\n")
    print_table(lambda s: f"{s['success']:.0f}% ({s['ms']:.2f} ms)")
    print("\nErrors: median and 90th percentile, metres / degrees.\n")
    print_table(lambda s: f"{s['median'][0]:.3f} / {s['median'][1]:.2f}; "
                          f"{s['p90'][0]:.3f} / {s['p90'][1]:.2f}")

    print("\n## Real scans: scanmatch against the peers, pair by pair\n")
    print("Peers = PCL ICP or PCL NDT-2D. 'peers only': pairs a peer aligns and scanmatch does")
    print("not; 'scanmatch only': the reverse. 'start kept': of the pairs whose start is")
    print("within tolerance, those scanmatch ends within tolerance.\n")
    print("| log, gap, start | scanmatch | peers' union | scanmatch or a peer | peers only "
          "| scanmatch only | start kept |")
    print("|---|---|---|---|---|---|---|")
    listings = []
    rows = []
    for case in cases:
        ours = records.get(case + ("scanmatch",))
        if ours is None:
            continue
        n = len(ours["errors"])
        indices = pair_indices(results, case[0], case[1])
        ok = [succeeded(e) for e in ours["errors"]]
        peers = [records[case + (m,)] for m in PEERS if case + (m,) in records]
        peer_ok = [any(succeeded(p["errors"][k]) for p in peers) for k in range(n)]
        start = records.get(case + ("start",))
        start_ok = [succeeded(e) for e in start["errors"]] if start else [False] * n
        kept = sum(1 for k in range(n) if start_ok[k] and ok[k])
        good_starts = sum(start_ok)
        kept_text = (f"{kept} of {good_starts} ({100.0 * kept / good_starts:.0f}%)"
                     if good_starts else "-")
        print(f"| {label_of(case)} | {sum(ok)} | {sum(peer_ok)} | "
              f"{sum(a or b for a, b in zip(ok, peer_ok))} | "
              f"{sum(b and not a for a, b in zip(ok, peer_ok))} | "
              f"{sum(a and not b for a, b in zip(ok, peer_ok))} | {kept_text} |")
        missed = [f"{indices[k]} ({error_text(ours['errors'][k])})" for k in range(n)
                  if peer_ok[k] and not ok[k]]
        left = [f"{indices[k]} ({error_text(ours['errors'][k])}, start "
                f"{error_text(start['errors'][k])})" for k in range(n)
                if start_ok[k] and not ok[k]]
        if missed:
            listings.append(f"- {label_of(case)}, peers only: " + ", ".join(missed))
        if left:
            listings.append(f"- {label_of(case)}, start left: " + ", ".join(left))
        for k in range(n):
            row = [case[0], str(case[1]), case[2], str(indices[k])]
            for method in ["start", "scanmatch", "posefit"] + PEERS:
                r = records.get(case + (method,))
                row += [f"{r['errors'][k][0]:.4f}", f"{r['errors'][k][1]:.3f}"] if r else ["", ""]
            rows.append("\t".join(row))
    if listings:
        print("\nPairs by reference scan (scanmatch's error):\n")
        print("\n".join(listings))
    with open(os.path.join(results, "scanmatch_pairs.tsv"), "w") as f:
        header = ["log", "gap", "start", "scan"]
        for method in ["start", "scanmatch", "posefit"] + PEERS:
            header += [f"{method}_m", f"{method}_deg"]
        f.write("\t".join(header) + "\n" + "\n".join(rows) + "\n")

    chain_file = os.path.join(results, "chain.json")
    if os.path.exists(chain_file):
        with open(chain_file) as f:
            chains = json.load(f)
        print("\n## Real scans: the heading error summed over a whole chained log\n")
        print("Every consecutive pair of each log matched from the raw odometry; the signed")
        print("heading errors against the corrected poses summed over the steps within")
        print("tolerance and over all steps, without and with the correction for the turn")
        print("during each sweep (turn rates from the raw odometry, sweep time in ms per")
        print("180 degrees).\n")
        print("| log | sweep | steps | within tolerance | sum, steps within (deg) "
              "| sum, all steps (deg) | mean a step within (deg) |")
        print("|---|---|---|---|---|---|---|")
        for c in chains:
            heading = c["heading"]
            within = [h for h, ok in zip(heading, c["ok"]) if ok]
            sweep = f"{1000.0 * c['sweep']:.0f} ms" if c["sweep"] else "none"
            print(f"| {c['log']} | {sweep} | {len(heading)} | {len(within)} | {sum(within):.2f} "
                  f"| {sum(heading):.2f} | {sum(within) / len(within):.4f} |")

    if len(sys.argv) > 2:
        baseline = load(sys.argv[2])
        print("\n## scanmatch against the baseline run, pair by pair\n")
        print("| log, gap, start | baseline | now | gained | lost |")
        print("|---|---|---|---|---|")
        changes = []
        for case in cases:
            now = records.get(case + ("scanmatch",))
            before = baseline.get(case + ("scanmatch",))
            if now is None or before is None:
                continue
            indices = pair_indices(results, case[0], case[1])
            a = [succeeded(e) for e in before["errors"]]
            b = [succeeded(e) for e in now["errors"]]
            gained = [k for k in range(len(a)) if b[k] and not a[k]]
            lost = [k for k in range(len(a)) if a[k] and not b[k]]
            print(f"| {label_of(case)} | {sum(a)} | {sum(b)} | {len(gained)} | {len(lost)} |")
            for name, ks in (("gained", gained), ("lost", lost)):
                if ks:
                    changes.append(f"- {label_of(case)}, {name}: " + ", ".join(
                        f"{indices[k]} ({error_text(before['errors'][k])} -> "
                        f"{error_text(now['errors'][k])})" for k in ks))
        if changes:
            print("\nPairs by reference scan (error before -> now):\n")
            print("\n".join(changes))


if __name__ == "__main__":
    main()
