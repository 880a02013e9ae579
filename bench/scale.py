#!/usr/bin/env python3
"""Scaling benchmark: wide directories and an image of many directories, beside the peers.

Makes three images with genisoimage: one directory W of 100,000 and one of 400,000 empty files,
and 300 x 100 nested directories with one small file in each (30,300 directories). Then it runs
the tool and every peer that is installed (isoinfo, iso-read, bsdtar, 7zz) in interleaved rounds
(each round runs every command once, in an order that turns from round to round) and prints, per
task, the median wall time and peak resident memory of each command and the median of the
per-round ratios ours / peer (above 1: ours is slower). Output goes to /dev/null.

Rows:
  ls W           ours `ls W` against `isoinfo -f`, and a bare read of W's extent (dd), the limit
  ls -l W        ours `ls -l W` against `isoinfo -l`, `bsdtar tvf` and `7zz l`
  deep read      open the 30,300-directory image and `read T0000/S0000/SMALL.TXT`, against
                 `iso-read -e`
  memory/entry   (peak RSS at 400k - at 100k) / 300k, of ours and of every peer
  deep read RSS  the peak resident memory of that read, ours and iso-read's

    bench/scale.py [--tool build/rel/ISO9660] [--rounds 21] [--keep DIR]
                   [--baseline OTHER_TOOL]

With --baseline, a second build of the tool runs in the same rounds as one more peer, so that a
change can be measured before and after in one run.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from trees import cached_image, make_deep, make_wide

WIDE_SIZES = (100000, 400000)




def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-no-pad", "-o", image, src], check=True)


def extent_of(image, name):
    """(first sector, byte size) of the root's subdirectory `name`."""
    with open(image, "rb") as f:
        f.seek(16 * 2048 + 156)
        root = f.read(34)
        lba, size = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
        f.seek(lba * 2048)
        data = f.read(size)
    at = 0
    while at < len(data):
        length = data[at]
        if length == 0:
            at = (at // 2048 + 1) * 2048
            continue
        nlen = data[at + 32]
        if data[at + 33:at + 33 + nlen] == name.encode():
            return struct.unpack_from("<I", data, at + 2)[0], struct.unpack_from("<I", data, at + 10)[0]
        at += length
    sys.exit("no directory %s in %s" % (name, image))


def run_once(argv):
    """Wall seconds of one run, output discarded."""
    start = time.perf_counter()
    status = subprocess.call(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(argv)))
    return wall


