"""Source trees and their images, shared by the benchmarks."""
import os
import shutil


def make_wide(root, count):
    """One directory W of `count` empty files F000000.TXT on."""
    d = os.path.join(root, "W")
    os.makedirs(d)
    for i in range(count):
        open(os.path.join(d, "F%06d.TXT" % i), "wb").close()


def make_deep(root, tops, subs):
    """tops x subs directories T..../S...., each with one small file SMALL.TXT."""
    for t in range(tops):
        for s in range(subs):
            d = os.path.join(root, "T%04d" % t, "S%04d" % s)
            os.makedirs(d)
            with open(os.path.join(d, "SMALL.TXT"), "wb") as f:
                f.write(b"small file %d %d\n" % (t, s))


def make_subdirs(root, count):
    """`count` empty directories D000000 on, right below the root."""
    for i in range(count):
        os.mkdir(os.path.join(root, "D%06d" % i))


def make_files_in_dirs(root, dirs, files):
    """`dirs` directories D0000 on below the root, each of `files` small files F0000.TXT on."""
    for d in range(dirs):
        path = os.path.join(root, "D%04d" % d)
        os.makedirs(path)
        for f in range(files):
            with open(os.path.join(path, "F%04d.TXT" % f), "wb") as out:
                out.write(b"file %d %d\n" % (d, f))


def cached_image(work, name, make, author):
    """The image work/NAME.iso, made once: make(src) fills a source tree, author(src, image) turns
    it into the image, and the tree is removed again."""
    image = os.path.join(work, name + ".iso")
    if not os.path.exists(image):
        src = os.path.join(work, name + "-src")
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        make(src)
        author(src, image)
        shutil.rmtree(src)
    return image
