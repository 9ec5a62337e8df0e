"""The gallery as its users see it: Debian's chromium, headless with its
software WebGL, opens the index and a character's page from file:// and
the tests look at what it draws and how it answers the mouse and keys.

    browser_test.py TALVO_GALLERY DEMO_CHARACTER [--screenshots DIR]

tests/gallery/CMakeLists.txt skips it where chromium or the 3D view's
script is missing.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import library  # noqa: E402

ARGS = None

# Counts, in a PNG, the pixels of the demo figure's striped shirt and its
# trousers, those of the outer edge that are not the background, and (given
# a second PNG of the same size) the pixels that differ.
PIXELS_JS = r"""
window.talvoPixels = async (a, b) => {
  let img;
  const read = async (png) => {
    img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return g.getImageData(0, 0, c.width, c.height).data;
  };
  const p = await read(a), q = b ? await read(b) : null;
  let shirt = 0, trousers = 0, changed = 0, edge = 0;
  const w = img.width, h = img.height;
  for (let i = 0; i < p.length; i += 4) {
    const r = p[i], g = p[i + 1], bl = p[i + 2];
    // The outer three pixels of the picture that are not the view's background (#203040).
    const x = (i / 4) % w, y = Math.floor(i / 4 / w);
    if ((x < 3 || y < 3 || x >= w - 3 || y >= h - 3) &&
        Math.max(Math.abs(r - 0x20), Math.abs(g - 0x30), Math.abs(bl - 0x40)) > 48) edge++;
    if (r > 150 && r - g > 60 && bl < 120) shirt++;
    if (g > 90 && bl > 80 && g - r > 20 && r < 120) trousers++;
    if (q && Math.max(Math.abs(r - q[i]), Math.abs(g - q[i + 1]), Math.abs(bl - q[i + 2])) > 48) changed++;
  }
  return {shirt, trousers, changed, edge, pixels: p.length / 4};
};
"""

# Before any page script: notes every WebGL context a canvas gives, so the
# test sees that the view's pictures come from WebGL (the view shows them
# on a canvas of its own, copied from its renderer's).
WEBGL_WATCH_JS = """
window.talvoWebGL = [];
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
  const context = getContext.call(this, type, ...rest);
  if (context && /webgl/.test(type)) window.talvoWebGL.push(type);
  return context;
};
"""

BOX_JS = """(() => { const r = document.querySelector('%s').getBoundingClientRect();
  return {x: r.x, y: r.y, width: r.width, height: r.height}; })()"""


class InBrowser(unittest.TestCase):
    """A gallery made in cls.work and a browser, both gone at the end."""
    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)


class GalleryInBrowser(InBrowser):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="talvo-gallery-")
        source, cls.out = os.path.join(cls.work, "source"), os.path.join(cls.work, "out")
        library.make_library(source, ARGS.demo_character)
        # Without the viewer's page: the 3D view of the glTF export.
        run = subprocess.run([ARGS.gallery, "-q", source, cls.out], capture_output=True, text=True,
                             env=dict(os.environ, TALVO_WEB_DIR=""))
        assert run.returncode == 1, run.stderr  # the damaged character fails
        cls.browser = cdp.Browser()
        cls.browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": WEBGL_WATCH_JS}, session=True)

    def open(self, relative):
        self.browser.requests.clear()
        self.browser.open("file://" + os.path.join(self.out, relative))
        self.browser.eval(PIXELS_JS)

    def open_character(self, name):
        self.open("index.html")
        href = self.browser.eval("document.querySelector('#grid li[data-name=\"%s\"] a').getAttribute('href')" % name)
        self.open(href)
        self.browser.wait_for("document.getElementById('view').loaded")
        self.view = self.browser.eval(BOX_JS % "#view")
        return self.settled_shot()

    def shot(self):
        return base64.b64encode(self.browser.screenshot(self.view)).decode()

    def settled_shot(self):
        """The view's picture once two frames in a row are the same."""
        last = self.shot()
        for _ in range(50):
            time.sleep(0.1)
            now = self.shot()
            if now == last:
                return now
            last = now
        self.fail("the 3D view never settled")

    def pixels(self, a, b=None):
        return self.browser.eval("talvoPixels(%r, %r)" % (a, b or ""))

    def click(self, selector):
        box = self.browser.eval(BOX_JS % selector)
        self.browser.click(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)

    def assert_offline(self):
        far = [u for u in self.browser.requests if not u.startswith(("file:", "data:", "blob:"))]
        self.assertEqual(far, [])

    def test_index_shows_every_thumbnail(self):
        self.open("index.html")
        self.browser.wait_for("[...document.images].every(i => i.complete)")
        shown = self.browser.eval("""[...document.querySelectorAll('#grid li')].map(li => {
            const img = li.querySelector('img');
            return [li.dataset.name, img.naturalWidth, img.naturalHeight]; })""")
        self.assertEqual(sorted(shown), sorted([name, 256, 256] for name in library.GOOD.values()))
        self.assert_offline()
        if ARGS.screenshots:
            self.save_page(os.path.join(ARGS.screenshots, "gallery-index.png"))

    def test_failure_list_names_the_damaged_character_with_its_report(self):
        self.open("index.html")
        failures = self.browser.eval("""[...document.querySelectorAll('#failures li')].map(li =>
            [li.querySelector('.path').textContent, li.querySelector('.report').textContent])""")
        self.assertEqual(len(failures), 1)
        self.assertEqual(failures[0][0], library.DAMAGED)
        self.assertIn(library.DAMAGED_REPORT, failures[0][1])

    def filtered(self, text):
        """The names of the characters shown once text is typed into the filter."""
        self.browser.eval("document.getElementById('filter').value = ''")
        self.browser.eval("document.getElementById('filter').focus()")
        self.browser.type_text(text) if text else self.browser.eval(
            "document.getElementById('filter').dispatchEvent(new Event('input'))")
        return self.browser.eval("""[...document.querySelectorAll('#grid li')]
            .filter(li => li.getBoundingClientRect().height > 0).map(li => li.dataset.name)""")

    def test_filter_hides_what_does_not_match(self):
        cases = [("her", {"hero"}),                # by name
                 ("wave", {"kep", "hero"}),        # by motion: the swimmer swims instead
                 ("SWIM", {"swimmer"}),            # by motion, any case
                 ("nobody", set()),
                 ("", set(library.GOOD.values()))]
        self.open("index.html")
        for text, visible in cases:
            with self.subTest(text=text):
                self.assertEqual(set(self.filtered(text)), visible)

    def test_filter_by_folder_counts_and_says_when_nothing_matches(self):
        # (text typed, the characters shown, the count, the line under the box)
        cases = [("water", {"swimmer"}, "1 of 3 characters", None),          # a folder
                 ("heroes/h", {"hero"}, "1 of 3 characters", None),          # folder and name
                 ("WAVE", {"kep", "hero"}, "2 of 3 characters", None),
                 ("nobody", set(), "0 of 3 characters", "no match for \u201cnobody\u201d"),
                 ("", set(library.GOOD.values()), "3 characters", None)]
        self.open("index.html")
        for text, visible, count, line in cases:
            with self.subTest(text=text):
                self.assertEqual(set(self.filtered(text)), visible)
                self.assertEqual(self.browser.eval("document.getElementById('count').innerText"), count)
                none = self.browser.eval("""(() => { const p = document.getElementById('none');
                    return p.getBoundingClientRect().height > 0 ? p.innerText : null; })()""")
                self.assertEqual(none, line)

    def test_3d_view_draws_the_figure_and_a_drag_turns_it(self):
        before = self.open_character("kep")
        self.assertNotEqual(self.browser.eval("window.talvoWebGL"), [])
        seen = self.pixels(before)
        # The figure fills a fair part of the view: its shirt and its trousers.
        self.assertGreater(seen["shirt"], 2000)
        self.assertGreater(seen["trousers"], 2000)
        cx, cy = self.view["x"] + self.view["width"] / 2, self.view["y"] + self.view["height"] / 2
        self.browser.drag(cx, cy, cx + 150, cy + 20)
        after = self.settled_shot()
        self.assertGreater(self.pixels(before, after)["changed"], 2000)
        self.assert_offline()
        if ARGS.screenshots:
            self.save_page(os.path.join(ARGS.screenshots, "gallery-page.png"))

    def test_a_motion_button_plays_the_motion(self):
        still = self.open_character("hero")
        time.sleep(0.5)
        self.assertEqual(self.pixels(still, self.shot())["changed"], 0, "the view moves before any motion")
        self.click('#motions button[data-motion="WAVE"]')
        first = self.shot()
        time.sleep(0.5)
        later = self.shot()
        self.assertGreater(self.pixels(first, later)["changed"], 500)
        self.assertEqual(self.browser.eval("document.getElementById('view').animationName"), "WAVE")

    def test_the_view_shows_the_whole_figure_at_every_pose(self):
        # Framed over every pose of every motion, as the sheet is: at each
        # pose of the wave (the raised hand) and of the jump no part of the
        # figure touches the view's edge.
        with open(os.path.join(self.out, "manifest.json")) as f:
            hero = [c for c in json.load(f)["characters"] if c["source"] == "heroes/hero.bed"][0]
        poses = {m["name"]: m["poses"] for m in hero["summary"]["motions"]}
        self.open_character("hero")
        for motion in ("WAVE", "JUMP"):
            self.click('#motions button[data-motion="%s"]' % motion)
            self.click("#play")
            for pose in range(poses[motion]):
                with self.subTest(motion=motion, pose=pose):
                    self.browser.eval("document.getElementById('view').currentTime = %r" % (pose * 5 / 30))
                    seen = self.pixels(self.settled_shot())
                    self.assertGreater(seen["shirt"], 1000)
                    self.assertEqual(seen["edge"], 0)

    def test_step_moves_the_paused_motion_by_a_step(self):
        self.open_character("hero")
        self.click('#motions button[data-motion="JUMP"]')
        self.click("#play")
        self.assertEqual(self.browser.eval("document.getElementById('play').textContent"), "Play")
        self.browser.eval("document.getElementById('view').currentTime = 0")
        start = self.settled_shot()
        for _ in range(6):
            self.click("#step")
        self.assertAlmostEqual(self.browser.eval("document.getElementById('view').currentTime"), 6 / 30, places=3)
        self.assertGreater(self.pixels(start, self.settled_shot())["changed"], 200)

    def save_page(self, path):
        """The top of the page for the README, taller than the window."""
        box = {"x": 0, "y": 0, "width": 1024, "height": 1000, "scale": 1}
        data = self.browser.send("Page.captureScreenshot", {"format": "png", "clip": box,
                                                            "captureBeyondViewport": True}, session=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


class AlikeInBrowser(InBrowser):
    """Characters of one name in several folders: the cards name them by
    their paths and the sort orders them."""
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="talvo-gallery-")
        source, cls.out = os.path.join(cls.work, "source"), os.path.join(cls.work, "out")
        subprocess.run([ARGS.demo_character, os.path.join(source, "heroes")], check=True, stdout=subprocess.DEVNULL)
        shutil.copytree(os.path.join(source, "heroes"), os.path.join(source, "villains"))
        # A larger figure in a folder between the two, named after them.
        subprocess.run([ARGS.demo_character, "--stress", "3000", os.path.join(source, "mid")], check=True,
                       stdout=subprocess.DEVNULL)
        os.rename(os.path.join(source, "mid", "kep.bed"), os.path.join(source, "mid", "zed.bed"))
        run = subprocess.run([ARGS.gallery, "-q", source, cls.out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        cls.browser = cdp.Browser()

    def cards(self):
        return self.browser.eval("""[...document.querySelectorAll('#grid li')]
            .filter(li => li.getBoundingClientRect().height > 0).map(li => li.querySelector('.title').innerText)""")

    def test_cards_of_one_name_are_told_apart(self):
        self.browser.open("file://" + os.path.join(self.out, "index.html"))
        self.browser.eval(PIXELS_JS)
        self.browser.wait_for("[...document.images].every(i => i.complete)")
        self.assertEqual(self.cards(), ["heroes/kep", "mid/zed", "villains/kep"])
        shots = []
        for slug in ("heroes", "villains"):
            box = self.browser.eval(BOX_JS % ('#grid li[data-folder="%s"]' % slug))
            shots.append(base64.b64encode(self.browser.screenshot(box)).decode())
        seen = self.browser.eval("talvoPixels(%r, %r)" % tuple(shots))
        self.assertGreater(seen["changed"], 30, "the two cards look the same")
        self.assertEqual(self.browser.eval("document.querySelector('#grid li .counts').innerText").split(", ")[-1],
                         "5 motions")

    def test_sort_orders_the_grid(self):
        # (the sort, the cards in order): mid/zed is the largest figure;
        # every one has five motions, in the order of their paths.
        cases = [("name", ["heroes/kep", "villains/kep", "mid/zed"]),
                 ("size", ["mid/zed", "heroes/kep", "villains/kep"]),
                 ("folder", ["heroes/kep", "mid/zed", "villains/kep"]),
                 ("motions", ["heroes/kep", "mid/zed", "villains/kep"])]
        self.browser.open("file://" + os.path.join(self.out, "index.html"))
        for key, order in cases:
            with self.subTest(sort=key):
                self.browser.eval("""(() => { const s = document.getElementById('sort'); s.value = '%s';
                    s.dispatchEvent(new Event('change')); })()""" % key)
                self.assertEqual(self.cards(), order)


class LiveViewInBrowser(InBrowser):
    """The pages' live view where the viewer's page was built: that page
    with the character inside, in a frame of the character's page."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="talvo-gallery-live-")
        source, cls.out = os.path.join(cls.work, "source"), os.path.join(cls.work, "out")
        library.make_library(source, ARGS.demo_character)
        shutil.rmtree(os.path.join(source, "bad"))
        run = subprocess.run([ARGS.gallery, "-q", source, cls.out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        cls.browser = cdp.Browser()

    def frame_eval(self, expression):
        """The value of expression in the live view's frame (its document,
        in a world of the test's own)."""
        b = self.browser
        tree = b.send("Page.getFrameTree", {}, session=True)["frameTree"]
        frame = next(c["frame"]["id"] for c in tree.get("childFrames", []) if c["frame"].get("name") == "live")
        world = b.send("Page.createIsolatedWorld", {"frameId": frame}, session=True)["executionContextId"]
        result = b.send("Runtime.evaluate", {"expression": expression, "contextId": world, "awaitPromise": True,
                                             "returnByValue": True}, session=True)
        self.assertNotIn("exceptionDetails", result, result)
        return result["result"].get("value")

    def frame_wait(self, expression):
        for _ in range(300):
            if self.frame_eval(expression):
                return
            time.sleep(0.1)
        self.fail("still false in the live view: " + expression)

    def shot(self):
        box = self.browser.eval(BOX_JS % "#live")
        return base64.b64encode(self.browser.screenshot(box)).decode()

    def test_the_page_draws_the_character_and_plays_each_motion(self):
        if not os.path.exists(os.path.join(self.out, "talvo_web.js")):
            self.skipTest("the viewer's page was not built")
        b = self.browser
        b.requests.clear()
        b.open("file://" + os.path.join(self.out, "index.html"))
        href = b.eval("document.querySelector('#grid li[data-name=\"kep\"] a').getAttribute('href')")
        b.open("file://" + os.path.join(self.out, href))
        self.assertFalse(b.eval("!!document.querySelector('model-viewer')"))
        self.frame_wait("document.querySelectorAll('#motions button').length > 0 && "
                        "document.getElementById('report').hidden")
        b.eval(PIXELS_JS)
        # The demo's striped shirt and trousers, as the viewer draws them.
        still = self.shot()
        drawn = b.eval("talvoPixels(%r)" % still)
        self.assertGreater(drawn["shirt"], 300, drawn)
        self.assertGreater(drawn["trousers"], 300, drawn)
        motions = self.frame_eval("[...document.querySelectorAll('#motions button')].map(b => b.textContent)")
        self.assertIn("WAVE", motions)
        for i, name in enumerate(motions):
            with self.subTest(motion=name):
                self.frame_eval("document.querySelectorAll('#motions button')[%d].click()" % i)
                self.assertTrue(self.frame_eval("document.querySelectorAll('#motions button')[%d]"
                                                ".classList.contains('current')" % i))
                before = self.shot()
                self.frame_eval("document.getElementById('play').click()")
                self.frame_wait("/^pose [1-9]/.test(document.getElementById('place').textContent)")
                self.frame_eval("document.getElementById('play').click()")
                self.assertGreater(b.eval("talvoPixels(%r, %r)" % (self.shot(), before))["changed"], 0,
                                   "the figure moved")
        far = [u for u in b.requests if not u.startswith(("file:", "data:", "blob:"))]
        self.assertEqual(far, [])
        if ARGS.screenshots:
            GalleryInBrowser.save_page(self, os.path.join(ARGS.screenshots, "gallery-live.png"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("gallery")
    parser.add_argument("demo_character")
    parser.add_argument("--screenshots")
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
