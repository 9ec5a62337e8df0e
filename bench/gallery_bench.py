"""The gallery's figures, printed as a markdown table (bench/gallery_bench.sh).

    gallery_bench.py BUILD WORK CHARACTERS

Every figure is a ratio or a figure of this run. Mesa's software renderer
is held to one thread (LP_NUM_THREADS=1) everywhere, so that the scaling
is the gallery's own and the thumbnails compare one thread against one.
The cores are those this process may run on (taskset), not the machine's.
"""
import os
import shutil
import subprocess
import sys
import time

BUILD, WORK, COUNT = sys.argv[1], sys.argv[2], int(sys.argv[3])
GALLERY = os.path.join(BUILD, "tools/gallery/talvo_gallery")
DEMO = os.path.join(BUILD, "tools/demo_character")
RENDER = os.path.join(BUILD, "tools/render/talvo_render")
EXPORT = os.path.join(BUILD, "tools/export/talvo_export")
THUMBNAIL = os.path.join(BUILD, "bench/gallery_thumbnail")
CORES = len(os.sched_getaffinity(0))
ENV = dict(os.environ, LP_NUM_THREADS="1")
# Stress sizes in triangles; one character in seven is a stress character.
STRESS = (10000, 25000, 50000, 100000)
# Motion names swapped in the variants (same length: the files stay whole).
RENAMES = ((), ((b"WAVE", b"SWIM"),), ((b"JUMP", b"HOPS"), (b"RUN\0", b"DASH")), ((b"WALK", b"STEP"),))


def make_library(root, count):
    templates = os.path.join(WORK, "templates")
    if not os.path.isdir(templates):
        os.makedirs(templates)
        subprocess.run([DEMO, os.path.join(templates, "demo")], check=True, stdout=subprocess.DEVNULL)
        for n in STRESS:
            subprocess.run([DEMO, "--stress", str(n), os.path.join(templates, "stress%d" % n)], check=True,
                           stdout=subprocess.DEVNULL)
    for i in range(count):
        template = "stress%d" % STRESS[i // 7 % len(STRESS)] if i % 7 == 6 else "demo"
        folder = os.path.join(root, "c%03d" % i)
        shutil.copytree(os.path.join(templates, template), folder)
        motions = os.path.join(folder, "kep_motn.iff")
        with open(motions, "rb") as f:
            data = f.read()
        for old, new in RENAMES[i % len(RENAMES)]:
            data = data.replace(old + b"\0", new + b"\0")
        with open(motions, "wb") as f:
            f.write(data)
        os.rename(os.path.join(folder, "kep.bed"), os.path.join(folder, "c%03d.bed" % i))


def gallery(source, jobs):
    """Wall seconds, CPU seconds (the gallery and its workers) and the peak
    memory (the largest process, in MiB)."""
    out = os.path.join(WORK, "out")
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    child = subprocess.Popen([GALLERY, "-q", "-j", str(jobs), source, out], env=ENV)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        sys.exit("talvo_gallery ended with %d" % status)
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def per_call(argv, rounds=9):
    """The median wall seconds of a command."""
    times = []
    for _ in range(rounds):
        start = time.monotonic()
        subprocess.run(argv, env=ENV, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    return sorted(times)[len(times) // 2]


def thumbnails(bed, label):
    """Seconds of one thumbnail: in a gallery worker already started (the
    character's load, the draw and the PNG in its open context: what each
    character's thumbnail costs in a run), as a whole talvo_render process,
    and as a whole f3d process drawing the exported model."""
    glb = os.path.join(WORK, label + ".glb")
    subprocess.run([EXPORT, bed, glb], check=True, stdout=subprocess.DEVNULL)
    png = os.path.join(WORK, label + ".png")
    inside, load = map(float, subprocess.run([THUMBNAIL, bed, png, "31"], env=ENV, check=True, capture_output=True,
                                             text=True).stdout.split())
    process = per_call([RENDER, "--thumbnail", "256", bed, png])
    f3d = per_call(["f3d", "--output", os.path.join(WORK, label + "-f3d.png"), "--resolution", "256,256", glb])
    return inside, load, process, f3d


def main():
    library = os.path.join(WORK, "library")
    make_library(library, COUNT)
    # A library of 28 already holds a character of every kind (the fourth
    # stress size is its 28th): more characters of the same kinds must not
    # take more memory.
    small_count = min(COUNT, 7 * len(STRESS))
    small = os.path.join(WORK, "small")
    make_library(small, small_count)
    one, cpu_one, peak_one = gallery(library, 1)
    every, cpu_every, peak = gallery(library, CORES)
    _, _, peak_small = gallery(small, CORES)
    _, _, peak_small_one = gallery(small, 1)
    speedup = one / every
    rows = [("%d characters, 1 worker" % COUNT, "%.1f s (CPU %.1f s)" % (one, cpu_one), ""),
            ("the same, %d workers on %d cores" % (CORES, CORES), "%.1f s (CPU %.1f s)" % (every, cpu_every),
             "%.1fx, %.2f of linear (goal: at least 0.7); the cores %.0f%% busy"
             % (speedup, speedup / CORES, 100 * cpu_every / (every * CORES))),
            ("peak memory (the largest process), %d characters / %d" % (COUNT, small_count),
             "%.0f / %.0f MiB" % (peak, peak_small),
             "%.2fx (goal: no growth with the library)" % (peak / peak_small)),
            ("the same, 1 worker making every character", "%.0f / %.0f MiB" % (peak_one, peak_small_one),
             "%.2fx" % (peak_one / peak_small_one))]
    for label, template in (("demo", "demo"), ("stress 100k", "stress100000")):
        bed = os.path.join(WORK, "templates", template, "kep.bed")
        inside, load, process, f3d = thumbnails(bed, template)
        rows.append(("256 x 256 thumbnail, %s: in a started worker (of it the load) / f3d --output" % label,
                     "%.4f s (%.4f s) / %.3f s" % (inside, load, f3d),
                     "%.1fx faster (goal: at least 10x)" % (f3d / inside)))
        rows.append(("the same as a talvo_render process / f3d --output", "%.3f s / %.3f s" % (process, f3d),
                     "%.1fx faster" % (f3d / process)))
    print("cores %s of %d; load average of the machine at the end: %.1f %.1f %.1f\n"
          % (",".join(map(str, sorted(os.sched_getaffinity(0)))), os.cpu_count(), *os.getloadavg()))
    print("| figure | measured | ratio |")
    print("|---|---|---|")
    for row in rows:
        print("| %s | %s | %s |" % row)


main()
