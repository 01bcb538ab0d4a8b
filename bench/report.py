#!/usr/bin/env python3
"""Pairs kitbag's benchmark results with its peers' and prints the table.

Benchmarks are named "<area>/<library>/<size>". Each row of targets.tsv
names an area, the peer library, the kind of ratio and its target. Usage:
report.py TARGETS OUT_JSON RESULT_JSON...
"""
import json
import sys


def load(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"].split("/iterations:")[0]
            items = b.get("items_per_second")
            # Time per item when the benchmark counts items, else per iteration.
            per = 1e9 / items if items else b["real_time"]
            times[name] = per
    return times


def main():
    targets_path, out_path, *results = sys.argv[1:]
    times = load(results)
    rows = []
    for line in open(targets_path):
        if not line.strip() or line.startswith("#"):
            continue
        area, peer, kind, target, *note = line.rstrip("\n").split("\t")
        target = float(target)
        sizes = sorted({n.split("/")[2] for n in times
                        if n.startswith(area + "/kitbag/")}, key=lambda s: int(s) if s.isdigit() else 0)
        if not sizes:
            rows.append(dict(benchmark=area, peer=peer, kind=kind, target=target,
                             kitbag=None, peer_figure=None, ratio=None, met=None))
        for size in sizes:
            k = times.get(f"{area}/kitbag/{size}")
            p = times.get(f"{area}/{peer}/{size}")
            ratio = met = None
            if k and p:
                ratio = k / p if kind == "time" else p / k
                met = ratio <= target if kind == "time" else ratio >= target
            rows.append(dict(benchmark=f"{area}/{size}", peer=peer, kind=kind, target=target,
                             kitbag=k, peer_figure=p, ratio=ratio, met=met))
    fmt = "{:<32} {:>12} {:>12} {:<10} {:>7} {:>10} {:>4}"
    print(fmt.format("benchmark", "kitbag ns", "peer ns", "peer", "ratio", "target", "met"))
    for r in rows:
        def num(v):
            return "-" if v is None else f"{v:.2f}"
        tgt = ("<= " if r["kind"] == "time" else ">= ") + f"{r['target']:g}x"
        met = "-" if r["met"] is None else ("yes" if r["met"] else "NO")
        print(fmt.format(r["benchmark"], num(r["kitbag"]), num(r["peer_figure"]), r["peer"],
                         num(r["ratio"]), tgt, met))
    with open(out_path, "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
