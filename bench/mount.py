#!/usr/bin/env python3
"""Mount benchmark: the tool's FUSE mount beside fuseiso and archivemount, in one run.

Makes three genisoimage -R -J images (cached in the work directory): W, one directory of 100,000
empty files; D, 300 x 100 nested directories with one small file each (30,300 directories); B, a
1 GiB file and four 64 MiB files. Each round mounts every reader afresh, in an order that turns
from round to round, and measures with the page cache warm for the image:

  mount W, mount D   from starting the mount command until the first stat below the root answers
  ls -f W            listing the 100,000-entry directory (fresh mount)
  find W, find D     find over the whole mount (fresh mount)
  read 1 GiB         dd bs=1M of the large file through a fresh mount, and again (kernel's cache)
  random 64 KiB      2,000 preads of 64 KiB at random offsets of the large file
  4 readers          4 processes reading the 4 different 64 MiB files at once, against one alone
  daemon RSS         the daemon's peak resident memory after find and a full read of W

Baselines: dd of the same bytes straight from the image file. Prints the median of each figure
per reader and the ratios the goals name.

archivemount's rows of large reads (it unpacks a whole file on open, at a few MB/s) are left out
unless --slow-reads asks for them.

With --baseline, another build of the tool (an older one, say) is measured beside ours in the
same rounds, as a column of its own.

    bench/mount.py [--tool build/rel/ISO9660] [--baseline OLD] [--rounds 3] [--work DIR]
                   [--slow-reads]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from trees import cached_image, make_deep, make_wide

MIB = 1 << 20


def author(src, image):
    subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o", image, src], check=True)


def make_big(root):
    def fill(path, size, seed):
        rnd = random.Random(seed)
        block = rnd.randbytes(MIB)
        with open(path, "wb") as f:
            for i in range(size // MIB):
                f.write(block[i % 7:] + block[: i % 7])
    fill(os.path.join(root, "BIG.BIN"), 1024 * MIB, 1)
    for i in range(4):
        fill(os.path.join(root, "P%d.BIN" % i), 64 * MIB, 10 + i)


def mounted(mp):
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == mp for line in f)


def daemon_pid(mp):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if mp.encode() in args and b"fusermount" not in args[0]:
            return int(pid)
    return None


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Reader:
    def __init__(self, name, command):
        self.name = name
        self.command = command  # (image, mount point) -> argv

    def mount(self, image, mp, probe):
        start = time.perf_counter()
        subprocess.run(self.command(image, mp), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        while True:
            try:
                os.stat(os.path.join(mp, probe))
                break
            except OSError:
                if time.perf_counter() - start > 60:
                    raise
                time.sleep(0.0005)
        return time.perf_counter() - start

    def unmount(self, mp):
        pid = daemon_pid(mp)
        subprocess.run(["fusermount3", "-u", mp], check=False, stderr=subprocess.DEVNULL)
        for _ in range(1000):
            if not mounted(mp) and (pid is None or not os.path.exists("/proc/%d" % pid)):
                return
            time.sleep(0.01)
        subprocess.run(["fusermount3", "-u", "-z", mp], check=False)


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def dd_rate(path, skip_bytes=0, count=1024):
    seconds = timed(["dd", "if=" + path, "of=/dev/null", "bs=1M", "count=%d" % count,
                     "skip=%d" % skip_bytes, "iflag=skip_bytes"])
    return count * MIB / seconds / 1e6


def random_rate(path, size, reads=2000):
    rnd = random.Random(7)
    fd = os.open(path, os.O_RDONLY)
    start = time.perf_counter()
    for _ in range(reads):
        os.pread(fd, 65536, rnd.randrange(0, size - 65536))
    seconds = time.perf_counter() - start
    os.close(fd)
    return reads * 65536 / seconds / 1e6


def parallel_rate(paths):
    start = time.perf_counter()
    procs = [subprocess.Popen(["dd", "if=" + p, "of=/dev/null", "bs=1M"],
                              stderr=subprocess.DEVNULL) for p in paths]
    for p in procs:
        p.wait()
    return len(paths) * 64 * MIB / (time.perf_counter() - start) / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/gcc/ISO9660")
    parser.add_argument("--baseline", help="another build of the tool, measured beside it")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default="/dev/shm/iso9660-mount-bench")
    # archivemount unpacks a whole file on open, at a few MB/s: its rows of large reads take
    # many minutes a round, and are left out unless asked for.
    parser.add_argument("--slow-reads", action="store_true")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    os.makedirs(args.work, exist_ok=True)
    wide = cached_image(args.work, "wide", lambda r: make_wide(r, 100000), author)
    deep = cached_image(args.work, "deep", lambda r: make_deep(r, 300, 100), author)
    big = cached_image(args.work, "big", make_big, author)
    readers = [
        Reader("ours", lambda image, mp: [tool, "--names=rockridge", image, "mount", mp]),
        Reader("fuseiso", lambda image, mp: ["fuseiso", image, mp]),
        Reader("archivemount", lambda image, mp: ["archivemount", "-o", "readonly", image, mp]),
    ]
    if args.baseline:
        old = os.path.abspath(args.baseline)
        readers.append(Reader("baseline",
                              lambda image, mp: [old, "--names=rockridge", image, "mount", mp]))
    names = {"ours": ("W", "T0000", "BIG.BIN", "P%d.BIN"),
             "baseline": ("W", "T0000", "BIG.BIN", "P%d.BIN"),
             "fuseiso": ("W", "T0000", "BIG.BIN", "P%d.BIN"),
             "archivemount": ("W", "T0000", "BIG.BIN", "P%d.BIN")}
    figures = {}

    def add(reader, key, value):
        figures.setdefault((reader, key), []).append(value)

    mp = tempfile.mkdtemp(prefix="mp-", dir=args.work)
    big_size = 1024 * MIB
    # Where BIG.BIN begins in its image, for dd of the same bytes.
    with open(big, "rb") as f:
        image_bytes = f.read()
    rnd = random.Random(1)
    block = rnd.randbytes(MIB)
    big_offset = image_bytes.find(block[:4096])
    del image_bytes
    for r in range(args.rounds):
        order = readers[r % len(readers):] + readers[:r % len(readers)]
        add("dd image", "read", dd_rate(big, big_offset))
        for reader in order:
            w, t, b, p = names[reader.name]
            n = reader.name
            add(n, "mount W", reader.mount(wide, mp, w))
            add(n, "ls -f W", timed(["ls", "-f", os.path.join(mp, w)]))
            reader.unmount(mp)
            reader.mount(wide, mp, w)
            add(n, "find W", timed(["find", mp]))
            subprocess.run(["sh", "-c", "find '%s' -type f -exec cat {} + >/dev/null" % mp])
            pid = daemon_pid(mp)
            if pid:
                add(n, "RSS W (MiB)", peak_rss_kib(pid) / 1024)
            reader.unmount(mp)
            add(n, "mount D", reader.mount(deep, mp, t))
            add(n, "find D", timed(["find", mp]))
            reader.unmount(mp)
            if n == "archivemount" and not args.slow_reads:
                continue
            reader.mount(big, mp, b)
            path = os.path.join(mp, b)
            add(n, "read 1 GiB MB/s", dd_rate(path))
            add(n, "read again MB/s", dd_rate(path))
            add(n, "random 64K MB/s", random_rate(path, big_size))
            reader.unmount(mp)
            reader.mount(big, mp, b)
            add(n, "1 reader MB/s", parallel_rate([os.path.join(mp, p % 0)]))
            reader.unmount(mp)
            reader.mount(big, mp, b)
            add(n, "4 readers MB/s", parallel_rate([os.path.join(mp, p % i) for i in range(4)]))
            reader.unmount(mp)
    os.rmdir(mp)

    keys = ["mount W", "mount D", "ls -f W", "find W", "find D", "read 1 GiB MB/s",
            "read again MB/s", "random 64K MB/s", "1 reader MB/s", "4 readers MB/s",
            "RSS W (MiB)"]
    med = lambda n, k: statistics.median(figures[(n, k)]) if (n, k) in figures else float("nan")
    columns = ["ours", "fuseiso", "archivemount"] + (["baseline"] if args.baseline else [])
    print("%-18s" % "" + "".join(" %12s" % c for c in columns))
    for k in keys:
        unit = "" if ("MB/s" in k or "MiB" in k) else " s"
        print("%-18s" % k + "".join(" %12.4g" % med(c, k) for c in columns) + unit)
    print("%-18s %12.4g MB/s" % ("dd of the image", med("dd image", "read")))
    faster = lambda k: min(med("fuseiso", k), med("archivemount", k))
    print()
    print("mount W: %.3g x archivemount, %.3g x fuseiso" % (
        med("ours", "mount W") / med("archivemount", "mount W"),
        med("ours", "mount W") / med("fuseiso", "mount W")))
    print("mount D: %.3g x archivemount, %.3g x fuseiso" % (
        med("ours", "mount D") / med("archivemount", "mount D"),
        med("ours", "mount D") / med("fuseiso", "mount D")))
    for k in ("ls -f W", "find W", "find D"):
        print("%s: %.3g x the faster peer" % (k, med("ours", k) / faster(k)))
    print("read 1 GiB: %.3g x fuseiso; dd of the image is %.3g x ours" % (
        med("ours", "read 1 GiB MB/s") / med("fuseiso", "read 1 GiB MB/s"),
        med("dd image", "read") / med("ours", "read 1 GiB MB/s")))
    print("read again: dd of the image is %.3g x ours" % (
        med("dd image", "read") / med("ours", "read again MB/s")))
    print("random 64 KiB: %.3g x fuseiso" % (
        med("ours", "random 64K MB/s") / med("fuseiso", "random 64K MB/s")))
    print("4 readers: %.3g x one" % (
        med("ours", "4 readers MB/s") / med("ours", "1 reader MB/s")))


if __name__ == "__main__":
    sys.exit(main())