def peak_rss(argv):
    """Peak resident KiB of a run, taken by /usr/bin/time: a program started straight from this
    script would inherit the script's own high-water mark."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, check=True)
    return int(p.stderr.decode().strip().splitlines()[-1])


def rounds(commands, count):
    """commands: list of (label, argv). Runs them interleaved; returns {label: [(wall, rss)]},
    the peak of three separate runs beside each wall time."""
    results = {label: [] for label, _ in commands}
    peaks = {label: max(peak_rss(argv) for _ in range(3)) for label, argv in commands}
    for r in range(count):
        turn = r % len(commands)
        for label, argv in commands[turn:] + commands[:turn]:
            results[label].append((run_once(argv), peaks[label]))
    return results


def median_ratio(ours, peer):
    return statistics.median(a[0] / b[0] for a, b in zip(ours, peer))


def print_task(title, results, ours_label, goal=None):
    print(title)
    ours = results[ours_label]
    for label, runs in results.items():
        wall = statistics.median(x[0] for x in runs) * 1000
        rss = max(x[1] for x in runs)
        ratio = "" if label == ours_label else "ours / this %6.2f x" % median_ratio(ours, runs)
        print("  %-40s %9.2f ms %9d KiB   %s" % (label, wall, rss, ratio))
    if goal:
        print("  goal: " + goal)
    print()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(here, "..", "build", "rel", "ISO9660"))
    ap.add_argument("--baseline", help="another build of the tool, run as one more peer")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--keep", help="directory for the images, kept between runs")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    base = os.path.abspath(args.baseline) if args.baseline else None
    work = args.keep or tempfile.mkdtemp(prefix="iso9660-scale-")
    os.makedirs(work, exist_ok=True)
    images_to_make = [("wide%d" % n, lambda r, n=n: make_wide(r, n)) for n in WIDE_SIZES]
    images_to_make.append(("dirs30k", lambda r: make_deep(r, 300, 100)))
    images = {name: cached_image(work, name, make, author) for name, make in images_to_make}
    have = {p: shutil.which(p) is not None for p in ("isoinfo", "iso-read", "bsdtar", "7zz", "dd")}
    missing = [p for p, ok in have.items() if not ok]
    if missing:
        print("not installed, left out: " + ", ".join(missing) + "\n")

    ours = "ours"
    memory = {}  # label -> [peak KiB at each size]
    for n in WIDE_SIZES:
        image = images["wide%d" % n]
        commands = [(ours, [tool, image, "ls", "W"])]
        if base:
            commands.append(("baseline build", [base, image, "ls", "W"]))
        if have["isoinfo"]:
            commands.append(("isoinfo -f", ["isoinfo", "-f", "-i", image]))
        if have["bsdtar"]:
            commands.append(("bsdtar tf", ["bsdtar", "tf", image]))
        if have["7zz"]:
            commands.append(("7zz l", ["7zz", "l", image]))
        if have["dd"]:
            lba, size = extent_of(image, "W")
            commands.append(("bare read of W's extent (dd)",
                             ["dd", "if=" + image, "of=/dev/null", "bs=2048", "skip=%d" % lba,
                              "count=%d" % ((size + 2047) // 2048), "status=none"]))
        results = rounds(commands, args.rounds)
        print_task("ls W, %d entries" % n, results, ours, "<= 1.0 x isoinfo -f")
        for label, runs in results.items():
            memory.setdefault(label, []).append(max(x[1] for x in runs))

        commands = [(ours, [tool, image, "ls", "-l", "W"])]
        if base:
            commands.append(("baseline build", [base, image, "ls", "-l", "W"]))
        if have["isoinfo"]:
            commands.append(("isoinfo -l", ["isoinfo", "-l", "-i", image]))
        if have["bsdtar"]:
            commands.append(("bsdtar tvf", ["bsdtar", "tvf", image]))
        if have["7zz"]:
            commands.append(("7zz l", ["7zz", "l", image]))
        print_task("ls -l W, %d entries" % n, rounds(commands, args.rounds), ours,
                   "<= 0.55 x isoinfo -l")

    image = images["dirs30k"]
    commands = [(ours, [tool, image, "read", "T0000/S0000/SMALL.TXT"])]
    if base:
        commands.append(("baseline build", [base, image, "read", "T0000/S0000/SMALL.TXT"]))
    if have["iso-read"]:
        commands.append(("iso-read -e", ["iso-read", "-i", image, "-e", "/t0000/s0000/small.txt",
                                         "-o", "/dev/null"]))
    results = rounds(commands, args.rounds)
    print_task("open the 30,300-directory image and read a file three levels down", results, ours,
               "<= 1.5 x iso-read; peak RSS <= 4 MiB")

    print("memory per listed entry: (peak RSS at 400k - at 100k) / 300k   goal: ours <= 100 bytes")
    for label, peaks in memory.items():
        if label.startswith("bare read"):
            continue
        per = (peaks[1] - peaks[0]) * 1024 / (WIDE_SIZES[1] - WIDE_SIZES[0])
        print("  %-40s %9.1f bytes   (%d KiB -> %d KiB)" % (label, per, peaks[0], peaks[1]))
    print()
    print("peak RSS of the deep read   goal: ours <= 4096 KiB")
    for label, runs in results.items():
        print("  %-40s %9d KiB" % (label, max(x[1] for x in runs)))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
