#!/usr/bin/env python3
"""UDF benchmark: the UDF names beside the primary names and 7-Zip, in one run.

Makes three images with genisoimage -udf: one directory of 100,000 files, 300 x 100 nested
directories with a small file in each (30,000 directories), and one file of 1 GiB. Then runs in
interleaved rounds:
  - `ls W` by UDF and by primary names (goal: UDF within 1.5 x);
  - `ls -l W` by UDF names beside `7zz l -tudf` of the image (goal: at most 0.25 x 7-Zip), and
    the primary `ls -l W`;
  - `read` of a small file three levels down in the deep image, UDF and primary (goal: 2 x);
  - `extract` of the 1 GiB file by UDF names beside `7zz x -tudf` (goal: no slower);
and prints, for each, the median wall time, the median of the per-round ratios to its yardstick
and the largest peak memory (goal: under 8 MiB for the tool).

    bench/udf.py [--tool build/rel/ISO9660] [--baseline OLD/ISO9660] [--rounds 7] [--keep DIR]

With --baseline, each task also runs the UDF command with that binary, in the same rounds.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from trees import cached_image, make_deep, make_wide


def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-udf", "-o", image, src], check=True,
                   stderr=subprocess.DEVNULL)


def make_big(root):
    with open(os.path.join(root, "BIG.BIN"), "wb") as f:
        block = bytes(range(256)) * 4096
        for _ in range(1024):
            f.write(block)


def timed(argv, ok=(0,)):
    """Wall seconds of one run."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if status not in ok:
        raise SystemExit("failed: %s" % " ".join(argv))
    return elapsed


def peak(argv):
    """Peak resident kilobytes of one run, from GNU time: its child starts from its small
    process, where a child of this interpreter would count the interpreter's pages as its own."""
    report = os.path.join(tempfile.gettempdir(), "udf-bench-peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "rel", "ISO9660"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--keep", help="directory for the images, kept between runs")
    ap.add_argument("--baseline", help="another build of the tool, whose UDF runs are measured "
                    "beside each task's (a copy of the binary before a change)")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="udf-bench-")
    os.makedirs(work, exist_ok=True)
    wide = cached_image(work, "udf-wide", lambda r: make_wide(r, 100000), author)
    deep = cached_image(work, "udf-deep", lambda r: make_deep(r, 300, 100), author)
    big = cached_image(work, "udf-big", make_big, author)
    out = os.path.join(work, "out")
    tool = args.tool

    def ok(argv):
        return (0, 1, 2) if argv[0] == "7zz" else (0,)

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    # Each task: (name, [(label, argv, setup)], index of the yardstick). 7-Zip ends with status 2
    # on these images (an error it reports for genisoimage's UDF) after listing and extracting
    # everything; that counts as done.
    tasks = [
        ("ls W, 100,000 entries", [
            ("udf", [tool, "--names=udf", wide, "ls", "W"], None),
            ("primary", [tool, wide, "ls", "W"], None)], 1),
        ("ls -l W, 100,000 entries", [
            ("udf", [tool, "--names=udf", wide, "ls", "-l", "W"], None),
            ("7zz l -tudf", ["7zz", "l", "-tudf", wide], None),
            ("primary", [tool, wide, "ls", "-l", "W"], None)], 1),
        ("read T0150/S0050/SMALL.TXT, 30,000 dirs", [
            ("udf", [tool, "--names=udf", deep, "read", "T0150/S0050/SMALL.TXT"], None),
            ("primary", [tool, deep, "read", "T0150/S0050/SMALL.TXT"], None)], 1),
        ("extract a 1 GiB file", [
            ("udf", [tool, "--names=udf", big, "extract", "BIG.BIN", out], fresh),
            ("7zz x -tudf", ["7zz", "x", "-tudf", "-y", "-o" + out, big, "BIG.BIN"], fresh),
            ("primary", [tool, big, "extract", "BIG.BIN", out], fresh)], 1),
    ]
    if args.baseline:
        for _, runs, _ in tasks:
            runs += [("udf baseline", [args.baseline] + argv[1:], setup)
                     for label, argv, setup in list(runs) if label == "udf"]
    print("%-40s %-12s %10s %12s %10s" % ("task", "reader", "median ms", "x yardstick",
                                          "peak KiB"))
    for name, runs, yard in tasks:
        for _, argv, setup in runs:  # warm the page cache
            if setup:
                setup()
            timed(argv, ok(argv))
        times = [[] for _ in runs]
        peaks = []
        for _, argv, setup in runs:
            if setup:
                setup()
            peaks.append(peak(argv))
        # Each round starts with another reader, so that none always follows the same one (a
        # large extract leaves the page cache writing back behind it).
        for r in range(args.rounds):
            for k in range(len(runs)):
                i = (r + k) % len(runs)
                _, argv, setup = runs[i]
                if setup:
                    setup()
                times[i].append(timed(argv, ok(argv)))
        for i, (label, _, _) in enumerate(runs):
            ratio = statistics.median(t / y for t, y in zip(times[i], times[yard]))
            print("%-40s %-12s %10.1f %12.2f %10d" % (name, label,
                                                      statistics.median(times[i]) * 1000, ratio,
                                                      peaks[i]))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
