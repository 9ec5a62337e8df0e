#!/usr/bin/env python3
"""Checks a replay log of a fuzz target against the regression inputs' .expect files.

    expect.py LOG INPUT...

LOG is the output of one fuzz target run on the inputs with FUZZ_OUTCOME set:
libFuzzer's "Running: INPUT", what the entry printed, the harness's "fuzz
outcome: loads|report", then "Executed INPUT". An input whose INPUT.expect
says "loads" must end so; any other first line is the first line the entry
must print (its report), "(N)" standing for a source line number and "DIR/"
for the scratch folder. Prints each input that ends otherwise and exits 1 if
there is one; inputs without an .expect file are not checked.
"""
import os
import re
import sys


def runs_of(log):
    """The lines each input printed, by the input's path."""
    runs, current = {}, None
    for line in log.splitlines():
        if line.startswith("Running: "):
            current = line[len("Running: "):]
            runs[current] = []
        elif current and line.startswith("Executed " + current + " in "):
            current = None
        elif current is not None:
            runs[current].append(line)
    return runs


def pattern_of(stated):
    regex = re.escape(stated)
    regex = regex.replace(re.escape("(N)"), r"\([0-9]+\)")
    regex = regex.replace(re.escape("DIR/"), r"/\S*talvo-fuzz-[A-Za-z0-9]+/")
    return re.compile(regex + "$")


def check(lines, stated):
    """None if the input ended as stated, else what it did."""
    outcomes = [l for l in lines if l.startswith("fuzz outcome: ")]
    printed = [l for l in lines if not l.startswith("fuzz outcome: ")]
    if not outcomes:
        return "no outcome (did it run?)"
    outcome = outcomes[-1][len("fuzz outcome: "):]
    if stated == "loads":
        return None if outcome == "loads" else "a report: " + (printed[0] if printed else "(none printed)")
    if outcome != "report":
        return "it loads"
    first = printed[0] if printed else "(nothing printed)"
    return None if pattern_of(stated).match(first) else "first line: " + first


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: expect.py LOG INPUT...")
    with open(sys.argv[1], errors="replace") as f:
        runs = runs_of(f.read())
    wrong = 0
    for path in sys.argv[2:]:
        if not os.path.exists(path + ".expect"):
            continue
        with open(path + ".expect", errors="replace") as f:
            stated = f.readline().rstrip("\n")
        problem = check(runs.get(path, []), stated)
        if problem:
            print(f"{path}: expected {stated!r}, got {problem}")
            wrong += 1
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
