#!/usr/bin/env python3
"""Makes the benchmark data sets for bench/run.sh.

    gen_data.py flat  DIR COUNT   one directory of COUNT files
    gen_data.py tree  DIR COUNT   a tree of COUNT files in ~20-200 entries a directory
    gen_data.py small DIR COUNT   one directory of COUNT entries (files and a few directories)
    gen_data.py many  DIR COUNT   a tree of COUNT files in COUNT/20 directories of 20 files,
                                  up to 8 levels deep

Every set is the same for the same arguments (a fixed seed). Files are sparse
(their sizes come from truncate), so a large set costs inodes, not blocks.
DIR must not exist; it is made here.
"""
import math
import os
import random
import sys
import time

SYLLABLES = ["ka", "lo", "mi", "ner", "tu", "qua", "zen", "ri", "bo", "xel", "pa", "dro",
             "sim", "vu", "fen", "gha", "it", "or", "um", "ste", "wyn", "jo", "cra", "ly"]
EXTENSIONS = (["c", "h", "cpp", "hpp", "txt", "md", "py", "o", "json", "html", "js", "rs",
               "go", "log", "cfg", "sh", "png", "jpg", "gz", "so", "a", "xml", "csv", "bak"] * 3
              + ["TXT", "C", "H", "JPG", "Png", "DOC", "tar.gz", "min.js", "d.ts", "", "", "", ""])
UNICODE_WORDS = ["résumé", "naïve", "Ångström", "日本語", "données", "Größe", "café", "πίνακας"]
NOW = int(time.time())
YEAR = 365 * 24 * 3600


def word(rng, lo, hi):
    s = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(lo, hi)))
    r = rng.random()
    if r < 0.55:
        return s
    if r < 0.80:
        return s.capitalize()
    if r < 0.92:
        return s.upper()
    return "".join(c.upper() if rng.random() < 0.5 else c for c in s)


def file_name(rng, serial):
    """A name of varied length and case; serial keeps it unique."""
    r = rng.random()
    if r < 0.05:
        base = rng.choice(UNICODE_WORDS) + "_" + word(rng, 1, 2)
    elif r < 0.30:
        base = word(rng, 1, 2)                      # short, fits 8.3
    elif r < 0.85:
        base = word(rng, 2, 4) + rng.choice(["_", "-", ""]) + word(rng, 1, 3)
    elif r < 0.95:
        base = word(rng, 5, 12) + " " + word(rng, 1, 3)  # long, with a blank
    else:
        base = word(rng, 1, 2) + "." + word(rng, 1, 2)  # several dots
    name = "%s%x" % (base, serial)
    ext = rng.choice(EXTENSIONS)
    if ext:
        name += "." + ext
    if rng.random() < 0.03:
        name = "." + name  # hidden file
    return name


def file_size(rng):
    r = rng.random()
    if r < 0.05:
        return 0
    # log-uniform from 1 byte to 64 MB, most of them small
    return int(math.exp(rng.uniform(0, math.log(64 << 20)) * rng.uniform(0.35, 1.0)))


def make_file(dirfd, name, rng):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dirfd)
    try:
        size = file_size(rng)
        if size:
            os.ftruncate(fd, size)
        if rng.random() < 0.02:
            os.fchmod(fd, 0o444)  # read-only
        t = NOW - int(rng.random() ** 2 * 3 * YEAR)
        os.utime(fd, (t, t))
    finally:
        os.close(fd)


def fill_dir(path, nfiles, rng, serial, links=True):
    """nfiles entries in path (a few of them symbolic links); returns the next serial."""
    dirfd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        made = []
        for _ in range(nfiles):
            name = file_name(rng, serial)
            serial += 1
            if links and made and rng.random() < 0.005:
                os.symlink(rng.choice(made), name, dir_fd=dirfd)
            else:
                make_file(dirfd, name, rng)
                made.append(name)
    finally:
        os.close(dirfd)
    return serial


def make_flat(root, count):
    rng = random.Random(1)
    os.makedirs(root)
    fill_dir(root, count, rng, 0, links=False)


def make_small(root, count):
    rng = random.Random(3)
    os.makedirs(root)
    ndirs = count // 15
    for i in range(ndirs):
        os.mkdir(os.path.join(root, word(rng, 1, 3) + "%x" % i))
    fill_dir(root, count - ndirs, rng, 1000)


def make_tree(root, count):
    """Breadth-first shape: each directory has 3-12 subdirectories until there
    are about count/100 directories, then 20-200 entries in each; about one
    directory in twenty holds a dot-directory (never listed by q) of its own."""
    rng = random.Random(2)
    ndirs = max(1, count // 100)
    dirs = [root]
    children = {root: []}
    i = 0
    while len(dirs) < ndirs:
        parent = dirs[i]
        i += 1
        for _ in range(rng.randint(3, 12)):
            if len(dirs) >= ndirs:
                break
            name = word(rng, 1, 3) + "%x" % len(dirs)
            if rng.random() < 0.04:
                name = name.upper()
            child = os.path.join(parent, name)
            dirs.append(child)
            children[child] = []
            children[parent].append(child)
    # files per directory: 20-200 entries, less its subdirectories; then
    # adjusted one by one so that the total is exactly count
    nfiles = [max(5, rng.randint(20, 200) - len(children[d])) for d in dirs]
    total = sum(nfiles)
    while total != count:
        k = rng.randrange(len(dirs))
        if total < count and nfiles[k] < 200:
            nfiles[k] += 1
            total += 1
        elif total > count and nfiles[k] > 5:
            nfiles[k] -= 1
            total -= 1
    serial = 0
    for d, n in zip(dirs, nfiles):
        os.makedirs(d, exist_ok=True)
        # the dot-directory's files come out of this directory's share
        if rng.random() < 0.05 and n > 30:
            dot = os.path.join(d, rng.choice([".git", ".cache", ".svn", ".config"]))
            os.mkdir(dot)
            serial = fill_dir(dot, 20, rng, serial)
            n -= 20
        serial = fill_dir(d, n, rng, serial)


def make_many(root, count):
    """Many small directories: 20 files in each of count/20 directories,
    made breadth first with 2-5 subdirectories each and none below the 8th
    level, so the walk's cost per directory outweighs its cost per entry."""
    rng = random.Random(4)
    ndirs = max(1, count // 20)
    dirs = [(root, 0)]
    i = 0
    while len(dirs) < ndirs and i < len(dirs):
        parent, depth = dirs[i]
        i += 1
        if depth == 8:
            continue
        for _ in range(rng.randint(2, 5)):
            if len(dirs) >= ndirs:
                break
            dirs.append((os.path.join(parent, word(rng, 1, 2) + "%x" % len(dirs)), depth + 1))
    serial = 0
    left = count
    for k, (d, _) in enumerate(dirs):
        os.makedirs(d, exist_ok=True)
        n = left if k == len(dirs) - 1 else min(20, left)
        serial = fill_dir(d, n, rng, serial)
        left -= n


KINDS = {"flat": make_flat, "tree": make_tree, "small": make_small, "many": make_many}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    kind, root, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    KINDS[kind](root, count)


if __name__ == "__main__":
    main()
