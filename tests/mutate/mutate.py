#!/usr/bin/env python3
"""One-token changes to the tools', the viewer's and the scene's code, each
built and run against the release tests, to find code that no test watches.

    tests/mutate/mutate.py [--count N] [--seed S] [--work DIR] [--only ID,...]
                           [--files GLOB ...] [--list]

It copies the committed tree (git archive HEAD) into DIR (default
/tmp/talvo-mutate), builds it there once, notes which tests fail without any
change (those are not counted), then for each mutant: writes the changed
file, rebuilds (-j4), runs ctest -j4 with a time-out and records whether a
test that passed before now fails (killed), the build fails (stillborn), or
everything passes (survived). Results go to DIR/results.jsonl, one line a
mutant, and a summary to standard output. The source tree you work in is
never changed. Not run by CI: a survey takes about a minute a mutant.

A mutant is named FILE:LINE:COLUMN:OPERATOR, so --only reruns chosen ones
(against the tests of the current HEAD, to show a new test kills them).
"""
import argparse
import fnmatch
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_FILES = ["tools/*.cpp", "tools/*/*.cpp", "player/*.cpp", "scene/*.cpp"]

# (name, pattern, replacement): each match is one mutant. The comparison
# operators need spaces round them so that templates, << and -> are left.
OPERATORS = [
    ("lt_le", re.compile(r"(?<= )<(?= )"), "<="),
    ("le_lt", re.compile(r"(?<= )<=(?= )"), "<"),
    ("gt_ge", re.compile(r"(?<= )>(?= )"), ">="),
    ("ge_gt", re.compile(r"(?<= )>=(?= )"), ">"),
    ("and_or", re.compile(r"&&"), "||"),
    ("or_and", re.compile(r"\|\|"), "&&"),
    ("eq_ne", re.compile(r"(?<= )==(?= )"), "!="),
    ("ne_eq", re.compile(r"(?<= )!=(?= )"), "=="),
    ("plus1_minus1", re.compile(r"(?<= )\+ 1\b"), "- 1"),
    ("minus1_plus1", re.compile(r"(?<= )- 1\b"), "+ 1"),
    ("not_drop", re.compile(r"(?<=[(\s])!(?=[A-Za-z_(])"), ""),
    ("true_false", re.compile(r"\btrue\b"), "false"),
    ("false_true", re.compile(r"\bfalse\b"), "true"),
    ("int_plus1", re.compile(r"(?<![\w.])([0-9]+)(?![\w.])"), None),  # n -> n + 1
]


