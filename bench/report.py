#!/usr/bin/env python3
"""Pairs kitbag's benchmark results with its peers' and prints two tables.

Usage: report.py [--no-judge] [--load START END] TARGETS OUT_JSON RESULT_JSON...

--no-judge (smoke runs) prints the figures without saying whether a target
is met. --load gives the load average at the start and the end of the run,
which is printed and kept in OUT_JSON.

Benchmarks are named "<area>/<library>" or "<area>/<library>/<size>". A
figure is the time per item in ns when the benchmark counts items, the
speed in MB/s when it counts bytes, else the time per iteration in ns. With
repetitions, the best run counts (the machine is shared; the best run is the
least disturbed one), and the spread of a figure is (worst - best) / best
over its repetitions. A ratio's spread is that of its two figures together,
(1 + a)(1 + b) - 1: how far the ratio could move between any pairing of
their runs. A ratio whose spread exceeds 10% is marked "noisy" rather than
met or missed. A counter (such as peak_kib) is read as it stands, the
lowest of its repetitions.

Each row of TARGETS names: area, peer, kind, target, the size at which the
target is judged ("*" every size, the worst one shown; "-" none in the name),
and a note. Kinds:
  time        kitbag time / peer time <= target
  throughput  kitbag speed / peer speed >= target
  counter:X   kitbag's counter X / the peer's <= target
  limit:X     kitbag's counter X itself <= target (the peer's shown beside it)
  growth      kitbag's cost per item at the largest size / at the smallest
              <= target (the peer's growth is shown beside it)
  peer_growth that growth <= target x the peer's growth over the same sizes
  max:X       kitbag's counter X itself <= target (peer "-"; at "*" judges
              the largest value over the sizes)
The second table, the scaling table, shows every area measured at more than
one size: the cost per item at each size and its growth.
"""
import json
import sys

NOISY = 0.10


def load(paths):
    """Returns (figures, counters, spreads): name -> (best value, unit);
    name -> {counter: lowest value}; name or (name, counter) -> spread."""
    samples = {}   # name -> ([values], unit, better)
    csamples = {}  # (name, counter) -> [values]
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"report: skipping {path}: {e}", file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            # Drop what Google Benchmark appends to a name: "iterations:1",
            # "repeats:3", "real_time", "manual_time", ...
            name = "/".join(p for p in b["name"].split("/")
                            if ":" not in p and p not in ("real_time", "manual_time"))
            if "bytes_per_second" in b:
                value, unit, better = b["bytes_per_second"] / 1e6, "MB/s", max
            elif "items_per_second" in b:
                value, unit, better = 1e9 / b["items_per_second"], "ns", min
            else:
                scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                value, unit, better = b["real_time"] * scale, "ns", min
            samples.setdefault(name, ([], unit, better))[0].append(value)
            known = {"name", "run_name", "run_type", "repetitions", "repetition_index",
                     "threads", "iterations", "real_time", "cpu_time", "time_unit",
                     "family_index", "per_family_instance_index", "bytes_per_second",
                     "items_per_second", "label", "aggregate_name", "aggregate_unit"}
            for key, v in b.items():
                if key not in known and isinstance(v, (int, float)):
                    csamples.setdefault((name, key), []).append(v)
    figures, counters, spreads = {}, {}, {}
    for name, (values, unit, better) in samples.items():
        best = better(values)
        worst = min(values) if better is max else max(values)
        figures[name] = (best, unit)
        spreads[name] = abs(worst - best) / best if best else 0.0
    for (name, key), values in csamples.items():
        lo, hi = min(values), max(values)
        counters.setdefault(name, {})[key] = lo
        spreads[(name, key)] = (hi - lo) / lo if lo else 0.0
    return figures, counters, spreads


def combined(*parts):
    """The spread of a ratio of figures with these spreads."""
    out = 1.0
    for p in parts:
        if p is None:
            return None
        out *= 1 + p
    return out - 1


def size_key(s):
    return int(s) if s.lstrip("-").isdigit() else -1


def sizes_of(figures, area, lib):
    prefix = f"{area}/{lib}"
    out = set()
    for n in figures:
        if n == prefix:
            out.add("-")
        elif n.startswith(prefix + "/"):
            out.add(n[len(prefix) + 1:])
    return sorted(out, key=size_key)


