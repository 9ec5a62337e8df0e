#!/usr/bin/env python3
"""Checks that libraries call none of the refused functions:

  calls_check.py LIBRARY... --refuse NAME...

Every object of each static library is listed with `nm --undefined-only`;
an object that references a refused name (a function such as exit, or a
variable such as getopt's optind) fails the check. A name ending in `*`
refuses every name it begins. A library that references nothing at all is
taken for a failure of nm, not a pass.
"""
import os
import subprocess
import sys


def undefined_by_object(library):
    """{object: set of undefined symbols} of a static library (or one object)."""
    out = subprocess.run(["nm", "--undefined-only", library], capture_output=True, text=True, check=True).stdout
    found, current = {}, os.path.basename(library)
    for line in out.splitlines():
        line = line.strip()
        if line.endswith(":"):
            current = line[:-1]
            continue
        fields = line.split()
        if len(fields) == 2 and fields[0] in ("U", "w", "v"):
            found.setdefault(current, set()).add(fields[1].split("@")[0])
    return found


def refused(name, names):
    return any(name.startswith(n[:-1]) if n.endswith("*") else name == n for n in names)


def main(argv):
    if "--refuse" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    i = argv.index("--refuse")
    libraries, names = argv[:i], argv[i + 1:]
    bad = 0
    for library in libraries:
        objects = undefined_by_object(library)
        if not objects:
            print(f"{library}: nm lists no undefined symbol")
            bad += 1
        for obj in sorted(objects):
            for name in sorted(objects[obj]):
                if refused(name, names):
                    print(f"{os.path.basename(library)}({obj}) references {name}")
                    bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