def blank_strings_and_comments(line, in_block):
    """The line with string and character literals and comments replaced by
    spaces (same length), and whether a block comment goes on."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        c = line[i]
        if in_block:
            if line.startswith("*/", i):
                in_block = False
                out.append("  ")
                i += 2
            else:
                out.append(" ")
                i += 1
        elif quote:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            if c == quote:
                quote = None
            out.append(" ")
            i += 1
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        elif line.startswith("/*", i):
            in_block = True
            out.append("  ")
            i += 2
        elif c in "\"'":
            quote = c
            out.append(" ")
            i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)[: len(line)], in_block


def sites(path):
    """Every mutant of one file: (line index, column, operator, old, new)."""
    found = []
    in_block = False
    with open(os.path.join(ROOT, path)) as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines):
        code, in_block = blank_strings_and_comments(line, in_block)
        stripped = code.strip()
        if not stripped or stripped.startswith("#") or stripped.startswith("static const char"):
            continue
        for name, pattern, replacement in OPERATORS:
            for m in pattern.finditer(code):
                new = replacement if replacement is not None else str(int(m.group(1)) + 1)
                found.append((n, m.start(), name, m.group(0), new))
    return lines, found


def mutant_id(path, site):
    n, col, name, _, _ = site
    return "%s:%d:%d:%s" % (path, n + 1, col + 1, name)


def mutated_text(lines, site):
    n, col, _, old, new = site
    changed = list(lines)
    changed[n] = lines[n][:col] + new + lines[n][col + len(old):]
    return "\n".join(changed)


def run(command, cwd, timeout):
    try:
        p = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                           text=True, start_new_session=True)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        return "timeout", (e.stdout or b"").decode() if isinstance(e.stdout, bytes) else (e.stdout or "")


def failed_tests(output):
    return set(re.findall(r"^\s*\d+ - (\S+) \(", output, re.M))


def ctest(build, timeout):
    code, out = run(["ctest", "--test-dir", build, "-j4", "--timeout", str(timeout)], build, timeout * 4)
    return code, failed_tests(out), out


def prepare(work):
    src = os.path.join(work, "src")
    build = os.path.join(src, "build")
    if not os.path.isdir(src):
        os.makedirs(src)
        archive = subprocess.run(["git", "-C", ROOT, "archive", "HEAD"], stdout=subprocess.PIPE, check=True).stdout
        subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
        os.makedirs(build)
        modules = os.path.join(ROOT, "build", "node_modules")
        if os.path.exists(modules):
            os.symlink(os.path.realpath(modules), os.path.join(build, "node_modules"))
        subprocess.run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTALVO_WERROR=ON"],
                       check=True, stdout=subprocess.DEVNULL)
    code, out = run(["cmake", "--build", build, "-j4"], src, 3600)
    if code != 0:
        sys.exit("the unchanged tree does not build:\n" + out[-3000:])
    return src, build


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--work", default="/tmp/talvo-mutate")
    parser.add_argument("--files", nargs="*", default=DEFAULT_FILES)
    parser.add_argument("--only", default="", help="comma-separated mutant names to run")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a test may take")
    parser.add_argument("--list", action="store_true", help="print the chosen mutants and stop")
    args = parser.parse_args()

    files = sorted({p for pattern in args.files for p in subprocess.run(
        ["git", "-C", ROOT, "ls-files", pattern], stdout=subprocess.PIPE, text=True).stdout.split()
        if fnmatch.fnmatch(p, pattern)})
    per_file = {}
    for path in files:
        lines, found = sites(path)
        if found:
            per_file[path] = (lines, found)

    chosen = []
    if args.only:
        wanted = args.only.split(",")
        for path, (lines, found) in per_file.items():
            for site in found:
                if mutant_id(path, site) in wanted:
                    chosen.append((path, site))
        missing = set(wanted) - {mutant_id(path, site) for path, site in chosen}
        if missing:
            sys.exit("no such mutant in this tree (the lines moved?): " + ", ".join(sorted(missing)))
    else:
        # Spread over the files: round after round, one random site of each
        # file in a random order, until there are enough.
        rng = random.Random(args.seed)
        pools = {path: rng.sample(found, len(found)) for path, (_, found) in per_file.items()}
        order = sorted(pools)
        rng.shuffle(order)
        while len(chosen) < args.count and any(pools.values()):
            for path in order:
                if pools[path] and len(chosen) < args.count:
                    chosen.append((path, pools[path].pop()))
    if args.list:
        for path, site in chosen:
            print(mutant_id(path, site), repr(site[3]), "->", repr(site[4]))
        return

    os.makedirs(args.work, exist_ok=True)
    src, build = prepare(args.work)
    _, baseline, _ = ctest(build, args.timeout)
    print("failing without a change (not counted):", " ".join(sorted(baseline)) or "none", flush=True)
    results_path = os.path.join(args.work, "results.jsonl")
    counts = {}
    with open(results_path, "a") as results:
        for i, (path, site) in enumerate(chosen):
            lines = per_file[path][0]
            target = os.path.join(src, path)
            original = open(target).read()
            start = time.time()
            with open(target, "w") as f:
                f.write(mutated_text(lines, site))
            try:
                code, out = run(["cmake", "--build", build, "-j4"], src, 1800)
                if code != 0:
                    outcome, killers = "stillborn", []
                else:
                    tcode, failed, _ = ctest(build, args.timeout)
                    killers = sorted(failed - baseline)
                    outcome = "killed" if killers or tcode == "timeout" else "survived"
            finally:
                with open(target, "w") as f:
                    f.write(original)
            counts[outcome] = counts.get(outcome, 0) + 1
            record = {"mutant": mutant_id(path, site), "old": site[3], "new": site[4],
                      "line": lines[site[0]].strip(), "outcome": outcome, "killed_by": killers,
                      "seconds": round(time.time() - start)}
            results.write(json.dumps(record) + "\n")
            results.flush()
            print("%d/%d %s %s: %s" % (i + 1, len(chosen), outcome, record["mutant"], record["line"]), flush=True)
    run(["cmake", "--build", build, "-j4"], src, 1800)  # back to the unchanged tree
    print("summary:", ", ".join("%s %d" % kv for kv in sorted(counts.items())), "of", len(chosen))
    print("results in", results_path)


if __name__ == "__main__":
    main()