def full(area, lib, size):
    return f"{area}/{lib}" if size == "-" else f"{area}/{lib}/{size}"


def speed_ratio(k, p, unit):
    """kitbag's speed over the peer's."""
    return k / p if unit == "MB/s" else p / k


def judge(figures, counters, spreads, area, peer, kind, target, at):
    """Returns (shown size, kitbag figure, peer figure, unit, ratio, met,
    spread)."""
    sizes = sizes_of(figures, area, "kitbag")
    if kind in ("growth", "peer_growth"):
        num = [s for s in sizes if s.isdigit()]
        if len(num) < 2:
            return "-", None, None, "x", None, None, None
        lo, hi = num[0], num[-1]
        kl, kh = full(area, "kitbag", lo), full(area, "kitbag", hi)
        k = figures[kh][0] / figures[kl][0]
        p = None
        if full(area, peer, hi) in figures and full(area, peer, lo) in figures:
            p = figures[full(area, peer, hi)][0] / figures[full(area, peer, lo)][0]
        if kind == "peer_growth":
            if p is None:
                return f"{lo}..{hi}", k, None, "x", None, None, None
            return (f"{lo}..{hi}", k, p, "x", k / p, k <= target * p,
                    combined(spreads.get(kl), spreads.get(kh),
                             spreads.get(full(area, peer, lo)), spreads.get(full(area, peer, hi))))
        return (f"{lo}..{hi}", k, p, "x", k, k <= target,
                combined(spreads.get(kl), spreads.get(kh)))
    chosen = sizes if at == "*" else [at] if at in sizes else []
    worst, worst_bad = None, None
    for size in chosen:
        kn, pn = full(area, "kitbag", size), full(area, peer, size)
        if kind.startswith("max:"):
            c = kind.split(":", 1)[1]
            k = counters.get(kn, {}).get(c)
            p, unit = None, c
            ratio = k
            met = None if k is None else k <= target
            spread = spreads.get((kn, c))
        elif kind.startswith(("counter:", "limit:")):
            c = kind.split(":", 1)[1]
            k = counters.get(kn, {}).get(c)
            p = counters.get(pn, {}).get(c)
            unit = c
            if kind.startswith("limit:"):
                ratio = k
            else:
                ratio = k / p if k and p else None
            met = None if ratio is None else ratio <= target
            spread = combined(spreads.get((kn, c)), spreads.get((pn, c)))
        else:
            if kn not in figures or pn not in figures:
                continue
            (k, unit), (p, _) = figures[kn], figures[pn]
            if kind == "time":
                ratio = k / p if unit == "ns" else p / k
                met = ratio <= target
            else:
                ratio = speed_ratio(k, p, unit)
                met = ratio >= target
            spread = combined(spreads.get(kn), spreads.get(pn))
        row = (size, k, p, unit, ratio, met, spread)
        # The size shown is the worst one: the farthest from its target.
        bad = None if ratio is None else (-ratio if kind == "throughput" else ratio)
        if worst is None or (bad is not None and (worst_bad is None or bad > worst_bad)):
            worst, worst_bad = row, bad
    if worst is None:
        return at, None, None, "", None, None, None
    return worst


def num(v):
    if v is None:
        return "-"
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}" if v >= 0.1 else f"{v:.3f}"


