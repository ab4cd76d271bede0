#!/usr/bin/env python3
"""Runs the board and order benchmarks three times for each setting and prints the table of the medians each run
reported: min / median / max over the runs, program and raw, and the ratio of the medians.

    bench/run_table.py BUILD_DIR --pg "host=... dbname=..." [--rows N] [--runs 3] [--only board|order] [--data DIR]
"""
import argparse
import re
import statistics
import subprocess
import sys

LINE = re.compile(r"^\s*(?P<what>[^:]+): program (?P<p>[\d.]+) .*?; raw (?P<r>[\d.]+)")
RATE = re.compile(r"^(?P<w>\d+) workstations saving: program (?P<p>\d+) orders/s .*?raw (?P<r>\d+) orders/s"
                  r".*saved twice under one number: (?P<d>\d+)")


def run(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    sys.stderr.write(out)
    return out


def spread(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("build")
    a.add_argument("--pg", required=True)
    a.add_argument("--rows", default="2000000")
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--only", default="")
    a.add_argument("--data", default="")
    args = a.parse_args()
    rows = []
    backends = [("SQLite", ["--data", args.data] if args.data else []), ("PostgreSQL", ["--pg", args.pg])]
    if args.only in ("", "board"):
        for name, extra in backends:
            for today in (1000, 3000, 10000):
                figures = {}
                for _ in range(args.runs):
                    out = run([args.build + "/bench/board_bench", "--rows", args.rows, "--today", str(today)] + extra)
                    for line in out.splitlines():
                        m = LINE.match(line)
                        if m:
                            figures.setdefault(m["what"].strip(), []).append((float(m["p"]), float(m["r"])))
                for what, values in figures.items():
                    if what.startswith("30-day") and today != 3000:
                        continue
                    p = [v[0] for v in values]
                    r = [v[1] for v in values]
                    rows.append((f"{what}, {name}, {today} today", spread(p) + " ms", spread(r) + " ms",
                                 "%.2f" % (statistics.median(p) / statistics.median(r))))
    if args.only in ("", "order"):
        for name, extra in backends:
            p, r = [], []
            for _ in range(args.runs):
                out = run([args.build + "/bench/order_bench", "--rows", args.rows, "--today", "3000",
                           "--orders", "100", "--workstations", "1"] + extra)
                for line in out.splitlines():
                    m = LINE.match(line)
                    if m:
                        p.append(float(m["p"]))
                        r.append(float(m["r"]))
            rows.append((f"save of a 10-line order, {name}, 3000 today", spread(p) + " ms", spread(r) + " ms",
                         "%.2f" % (statistics.median(p) / statistics.median(r))))
        for today in (3000, 10000):
            p, r, dups = [], [], 0
            for _ in range(args.runs):
                out = run([args.build + "/bench/order_bench", "--rows", args.rows, "--today", str(today),
                           "--orders", "100", "--workstations", "8", "--pg", args.pg])
                for line in out.splitlines():
                    m = RATE.match(line)
                    if m:
                        p.append(float(m["p"]))
                        r.append(float(m["r"]))
                        dups += int(m["d"])
            rows.append((f"8 workstations saving, PostgreSQL, {today} today (orders/s; duplicates {dups})",
                         spread(p), spread(r), "%.2f" % (statistics.median(r) / statistics.median(p))))
    print("| figure | program (min / median / max) | raw, same statements | ratio |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
