#!/usr/bin/env python3
"""Tabulates the benchmark results: one Markdown table of times and ratios per case.

Usage: report.py RESULTS_DIR

RESULTS_DIR holds neighbour_index_bench.json, correlator_bench.json (and
correlator_bench_own_maths.json, the same built with the own maths) and
posefit_bench.json (Google Benchmark's JSON output, with a "min" statistic over repetitions) and plugins.json (the
records of bench_plugins.m). A ratio is ours / peer: below 1 we are faster.
"""

import json
import math
import os
import sys

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_google_benchmark(path):
    """Maps each benchmark's name to its fastest repetition (the "min" statistic), or to
    its single run when it ran once; times in seconds."""
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for entry in data["benchmarks"]:
        if entry.get("error_occurred"):
            sys.exit(f"{entry['name']}: {entry.get('error_message', 'failed')}")
        is_min = entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "min"
        if entry.get("run_type") == "aggregate" and not is_min:
            continue
        name = entry.get("run_name", entry["name"])
        if name in runs and not is_min:
            continue
        record = dict(entry)
        record["seconds"] = entry["real_time"] * UNIT_SECONDS[entry["time_unit"]]
        runs[name] = record
    return runs


def fields(name):
    """nn/call/ours/scan/k:5/n:100 -> ['nn', 'call', 'ours', 'scan'], {'k': 5, 'n': 100}."""
    words, numbers = [], {}
    for part in name.split("/"):
        if ":" in part:
            key, value = part.split(":")
            numbers[key] = int(value)
        else:
            words.append(part)
    return words, numbers


def time_text(seconds):
    if seconds is None:
        return "-"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def ratio_text(ours, peer):
    if ours is None or peer is None or peer == 0:
        return "-"
    return f"{ours / peer:.2f}"


def growth_text(t1, t0, n1, n0):
    """Local exponent of the time in n: t ~ n^e between two sizes."""
    if t1 is None or t0 is None or t0 <= 0 or n1 == n0:
        return "-"
    return f"{math.log(t1 / t0) / math.log(n1 / n0):.2f}"


