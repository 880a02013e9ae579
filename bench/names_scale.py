#!/usr/bin/env python3
"""Whole-tree walks under every name source, beside the primary names on the same image.

Makes two images with xorriso -as mkisofs -R -J (genisoimage where xorriso is missing, which
takes minutes over the first): a root of 100,000 empty subdirectories, and a tree of 100,000
small files in 1,000 directories; --keep DIR keeps them for the next run. Then it runs, in interleaved rounds (each round runs every command once,
in an order that turns from round to round), for each image and each name source:
  - `ls -R .`, output to /dev/null,
  - `extract . OUT`, into a fresh empty directory beside the images (removed again, untimed),
and prints, per task, the median wall time and peak resident memory of each name source, and
the median of the per-round ratios to the primary names of the same build (goal: within 1.5 x).

With --baseline OTHER_TOOL, a second build of the tool runs every command in the same rounds, and
the last column gives the median per-round ratio of this build to it, for before-and-after figures
from one run.

    bench/names_scale.py [--tool build/rel/ISO9660] [--baseline OTHER_TOOL] [--rounds 3]
                         [--keep DIR] [--only ls|extract]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from trees import cached_image, make_files_in_dirs, make_subdirs

MODES = ["iso", "joliet", "rockridge"]
GOAL = 1.5


def author(src, image):
    # xorriso makes the root of 100,000 subdirectories in under a minute, genisoimage in minutes.
    if shutil.which("xorriso"):
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", image, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o", image, src], check=True)


def fresh(target):
    shutil.rmtree(target, ignore_errors=True)


def run_once(argv, target):
    """Wall seconds and peak resident KiB of one run, output discarded; the extraction target is
    made empty first, outside the time. /usr/bin/time takes the peak: a program started straight
    from this script would inherit the script's own high-water mark."""
    fresh(target)
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("failed (%d): %s" % (p.returncode, " ".join(argv)))
    return wall, int(p.stderr.decode().strip().splitlines()[-1])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(here, "..", "build", "rel", "ISO9660"))
    ap.add_argument("--baseline", help="another build of the tool, run in the same rounds")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--keep", help="directory for the images, kept between runs")
    ap.add_argument("--only", choices=["ls", "extract"], help="run only this command")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="names-scale-")
    os.makedirs(work, exist_ok=True)
    images = [
        ("root of 100,000 subdirectories",
         cached_image(work, "subdirs100k", lambda r: make_subdirs(r, 100000), author)),
        ("100,000 files in 1,000 directories",
         cached_image(work, "files100k", lambda r: make_files_in_dirs(r, 1000, 100), author)),
    ]
    target = os.path.join(work, "OUT")
    builds = [("ours", os.path.abspath(args.tool))]
    if args.baseline:
        builds.append(("baseline", os.path.abspath(args.baseline)))
    commands = [("ls -R .", lambda tool, mode, image: [tool, "--names=" + mode, image, "ls", "-R",
                                                        "."]),
                ("extract .", lambda tool, mode, image: [tool, "--names=" + mode, image,
                                                          "extract", ".", target])]
    if args.only:
        commands = [c for c in commands if c[0].startswith(args.only)]

    verdicts = []
    for image_name, image in images:
        for command_name, argv in commands:
            runs = [(build, mode) for build, _ in builds for mode in MODES]
            tools = dict(builds)
            times = {run: [] for run in runs}
            order = list(runs)
            for r in range(args.rounds):
                turn = r % len(order)
                for run in order[turn:] + order[:turn]:
                    times[run].append(run_once(argv(tools[run[0]], run[1], image), target))
            fresh(target)
            print("%s, %s" % (command_name, image_name))
            print("  %-22s %10s %10s %12s %14s" % ("build, names", "median ms", "peak KiB",
                                                  "x primary", "x baseline"))
            for run in runs:
                build, mode = run
                walls = [w for w, _ in times[run]]
                primary = [w for w, _ in times[(build, MODES[0])]]
                ratio = statistics.median(w / p for w, p in zip(walls, primary))
                against = ""
                if build != "baseline" and args.baseline:
                    base = [w for w, _ in times[("baseline", mode)]]
                    against = "%14.3f" % statistics.median(w / b for w, b in zip(walls, base))
                print("  %-22s %10.1f %10d %12.2f %s" % (
                    build + ", " + mode, statistics.median(walls) * 1000,
                    max(k for _, k in times[run]), ratio, against))
                if build == "ours" and mode != MODES[0]:
                    verdicts.append((command_name, image_name, mode, ratio))
            print()
    print("goal: every name source within %.1f x the primary names, ours:" % GOAL)
    for command_name, image_name, mode, ratio in verdicts:
        print("  %-10s %-36s %-10s %6.2f x  %s" % (command_name, image_name, mode, ratio,
                                                   "ok" if ratio <= GOAL else "OVER"))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
