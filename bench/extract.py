#!/usr/bin/env python3
"""Extraction benchmark: `extract` and `ls -R` beside the archivers, in one run.

Makes two Rock Ridge images with genisoimage: one file of 1 GiB, and a tree of 100,000 small
files (1 to 4 KiB) in 1,000 directories. Then, in interleaved rounds (every command once per
round, the order turning from round to round), it runs

  extract 1 GiB      ours `extract . OUT` against `bsdtar -xf`, `7zz x` and `xorriso -extract`
  extract tree       the same on the tree
  ls -R tree         ours `ls -R .` against `bsdtar -tf` (output to /dev/null)

Every extraction writes into a fresh directory of the same file system, removed again (and the
disc synced) outside the timing. Prints, per task, the median wall time and peak resident memory of each command and
the median of the per-round ratios ours / peer (above 1: ours is slower).

    bench/extract.py [--tool build/gcc/ISO9660] [--rounds 5] [--keep DIR] [--baseline OTHER]
                     [--big-only]

With --baseline, a second build of the tool runs in the same rounds as one more peer. With
--big-only, only the 1 GiB row runs (and only its image is made).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from trees import cached_image

GiB = 1 << 30
TREE_DIRECTORIES = 1000
FILES_PER_DIRECTORY = 100


def make_big(root):
    chunk = bytes(range(256)) * 4096  # 1 MiB that is not all zeros
    with open(os.path.join(root, "big.bin"), "wb") as f:
        for _ in range(GiB // len(chunk)):
            f.write(chunk)


def make_tree(root):
    for d in range(TREE_DIRECTORIES):
        directory = os.path.join(root, "d%02d" % (d // 100), "s%03d" % d)
        os.makedirs(directory)
        for i in range(FILES_PER_DIRECTORY):
            size = 1024 + (d * FILES_PER_DIRECTORY + i) * 37 % 3073
            with open(os.path.join(directory, "f%03d.txt" % i), "wb") as f:
                f.write((b"%d.%d " % (d, i)) * (size // 4) + b"x" * (size % 4))


def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-R", "-o", image, src], check=True)


def run_once(argv, stdout=subprocess.DEVNULL):
    """(wall seconds, peak RSS KiB) of one run; a failing command ends the benchmark.

    The peak comes from /usr/bin/time, whose own small process is what forks: the resident size
    of a child forked from this interpreter would count the interpreter's pages."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                                stdout=stdout, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit("failed (%d): %s" % (status, " ".join(argv)))
        return wall, int(report.read().split()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default="build/gcc/ISO9660")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--keep", help="make and keep the images in this directory")
    ap.add_argument("--baseline", help="another build of the tool, run as one more peer")
    ap.add_argument("--big-only", action="store_true", help="run the 1 GiB row alone")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = os.path.abspath(args.keep or tempfile.mkdtemp(prefix="iso9660-extract-"))
    os.makedirs(work, exist_ok=True)
    sources = (("big", make_big),) if args.big_only else (("big", make_big), ("tree", make_tree))
    images = {name: cached_image(work, name, make, author) for name, make in sources}

    def extractors(image):
        commands = [("ours", lambda out: [tool, "--names=rockridge", image, "extract", ".", out])]
        if args.baseline:
            base = os.path.abspath(args.baseline)
            commands.append(("baseline", lambda out: [base, "--names=rockridge", image, "extract", ".", out]))
        commands += [
            ("bsdtar -xf", lambda out: ["bsdtar", "-xf", image, "-C", out]),
            ("7zz x", lambda out: ["7zz", "x", "-y", "-bd", "-o" + out, image]),
            ("xorriso -extract", lambda out: ["xorriso", "-osirrox", "on", "-indev", image,
                                              "-extract", "/", out]),
        ]
        return commands

    tasks = [("extract 1 GiB", extractors(images["big"]), True)]
    if not args.big_only:
        tasks.append(("extract tree", extractors(images["tree"]), True))
        listers = [("ours", lambda out: [tool, "--names=rockridge", images["tree"], "ls", "-R", "."])]
        if args.baseline:
            listers.append(("baseline", lambda out: [os.path.abspath(args.baseline), "--names=rockridge",
                                                     images["tree"], "ls", "-R", "."]))
        listers.append(("bsdtar -tf", lambda out: ["bsdtar", "-tf", images["tree"]]))
        tasks.append(("ls -R tree", listers, False))

    results = {}  # (task, command) -> [(wall, peak)]
    for task, commands, writes in tasks:
        for r in range(args.rounds):
            turn = r % len(commands)
            for label, argv in commands[turn:] + commands[:turn]:
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                if writes:
                    os.makedirs(out)
                # The previous run's dirty pages go to the disc outside the timing.
                os.sync()
                results.setdefault((task, label), []).append(run_once(argv(out)))
                shutil.rmtree(out, ignore_errors=True)

    print("%-16s %-18s %12s %12s %14s" % ("task", "command", "median s", "peak KiB", "ours / this"))
    for task, commands, _ in tasks:
        ours = results[(task, "ours")]
        for label, _ in commands:
            runs = results[(task, label)]
            ratio = statistics.median(o[0] / p[0] for o, p in zip(ours, runs))
            print("%-16s %-18s %12.3f %12d %14.2f" % (task, label, statistics.median(w for w, _ in runs),
                                                     max(p for _, p in runs), ratio))
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
