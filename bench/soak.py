#!/usr/bin/env python3
"""The viewer's resident memory over a long play, for bench/soak.sh.

Each run starts talvo on a character in the X server of DISPLAY with
-v -r 0 --frames N (a step on every idle call, N pictures, then exit),
turns play on with key p (and, for a run without the help text, hides it
with key h), and samples the process's VmRSS, RssAnon and RssFile from
/proc about once a second (five times a second over the first ten) until
it ends. The steps made are counted from
the poses -v reports (each pose is -i steps, 5 by default).

    soak.py talvo-binary out-folder pictures label:folder:keys[:options] ...

writes out-folder/LABEL.csv per run (seconds, steps, VmRSS, RssAnon,
RssFile in KiB) and prints the table of every run in Markdown;

    soak.py --table out-folder

prints the table again from the curves left there.
"""
import os
import subprocess
import sys
import threading
import time

SLERP_STEPS = 5
# The steps at which the table shows the memory (the first sample, the
# warm-up, then along the play), before the last sample's.
COLUMNS = [0, 500, 1000, 5000, 10000, 50000]


def status_kib(pid):
    """VmRSS, RssAnon and RssFile of the process in KiB, or None once it has ended."""
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name in ("VmRSS", "RssAnon", "RssFile"):
                    fields[name] = int(value.split()[0])
    except OSError:
        return None
    if len(fields) < 3:
        return None
    return fields["VmRSS"], fields["RssAnon"], fields["RssFile"]


def window_of(pid, seconds=30):
    """The viewer's window id (xdotool), once it is mapped."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^TALVO Player"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    sys.exit(f"soak.py: no window of talvo (pid {pid}) after {seconds} s")


def soak(talvo, folder, pictures, keys, options):
    """The samples of one run: (seconds, steps, rss, anon, file) tuples."""
    # stdbuf: -v's lines arrive as they are printed, not in stdio's blocks.
    command = ["stdbuf", "-oL", talvo, "-v", "-r", "0", "--frames", str(pictures)] + options
    viewer = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    poses = [0]

    def count():
        for line in viewer.stdout:
            if line.startswith("motion ") and " pose " in line:
                poses[0] += 1

    reader = threading.Thread(target=count, daemon=True)
    reader.start()
    window = window_of(viewer.pid)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--window", window] + keys, check=True, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    samples = []
    while viewer.poll() is None:
        kib = status_kib(viewer.pid)
        if kib:
            samples.append((time.monotonic() - start, poses[0] * SLERP_STEPS) + kib)
        # Five a second over the warm-up, where the curve bends.
        time.sleep(0.2 if time.monotonic() - start < 10 else 1.0)
    reader.join(5)
    if viewer.returncode != 0:
        sys.exit(f"soak.py: talvo in {folder} ended with status {viewer.returncode}")
    return samples


def at_step(samples, step):
    """The first sample at or past that step (the last one if none is)."""
    for s in samples:
        if s[1] >= step:
            return s
    return samples[-1]


def mib(kib):
    return f"{kib / 1024:.1f}"


def slope(samples, steps):
    """Bytes a step over the last steps of the run: the least-squares line
    through the VmRSS samples there (None with fewer than two steps apart)."""
    first = samples[-1][1] - steps
    points = [(s[1], s[2] * 1024) for s in samples if s[1] >= first]
    if len(points) < 2 or points[-1][0] == points[0][0]:
        return None
    mean_x = sum(x for x, _ in points) / len(points)
    mean_y = sum(y for _, y in points) / len(points)
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread


def table(rows):
    """The Markdown table of the runs: (label, samples) pairs."""
    shown = [c for c in COLUMNS if all(samples[-1][1] >= c for _, samples in rows)]
    print("| run | " + " | ".join(f"{c:,} steps" for c in shown) +
          " | at the end | peak | last 10,000 steps | slope, last 50,000 steps | anon, file at the end |"
          " steps, seconds |")
    print("|---|" + "---:|" * (len(shown) + 6))
    for label, samples in rows:
        cells = [mib(at_step(samples, c)[2]) for c in shown]
        last = samples[-1]
        tail = at_step(samples, max(0, last[1] - 10000))
        peak = max(s[2] for s in samples)
        per_step = slope(samples, 50000)
        rate = "" if per_step is None else f"{per_step:+.2f} B a step"
        print(f"| {label} | " + " | ".join(cells) +
              f" | {mib(last[2])} | {mib(peak)} | {(last[2] - tail[2]) / 1024:+.1f} | {rate} |"
              f" {mib(last[3])}, {mib(last[4])} | {last[1]:,}, {last[0]:.0f} |")


def curves(out):
    """The (label, samples) of every curve left in the folder, by name."""
    rows = []
    for name in sorted(os.listdir(out)):
        if not name.endswith(".csv"):
            continue
        with open(os.path.join(out, name)) as f:
            next(f)
            samples = [tuple(float(v) if i == 0 else int(v) for i, v in enumerate(line.split(","))) for line in f]
        rows.append((name[:-4], samples))
    return rows


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(curves(sys.argv[2]))
        return
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    talvo, out, pictures = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    rows = []
    for run in sys.argv[4:]:
        label, folder, keys, *rest = run.split(":")
        options = rest[0].split() if rest else []
        print(f"soak: {label} ({pictures} pictures)...", file=sys.stderr)
        samples = soak(talvo, folder, pictures, keys.split(), options)
        with open(os.path.join(out, label + ".csv"), "w") as f:
            f.write("seconds,steps,vmrss_kib,rssanon_kib,rssfile_kib\n")
            for s in samples:
                f.write(f"{s[0]:.1f},{s[1]},{s[2]},{s[3]},{s[4]}\n")
        rows.append((label, samples))
    table(rows)


if __name__ == "__main__":
    main()
