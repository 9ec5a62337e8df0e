"""The viewer's page as its users see it: Debian's chromium, headless with
its software WebGL, opens talvo.html from file://, is given the demo's
files through its file input, and the tests hold the canvas against the
renderer's pictures after the same keys.

    web_test.py WEB_DIR TALVO_RENDER DEMO_CHARACTER TALVO_PAGE_PY [--screenshots DIR]

WEB_DIR holds talvo.html and talvo_web.js as the build made them;
TALVO_PAGE_PY writes a page with a character inside it. With --screenshots,
the README's picture of the page goes into DIR. tests/web/CMakeLists.txt
skips it where chromium or the module is missing.

The canvas (the scene's buffers and shaders on Chromium's software WebGL)
and the renderer's picture (the same buffers and shaders on Mesa's) differ
in a few edge pixels, the two rasterisers rounding triangle and line edges
and texel lookups differently: over the cases below, measured at most 159
pixels of 307,200 (0.052 %) by more than 48 in a channel, the figure zoomed
in, and 276 (0.09 %) by anything with the textures' nearest texels, 2,649
(0.86 %) once b filters linearly. The tolerance is 0.06 % by more than 48
and 1 % by anything.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gallery"))
import cdp  # noqa: E402
import library  # noqa: E402

ARGS = None
FAR_SHARE, ANY_SHARE = 0.0006, 0.01

# Decodes two pictures (data URLs) and counts the pixels that differ: by
# anything, and by more than 48 in a channel; and the lit (non-black) ones.
DIFF_JS = r"""
window.talvoDiff = async (a, b) => {
  const read = async (src) => {
    const img = new Image(); img.src = src; await img.decode();
    const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
    const g = c.getContext('2d'); g.drawImage(img, 0, 0);
    return {data: g.getImageData(0, 0, c.width, c.height).data, width: img.width, height: img.height};
  };
  const p = await read(a), q = b ? await read(b) : p;
  if (p.width !== q.width || p.height !== q.height) return {size: [p.width, p.height, q.width, q.height]};
  let any = 0, far = 0, lit = 0;
  for (let i = 0; i < p.data.length; i += 4) {
    const d = Math.max(Math.abs(p.data[i] - q.data[i]), Math.abs(p.data[i + 1] - q.data[i + 1]),
                       Math.abs(p.data[i + 2] - q.data[i + 2]));
    if (d > 0) any++;
    if (d > 48) far++;
    if (p.data[i] + p.data[i + 1] + p.data[i + 2] > 0) lit++;
  }
  return {any, far, lit, pixels: p.data.length / 4, width: p.width, height: p.height};
};
"""


def data_url(path):
    with open(path, "rb") as f:
        return "data:image/png;base64," + base64.b64encode(f.read()).decode()


class PageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="talvo-web-")
        cls.demo = os.path.join(cls.work, "demo")
        subprocess.run([ARGS.demo_character, cls.demo], check=True, stdout=subprocess.DEVNULL)
        cls.demo_files = [os.path.join(cls.demo, name) for name in ("kep.bed",) + library.FILES]
        cls.page = "file://" + os.path.join(ARGS.web_dir, "talvo.html")
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.browser.requests.clear()
        self.open(self.page)

    def tearDown(self):
        # Nothing but the page, its script and the module inside it.
        asked = [url for url in self.browser.requests if not url.startswith(("file:", "data:"))]
        self.assertEqual(asked, [], "the page asked the network")

    def open(self, url):
        self.browser.open(url)
        self.browser.wait_for("typeof page !== 'undefined' && page.ready === true")
        self.browser.eval(DIFF_JS)

    def give_files(self, selector, paths):
        b = self.browser
        root = b.send("DOM.getDocument", {}, session=True)["root"]["nodeId"]
        node = b.send("DOM.querySelector", {"nodeId": root, "selector": selector}, session=True)["nodeId"]
        b.eval("page.loaded = null")
        b.send("DOM.setFileInputFiles", {"files": paths, "nodeId": node}, session=True)
        b.wait_for("page.loaded !== null")

    def press(self, key):
        """A key as the keyboard gives it to the focused canvas."""
        special = {"Left": "ArrowLeft", "Right": "ArrowRight", "Up": "ArrowUp", "Down": "ArrowDown",
                   "Home": "Home"}
        name = special.get(key, key)
        self.browser.eval("page.canvas.focus()")
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": name}
            if key not in special:
                params["text"] = key
            self.browser.send("Input.dispatchKeyEvent", params, session=True)

    def canvas(self):
        return self.browser.eval("page.canvas.toDataURL('image/png')")

    def rendered(self, *args):
        out = os.path.join(self.work, "render.png")
        run = subprocess.run([ARGS.render, os.path.join(self.demo, "kep.bed"), "-o", out] + list(args),
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return data_url(out)

    def diff(self, a, b=None):
        return self.browser.eval("talvoDiff(%r, %r)" % (a, b or ""))

    def assert_like(self, picture, reference):
        d = self.diff(picture, reference)
        self.assertNotIn("size", d, d)
        self.assertLessEqual(d["far"], FAR_SHARE * d["pixels"], d)
        self.assertLessEqual(d["any"], ANY_SHARE * d["pixels"], d)
        self.assertGreater(self.diff(picture)["lit"], 2000, "the figure is drawn")

    def like(self, picture, reference):
        d = self.diff(picture, reference)
        return "size" not in d and d["far"] <= FAR_SHARE * d["pixels"] and d["any"] <= ANY_SHARE * d["pixels"]

    def test_demo_after_keys(self):
        self.give_files("#files", self.demo_files)
        self.assertTrue(self.browser.eval("page.loaded"), self.browser.eval("page.api.report()"))
        keys, previous = [], None
        # The last groups step and step back where the figure moves (a
        # standing figure's steps differ by less than the tolerance), so
        # that a step missed or made twice shows.
        for group in ([], ["f"] * 12, ["F"], ["n"], ["Left", "Up"], ["0"], ["b"], ["a"],
                      ["n"] + ["f"] * 6, ["F"] * 3):
            for key in group:
                self.press(key)
            keys += group
            with self.subTest(keys=" ".join(keys)):
                reference = self.rendered(*(["--keys", " ".join(keys)] if keys else []))
                self.assert_like(self.canvas(), reference)
                if group[:1] == ["F"] * 3:
                    self.assertFalse(self.like(previous, reference), "the steps back show")
            previous = reference

    def test_mouse_timeline_and_picture_size(self):
        b = self.browser
        self.give_files("#files", self.demo_files)
        box = b.eval("(() => { const r = page.canvas.getBoundingClientRect(); return [r.x, r.y]; })()")
        # 20 pixels to the right (in one move) turn as far as the key x, a
        # wheel notch up zooms as 0 does.
        b.drag(box[0] + 300, box[1] + 200, box[0] + 320, box[1] + 200, steps=1)
        b.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": box[0] + 300, "y": box[1] + 200,
                                            "deltaX": 0, "deltaY": -100}, session=True)
        b.wait_for("true")
        self.assert_like(self.canvas(), self.rendered("--keys", "x 0"))
        # The timeline dragged to pose 3, step 2, as the renderer's --pose 3 --step 2.
        b.eval("(() => { const t = document.getElementById('timeline'); t.value = 3 * 5 + 2;"
               " t.dispatchEvent(new Event('input')); })()")
        self.assertEqual(b.eval("document.getElementById('place').textContent"), "pose 3 step 2")
        self.assert_like(self.canvas(), self.rendered("--keys", "x 0", "--pose", "3", "--step", "2"))
        # A picture at another size, the view stretched to it as the renderer's.
        picture = b.eval("savePicture(320, 200)")
        self.assert_like(picture, self.rendered("--keys", "x 0", "--pose", "3", "--step", "2",
                                                "--size", "320x200"))
        self.assertEqual(self.diff(self.canvas())["width"], 640, "the canvas is back at its size")

    def test_play_status_and_help(self):
        b = self.browser
        self.give_files("#files", self.demo_files)
        self.assertTrue(b.eval("!document.getElementById('help').hidden"))
        self.assertIn("one step forward, one step back", b.eval("document.getElementById('help').textContent"))
        self.press("h")
        self.assertTrue(b.eval("document.getElementById('help').hidden"))
        self.press("i")
        status = b.eval("document.getElementById('status').textContent")
        self.assertRegex(status, r"kep\.bed   STAND_2   before pose 0 of \d+   step 0 of 5   30 steps per second")
        self.press("p")
        b.wait_for("page.api.place() >= 10")
        self.press("p")
        stopped = b.eval("page.api.place()")
        self.assertEqual(b.eval("new Promise(ok => setTimeout(() => ok(page.api.place()), 300))"), stopped)

    def test_damaged_shape_file_reports_and_page_goes_on(self):
        bad = os.path.join(self.work, "bad")
        shutil.copytree(self.demo, bad, dirs_exist_ok=True)
        shape = os.path.join(bad, "kep_real.iff")
        with open(shape, "r+b") as f:
            f.truncate(os.path.getsize(shape) // 2)
        native = subprocess.run([ARGS.render, "kep.bed", "-o", os.path.join(self.work, "x.png")],
                                capture_output=True, text=True, cwd=bad)
        self.assertEqual(native.returncode, 2)
        self.give_files("#files", [os.path.join(bad, name) for name in ("kep.bed",) + library.FILES])
        self.assertFalse(self.browser.eval("page.loaded"))
        shown = self.browser.eval("document.getElementById('report').textContent").splitlines()
        expected = native.stderr.splitlines()
        self.assertEqual(len(shown), 2, shown)
        # The reader's line as the native one, its file as it was given and
        # its check's line (clang, which builds the page, names it as g++
        # does); the system's message in the page's C library's words.
        self.assertEqual(shown[0], expected[0])
        self.assertTrue(shown[1].startswith("system message: "), shown)
        # The page goes on: the demo after it.
        self.give_files("#files", self.demo_files)
        self.assertTrue(self.browser.eval("page.loaded"))
        self.assertTrue(self.browser.eval("document.getElementById('report').hidden"))
        self.assert_like(self.canvas(), self.rendered())

    def test_folder_lists_its_characters(self):
        folder = os.path.join(self.work, "folder")
        library.make_library(folder, ARGS.demo_character)
        shutil.rmtree(os.path.join(folder, "bad"))
        self.give_files("#folder", [folder])
        names = self.browser.eval("[...document.querySelectorAll('#characters button')].map(b => b.textContent)")
        self.assertEqual(sorted(n.split("/", 1)[1] for n in names), sorted(library.GOOD))
        # Choosing one shows its motions: the swimmer swims where the others wave.
        self.browser.eval("[...document.querySelectorAll('#characters button')]"
                          ".find(b => b.textContent.endsWith('swimmer.bed')).click()")
        motions = self.browser.eval("[...document.querySelectorAll('#motions button')].map(b => b.textContent)")
        self.assertIn("SWIM", motions)
        self.assertNotIn("WAVE", motions)
        if ARGS.screenshots:
            b = self.browser
            b.eval("document.querySelectorAll('#motions button')[%d].click()" % motions.index("SWIM"))
            for key in "f" * 18 + "i":
                self.press(key)
            with open(os.path.join(ARGS.screenshots, "web.png"), "wb") as f:
                f.write(base64.b64decode(b.send("Page.captureScreenshot", {"format": "png"}, session=True)["data"]))

    def test_page_with_the_character_inside_plays_each_motion(self):
        out = os.path.join(self.work, "kep.html")
        subprocess.run([sys.executable, ARGS.page_tool, out, os.path.join(ARGS.web_dir, "talvo.html"),
                        os.path.join(ARGS.web_dir, "talvo_web.js")] + self.demo_files, check=True)
        # Alone in a folder of its own: nothing but the page itself is read.
        alone = os.path.join(self.work, "alone")
        os.makedirs(alone, exist_ok=True)
        shutil.move(out, os.path.join(alone, "kep.html"))
        self.open("file://" + os.path.join(alone, "kep.html"))
        b = self.browser
        b.wait_for("page.loaded === true")
        self.assert_like(self.canvas(), self.rendered())
        count = b.eval("page.api.motionCount()")
        self.assertGreater(count, 1)
        for i in range(count):
            with self.subTest(motion=i):
                b.eval("document.querySelectorAll('#motions button')[%d].click()" % i)
                before = self.canvas()
                b.eval("document.getElementById('play').click()")
                b.wait_for("page.api.motionCurrent() === %d && page.api.place() >= 3" % i)
                b.eval("document.getElementById('play').click()")
                self.assertGreater(self.diff(self.canvas(), before)["any"], 0, "the figure moved")


def main():
    global ARGS
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("web_dir")
    parser.add_argument("render")
    parser.add_argument("demo_character")
    parser.add_argument("page_tool")
    parser.add_argument("--screenshots")
    ARGS, rest = parser.parse_known_args()
    for name in ("web_dir", "render", "demo_character", "page_tool"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