def table(title, header, rows):
    print(f"\n### {title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(str(cell) for cell in row) + " |")


def neighbour_tables(runs):
    cases = {}
    for name, record in runs.items():
        words, numbers = fields(name)
        if words[0] == "nn":
            cases[(words[1], words[2], numbers.get("k"), numbers["n"])] = record

    def seconds(phase, point_set, k, n, impl):
        if phase == "query" and impl == "brute":
            record = cases.get(("brutequery", point_set, k, n))
            return record["seconds"] if record else None
        record = cases.get((phase, point_set, k, n))
        if record is None or not record.get(f"{impl}_ns"):
            return None
        return 1e-9 * record[f"{impl}_ns"]

    impls = ("ours", "strip", "kdtree", "brute")
    sets = [s for s in ("uniform", "scan", "level") if any(key[1] == s for key in cases)]
    sizes = sorted({key[3] for key in cases})
    ks = sorted({key[2] for key in cases if key[2] is not None})
    for point_set in sets:
        rows = []
        for n in sizes:
            ours, strip, tree = (seconds("build", point_set, None, n, i)
                                 for i in ("ours", "strip", "kdtree"))
            rows.append([n, time_text(ours), time_text(strip), time_text(tree),
                         ratio_text(ours, tree), ratio_text(ours, strip)])
        table(f"Neighbour index, build and first query, {point_set} points",
              ["Na", "ours", "strip scan", "k-d tree", "ours / k-d tree", "ours / strip scan"],
              rows)
        rows = []
        for k in ks:
            previous = None
            for n in sizes:
                q = [seconds("query", point_set, k, n, impl) for impl in impls]
                c = [seconds("call", point_set, k, n, impl) for impl in impls]
                record = cases.get(("call", point_set, k, n))
                fallback = f"{record['fallback']:.4f}" if record and "fallback" in record else "-"
                growth = ["-", "-"]
                if previous is not None:
                    growth = [growth_text(c[0], previous[1][0], n, previous[0]),
                              growth_text(c[2], previous[1][2], n, previous[0])]
                rows.append([k, n] + [time_text(t) for t in q]
                            + [ratio_text(q[0], q[2]), ratio_text(q[0], q[1])]
                            + [time_text(t) for t in c]
                            + [ratio_text(c[0], c[2]), ratio_text(c[0], c[1]),
                               ratio_text(c[0], c[3]), fallback] + growth)
                previous = (n, c)
        table(f"Neighbour index, {point_set} points, gate 0.5, Nb = Na queries",
              ["k", "Na", "query ours", "query strip", "query k-d", "query brute",
               "ours / k-d", "ours / strip", "call ours", "call strip", "call k-d",
               "call brute", "ours / k-d", "ours / strip", "ours / brute", "strip share",
               "growth ours", "growth k-d"], rows)


def correlator_tables(runs, maths):
    by_key = {}
    for name, record in runs.items():
        words, numbers = fields(name)
        by_key[(words[2], numbers["k"], numbers["n"])] = record
    for case in ("compact", "scan"):
        rows = []
        for (c, k, n) in sorted(key for key in by_key if key[0] == case):
            r = by_key[(c, k, n)]
            terms = r["terms"]
            ours, limit, vector, queries, kdtree = (
                1e-9 * r.get(key, 0.0)
                for key in ("ours_ns", "limit_ns", "vector_ns", "queries_ns", "kdtree_ns"))
            rows.append([k, n, f"{terms:.0f}", f"{r['exp_share']:.2f}",
                         time_text(ours), time_text(limit), time_text(vector),
                         f"{1e9 * ours / terms:.2f}", f"{1e9 * limit / terms:.2f}",
                         f"{1e9 * vector / terms:.2f}",
                         ratio_text(ours, limit), ratio_text(ours, vector),
                         ratio_text(queries, ours) if k > 0 else "-",
                         ratio_text(queries, kdtree) if k > 0 else "-"])
        table(f"Correlator evaluate, {case} mixtures, {maths}, against the scalar loop and "
              "the vector kernel",
              ["k", "n", "terms", "exp share", "ours", "scalar loop", "vector kernel",
               "ns/term ours", "ns/term scalar", "ns/term vector", "ours / scalar",
               "ours / vector", "queries / ours", "queries / k-d tree"], rows)


def posefit_table(runs):
    rows = []
    calls = [name for name in runs if fields(name)[0][1] == "call"]
    for name in sorted(calls, key=lambda n: (fields(n)[1]["k"], fields(n)[1]["nits"],
                                             fields(n)[1]["n"])):
        record = runs[name]
        numbers = fields(name)[1]
        per_evaluation = record["seconds"] / record["evaluations"]
        evaluate = runs[f"posefit/evaluate/scan/k:{numbers['k']}/n:{numbers['n']}"]["seconds"]
        rows.append([numbers["k"], numbers["nits"], numbers["n"], time_text(record["seconds"]),
                     f"{record['evaluations']:.0f}", time_text(per_evaluation),
                     time_text(evaluate), ratio_text(per_evaluation, evaluate),
                     f"{1000 * record['error_m']:.2f} mm / {1000 * record['error_rad']:.2f} mrad"])
    table("posefit core (optimisePose), scan mixtures, start 0.14 m and 0.03 rad off",
          ["k", "nits", "n", "per call", "evaluations", "per evaluation",
           "evaluate alone (true pose)", "per evaluation / evaluate", "error of the pose"], rows)


def plugin_tables(records, neighbour_runs):
    proxlist = [r for r in records if r["group"] == "octave_proxlist"]
    if any(not r["agrees"] for r in proxlist):
        sys.exit("proxlist and its peers disagree")
    for point_set in ("uniform", "scan", "level"):
        rows = []
        keys = sorted({(int(r["k"]), int(r["n"])) for r in proxlist if r["set"] == point_set})
        for k, n in keys:
            found = {r["impl"]: r for r in proxlist
                     if r["set"] == point_set and int(r["k"]) == k and int(r["n"]) == n}

            def timed(impl, statistic="seconds"):
                return found[impl].get(statistic) if impl in found else None

            def ratios(ours, peer):
                return (f"{ratio_text(timed(ours), timed(peer))} / "
                        f"{ratio_text(timed(ours, 'median_seconds'), timed(peer, 'median_seconds'))}")

            core = neighbour_runs.get(f"nn/call/{point_set}/k:{k}/n:{n}")
            core_seconds = 1e-9 * core["ours_ns"] if core else None
            rows.append([k, n, time_text(timed("plugin")), time_text(timed("nanoflann")),
                         ratios("plugin", "nanoflann"), time_text(timed("matrix")),
                         time_text(timed("nanoflann_matrix")),
                         ratios("matrix", "nanoflann_matrix"), time_text(core_seconds),
                         ratio_text(timed("plugin"), core_seconds),
                         time_text(timed("octave_brute")),
                         ratio_text(timed("plugin"), timed("octave_brute"))])
        if rows:
            table(f"proxlist and proxmatrix from Octave, {point_set} points, gate 0.5, Nb = Na "
                  "(fastest of the alternated rounds; ratios fastest / median)",
                  ["k", "Na", "proxlist", "k-d plug-in (structure)", "proxlist / k-d",
                   "proxmatrix", "k-d plug-in (matrices)", "proxmatrix / k-d",
                   "core whole call", "proxlist / core", "Octave brute force",
                   "proxlist / Octave"], rows)

    posefit = [r for r in records if r["group"] == "octave_posefit"]
    if any(not r["same_pose"] or not r["score_agrees"] for r in posefit):
        sys.exit("the evaluation count or the Octave score does not match posefit")
    rows = []
    for r in sorted(posefit, key=lambda r: (r["k"], r["n"], r["nits"])):
        per_evaluation = r["seconds"] / r["evaluations"]
        rows.append([r["k"], f"{r['n']} / {r['n_observed']}", r["nits"], time_text(r["seconds"]),
                     r["evaluations"], time_text(per_evaluation),
                     time_text(r["octave_eval_seconds"]),
                     ratio_text(per_evaluation, r["octave_eval_seconds"]),
                     f"{r['octave_eval_seconds'] / per_evaluation:.0f}x"])
    table("posefit plug-in against the all-pairs score in Octave, per cost evaluation",
          ["k", "n (Sr / So)", "nits", "posefit call", "evaluations", "per evaluation",
           "Octave all-pairs evaluation", "ours / Octave", "speed-up"], rows)

    rows = []
    for r in sorted((r for r in records if r["group"] == "octave_reach"),
                    key=lambda r: (r["k"], r["n"])):
        reached = "yes" if r["reached"] else (
            f"no: ends {1000 * r['fminsearch_miss_m']:.1f} mm / "
            f"{1000 * r['fminsearch_miss_rad']:.1f} mrad away")
        rows.append([r["k"], r["n"], r["nits"], time_text(r["seconds"]),
                     time_text(r["fminsearch_seconds"]), r["fminsearch_evaluations"], reached,
                     ratio_text(r["seconds"], r["fminsearch_seconds"])])
    table("Reaching posefit's 200-iteration pose (within 1 mm and 1 mrad)",
          ["k", "n", "posefit nits needed", "posefit", "fminsearch (all pairs, Octave)",
           "fminsearch evaluations", "fminsearch reached", "posefit / fminsearch"], rows)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py RESULTS_DIR")
    results = sys.argv[1]
    neighbour = load_google_benchmark(os.path.join(results, "neighbour_index_bench.json"))
    neighbour_tables(neighbour)
    correlator_tables(load_google_benchmark(os.path.join(results, "correlator_bench.json")),
                      "the C library's exp")
    portable = os.path.join(results, "correlator_bench_own_maths.json")
    if os.path.exists(portable):
        correlator_tables(load_google_benchmark(portable), "the own maths")
    posefit_table(load_google_benchmark(os.path.join(results, "posefit_bench.json")))
    with open(os.path.join(results, "plugins.json")) as f:
        plugin_tables(json.load(f), neighbour)


if __name__ == "__main__":
    main()
