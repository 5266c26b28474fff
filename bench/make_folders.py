#!/usr/bin/env python3
"""Builds a synthetic tree of many folders and few files, for the scan's memory.

Each new folder goes below a folder picked at random among those already
made (a random recursive tree): most folders are a dozen levels deep, the
deepest about forty, and a few near the top have many subfolders, as in a
source checkout or a package cache. About one folder in ten holds one small
file. The same arguments always build the same tree.

Usage: make_folders.py [--folders N] [--files-every K] [--seed S] FOLDER
FOLDER must not exist yet; it is created. A million folders take about 4 GiB
of disk (one block each) and, on a busy machine, ten minutes to build.
"""

import argparse
import os
import random
import sys


def build(folder, count, files_every, seed):
    rng = random.Random(seed)
    os.mkdir(folder)
    paths = [folder]
    children = [0]
    depth = [0]
    files = 0
    payload = b"f" * 4096
    for number in range(1, count):
        parent = rng.randrange(len(paths))
        path = os.path.join(paths[parent], "d%d" % children[parent])
        children[parent] += 1
        os.mkdir(path)
        paths.append(path)
        children.append(0)
        depth.append(depth[parent] + 1)
        if files_every > 0 and number % files_every == 0:
            fd = os.open(os.path.join(path, "f.dat"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            try:
                os.write(fd, payload[: rng.randint(1, 4096)])
            finally:
                os.close(fd)
            files += 1
    print("built %s: %d folders (deepest %d levels), %d files" % (folder, len(paths), max(depth), files))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folders", type=int, default=1_000_000)
    parser.add_argument("--files-every", type=int, default=10)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("folder")
    arguments = parser.parse_args()
    if os.path.lexists(arguments.folder):
        sys.exit("%s already exists" % arguments.folder)
    build(arguments.folder, arguments.folders, arguments.files_every, arguments.seed)


if __name__ == "__main__":
    main()