def main():
    argv = sys.argv[1:]
    no_judge = bool(argv) and argv[0] == "--no-judge"
    if no_judge:
        argv = argv[1:]
    load_avg = None
    if argv and argv[0] == "--load":
        load_avg = dict(start=argv[1], end=argv[2])
        argv = argv[3:]
    targets_path, out_path, *results = argv
    figures, counters, spreads = load(results)
    rows = []
    for line in open(targets_path):
        if not line.strip() or line.startswith("#"):
            continue
        area, peer, kind, target, at, *note = line.rstrip("\n").split("\t")
        target = float(target)
        size, k, p, unit, ratio, met, spread = judge(figures, counters, spreads, area, peer, kind,
                                                     target, at)
        if no_judge:
            met = None
        noisy = met is not None and spread is not None and spread > NOISY
        rows.append(dict(area=area, size=size, peer=peer, kind=kind, target=target, unit=unit,
                         kitbag=k, peer_figure=p, ratio=ratio, met=met, spread=spread,
                         noisy=noisy, note=note[0] if note else ""))

    if load_avg is not None:
        print(f"load average (1, 5, 15 min): {load_avg['start']} at the start, "
              f"{load_avg['end']} at the end")
    fmt = "{:<28} {:>9} {:>9} {:>9} {:<5} {:<7} {:>7} {:>8} {:>7} {:>5}"
    print(fmt.format("benchmark", "size", "kitbag", "peer", "unit", "peer", "ratio", "target",
                     "spread", "met"))
    for r in rows:
        op = "<=" if r["kind"] != "throughput" else ">="
        if r["met"] is None:
            met = "-"
        elif r["noisy"]:
            met = "noisy"
        else:
            met = "yes" if r["met"] else "NO"
        unit = r["unit"]
        if r["kind"].startswith("counter:"):
            unit = "KiB"
        elif r["kind"].startswith("limit:"):
            unit = "count"
        elif r["kind"].startswith("max:"):
            unit = "-"  # the counter's own unit, named in the note
        spread = "-" if r["spread"] is None else f"{100 * r['spread']:.0f}%"
        print(fmt.format(r["area"], r["size"], num(r["kitbag"]), num(r["peer_figure"]), unit,
                         r["peer"], num(r["ratio"]),
                         f"{op}{r['target']:g}" + ("" if r["kind"].startswith(("max:", "limit:")) else "x"),
                         spread, met))
    judged = [r for r in rows if r["met"] is not None and not r["noisy"]]
    if not no_judge:
        print(f"targets: {sum(1 for r in judged if r['met'])} met, "
              f"{sum(1 for r in judged if not r['met'])} missed, "
              f"{sum(1 for r in rows if r['noisy'])} noisy (spread over {100 * NOISY:.0f}%), "
              f"{sum(1 for r in rows if r['met'] is None)} not measured")

    # Scaling: every area/library measured at two sizes or more.
    scaling = []
    libs = sorted({tuple(n.split("/")[:2]) for n in figures if n.count("/") >= 2})
    all_sizes = sorted({n.split("/")[2] for n in figures if n.count("/") >= 2}, key=size_key)
    for area, lib in libs:
        sizes = [s for s in sizes_of(figures, area, lib) if s.isdigit()]
        if len(sizes) < 2:
            continue
        per = {s: figures[full(area, lib, s)][0] for s in sizes}
        unit = figures[full(area, lib, sizes[0])][1]
        grow = per[sizes[-1]] / per[sizes[0]]
        if unit == "MB/s":
            grow = 1 / grow  # growth of the cost, not of the speed
        scaling.append(dict(area=area, library=lib, unit=unit, per_size=per, growth=grow))
    if scaling:
        print()
        print("scaling: cost per item at each size (MB/s rows: speed), growth = cost at the "
              "largest size / at the smallest")
        sfmt = "{:<28} {:<7} {:<5}" + " {:>9}" * len(all_sizes) + " {:>7}"
        print(sfmt.format("area", "library", "unit", *all_sizes, "growth"))
        for s in scaling:
            print(sfmt.format(s["area"], s["library"], s["unit"],
                              *[num(s["per_size"].get(z)) for z in all_sizes], num(s["growth"])))

    # Peak memory: every area/library whose runs count peak_kib at two sizes
    # or more (a fresh process each, such as the tool on a pipe).
    peaks = []
    for area, lib in libs:
        per = {s: counters[full(area, lib, s)]["peak_kib"] for s in sizes_of(figures, area, lib)
               if s.isdigit() and "peak_kib" in counters.get(full(area, lib, s), {})}
        if len(per) >= 2:
            peaks.append(dict(area=area, library=lib, per_size=per))
    if peaks:
        peak_sizes = sorted({z for p in peaks for z in p["per_size"]}, key=size_key)
        print()
        print("peak memory: peak resident KiB of the process at each size")
        pfmt = "{:<28} {:<7}" + " {:>10}" * len(peak_sizes)
        print(pfmt.format("area", "library", *peak_sizes))
        for p in peaks:
            print(pfmt.format(p["area"], p["library"], *[num(p["per_size"].get(z)) for z in peak_sizes]))

    with open(out_path, "w") as f:
        json.dump(dict(targets=rows, scaling=scaling, load_average=load_avg,
                       peak_memory=peaks), f, indent=1)


if __name__ == "__main__":
    main()
