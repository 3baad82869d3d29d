#!/usr/bin/env python3
"""Every program and library of the build must let a throw find its frame.

Two unwind entries starting at one address (an empty cold block next to a function) make the
unwinder's lookup pick either; when it picks the empty one, a caught exception ends the process.
"""
import collections
import pathlib
import subprocess
import sys


def ambiguous_starts(path):
    out = subprocess.run(["readelf", "--debug-dump=frames", str(path)], capture_output=True,
                         text=True, check=True).stdout
    starts = collections.defaultdict(list)
    for line in out.splitlines():
        if " FDE " not in line or "pc=" not in line:
            continue
        lo, hi = (int(x, 16) for x in line.split("pc=")[1].split(".."))
        starts[lo].append(hi - lo)
    return {lo: sizes for lo, sizes in starts.items() if len(sizes) > 1}


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def main(folder):
    bad = 0
    files = [p for p in sorted(pathlib.Path(folder).iterdir()) if p.is_file() and is_elf(p)]
    for path in files:
        for lo, sizes in ambiguous_starts(path).items():
            print(f"{path.name}: {len(sizes)} unwind entries start at {lo:#x} (sizes {sizes})")
            bad += 1
    print(f"{len(files)} binaries checked")
    return 1 if bad or not files else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
