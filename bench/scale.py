#!/usr/bin/env python3
"""Scaling benchmark: wide directories and images with many directories.

Makes four images with genisoimage (one directory of 25,000 and of 100,000 files; 75 x 100 and
300 x 100 nested directories with one small file in each), then measures median wall time and
peak resident memory of the tool, side by side with `cat` of a small host file as the baseline
for start-up cost, and prints the 4x scaling ratios and listing rates.

    bench/scale.py [--tool build/ISO9660] [--runs 7] [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_wide(root, count):
    d = os.path.join(root, "WIDE")
    os.makedirs(d)
    for i in range(count):
        open(os.path.join(d, "F%06d.TXT" % i), "wb").close()


def make_deep(root, tops, subs):
    for t in range(tops):
        for s in range(subs):
            d = os.path.join(root, "T%04d" % t, "S%04d" % s)
            os.makedirs(d)
            with open(os.path.join(d, "SMALL.TXT"), "wb") as f:
                f.write(b"small file %d %d\n" % (t, s))


def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-no-pad", "-o", image, src], check=True)


def measure(argv, runs):
    """Median wall seconds and peak RSS (KiB) over runs, output discarded."""
    walls, peaks, lines = [], [], 0
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True)
        walls.append(time.perf_counter() - start)
        peaks.append(int(p.stderr.decode().strip().splitlines()[-1]))
        lines = p.stdout.count(b"\n")
    return statistics.median(walls), max(peaks), lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "ISO9660"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--keep", help="directory for the images, kept between runs")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = args.keep or tempfile.mkdtemp(prefix="iso9660-scale-")
    os.makedirs(work, exist_ok=True)
    images = {}
    specs = [("wide25k", lambda r: make_wide(r, 25000)), ("wide100k", lambda r: make_wide(r, 100000)),
             ("dirs7500", lambda r: make_deep(r, 75, 100)), ("dirs30k", lambda r: make_deep(r, 300, 100))]
    for name, make in specs:
        image = os.path.join(work, name + ".iso")
        if not os.path.exists(image):
            src = os.path.join(work, name + "-src")
            shutil.rmtree(src, ignore_errors=True)
            os.makedirs(src)
            make(src)
            author(src, image)
            shutil.rmtree(src)
        images[name] = image
    small = os.path.join(work, "small.txt")
    with open(small, "wb") as f:
        f.write(b"small file 0 0\n")

    rows = []
    def row(label, argv):
        wall, peak, lines = measure(argv, args.runs)
        rows.append((label, wall, peak, lines))
        return wall, lines

    results = {}
    for size in ("wide25k", "wide100k"):
        results["ls -l " + size] = row("ls -l WIDE (%s)" % size, [tool, images[size], "ls", "-l", "WIDE"])
        results["ls " + size] = row("ls WIDE (%s)" % size, [tool, images[size], "ls", "WIDE"])
    for size in ("dirs7500", "dirs30k"):
        results["leaf " + size] = row("ls T0000/S0000 (%s)" % size,
                                      [tool, images[size], "ls", "T0000/S0000"])
        results["read " + size] = row("read T0000/S0000/SMALL.TXT (%s)" % size,
                                      [tool, images[size], "read", "T0000/S0000/SMALL.TXT"])
    results["cat"] = row("cat small host file (baseline)", ["cat", small])

    print("%-44s %12s %12s %10s" % ("run", "median ms", "peak KiB", "lines"))
    for label, wall, peak, lines in rows:
        print("%-44s %12.2f %12d %10d" % (label, wall * 1000, peak, lines))
    print()
    print("4x scaling ratios (linear ~4, quadratic ~16):")
    for a, b in (("ls -l wide25k", "ls -l wide100k"), ("ls wide25k", "ls wide100k"),
                 ("leaf dirs7500", "leaf dirs30k"), ("read dirs7500", "read dirs30k")):
        print("  %-16s -> %-16s %6.2f" % (a, b, results[b][0] / results[a][0]))
    for key in ("ls -l wide100k", "ls wide100k"):
        wall, lines = results[key]
        print("%-16s %.2f million lines/s" % (key, lines / wall / 1e6))
    print("read dirs30k / cat: %.2f x" % (results["read dirs30k"][0] / results["cat"][0]))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
