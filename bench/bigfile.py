#!/usr/bin/env python3
"""Big-file benchmark: read and cp of a 3 GiB file against a raw copy of the same bytes.

Makes an image holding one file of about 3 GiB of non-zero data (genisoimage), finds where the
file's bytes lie in the image, and measures in one run, alternating, with a warm page cache:
  cp   vs dd copying that byte range of the image into a host file,
  read into /dev/null vs dd of the range into /dev/null,
  read into a pipe    vs dd of the range into the same pipe (cat > /dev/null).
Prints median wall time, peak resident memory and the ratios. With --multi it also makes a
4.5 GiB file with xorriso at ISO level 3 (several sections) and checks that `read` delivers every
byte and `ls -l` lists it once with its size. Everything it makes is removed afterwards.

    bench/bigfile.py [--tool build/ISO9660] [--runs 5] [--size-mib 3072] [--multi] [--dir DIR]
                     [--out-dir /dev/shm]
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


def timed(cmd, shell=False):
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd] if shell else
                       ["/usr/bin/time", "-f", "%M"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    wall = time.perf_counter() - start
    return wall, int(p.stderr.decode().strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "ISO9660"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--size-mib", type=int, default=3072)
    ap.add_argument("--multi", action="store_true")
    ap.add_argument("--dir", default=None)
    ap.add_argument("--out-dir", default=None,
                    help="where the copies go (a tmpfs such as /dev/shm keeps disk writeback "
                         "out of the figures); default: beside the image")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="iso9660-big-", dir=args.dir)
    out = os.path.join(args.out_dir or work, "iso9660-bench-out-%d.bin" % os.getpid())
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
        cases = [
            ("cp", [tool, image, "cp", "BIG.BIN", out], False),
            ("dd to a host file", dd + " of=" + out, True),
            ("read > /dev/null", "%s %s read BIG.BIN > /dev/null" % (tool, image), True),
            ("dd > /dev/null", dd + " of=/dev/null", True),
            ("read | cat", "%s %s read BIG.BIN | cat > /dev/null" % (tool, image), True),
            ("dd | cat", dd + " | cat > /dev/null", True),
        ]
        for _, cmd, shell in cases:  # warm the page cache
            timed(cmd, shell)
        results = {name: [] for name, _, _ in cases}
        peaks = {name: 0 for name, _, _ in cases}
        for _ in range(args.runs):
            for name, cmd, shell in cases:
                wall, peak = timed(cmd, shell)
                results[name].append(wall)
                peaks[name] = max(peaks[name], peak)
        subprocess.run(["cmp", data, out], check=True)
        print("file of %d MiB, %d alternating runs, median wall time" % (args.size_mib, args.runs))
        print("%-22s %10s %12s" % ("run", "median s", "peak KiB"))
        for name, _, _ in cases:
            print("%-22s %10.3f %12d" % (name, statistics.median(results[name]), peaks[name]))
        print()
        for tool_case, raw in (("cp", "dd to a host file"), ("read > /dev/null", "dd > /dev/null"),
                               ("read | cat", "dd | cat")):
            ratio = statistics.median(results[tool_case]) / statistics.median(results[raw])
            print("%-18s / %-18s %5.2f x" % (tool_case, raw, ratio))
        os.remove(out)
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
