#!/usr/bin/env python3
"""Builds a synthetic folder tree for the scan benchmark.

Nested folders (a few levels deep, a varying number of files in each), files
of mixed sizes (empty, small, medium, a few sparse ones) and a share of hard
links to files in other folders. The same arguments always build the same
tree, so runs on different days compare.

Usage: make_tree.py [--files N] [--links-percent P] [--seed S] FOLDER
FOLDER must not exist yet; it is created.
"""

import argparse
import os
import random
import sys


def build(folder, files, links_percent, seed):
    rng = random.Random(seed)
    os.mkdir(folder)

    # Folders level by level, each with up to six subfolders, until there is
    # about one folder for every 40 files.
    wanted_folders = max(1, files // 40)
    folders = [folder]
    frontier = [folder]
    while len(folders) < wanted_folders and frontier:
        next_frontier = []
        for parent in frontier:
            for index in range(rng.randint(2, 6)):
                if len(folders) >= wanted_folders:
                    break
                child = os.path.join(parent, "d%d" % index)
                os.mkdir(child)
                folders.append(child)
                next_frontier.append(child)
        frontier = next_frontier

    created = []
    payload = b"m" * 65536
    for number in range(files):
        parent = folders[rng.randrange(len(folders))]
        path = os.path.join(parent, "file-%07d.dat" % number)
        kind = rng.random()
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            if kind < 0.30:
                pass  # empty
            elif kind < 0.90:
                os.write(fd, payload[: rng.randint(1, 4096)])
            elif kind < 0.99:
                os.write(fd, payload[: rng.randint(4097, 65536)])
            else:
                # Sparse: long, with one byte written in the middle.
                length = rng.randint(1, 16) << 20
                os.ftruncate(fd, length)
                os.pwrite(fd, b"s", length // 2)
        finally:
            os.close(fd)
        created.append(path)

    links = files * links_percent // 100
    for number in range(links):
        target = created[rng.randrange(len(created))]
        parent = folders[rng.randrange(len(folders))]
        os.link(target, os.path.join(parent, "link-%07d.dat" % number))

    print("built %s: %d folders, %d files, %d extra hard links" % (folder, len(folders), files, links))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200_000)
    parser.add_argument("--links-percent", type=int, default=2)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("folder")
    arguments = parser.parse_args()
    if os.path.lexists(arguments.folder):
        sys.exit("%s already exists" % arguments.folder)
    build(arguments.folder, arguments.files, arguments.links_percent, arguments.seed)


if __name__ == "__main__":
    main()
