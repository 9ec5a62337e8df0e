"""Whole-process figures of the viewer, run under an X server by bench/run.sh:
the time from exec to the first picture swapped (talvo --frames 1) beside
the floor program startup_floor drawing the same picture once from client
arrays, through hyperfine, and the peak resident memory of each (the
kernel's ru_maxrss of the process), at start-up and while playing.

    python3 process_bench.py BUILD DEMO_BED STRESS_BED WORK_DIR RUNS > process.json

RUNS runs of each command, in five rounds.
"""
import json
import os
import statistics
import subprocess
import sys

build, beds, work, runs = sys.argv[1], {"demo": sys.argv[2], "stress": sys.argv[3]}, sys.argv[4], int(sys.argv[5])
talvo = f"{build}/player/talvo"
floor = f"{build}/bench/startup_floor"


def commands(label):
    return {"viewer": [talvo, "--frames", "1", beds[label]], "floor": [floor, f"{work}/{label}.floor"]}


def peak_kib(argv, play=False):
    """ru_maxrss of one run; with play, keys h (help off: the bitmap text's
    own caches in the driver grow over the first thousand pictures) and p
    once the window is there."""
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if play:
        window = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "^TALVO Player"], capture_output=True, text=True).stdout.split()
        if window:
            subprocess.run(["xdotool", "key", "--window", window[0], "h", "p"], capture_output=True)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(argv)}: status {status}")
    return usage.ru_maxrss


figures = {"startup": {}, "peak_kib": {}}
for label in beds:
    subprocess.run([f"{build}/bench/floor_dump", beds[label], f"{work}/{label}.floor"], check=True)
    c = commands(label)
    # Rounds of a few runs each, the two commands in turn, so that both see
    # the shared machine's load alike; the median of all runs.
    times = {"viewer": [], "floor": []}
    for _ in range(5):
        exported = f"{work}/hyperfine-{label}.json"
        subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", str(max(2, runs // 5)), "--export-json",
                        exported, "-n", "viewer", " ".join(c["viewer"]), "-n", "floor", " ".join(c["floor"])],
                       check=True, stdout=subprocess.DEVNULL)
        with open(exported) as f:
            for result in json.load(f)["results"]:
                times[result["command"]] += result["times"]
    for name, measured in times.items():
        figures["startup"][f"{name}/{label}"] = statistics.median(measured) * 1000
    for name, argv in c.items():
        figures["peak_kib"][f"{name}/{label}"] = statistics.median(peak_kib(argv) for _ in range(5))
    # While playing: 300 pictures, play on from the first key.
    for name, extra in (("playing", []), ("playing_one_thread", ["--one-thread"])):
        argv = [talvo, "--frames", "300"] + extra + [beds[label]]
        figures["peak_kib"][f"{name}/{label}"] = statistics.median(peak_kib(argv, play=True) for _ in range(3))
json.dump(figures, sys.stdout, indent=1)
