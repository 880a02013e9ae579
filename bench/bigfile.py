#!/usr/bin/env python3
"""Big-file benchmark: cp and read of a 1 GiB file beside dd copying the same bytes.

Makes an image holding one file of 1 GiB of non-zero data (genisoimage), finds where the file's
bytes lie in the image, and measures with a warm page cache, in interleaved rounds (each round
runs every command once, in an order that turns from round to round; the copy is removed before
every run):
  cp into a file beside the image   vs dd bs=1M of that byte range into the same file, and a
                                    copy_file_range loop in Python (the in-kernel limit, Python's
                                    start-up included);
  read into /dev/null               vs dd bs=1M of the range into /dev/null.
Prints the median wall time and peak resident memory of each and the medians of the per-round
ratios ours / peer (above 1: ours is slower). With --baseline, another build of the tool runs in
the same rounds. With --multi it also makes a 4.5 GiB file with xorriso at ISO level 3 (several
sections) and checks that `read` delivers every byte and `ls -l` lists it once with its size.
Everything it makes is removed afterwards.

    bench/bigfile.py [--tool build/rel/ISO9660] [--baseline OTHER_TOOL] [--runs 11]
                     [--size-mib 1024] [--multi] [--dir DIR]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_data(path, size):
    """Non-zero, non-repeating data, fast: a hash chain stretched over 1 MiB blocks."""
    block = bytearray()
    seed = b"iso9660"
    while len(block) < 1 << 20:
        seed = hashlib.sha256(seed).digest()
        block += seed
    block = bytes(b | 1 for b in block[: 1 << 20])
    with open(path, "wb") as f:
        written = 0
        n = 0
        while written < size:
            chunk = block[n % 251:] + block[: n % 251]
            chunk = chunk[: min(len(chunk), size - written)]
            f.write(chunk)
            written += len(chunk)
            n += 1


def find_offset(image, source):
    with open(source, "rb") as f:
        head = f.read(1 << 16)
    with open(image, "rb") as f:
        window = f.read(64 << 20)
    at = window.find(head)
    if at < 0 or at % 2048:
        sys.exit("could not locate the file's data in the image")
    return at


def run_once(argv, shell=False):
    """Wall seconds and peak RSS in KiB of one run, standard output discarded. /usr/bin/time
    takes the peak: a program started straight from this script would inherit the script's own
    high-water mark."""
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + (["sh", "-c", argv] if shell else argv),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("failed (%d): %s" % (p.returncode, argv if shell else " ".join(argv)))
    return wall, int(p.stderr.decode().strip().splitlines()[-1])


def interleaved(cases, count, before):
    """cases: list of (label, argv, shell). Every round runs each once, in an order that turns
    from round to round; `before` runs untimed ahead of every run. Returns {label: [(wall, rss)]}.
    """
    results = {label: [] for label, _, _ in cases}
    for _, argv, shell in cases:  # warm the page cache
        before()
        run_once(argv, shell)
    for r in range(count):
        turn = r % len(cases)
        for label, argv, shell in cases[turn:] + cases[:turn]:
            before()
            results[label].append(run_once(argv, shell))
    return results


def print_task(title, results, ours, goal):
    print(title)
    for label, runs in results.items():
        wall = statistics.median(x[0] for x in runs)
        rss = max(x[1] for x in runs)
        ratio = ""
        if label != ours:
            ratio = "ours / this %5.2f x" % statistics.median(
                a[0] / b[0] for a, b in zip(results[ours], runs))
        print("  %-34s %8.3f s %9d KiB   %s" % (label, wall, rss, ratio))
    print("  goal: " + goal)
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "rel", "ISO9660"))
    ap.add_argument("--baseline", help="another build of the tool, run as one more peer")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--multi", action="store_true")
    ap.add_argument("--dir", default=None,
                    help="where the image and the copies go; default: the temporary directory")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    base = os.path.abspath(args.baseline) if args.baseline else None
    work = tempfile.mkdtemp(prefix="iso9660-big-", dir=args.dir)
    out = os.path.join(work, "copy.bin")
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        data = os.path.join(src, "BIG.BIN")
        size = args.size_mib << 20
        make_data(data, size)
        image = os.path.join(work, "big.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", image, src], check=True)
        offset = find_offset(image, data)
        dd = "dd if=%s bs=1M iflag=skip_bytes,count_bytes skip=%d count=%d status=none" % (
            image, offset, size)
        kernel_loop = ("import os\n"
                       "i = os.open(%r, os.O_RDONLY)\n"
                       "o = os.open(%r, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)\n"
                       "at, left = %d, %d\n"
                       "while left:\n"
                       "    n = os.copy_file_range(i, o, left, at)\n"
                       "    at += n\n"
                       "    left -= n\n") % (image, out, offset, size)
        fstype = subprocess.run(["stat", "-f", "-c", "%T", work], stdout=subprocess.PIPE,
                                check=True).stdout.decode().strip()

        def remove_copy():
            if os.path.exists(out):
                os.remove(out)

        cases = [("ours cp", [tool, image, "cp", "BIG.BIN", out], False)]
        if base:
            cases.append(("baseline build cp", [base, image, "cp", "BIG.BIN", out], False))
        cases.append(("dd bs=1M of=FILE", dd + " of=" + out, True))
        cases.append(("copy_file_range loop (python)", [sys.executable, "-c", kernel_loop], False))
        results = interleaved(cases, args.runs, remove_copy)
        subprocess.run([tool, image, "cp", "BIG.BIN", out], check=True)
        subprocess.run(["cmp", data, out], check=True)
        remove_copy()
        print_task("cp of a %d MiB file to %s, %d interleaved rounds" % (args.size_mib, fstype,
                                                                          args.runs),
                   results, "ours cp", "<= 1.00 x dd")

        cases = [("ours read > /dev/null", [tool, image, "read", "BIG.BIN"], False)]
        if base:
            cases.append(("baseline build read", [base, image, "read", "BIG.BIN"], False))
        cases.append(("dd bs=1M of=/dev/null", dd + " of=/dev/null", True))
        results = interleaved(cases, args.runs, lambda: None)
        print_task("read of it to /dev/null, %d interleaved rounds" % args.runs, results,
                   "ours read > /dev/null", "<= 1.02 x dd")
        os.remove(image)

        if args.multi:
            big = os.path.join(src, "HUGE.BIN")
            os.remove(data)
            with open(big, "wb") as f:
                f.truncate(0)
            make_data(big, (4 << 30) + (512 << 20))
            image = os.path.join(work, "multi.iso")
            subprocess.run(["xorriso", "-report_about", "FAILURE", "-outdev", image,
                            "-file_size_limit", "off", "--", "-compliance", "iso_9660_level=3",
                            "--", "-map", src, "/"], check=True)
            listing = subprocess.run([tool, image, "ls", "-l", "."], stdout=subprocess.PIPE,
                                     check=True).stdout.decode()
            print("\nls -l . of the xorriso image with a 4.5 GiB file:\n" + listing)
            digest = hashlib.sha256()
            p = subprocess.Popen([tool, image, "read", "HUGE.BIN"], stdout=subprocess.PIPE)
            total = 0
            for chunk in iter(lambda: p.stdout.read(1 << 20), b""):
                digest.update(chunk)
                total += len(chunk)
            p.wait()
            expected = hashlib.sha256()
            with open(big, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    expected.update(chunk)
            print("read HUGE.BIN: %d bytes, status %d, %s" % (
                total, p.returncode,
                "identical to the source" if digest.digest() == expected.digest() else "DIFFERS"))
    finally:
        shutil.rmtree(work)
        if os.path.exists(out):
            os.remove(out)


if __name__ == "__main__":
    sys.exit(main())
