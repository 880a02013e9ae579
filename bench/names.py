#!/usr/bin/env python3
"""Name-source benchmark: the cost of Rock Ridge and Joliet names beside the primary names.

Makes two images with genisoimage -R -J (one directory of 100,000 files; 300 x 100 nested
directories with one small file in each, 30,000 directories in all), then runs in interleaved
rounds, for each name source:
  - `ls W` of the wide directory,
  - `read` of one small file three levels down in the deep image (the image opened each time),
and prints the median wall time per source and the median of the per-round ratios to the primary
names (above 1 is slower). Goals: a wide listing within 1.5 x and the deep read within 2 x.
With --baseline, another build of the tool runs every source in the same rounds (its ratios are
to its own primary names), for before-and-after figures from one run.

    bench/names.py [--tool build/rel/ISO9660] [--baseline OTHER_TOOL] [--rounds 11] [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from trees import cached_image, make_deep, make_wide

MODES = ["--names=iso", "--names=rockridge", "--names=joliet"]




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
    ap.add_argument("--baseline", help="another build of the tool, run in the same rounds")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--keep", help="directory for the images, kept between runs")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="names-bench-")
    os.makedirs(work, exist_ok=True)
    wide = cached_image(work, "wide", lambda r: make_wide(r, 100000), author)
    deep = cached_image(work, "deep", lambda r: make_deep(r, 300, 100), author)

    tools = [("", args.tool)]
    if args.baseline:
        tools.append(("baseline ", args.baseline))
    # Upper-case names are the same bytes in every source here, so one path serves them all.
    tasks = [
        ("ls W, 100,000 entries", lambda tool, mode: [tool, mode, wide, "ls", "W"]),
        ("read T0150/S0050/SMALL.TXT, 30,000 dirs",
         lambda tool, mode: [tool, mode, deep, "read", "T0150/S0050/SMALL.TXT"]),
    ]
    runs = [(label, tool, mode) for label, tool in tools for mode in MODES]
    print("%-42s %-28s %10s %10s" % ("task", "names", "median ms", "x primary"))
    for name, argv in tasks:
        for _, tool, mode in runs:  # warm the page cache
            timed(argv(tool, mode))
        times = {run: [] for run in runs}
        for _ in range(args.rounds):
            for run in runs:
                times[run].append(timed(argv(run[1], run[2])))
        for run in runs:
            label, tool, mode = run
            primary = times[(label, tool, MODES[0])]
            ratio = statistics.median(t / p for t, p in zip(times[run], primary))
            print("%-42s %-28s %10.1f %10.2f" % (name, label + mode,
                                                 statistics.median(times[run]) * 1000, ratio))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
