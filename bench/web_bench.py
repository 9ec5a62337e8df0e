"""The viewer's page in Debian's chromium (headless, its software WebGL),
beside the native buffer back-end of the same run (render_bench's
render/step, Mesa's software renderer through EGL): the page's step, its
first picture after the files are given, and its script's size.

    web_bench.py WEB_DIR RENDER_JSON ROUNDS DEMO_DIR [STRESS_DIR]

Each DIR holds kep.bed and its four files. The step is what the key f
does in the page (the scene's step, the buffers' upload), the picture
drawn and one pixel read back, so that the GPU process has finished it;
its time is the median over ROUNDS rounds of 100 steps. The first picture
is timed in the page from the file input's change event to the end of the
first picture drawn with the character loaded (the files read, written
into the module's file system, loaded, the textures and buffers made, the
picture drawn and read back as above); the median of ROUNDS loads, each in
a freshly opened page.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gallery"))
import cdp  # noqa: E402
from bench_json import medians, ms  # noqa: E402

FILES = ("kep.bed", "kep_real.iff", "kep_skin.iff", "kep_skel.iff", "kep_motn.iff")

# Times the first picture with the character loaded, from the change event.
WATCH_JS = r"""
(() => {
  window.talvoBench = {t0: 0, first: 0};
  const gl = page.canvas.getContext('webgl');
  const finish = () => { const px = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px); };
  document.getElementById('files').addEventListener('change', () => { talvoBench.t0 = performance.now(); }, true);
  const draw = page.api.draw;
  page.api.draw = () => {
    draw();
    if (talvoBench.t0 && !talvoBench.first && page.loaded === true) {
      finish();
      talvoBench.first = performance.now() - talvoBench.t0;
    }
  };
  window.talvoSteps = (n) => {
    const f = 'f'.charCodeAt(0);
    const t = performance.now();
    for (let i = 0; i < n; i++) { page.api.key(f, 0); page.api.draw(); finish(); }
    return (performance.now() - t) / n;
  };
  return true;
})()
"""


def first_picture_and_steps(browser, page, folder, rounds):
    firsts, steps = [], []
    for _ in range(rounds):
        browser.open(page)
        browser.wait_for("typeof page !== 'undefined' && page.ready === true")
        browser.eval(WATCH_JS)
        root = browser.send("DOM.getDocument", {}, session=True)["root"]["nodeId"]
        node = browser.send("DOM.querySelector", {"nodeId": root, "selector": "#files"}, session=True)["nodeId"]
        browser.send("DOM.setFileInputFiles", {"files": [os.path.join(folder, n) for n in FILES], "nodeId": node},
                     session=True)
        browser.wait_for("talvoBench.first > 0")
        firsts.append(browser.eval("talvoBench.first"))
        browser.eval("talvoSteps(10)")  # warm
        steps.append(browser.eval("talvoSteps(100)"))
    return statistics.median(firsts), statistics.median(steps)


def main(argv):
    web_dir, render_json, rounds = argv[0], argv[1], int(argv[2])
    folders = argv[3:]
    _, render = medians(render_json)
    page = "file://" + os.path.abspath(os.path.join(web_dir, "talvo.html"))
    script = os.path.getsize(os.path.join(web_dir, "talvo_web.js"))
    print()
    print("| figure (640 x 480, software rendering) | page in chromium | native buffer back-end | ratio |")
    print("|---|---|---|---|")
    with cdp.Browser() as browser:
        for folder, label in zip(folders, ("demo", "stress")):
            first, step = first_picture_and_steps(browser, page, folder, rounds)
            native = render.get(f"render/step/{label}")
            against = f"{ms(native):.2f} ms" if native else "not run"
            ratio = f"{step / ms(native):.2f}x" if native else ""
            print(f"| page step ({label}: step, picture, one pixel read back) | {step:.2f} ms | "
                  f"render/step {against} | {ratio} |")
            print(f"| page's first picture after the files are given ({label}) | {first:.0f} ms | | |")
    print(f"| page's script (talvo_web.js, the module inside) | {script / 1024:.0f} KiB | | |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
