"""Prints the benchmark figures of bench/run.sh as a table, from the JSON of
the animation and viewer benchmark binaries and of process_bench.py: the
median of the repetitions of each benchmark, and the ratios between figures
of the same run."""
import json
import sys

from bench_json import medians, ms


anim_context, anim = medians(sys.argv[1])
viewer_context, viewer = medians(sys.argv[2])
process = {}
if len(sys.argv) > 3:
    with open(sys.argv[3]) as f:
        process = json.load(f)
print(f"machine: {anim_context.get('num_cpus')} CPUs at {anim_context.get('mhz_per_cpu')} MHz, "
      f"load average {', '.join('%.1f' % x for x in anim_context.get('load_avg', []))}")
print()

print("| figure | measured | against | ratio | goal |")
print("|---|---|---|---|---|")
for label in ("synthetic200k", "synthetic10k", "synthetic2000k", "stress"):
    lit, floor, fast = (anim.get(f"deform/{k}/{label}") for k in ("literal", "floor", "skel_deform"))
    if not (lit and floor and fast):
        continue
    rate = lambda b: b["items_per_second"] / 1e6
    vertices = int(fast["vertices"])
    goal = lambda g: g if label == "synthetic200k" else ""
    print(f"| deformation, {vertices} vertices ({label}) | skel_deform {rate(fast):.0f} M vertices/s | "
          f"per-vertex matrices {rate(lit):.0f} M/s | {rate(fast) / rate(lit):.1f}x | {goal('at least 10x')} |")
    print(f"| | | vector loop over the same bytes {rate(floor):.0f} M/s | {rate(fast) / rate(floor):.2f}x | "
          f"{goal('reported')} |")
for label in ("demo", "stress"):
    step = anim.get(f"step/{label}")
    if step:
        print(f"| animation step ({label}: motn_next + skel_deform) | {ms(step) * 1000:.1f} us | | | "
              f"allocations per step: {step['allocs_per_step']:.0f} |")
for label in ("demo", "stress"):
    load, read = anim.get(f"startup/load/{label}"), anim.get(f"startup/read_bytes/{label}")
    if load and read:
        goal = "at most 2x" if label == "stress" else ""
        print(f"| start-up without a window ({label}) | {ms(load):.3f} ms | reading the files' bytes "
              f"{ms(read):.3f} ms | {ms(load) / ms(read):.1f}x | {goal} |")
for label in ("demo", "stress"):
    step, overlapped, per_face, floor = (viewer.get(f"viewer/{k}/{label}")
                                         for k in ("step", "step_overlapped", "per_face_list", "floor_arrays"))
    if not (step and overlapped and per_face and floor):
        continue
    triangles = int(step["triangles"])
    print(f"| viewer step while playing ({label}, {triangles} triangles), overlapped | {ms(overlapped):.2f} ms | "
          f"client arrays, no list {ms(floor):.2f} ms | {ms(overlapped) / ms(floor):.2f}x | at most 1.2x |")
    replay = viewer.get(f"viewer/replay/{label}")
    if replay:
        print(f"| of which the picture alone ({label}: replay, swap) | {ms(replay):.2f} ms | client arrays, "
              f"no list {ms(floor):.2f} ms | {ms(replay) / ms(floor):.2f}x | |")
    print(f"| viewer step, one thread ({label}) | {ms(step):.2f} ms | client arrays, no list {ms(floor):.2f} ms | "
          f"{ms(step) / ms(floor):.2f}x | |")
    print(f"| | | one primitive per face {ms(per_face):.2f} ms | {ms(per_face) / ms(step):.1f}x faster | |")
    compile = viewer.get(f"viewer/shape_list_compile/{label}")
    if compile:
        print(f"| of which the shape list's compilation ({label}) | {ms(compile):.2f} ms | | "
              f"{ms(compile) / ms(step):.0%} of the one-thread step | |")
startup = process.get("startup", {})
for label in ("demo", "stress"):
    viewer_ms, floor_ms = startup.get(f"viewer/{label}"), startup.get(f"floor/{label}")
    if viewer_ms and floor_ms:
        print(f"| start-up to the first picture, whole process ({label}) | {viewer_ms:.1f} ms | floor program "
              f"{floor_ms:.1f} ms | {viewer_ms / floor_ms:.2f}x | at most 1.3x |")
peak = process.get("peak_kib", {})
for label in ("demo", "stress"):
    viewer_kib, floor_kib = peak.get(f"viewer/{label}"), peak.get(f"floor/{label}")
    if not (viewer_kib and floor_kib):
        continue
    goal = "at most 1.5x" if label == "stress" else ""
    print(f"| peak memory, first picture ({label}) | {viewer_kib / 1024:.1f} MiB | floor program "
          f"{floor_kib / 1024:.1f} MiB | {viewer_kib / floor_kib:.2f}x | {goal} |")
    playing, single = peak.get(f"playing/{label}"), peak.get(f"playing_one_thread/{label}")
    if playing and single:
        print(f"| peak memory, 300 pictures playing ({label}) | overlapped {playing / 1024:.1f} MiB | one thread "
              f"{single / 1024:.1f} MiB | {playing / single:.2f}x | |")
for label in ("synthetic10k", "synthetic200k", "synthetic2000k", "demo", "stress"):
    load = anim.get(f"startup/load/{label}")
    if load and "record_bytes" in load:
        print(f"| records held ({label}, {int(load['vertices'])} vertices) | {load['record_bytes'] / 1e6:.2f} MB | "
              f"| {load['record_bytes'] / load['vertices']:.1f} bytes per vertex | |")
