"""Prints the headless renderer's figures from bench/render_run.sh: the
render benchmarks beside the viewer's step of the same bench/run.sh run,
and the whole-process times per picture against f3d."""
import json
import sys

from bench_json import medians, ms

_, render = medians(sys.argv[1])
_, viewer = medians(sys.argv[2])
print()
print("| figure (640 x 480) | measured | against | ratio |")
print("|---|---|---|---|")
for label in ("demo", "stress"):
    step, image, png = (render.get(f"render/{k}/{label}") for k in ("step", "image", "png"))
    window = viewer.get(f"viewer/step/{label}")
    if not (step and image and png):
        continue
    triangles = int(step["triangles"])
    fps = lambda b: 1000.0 / ms(b)
    if window:
        print(f"| offscreen step ({label}, {triangles} triangles) | {fps(step):.0f} frames/s | windowed viewer step "
              f"{fps(window):.0f} frames/s | {fps(step) / fps(window):.2f}x |")
    print(f"| | with the picture read back: {fps(image):.0f} frames/s | | |")
    print(f"| | with each picture encoded as PNG: {fps(png):.0f} frames/s | | |")
for path, label in ((sys.argv[3], "demo"), (sys.argv[4], "stress")):
    with open(path) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    ours, theirs = results["talvo_render"], results["f3d"]
    print(f"| one picture, whole process ({label}) | talvo_render {ours['mean'] * 1000:.0f} ms "
          f"(+- {ours['stddev'] * 1000:.0f}) | f3d --output on the .glb {theirs['mean'] * 1000:.0f} ms "
          f"(+- {theirs['stddev'] * 1000:.0f}) | {theirs['mean'] / ours['mean']:.1f}x faster |")
