#!/usr/bin/env python3
"""JSON listing benchmark: `ls -lR --json .` beside `ls -lR .` on the same image, in one run.

Makes an image with genisoimage -R -J of one directory W holding 100,000 empty files, then runs
in interleaved rounds, for the primary and the Rock Ridge names, `ls -lR .` and
`ls -lR --json .` (output to /dev/null) and prints the median wall time of each and the median
of the per-round ratios JSON / plain. Goal: within 1.5 x.

    bench/json.py [--tool build/rel/ISO9660] [--rounds 11] [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from trees import cached_image, make_wide

MODES = ["--names=iso", "--names=rockridge"]


def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o", image, src], check=True)


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "rel", "ISO9660"))
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--keep", help="directory for the image, kept between runs")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="json-bench-")
    os.makedirs(work, exist_ok=True)
    wide = cached_image(work, "wide", lambda r: make_wide(r, 100000), author)

    print("ls -lR . of 100,000 files, %d rounds, median wall time" % args.rounds)
    print("%-18s %12s %12s %14s" % ("names", "ls -lR", "--json", "ratio json/ls"))
    for mode in MODES:
        plain = [args.tool, mode, wide, "ls", "-lR", "."]
        json = [args.tool, mode, "--json", wide, "ls", "-lR", "."]
        timed(plain)  # warm the page cache
        times = {"plain": [], "json": []}
        ratios = []
        for r in range(args.rounds):
            order = [("plain", plain), ("json", json)]
            if r % 2:
                order.reverse()
            got = {}
            for name, argv in order:
                got[name] = timed(argv)
                times[name].append(got[name])
            ratios.append(got["json"] / got["plain"])
        print("%-18s %10.1fms %10.1fms %13.2fx" % (
            mode, 1000 * statistics.median(times["plain"]), 1000 * statistics.median(times["json"]),
            statistics.median(ratios)))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
