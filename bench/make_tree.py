#!/usr/bin/env python3
"""Builds a synthetic folder tree for the scan and duplicate benchmarks.

Nested folders (a few levels deep, a varying number of files in each), files
of mixed sizes (empty, small, medium, a few sparse ones) and a share of hard
links to files in other folders. With --duplicate-groups, groups of files of
equal content are added across the folders: small, medium and large (256 KiB
and over) groups, pairs that differ in one byte in the middle, and files of
one size whose contents differ. The same arguments always build the same
tree, so runs on different days compare.

Usage: make_tree.py [--files N] [--links-percent P] [--duplicate-groups G]
                    [--seed S] FOLDER
FOLDER must not exist yet; it is created. For a tree on which several
duplicate finders must agree, pass --agreement: no empty files, no sparse
files and no hard links (where the tools' defaults differ), and contents that
never repeat by chance.
"""

import argparse
import os
import random
import sys


def content(rng, size):
    """Bytes that no other call repeats: a random head, then a pattern."""
    head = rng.getrandbits(128).to_bytes(16, "little")
    body = (head * (size // 16 + 1))[: max(0, size - 16)]
    return (head + body)[:size]


def add_duplicates(rng, folders, groups):
    """Duplicate groups spread over the folders; answers the groups made."""
    made = 0
    for number in range(groups):
        kind = number % 5
        if kind == 0:
            size, copies = rng.randint(1, 4096), rng.randint(2, 4)
        elif kind == 1:
            size, copies = rng.randint(4097, 65536), rng.randint(2, 3)
        elif kind == 2:
            size, copies = rng.randint(262144, 4 << 20), 2
        else:
            size, copies = rng.randint(262144, 1 << 20), 2
        data = content(rng, size)
        if kind == 3:
            # Two files alike but for one byte in the middle: no group.
            other = bytearray(data)
            other[size // 2] ^= 0xFF
            contents = [data, bytes(other)]
        elif kind == 4:
            # Same size, different contents: no group.
            contents = [data, content(rng, size)]
        else:
            contents = [data] * copies
            made += 1
        for index, payload in enumerate(contents):
            parent = folders[rng.randrange(len(folders))]
            path = os.path.join(parent, "dup-%06d-%d.dat" % (number, index))
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            try:
                os.write(fd, payload)
            finally:
                os.close(fd)
    return made


def build(folder, files, links_percent, seed, duplicate_groups=0, agreement=False):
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
            if agreement:
                os.write(fd, content(rng, rng.randint(1, 65536)))
            elif kind < 0.30:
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

    links = 0 if agreement else files * links_percent // 100
    for number in range(links):
        target = created[rng.randrange(len(created))]
        parent = folders[rng.randrange(len(folders))]
        os.link(target, os.path.join(parent, "link-%07d.dat" % number))

    groups = add_duplicates(rng, folders, duplicate_groups)
    print("built %s: %d folders, %d files, %d extra hard links, %d duplicate groups"
          % (folder, len(folders), files, links, groups))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200_000)
    parser.add_argument("--links-percent", type=int, default=2)
    parser.add_argument("--duplicate-groups", type=int, default=0)
    parser.add_argument("--agreement", action="store_true")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("folder")
    arguments = parser.parse_args()
    if os.path.lexists(arguments.folder):
        sys.exit("%s already exists" % arguments.folder)
    build(arguments.folder, arguments.files, arguments.links_percent, arguments.seed,
          arguments.duplicate_groups, arguments.agreement)


if __name__ == "__main__":
    main()
