"""Prints the benchmark figures of bench/run.sh as a table, from the JSON of
the animation and viewer benchmark binaries: the median of the repetitions
of each benchmark, and the ratios between benchmarks of the same run."""
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and b["name"] not in rows):
            rows[b.get("run_name", b["name"])] = b
    return data["context"], rows


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


anim_context, anim = medians(sys.argv[1])
viewer_context, viewer = medians(sys.argv[2])
print(f"machine: {anim_context.get('num_cpus')} CPUs at {anim_context.get('mhz_per_cpu')} MHz, "
      f"load average {', '.join('%.1f' % x for x in anim_context.get('load_avg', []))}")
print()

print("| figure | measured | against | ratio | goal |")
print("|---|---|---|---|---|")
for label in ("synthetic200k", "synthetic10k", "stress"):
    lit, stream, fast = (anim.get(f"deform/{k}/{label}") for k in ("literal", "stream", "skel_deform"))
    if not (lit and stream and fast):
        continue
    rate = lambda b: b["items_per_second"] / 1e6
    vertices = int(fast["vertices"])
    goal = lambda g: g if label == "synthetic200k" else ""
    print(f"| deformation, {vertices} vertices ({label}) | skel_deform {rate(fast):.0f} M vertices/s | "
          f"per-vertex matrices {rate(lit):.0f} M/s | {rate(fast) / rate(lit):.1f}x | {goal('at least 5x')} |")
    print(f"| | | streaming loop {rate(stream):.0f} M/s | {rate(fast) / rate(stream):.2f}x | {goal('at least 1x')} |")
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
for label, goal in (("demo", "at most 1.5x"), ("stress", "at most 1.3x")):
    step, per_face, floor = (viewer.get(f"viewer/{k}/{label}") for k in ("step", "per_face_list", "floor_arrays"))
    if not (step and per_face and floor):
        continue
    triangles = int(step["triangles"])
    print(f"| viewer step ({label}, {triangles} triangles) | {ms(step):.2f} ms | client arrays, no list "
          f"{ms(floor):.2f} ms | {ms(step) / ms(floor):.2f}x | {goal} |")
    print(f"| | | one primitive per face {ms(per_face):.2f} ms | {ms(per_face) / ms(step):.1f}x faster | |")
    compile = viewer.get(f"viewer/shape_list_compile/{label}")
    if compile:
        print(f"| of which the shape list's compilation ({label}) | {ms(compile):.2f} ms | | "
              f"{ms(compile) / ms(step):.0%} of the step | |")
