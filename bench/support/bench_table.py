#!/usr/bin/env python3
"""Prints the benchmarks' results (google benchmark JSON files) as one table: measure, size,
figure, floor, ratio, target.

Each benchmark reports its figure beside a floor measured in the same run, in counters:
  ours_<unit> / floor_<unit> / ratio / target       the main measure
  <name>_<unit> / <name>_ratio / <name>_target      a further measure of the same benchmark
                                                    (its floor is floor_<unit> unless it has
                                                    <name>_floor_<unit>)
  peak_MB, <name>_peak_MB / peak_target             the peak resident memory of the work
  peak_floor_MB, <name>_peak_floor_MB               the same program's peak doing the least
                                                    work of its kind (its fixed cost)
A ratio is figure / floor; a target is the ratio (or the peak) not to exceed.
"""
import json
import re
import sys

UNITS = ("ns", "us", "ms", "s", "MB")


def split_unit(name):
    for unit in UNITS:
        if name.endswith("_" + unit):
            return name[: -len(unit) - 1], unit
    return None, None


def fmt(value, unit=""):
    if value is None:
        return ""
    if unit == "ns" and value >= 10000:
        value, unit = value / 1000.0, "us"
    if unit == "us" and value >= 10000:
        value, unit = value / 1000.0, "ms"
    if unit == "ms" and value >= 10000:
        value, unit = value / 1000.0, "s"
    text = f"{value:.3g}" if abs(value) < 1000 else f"{value:,.0f}"
    return f"{text} {unit}".strip()


def rows_of(bench):
    name = bench["name"]
    parts = [p for p in name.split("/") if not re.match(r"^(iterations|repeats|real_time|min_time|threads):", p)]
    measure = parts[0]
    size = "/".join(parts[1:])
    counters = {k: v for k, v in bench.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}
    floors = {}
    for key, value in counters.items():
        stem, unit = split_unit(key)
        if stem == "floor":
            floors[unit] = value
    rows = []
    seen = set()
    for key, value in counters.items():
        stem, unit = split_unit(key)
        if stem is None or stem == "floor" or stem.endswith("_floor") or key in ("real_time", "cpu_time"):
            continue
        if stem == "peak" or stem.endswith("_peak"):
            target = counters.get(stem + "_target", counters.get("peak_target"))
            what = "" if stem == "peak" else " " + stem[: -len("_peak")]
            floor = counters.get(stem + "_floor_" + unit)
            rows.append((measure + what + " peak memory", size, fmt(value, unit), fmt(floor, unit),
                         f"{value / floor:.2f}" if floor else "", fmt(target, unit) if target else ""))
            continue
        label = "" if stem == "ours" else stem
        if label in seen:
            continue
        seen.add(label)
        floor = counters.get(f"{stem}_floor_{unit}", floors.get(unit))
        ratio = counters.get("ratio" if stem == "ours" else f"{stem}_ratio")
        if ratio is None and floor:
            ratio = value / floor
        target = counters.get("target" if stem == "ours" else f"{stem}_target")
        rows.append((measure + (" " + label if label else ""), size, fmt(value, unit), fmt(floor, unit),
                     f"{ratio:.2f}" if ratio is not None else "", f"{target:g}" if target else ""))
    if not rows:
        unit = bench.get("time_unit", "ns")
        rows.append((measure, size, fmt(bench.get("real_time"), unit), "", "", ""))
    return rows


def main(paths):
    table = [("measure", "size", "figure", "floor", "ratio", "target")]
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"{path}: no results ({e})", file=sys.stderr)
            continue
        for bench in data.get("benchmarks", []):
            if bench.get("run_type") == "aggregate":
                continue
            table.extend(rows_of(bench))
    widths = [max(len(str(r[i])) for r in table) for i in range(6)]
    for n, row in enumerate(table):
        print("  ".join(str(c).ljust(widths[i]) if i < 2 else str(c).rjust(widths[i]) for i, c in enumerate(row)))
        if n == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main(sys.argv[1:])
