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
