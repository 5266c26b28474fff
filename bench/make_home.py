#!/usr/bin/env python3
"""Builds a home folder shaped like a real one for the claims benchmark.

ENTRIES is the number of files and folders below the home, shared out
roughly as a user's home holds them:

  .cache/<app>/<part>/...           a fifth: application caches
  .npm/_cacache/content-v2/...      a tenth: the npm cache, two levels of
                                    hashed folders
  code/web/node_modules/...         a fifth: packages of a JavaScript project
  code/engine/target/...            a tenth: a Cargo project and its build
  .cargo/registry/{cache,src}/...   a twentieth: downloaded crates
  Work/data/...                     the rest: data folders, a few levels deep
  Videos/                           a dozen files of 60 MiB (written whole)
  Downloads/copies/                 30 pairs of equal files of 1.2 MiB

The caches are named after tools whose caches the cleaning rules know (pip,
node-gyp, typescript, pnpm, Homebrew) and others they leave alone. Nothing
lies in the folders the protection keeps for the user (Documents), where no
section would look.

Small files hold 64 to 4,096 bytes. The same arguments always build the same
home, so runs on different days compare.

Usage: make_home.py [--seed S] ENTRIES FOLDER
FOLDER must not exist yet; it is created.
"""

import argparse
import os
import random
import sys

MIB = 1 << 20


def content(rng, size):
    """Bytes that no other call repeats: a random head, then a pattern."""
    head = rng.getrandbits(128).to_bytes(16, "little")
    return (head * (size // 16 + 1))[:size]


class Home:
    def __init__(self, root, rng):
        self.root = root
        self.rng = rng
        self.entries = 0
        self.seen = set()

    def folder(self, relative):
        """Makes the folder and its parents, counting each folder once."""
        parts = relative.split("/")
        for depth in range(1, len(parts) + 1):
            prefix = "/".join(parts[:depth])
            if prefix not in self.seen:
                self.seen.add(prefix)
                os.makedirs(os.path.join(self.root, prefix), exist_ok=True)
                self.entries += 1
        return os.path.join(self.root, relative)

    def file(self, relative, size=None, data=None):
        directory = os.path.dirname(relative)
        if directory:
            self.folder(directory)
        if data is None:
            data = content(self.rng, size if size is not None else self.rng.randint(64, 4096))
        with open(os.path.join(self.root, relative), "wb") as out:
            out.write(data)
        self.entries += 1

    def fill(self, base, count, per_folder, depth_names):
        """`count` entries below `base`, folders of `per_folder` files."""
        start = self.entries
        index = 0
        while self.entries - start < count:
            parts = [base]
            value = index // per_folder
            for names in depth_names:
                parts.append(names[value % len(names)])
                value //= len(names)
            self.file("/".join(parts + ["f%05d.bin" % index]))
            index += 1


def build(root, entries, seed):
    rng = random.Random(seed)
    os.makedirs(root)
    home = Home(root, rng)
    hexes = ["%02x" % value for value in range(256)]

    # The fixed parts first: large files, duplicate pairs, project markers.
    for number in range(12):
        home.file("Videos/clip%02d.mov" % number, data=content(rng, 60 * MIB))
    for number in range(30):
        data = content(rng, 1258291)
        home.file("Downloads/copies/a/pair%02d.dat" % number, data=data)
        home.file("Downloads/copies/b/pair%02d.dat" % number, data=data)
    home.file("code/web/package.json", data=b'{"name": "web", "version": "1.0.0"}\n')
    home.file("code/engine/Cargo.toml", data=b'[package]\nname = "engine"\nversion = "0.1.0"\n')
    home.file("code/engine/src/main.rs", data=b"fn main() {}\n")
    home.file(
        "code/engine/target/CACHEDIR.TAG",
        data=b"Signature: 8a477f597d28d172789f06886806bc55\n",
    )

    fixed = home.entries
    rest = max(0, entries - fixed)
    apps = ["pip", "node-gyp", "typescript", "pnpm", "Homebrew"] + ["app%02d" % value for value in range(19)]
    parts = ["part%02d" % value for value in range(40)]
    packages = ["pkg%04d" % value for value in range(2000)]
    sub = ["lib", "dist", "src", "test"]
    targets = ["deps", "build", "incremental", ".fingerprint"]
    crates = ["crate%03d" % value for value in range(400)]
    projects = ["project%02d" % value for value in range(20)]
    years = ["%d" % year for year in range(2010, 2027)]

    home.fill(".cache", rest // 5, 40, [parts, apps])
    home.fill(".npm/_cacache/content-v2/sha512", rest // 10, 4, [hexes, hexes])
    home.fill("code/web/node_modules", rest // 5, 6, [sub, packages])
    home.fill("code/engine/target/debug", rest // 10, 50, [crates, targets])
    home.fill(".cargo/registry/src/index.crates.io", rest // 40, 20, [crates])
    home.fill(".cargo/registry/cache/index.crates.io", rest // 40, 200, [["c"]])
    home.fill("Work/data", max(0, entries - home.entries), 60, [years, projects])
    return home.entries


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=93)
    parser.add_argument("entries", type=int)
    parser.add_argument("folder")
    args = parser.parse_args()
    if os.path.exists(args.folder):
        print("%s exists already" % args.folder, file=sys.stderr)
        return 2
    made = build(args.folder, args.entries, args.seed)
    print("entries=%d" % made)
    return 0


if __name__ == "__main__":
    sys.exit(main())
