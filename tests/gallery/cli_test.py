"""talvo_gallery on the command line: refusals, failed characters, re-runs,
interruption, links, its pictures against talvo_render's, its worker
processes dying, and shards run through GNU parallel.

    cli_test.py TALVO_GALLERY DEMO_CHARACTER TALVO_RENDER
"""
import html.parser
import json
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import library  # noqa: E402

GALLERY = DEMO = RENDER = None
CHARACTER_FILES = {"index.html", "model.glb", "thumbnail.png", "sheet.png", "summary.json",
                   "motion-0.gif", "motion-1.gif", "motion-2.gif", "motion-3.gif", "motion-4.gif"}


def run(*args, **kwargs):
    return subprocess.run([GALLERY] + [str(a) for a in args], capture_output=True, text=True, **kwargs)


tree = library.tree


def made(out):
    """The characters' folders in OUT and their files."""
    return {d: set(os.listdir(os.path.join(out, d))) for d in os.listdir(out)
            if os.path.isdir(os.path.join(out, d))}


class Page(html.parser.HTMLParser):
    """What a reader sees of a gallery page: the text of its <title>, <h1>
    and each <span class="name">, every <img> src, each <li>'s data-name and
    the href of every download link."""
    def __init__(self, path):
        super().__init__()
        self.title, self.heading, self.names, self.images, self.entries = "", "", [], [], []
        self.downloads = []
        self.into = None
        with open(path, encoding="utf-8") as f:
            self.feed(f.read())

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "img":
            self.images.append(attrs["src"])
        elif tag == "a" and "download" in attrs:
            self.downloads.append(attrs["href"])
        elif tag == "li" and "data-name" in attrs:
            self.entries.append(attrs["data-name"])
        elif tag in ("title", "h1") or (tag == "span" and attrs.get("class") == "name"):
            self.into = tag

    def handle_endtag(self, tag):
        if tag == self.into:
            self.into = None

    def handle_data(self, data):
        if self.into == "title":
            self.title += data
        elif self.into == "h1":
            self.heading += data
        elif self.into == "span":
            self.names.append(data)


class Folders(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="talvo-gallery-")
        self.source = os.path.join(self.work, "source")
        self.out = os.path.join(self.work, "out")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def library(self):
        library.make_library(self.source, DEMO)

    def started_on_big(self, jobs):
        """A run started on the library and a big character (the costliest,
        made first), once that character is being made."""
        subprocess.run([DEMO, "--stress", "20000", os.path.join(self.source, "big")], check=True,
                       stdout=subprocess.DEVNULL)
        gallery = subprocess.Popen([GALLERY, "-q", "-j", str(jobs), self.source, self.out], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not (os.path.isdir(self.out) and any(d.startswith(".tmp-big") for d in os.listdir(self.out))):
            self.assertLess(time.monotonic(), deadline, "the big character was never started")
            time.sleep(0.01)
        return gallery


class BadInput(Folders):
    def test_refusals_are_one_line_and_write_nothing(self):
        self.library()
        w = self.work
        os.makedirs(os.path.join(self.source, "sub"))
        with open(os.path.join(w, "file"), "w") as f:
            f.write("x")
        os.symlink(os.path.join(self.source, "sub"), os.path.join(w, "link"))
        # (arguments, the line on stderr)
        cases = [
            ([w + "/missing", w + "/o"], "talvo_gallery: %s/missing: not a folder" % w),
            ([w + "/file", w + "/o"], "talvo_gallery: %s/file: not a folder" % w),
            ([self.source, w + "/file"], "talvo_gallery: %s/file: not a folder" % w),
            ([self.source, w + "/missing/o"], "talvo_gallery: %s/missing/o: its parent folder does not exist" % w),
            ([self.source, self.source], "talvo_gallery: %s: inside the source folder %s" % (self.source, self.source)),
            ([self.source, self.source + "/sub/o"],
             "talvo_gallery: %s/sub/o: inside the source folder %s" % (self.source, self.source)),
            ([self.source, w + "/link/o"], "talvo_gallery: %s/link/o: inside the source folder %s" % (w, self.source)),
            (["--index", w + "/missing"], "talvo_gallery: %s/missing: not a folder this can read and write" % w),
        ]
        if os.geteuid() != 0:  # root reads and writes every folder
            locked = os.path.join(w, "locked")
            os.makedirs(locked, mode=0)
            cases += [([locked, w + "/o"], "talvo_gallery: %s: cannot read the folder" % locked),
                      ([self.source, locked], "talvo_gallery: %s: cannot write into the folder" % locked)]
        before = tree(w)
        for args, line in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stderr), (2, line + "\n"))
                self.assertEqual(tree(w), before)

    def test_wrong_options_give_the_usage(self):
        cases = [(["-j", "0", "a", "b"], "-j needs a whole number from 1 to 1024, not 0"),
                 (["--shard", "3/2", "a", "b"], "--shard needs K/N with 1 <= K <= N, not 3/2"),
                 (["--shard", "1", "a", "b"], "--shard needs K/N with 1 <= K <= N, not 1"),
                 (["--bogus", "a", "b"], "unknown option --bogus"),
                 (["a"], "no OUT given"),
                 (["a", "b", "c"], "one argument too many: c"),
                 (["--index", "o", "a"], "--index takes OUT alone, not a")]
        for args, text in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.splitlines()[0], "talvo_gallery: " + text)
                self.assertIn("usage: talvo_gallery", result.stderr)


class Runs(Folders):
    def test_a_damaged_character_is_one_line_and_the_others_are_made(self):
        self.library()
        result = run("-j", 2, self.source, self.out)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1)
        prefix = "talvo_gallery: %s/%s: " % (self.source, library.DAMAGED)
        self.assertTrue(lines[0].startswith(prefix), lines[0])
        self.assertIn(library.DAMAGED_REPORT, lines[0])
        # Not a terminal: a plain line per character, then the tally.
        self.assertEqual(len(result.stdout.splitlines()), 5)
        self.assertRegex(result.stdout.splitlines()[-1], r"^3 made, 0 kept, 1 failed, 0 removed in 0:\d\d$")
        folders = made(self.out)
        self.assertEqual(len(folders), 3)
        for files in folders.values():
            self.assertEqual(files, CHARACTER_FILES)
        # Without the damaged one, every character is made.
        shutil.rmtree(os.path.join(self.source, "bad"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)

    def test_rerun_skips_unchanged_characters(self):
        self.library()
        run("-q", self.source, self.out)
        first = {p: os.stat(os.path.join(self.out, p)).st_mtime_ns for p in tree(self.out) if "/" in p}
        # A new time on unchanged bytes is no change.
        os.utime(os.path.join(self.source, "heroes", "kep_skel.iff"))
        again = run(self.source, self.out)
        self.assertEqual(again.returncode, 1)
        self.assertEqual(again.stdout, "nothing to do: 0 made, 3 kept, 1 failed, 0 removed in 0:00\n")
        self.assertEqual(len(again.stderr.splitlines()), 1, "the failure is told again")
        self.assertEqual({p: os.stat(os.path.join(self.out, p)).st_mtime_ns for p in first}, first)
        # One changed file: only its character is made again.
        with open(os.path.join(self.source, "heroes", "hero.bed"), "a") as f:
            f.write("; changed\n")
        changed = run(self.source, self.out)
        self.assertEqual(changed.stdout.splitlines()[:-1], ["1/1 heroes/hero.bed"])
        # Mending the damaged character's motions is a change to it.
        shutil.copy(os.path.join(self.source, "heroes", "kep_motn.iff"), os.path.join(self.source, "bad"))
        mended = run(self.source, self.out)
        self.assertEqual((mended.returncode, mended.stdout.splitlines()[:-1]), (0, ["1/1 bad/broken.bed"]))
        self.assertRegex(mended.stdout, r"\n1 made, 3 kept, 0 failed, 0 removed in 0:\d\d\n$")
        forced = run("--force", self.source, self.out)
        self.assertEqual(len(forced.stdout.splitlines()), 5)

    def test_an_interrupted_run_leaves_a_valid_gallery_and_the_next_completes_it(self):
        self.library()
        for i in range(4):
            shutil.copytree(os.path.join(self.source, "heroes"), os.path.join(self.source, "more%d" % i))
        gallery = subprocess.Popen([GALLERY, "-j", "1", self.source, self.out], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        # After the first character made (the damaged one comes first),
        # while the next is being made.
        lines = [gallery.stdout.readline()]
        while lines[-1].endswith("failed\n"):
            lines.append(gallery.stdout.readline())
        time.sleep(0.3)
        gallery.send_signal(signal.SIGINT)
        out, _ = gallery.communicate(timeout=60)
        lines += out.splitlines()
        self.assertEqual(gallery.returncode, 130)
        folders = made(self.out)
        self.assertGreaterEqual(len(folders), 1)
        self.assertFalse([d for d in folders if d.startswith(".tmp")], "a half-made folder is left")
        for files in folders.values():
            self.assertEqual(files, CHARACTER_FILES)
        with open(os.path.join(self.out, "index.html")) as f:
            index = f.read()
        self.assertEqual(len(re.findall(r'<li data-name=', index)), len(folders))
        rest = run(self.source, self.out)
        self.assertEqual(rest.returncode, 1)
        # What was finished (the damaged one too) is not made again.
        made_lines = lambda text: [line for line in text if re.match(r"\d+/\d+ ", line)]  # noqa: E731
        self.assertEqual(len(made_lines(rest.stdout.splitlines())), 8 - len(made_lines(lines)))
        self.assertEqual(len(made(self.out)), 7)

    def test_the_run_says_what_it_did(self):
        self.library()
        run("-q", self.source, self.out)
        empty = os.path.join(self.work, "empty")
        os.makedirs(empty)
        gone = os.path.join(self.out, [d for d in made(self.out) if d.startswith("heroes-")][0])
        before = tree(self.out)
        # (what changes first, the arguments, the status, the lines on stdout and on stderr)
        damaged = "talvo_gallery: %s/%s: " % (self.source, library.DAMAGED)
        cases = [
            (None, [empty, self.out], 1, [],
             ["talvo_gallery: %s: no character description (*.bed) in the folder: %s is left as it was"
              % (empty, self.out)]),
            (None, [self.source, self.out], 1, ["nothing to do: 0 made, 3 kept, 1 failed, 0 removed in 0:00"],
             [damaged]),
            ("remove", [self.source, self.out], 1,
             ["removed heroes/hero.bed (gone from %s)" % self.source, "0 made, 2 kept, 1 failed, 1 removed in 0:00"],
             [damaged]),
        ]
        for change, args, status, out, err in cases:
            with self.subTest(args=args, change=change):
                if change == "remove":
                    shutil.rmtree(os.path.join(self.source, "heroes"))
                result = run(*args)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout.splitlines(), out)
                self.assertEqual([line[:len(e)] for line, e in zip(result.stderr.splitlines(), err)], err)
                self.assertEqual(len(result.stderr.splitlines()), len(err))
                if change is None:
                    self.assertEqual(tree(self.out), before)
        self.assertFalse(os.path.exists(gone))
        with open(os.path.join(self.out, "manifest.json")) as f:
            self.assertNotIn("heroes/hero.bed", [c["source"] for c in json.load(f)["characters"]])

    def test_out_holds_no_path_of_the_makers_disk(self):
        # Published as it is: the summaries, the manifest and the failures'
        # reports name files by their paths under SOURCE.
        self.library()
        still = os.path.join(self.source, "still")
        shutil.copytree(os.path.join(self.source, "heroes"), still)
        with open(os.path.join(still, "kep_motn.iff"), "wb") as f:
            f.write(b"FORM\0\0\0\4MOTN")
        self.assertEqual(run("-q", self.source, self.out).returncode, 1)
        found = subprocess.run(["grep", "-rlF", "-e", self.work, "-e", os.path.realpath(self.work), self.out],
                               capture_output=True, text=True)
        self.assertEqual((found.returncode, found.stdout), (1, ""))
        with open(os.path.join(self.out, "manifest.json")) as f:
            characters = {c["source"]: c for c in json.load(f)["characters"]}
        self.assertIn("bad/kep_motn.iff", characters[library.DAMAGED]["report"])
        self.assertIn("no motion in still/kep_motn.iff", characters["still/hero.bed"]["report"])
        self.assertEqual([f["path"] for f in characters["kep.bed"]["files"]],
                         ["kep.bed", "kep_skin.iff", "kep_skel.iff", "kep_motn.iff", "kep_real.iff"])
        with open(os.path.join(self.out, characters["heroes/hero.bed"]["slug"], "summary.json")) as f:
            self.assertEqual(json.load(f)["files"], ["heroes/kep_skin.iff", "heroes/kep_skel.iff",
                                                     "heroes/kep_motn.iff", "heroes/kep_real.iff"])
        # Unchanged characters are still known as such: none is made again.
        self.assertNotRegex(run(self.source, self.out).stdout, re.compile(r"^\d+/\d+ ", re.M))

    def test_a_terminal_gets_a_bar_redrawn_in_place(self):
        self.library()
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(GALLERY, [GALLERY, "-j", "1", self.source, self.out])
        shown = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.waitpid(pid, 0)
        frames = shown.decode().split("\r\x1b[K")
        # Every redraw: the bar, done/total, the character at hand, the time left.
        bar = re.compile(r"^\[[#.]{30}\] (\d)/4 (\S*), (\d+:\d\d|--:--) left")
        drawn = [bar.match(f).groups() for f in frames if bar.match(f)]
        self.assertEqual(drawn[-1][0], "4")
        self.assertEqual({d[1] for d in drawn if d[1]}, {"kep.bed", library.DAMAGED, *library.GOOD})
        # The failure's line is written over the bar, which comes back after it.
        self.assertTrue(any(f.startswith("talvo_gallery: ") for f in frames))
        # The bar gives way to the tally.
        self.assertRegex(frames[-1], r"^3 made, 0 kept, 1 failed, 0 removed in 0:\d\d\r?\n$")

    def test_a_name_that_is_not_utf8_is_shown_as_the_export_names_it(self):
        self.library()
        motions = os.path.join(self.source, "heroes", "kep_motn.iff")
        with open(motions, "rb") as f:
            data = f.read()
        with open(motions, "wb") as f:
            f.write(data.replace(b"WAVE\0", b"W\xbfVE\0"))
        shutil.rmtree(os.path.join(self.source, "bad"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)
        folder = [d for d in made(self.out) if d.startswith("heroes")][0]
        with open(os.path.join(self.out, folder, "summary.json")) as f:
            names = [m["name"] for m in json.load(f)["motions"]]
        self.assertIn("W\ufffdVE", names)
        with open(os.path.join(self.out, folder, "model.glb"), "rb") as f:
            glb = f.read()
        document = json.loads(glb[20:20 + int.from_bytes(glb[12:16], "little")])
        self.assertEqual([a["name"] for a in document["animations"]], names)
        with open(os.path.join(self.out, folder, "index.html"), encoding="utf-8") as f:
            self.assertIn('data-motion="W\ufffdVE"', f.read())

    def test_links_out_of_the_source_are_not_followed(self):
        self.library()
        outside = os.path.join(self.work, "outside")
        shutil.copytree(os.path.join(self.source, "heroes"), outside)
        os.symlink(outside, os.path.join(self.source, "away"))
        os.symlink(os.path.join(self.source, "heroes"), os.path.join(self.source, "again"))
        os.symlink(self.source, os.path.join(self.source, "heroes", "loop"))
        run("-q", self.source, self.out)
        with open(os.path.join(self.out, "manifest.json")) as f:
            sources = [c["source"] for c in json.load(f)["characters"]]
        self.assertEqual(sources, ["again/hero.bed", "bad/broken.bed", "kep.bed", "water/swimmer.bed"])


class Manifests(Folders):
    """A manifest or part in OUT that this gallery did not write: set aside in
    one line, its characters made again, and nothing removed that the
    gallery did not make."""
    def gallery(self):
        """A gallery of the good characters, made once, and its pages."""
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)
        return {p: b for p, b in tree(self.out).items() if not p.startswith("manifest")}

    def entry(self, **fields):
        with open(os.path.join(self.out, "manifest.json")) as f:
            entry = json.load(f)["characters"][0]
        entry.update(fields)
        return entry

    def test_an_entry_naming_out_or_a_folder_outside_it_removes_nothing(self):
        pages = self.gallery()
        victim = os.path.join(self.work, "victim")
        os.makedirs(victim)
        with open(os.path.join(victim, "keep"), "w") as f:
            f.write("mine")
        # A shard's part, as another user's shards leave in a shared OUT: its
        # character is gone from SOURCE, so a whole run would remove its folder.
        for slug in ("", "../victim", "."):
            with self.subTest(slug=slug):
                part = os.path.join(self.out, "manifest-1-of-2.json")
                with open(part, "w") as f:
                    json.dump({"version": 1, "characters": [self.entry(source="gone.bed", slug=slug)]}, f)
                result = run("-q", self.source, self.out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "talvo_gallery: %s: not a manifest of this gallery (characters[0].slug"
                                 " is not the folder of its source): set aside as manifest-1-of-2.json.bad; its"
                                 " characters are made again\n" % part)
                self.assertEqual(tree(victim), {"keep": b"mine"})
                self.assertTrue(os.path.isfile(part + ".bad"))
                now = {p: b for p, b in tree(self.out).items() if not p.startswith("manifest")}
                self.assertEqual(now, pages)

    def test_a_field_of_another_kind_sets_the_manifest_aside_and_remakes_its_characters(self):
        self.gallery()
        # (what the entry's fields become, what the line says is wrong)
        cases = [({"ok": "yes"}, "characters[0].ok is not true or false"),
                 ({"source": 5}, "characters[0].source is not a string"),
                 ({"report": ["x"]}, "characters[0].report is not a string"),
                 ({"summary": {"vertices": "many"}}, "characters[0].summary is not a character's summary"),
                 ({"files": [{"path": "a", "present": True, "size": "big", "mtime_ns": 0, "sha256": ""}]},
                  "characters[0].files[0].size is not a whole number"),
                 ({"source": "../kep.bed"}, "characters[0].source is not a description's path under the source"
                  " folder")]
        documents = [({"version": 1, "characters": {"a": 1}}, "manifest.characters is not a list"),
                     ([1, 2], "not an object"), ("{", "not JSON")]
        path = os.path.join(self.out, "manifest.json")
        for fields, why in cases + documents:
            with self.subTest(why=why):
                if isinstance(fields, dict) and "version" not in fields:
                    fields = {"version": 1, "characters": [self.entry(**fields)]}
                with open(path, "w") as f:
                    f.write(fields if isinstance(fields, str) else json.dumps(fields))
                result = run(self.source, self.out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "talvo_gallery: %s: not a manifest of this gallery (%s): set aside as"
                                 " manifest.json.bad; its characters are made again\n" % (path, why))
                self.assertRegex(result.stdout.splitlines()[-1], r"^3 made, 0 kept, 0 failed, 0 removed in ",
                                 "every character is made again")
                with open(path) as f:
                    self.assertEqual(len(json.load(f)["characters"]), 3)
                self.assertEqual(sorted(made(self.out).values(), key=len), [CHARACTER_FILES] * 3)

    def test_a_character_removed_from_source_loses_its_folder(self):
        self.gallery()
        shutil.rmtree(os.path.join(self.source, "water"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)
        self.assertEqual(sorted(d.split("-")[0] for d in made(self.out)), ["heroes", "kep"])


def listed(out):
    """The slugs of the characters the index links and those the manifest
    says were made."""
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        linked = set(re.findall(r'<a href="([^"/]+)/index.html">', f.read()))
    with open(os.path.join(out, "manifest.json")) as f:
        entries = {c["slug"] for c in json.load(f)["characters"] if c["ok"]}
    return linked, entries


def gallery_state(out):
    """OUT's files with the manifest's record of each character (the times of
    its making left out)."""
    files = {p: b for p, b in tree(out).items() if p != "manifest.json"}
    with open(os.path.join(out, "manifest.json")) as f:
        characters = json.load(f)["characters"]
    for c in characters:
        del c["finished"]
    return files, characters


class Interrupts(Folders):
    """SIGINT and SIGKILL at several points of a run and of a --force run
    over a whole gallery: the index and the manifest list every whole folder
    in OUT and nothing else, and the next run makes what an uninterrupted
    run makes."""
    JOBS = 2

    def test_an_interrupted_run_loses_nothing(self):
        self.library()
        for i in range(2):
            shutil.copytree(os.path.join(self.source, "heroes"), os.path.join(self.source, "more%d" % i))
        whole = os.path.join(self.work, "whole")
        self.assertEqual(run("-q", "-j", self.JOBS, self.source, whole).returncode, 1)
        expected = gallery_state(whole)
        for force in (False, True):
            for finished in (0, 3):
                for sig in (signal.SIGINT, signal.SIGKILL):
                    with self.subTest(force=force, finished=finished, signal=sig.name):
                        shutil.rmtree(self.out, ignore_errors=True)
                        if force:
                            shutil.copytree(whole, self.out)
                        self.interrupt(["--force"] if force else [], finished, sig)
                        self.check_listed(sig)
                        rest = run("-q", "-j", self.JOBS, self.source, self.out)
                        self.assertEqual(rest.returncode, 1, rest.stderr)
                        self.assertEqual(gallery_state(self.out), expected)

    def interrupt(self, options, finished, sig):
        """Runs the gallery and sends it sig once finished characters are
        done and the next are being made."""
        gallery = subprocess.Popen([GALLERY, "-j", str(self.JOBS)] + options + [self.source, self.out],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for _ in range(finished):
            self.assertRegex(gallery.stdout.readline(), r"^\d+/\d+ ")
        deadline = time.monotonic() + 60
        while not (os.path.isdir(self.out) and any(d.startswith(".tmp-") for d in os.listdir(self.out))):
            self.assertLess(time.monotonic(), deadline, "no character was started")
            time.sleep(0.005)
        gallery.send_signal(sig)
        _, err = gallery.communicate(timeout=60)
        self.assertEqual(gallery.returncode, 130 if sig == signal.SIGINT else -signal.SIGKILL, err)
        if sig == signal.SIGINT:
            self.assertRegex(err.splitlines()[-1], r"^talvo_gallery: interrupted: \d+ characters? left to make, "
                                                   r"which the next run makes$")

    def check_listed(self, sig):
        linked, entries = listed(self.out)
        folders = made(self.out)
        whole = {d for d in folders if not d.startswith(".")}
        for slug in linked | entries:
            self.assertEqual(folders.get(slug), CHARACTER_FILES, "%s is listed but not whole" % slug)
        if sig == signal.SIGINT:
            self.assertEqual((linked, entries), (whole, whole))
        else:
            # Killed between a worker's rename of a folder and the gallery's
            # writes of the manifest and index: at most the characters at
            # work are not yet listed in one or both.
            self.assertLessEqual(len(whole - linked), self.JOBS, whole - linked)
            self.assertLessEqual(len(whole - entries), self.JOBS, whole - entries)


def workers(gallery_pid):
    """The pids of the gallery's worker processes."""
    pids = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % name, "rb") as f:
                argv = f.read().split(b"\0")
        except (OSError, ValueError, IndexError):
            continue
        if ppid == gallery_pid and b"--worker-process" in argv:
            pids.append(int(name))
    return pids


class Writes(Folders):
    """Every file of OUT that cannot be written is told and makes the status
    2; a folder under SOURCE that cannot be read is told, and what the
    gallery holds of it stays."""
    def test_a_file_of_out_that_cannot_be_written_is_told_with_status_2(self):
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        made_once = os.path.join(self.work, "made")
        self.assertEqual(run("-q", self.source, made_once).returncode, 0)
        names = ["index.html", "manifest.json"]
        if os.path.exists(os.path.join(made_once, "model-viewer-umd.min.js")):
            names.append("model-viewer-umd.min.js")
        for name in names:
            with self.subTest(name=name):
                shutil.rmtree(self.out, ignore_errors=True)
                shutil.copytree(made_once, self.out)
                # A folder in its place, which no file can be renamed over
                # (nor the manifest set aside to).
                for blocked in (name, name + ".bad"):
                    os.remove(os.path.join(self.out, blocked)) if os.path.isfile(os.path.join(self.out, blocked)) else None
                    os.makedirs(os.path.join(self.out, blocked, "x"))
                result = run("-q", "--force", self.source, self.out)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("talvo_gallery: %s/%s: cannot write it: Is a directory" % (self.out, name),
                              result.stderr.splitlines())

    def test_an_unreadable_folder_is_told_and_its_characters_kept(self):
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)
        before = made(self.out)
        water = os.path.join(self.source, "water")
        os.chmod(water, 0)
        # Root reads every folder: the run goes without that power.
        drop = ["setpriv", "--bounding-set=-dac_override,-dac_read_search",
                "--inh-caps=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []
        result = subprocess.run(drop + [GALLERY, "-q", self.source, self.out], capture_output=True, text=True)
        os.chmod(water, 0o755)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "talvo_gallery: %s/water: cannot read the folder\n" % self.source))
        self.assertEqual(made(self.out), before)
        with open(os.path.join(self.out, "index.html")) as f:
            self.assertEqual(len(re.findall(r'<li data-name=', f.read())), 3)


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Concurrent(Folders):
    """Two runs into one OUT, and a run killed outright: the lock on OUT, and
    workers that end with the gallery."""
    def whole(self, result):
        """What a finished run leaves: its one failure, every good character's
        folder whole and listed, nothing half made."""
        lines = [l for l in result.stderr.splitlines() if "waiting for it to end" not in l]
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(library.DAMAGED, lines[0])
        folders = made(self.out)
        self.assertFalse([d for d in os.listdir(self.out) if d.startswith(".tmp")])
        with open(os.path.join(self.out, "manifest.json")) as f:
            characters = json.load(f)["characters"]
        good = [c["slug"] for c in characters if c["ok"]]
        self.assertEqual(len(good), len(characters) - 1)
        self.assertEqual(sorted(folders), sorted(good))
        for files in folders.values():
            self.assertEqual(files, CHARACTER_FILES)
        with open(os.path.join(self.out, "index.html")) as f:
            self.assertEqual(len(re.findall(r'<li data-name=', f.read())), len(good))

    def test_two_runs_at_once_lose_nothing(self):
        self.library()
        for i in range(3):
            shutil.copytree(os.path.join(self.source, "heroes"), os.path.join(self.source, "more%d" % i))
        for force in ([], ["--force"]):
            with self.subTest(force=force):
                args = [GALLERY, "-q", "-j", "2"] + force + [self.source, self.out]
                runs = [subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                        for _ in range(2)]
                results = [subprocess.CompletedProcess(r.args, 0, *r.communicate(timeout=120)) for r in runs]
                for r, result in zip(runs, results):
                    self.assertEqual(r.returncode, 1, result.stderr)
                    self.whole(result)
                waited = [r for r in results if "another run is writing into it: waiting for it to end" in r.stderr]
                self.assertEqual(len(waited), 1, "one run waits for the other")

    def test_shards_of_one_run_go_at_once_and_another_run_waits(self):
        self.library()
        for i in range(3):
            shutil.copytree(os.path.join(self.source, "heroes"), os.path.join(self.source, "more%d" % i))
        shards = [subprocess.Popen([GALLERY, "-q", "-j", "1", "--shard", "%d/2" % k, self.source, self.out],
                                   stderr=subprocess.PIPE, text=True) for k in (1, 2)]
        # Both hold the lock once each has a worker at work.
        deadline = time.monotonic() + 60
        while not all(workers(s.pid) for s in shards):
            self.assertLess(time.monotonic(), deadline, "the shards never started")
            time.sleep(0.01)
        other = run("-q", "--shard", "1/3", self.source, self.out)
        errors = [s.communicate(timeout=120)[1] for s in shards]
        self.assertFalse([e for e in errors if "waiting" in e], errors)
        self.assertIn("%s: another run is writing into it: waiting for it to end" % self.out, other.stderr)
        self.assertEqual(run("--index", self.out).returncode, 1)

    def test_a_killed_gallery_ends_its_workers_and_a_run_at_once_completes(self):
        self.library()
        gallery = self.started_on_big(2)
        deadline = time.monotonic() + 60
        while len(workers(gallery.pid)) < 2:
            self.assertLess(time.monotonic(), deadline, "the second worker never started")
            time.sleep(0.01)
        pids = workers(gallery.pid)
        gallery.kill()
        gallery.wait()
        again = run("-j", "2", self.source, self.out)
        self.assertEqual(again.returncode, 1, again.stderr)
        self.whole(again)
        self.assertEqual(len(made(self.out)), 4)
        self.assertEqual([p for p in pids if alive(p)], [])


class Machine(Folders):
    """Failures of the machine, not of the character: a full disk, too few
    file descriptors, a worker killed from outside. Not recorded as the
    character's, its old page kept, made again by the next run."""
    def mount_small_disk(self, megabytes):
        disk = os.path.join(self.work, "disk")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % megabytes, "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("mounting a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        return disk

    def test_a_full_disk_keeps_the_old_page_and_the_next_run_remakes_it(self):
        self.library()
        self.out = os.path.join(self.mount_small_disk(16), "out")
        self.assertEqual(run("-q", self.source, self.out).returncode, 1)
        hero = [d for d in made(self.out) if d.startswith("heroes")][0]
        old = tree(os.path.join(self.out, hero))
        with open(os.path.join(self.source, "heroes", "hero.bed"), "a") as f:
            f.write("; changed\n")
        # Room for the 3D view's script and the manifest, not for a character.
        filler = os.path.join(self.out, "..", "filler")
        disk = os.statvfs(self.out)
        with open(filler, "wb") as f:
            f.write(b"\0" * (disk.f_bavail * disk.f_frsize - 1200 * 1024))
        full = run("-q", self.source, self.out)
        lines = full.stderr.splitlines()
        self.assertEqual(len(lines), 2, full.stderr)
        self.assertTrue(lines[1].startswith("talvo_gallery: %s/heroes/hero.bed: " % self.source), lines)
        self.assertTrue(lines[1].endswith("No space left on device"), lines)
        self.assertTrue(tree(os.path.join(self.out, hero)) == old, "the good old page is kept")
        with open(os.path.join(self.out, "index.html")) as f:
            self.assertEqual(len(re.findall(r'<li data-name=', f.read())), 3)
        os.remove(filler)
        again = run(self.source, self.out)
        self.assertEqual((again.returncode, again.stdout.splitlines()[:-1]), (1, ["1/1 heroes/hero.bed"]), again.stderr)

    def test_too_few_file_descriptors_fail_no_character(self):
        # Eight workers cannot all start under 24 descriptors (three each
        # beside the gallery's four): the threads whose worker cannot give
        # their characters to the others.
        with open(GALLERY, "rb") as f:
            if b"__ubsan_handle_dynamic_type_cache_miss" in f.read():
                # Its check of an object's type makes a pipe: short of
                # descriptors, it reports a false fault and ends the process.
                self.skipTest("the undefined-behaviour sanitizer's runtime needs descriptors of its own")
        self.library()
        for i in range(5):
            shutil.copytree(os.path.join(self.source, "heroes"), os.path.join(self.source, "more%d" % i))
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24))  # noqa: E731
        result = run("-q", "-j", 8, self.source, self.out, preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = [l for l in result.stderr.splitlines()
                 if not (l.startswith("talvo_gallery: a worker process cannot work: ")
                         and l.endswith(": Too many open files"))]
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(library.DAMAGED, lines[0])
        self.assertEqual(sorted(made(self.out).values(), key=len), [CHARACTER_FILES] * 8)

    def test_no_opengl_context_keeps_the_old_page_and_the_next_run_remakes_it(self):
        self.library()
        self.assertEqual(run("-q", self.source, self.out).returncode, 1)
        hero = [d for d in made(self.out) if d.startswith("heroes")][0]
        with open(os.path.join(self.source, "heroes", "hero.bed"), "a") as f:
            f.write("; changed\n")
        # No EGL vendor library: no worker opens a context.
        environment = dict(os.environ, __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(self.work, "none.json"))
        result = run("-q", self.source, self.out, env=environment)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertIn(library.DAMAGED, lines[0])
        self.assertTrue(lines[1].startswith("talvo_gallery: a worker process cannot work: no offscreen OpenGL context"),
                        lines)
        self.assertEqual(lines[2], "talvo_gallery: no worker process could make 1 more character: the next run makes it")
        self.assertEqual(made(self.out)[hero], CHARACTER_FILES)
        again = run(self.source, self.out)
        self.assertEqual((again.returncode, again.stdout.splitlines()[:-1]), (1, ["1/1 heroes/hero.bed"]), again.stderr)

    def test_a_character_whose_worker_was_killed_is_made_by_the_next_run(self):
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        gallery = self.started_on_big(1)
        os.kill(workers(gallery.pid)[0], signal.SIGKILL)
        gallery.wait(timeout=120)
        self.assertEqual(gallery.returncode, 1)
        again = run(self.source, self.out)
        self.assertEqual((again.returncode, again.stdout.splitlines()[:-1]), (0, ["1/1 big/kep.bed"]), again.stderr)


class Pictures(Folders):
    def render_commands(self, bed, motions):
        """talvo_render's command line for each picture of a character's folder."""
        view = ["--zoom", "3", "--background", "203040"]
        commands = {"thumbnail.png": ["--thumbnail", "256", bed, "thumbnail.png"],
                    "sheet.png": [bed, "--sheet-all", "--size", "160x120"] + view + ["-o", "sheet.png"]}
        for i, motion in enumerate(motions):
            name = "motion-%d.gif" % i
            commands[name] = [bed, "-m", motion, "--animate", "--size", "240x180", "-k"] + view + ["-o", name]
        return commands

    def test_the_pictures_are_talvo_renders(self):
        # One worker process draws every character in turn in its contexts;
        # three draw at once: either way each picture is the renderer's,
        # byte for byte.
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        expected = {}  # talvo_render's picture by character and file name
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                out = os.path.join(self.work, "out-%d" % jobs)
                self.assertEqual(run("-q", "-j", jobs, self.source, out).returncode, 0)
                with open(os.path.join(out, "manifest.json")) as f:
                    characters = json.load(f)["characters"]
                self.assertEqual(len(characters), 3)
                for c in characters:
                    folder = os.path.join(out, c["slug"])
                    bed = os.path.join(self.source, c["source"])
                    motions = [m["name"] for m in c["summary"]["motions"]]
                    for name, args in self.render_commands(bed, motions).items():
                        with self.subTest(character=c["source"], picture=name):
                            if (bed, name) not in expected:
                                expected[bed, name] = self.rendered(args, name)
                            with open(os.path.join(folder, name), "rb") as f:
                                self.assertTrue(f.read() == expected[bed, name], "%s differs from talvo_render's" % name)

    def test_the_pages_name_each_character_and_show_every_motion(self):
        # The name is the file's without ".bed", on the index and on the
        # character's own page, which shows each motion's animation.
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        self.assertEqual(run("-q", self.source, self.out).returncode, 0)
        index = Page(os.path.join(self.out, "index.html"))
        self.assertEqual(sorted(index.entries), sorted(library.GOOD.values()))
        self.assertEqual(sorted(index.names), sorted(library.GOOD.values()))
        with open(os.path.join(self.out, "manifest.json")) as f:
            characters = json.load(f)["characters"]
        for c in characters:
            with self.subTest(character=c["source"]):
                page = Page(os.path.join(self.out, c["slug"], "index.html"))
                name = library.GOOD[c["source"]]
                self.assertEqual((page.title, page.heading), (name, name))
                motions = len(c["summary"]["motions"])
                self.assertEqual(motions, 5)
                gifs = [src for src in page.images if src.endswith(".gif")]
                self.assertEqual(gifs, ["motion-%d.gif" % i for i in range(motions)])
                # Every file of the folder but the page itself is offered for download.
                self.assertEqual(set(page.downloads), CHARACTER_FILES - {"index.html"})
                self.assertEqual(page.downloads[0], "model.glb")

    def test_a_character_that_cannot_be_drawn_fails_with_its_report(self):
        # It loads and exports, but a thumbnail needs a motion: the drawing's
        # fatal report is the character's, and the run goes on.
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        still = os.path.join(self.source, "still")
        shutil.copytree(os.path.join(self.source, "heroes"), still)
        with open(os.path.join(still, "kep_motn.iff"), "wb") as f:
            f.write(b"FORM\0\0\0\4MOTN")
        result = run("-j", 1, self.source, self.out)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("talvo_gallery: %s/still/hero.bed: scene/setup.cpp(" % self.source))
        self.assertTrue(lines[0].endswith("[scene_choose_motion]: !current_motion, no motion in %s/kep_motn.iff"
                                          % still), lines[0])
        self.assertEqual(sorted(made(self.out).values(), key=len), [CHARACTER_FILES] * 3)

    def test_a_worker_killed_on_a_character_fails_it_and_the_run_goes_on(self):
        # A crash in the drawing, as a signal ends the worker making the
        # costliest character (the first, with one worker): that character
        # fails with a report of how its worker ended, its half-made folder
        # goes, and a new worker makes the rest.
        self.library()
        shutil.rmtree(os.path.join(self.source, "bad"))
        subprocess.run([DEMO, "--stress", "20000", os.path.join(self.source, "big")], check=True,
                       stdout=subprocess.DEVNULL)
        gallery = subprocess.Popen([GALLERY, "-q", "-j", "1", self.source, self.out], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        started = lambda: os.path.isdir(self.out) and any(d.startswith(".tmp-big") for d in os.listdir(self.out))  # noqa: E731
        while not started():
            self.assertLess(time.monotonic(), deadline, "the big character was never started")
            time.sleep(0.01)
        killed = workers(gallery.pid)
        self.assertEqual(len(killed), 1)
        os.kill(killed[0], signal.SIGKILL)
        _, err = gallery.communicate(timeout=120)
        self.assertEqual(gallery.returncode, 1, err)
        line = "talvo_gallery: %s/big/kep.bed: the worker process making this character was ended by signal 9" \
               % self.source
        self.assertEqual(err.splitlines(), [line + " (Killed)"])
        folders = made(self.out)
        self.assertEqual(sorted(folders.values(), key=len), [CHARACTER_FILES] * 3)
        self.assertFalse([d for d in folders if d.startswith(".tmp") or d.startswith("big")], folders)
        with open(os.path.join(self.out, "index.html")) as f:
            self.assertIn("ended by signal 9 (Killed)", f.read())
        self.assertEqual(workers(gallery.pid), [])

    def rendered(self, args, name):
        folder = os.path.join(self.work, "expected")
        os.makedirs(folder, exist_ok=True)
        result = subprocess.run([RENDER] + args, cwd=folder, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()


class Shards(Folders):
    def test_three_shards_through_parallel_make_what_one_run_makes(self):
        self.library()
        one = os.path.join(self.work, "one")
        run("-q", self.source, one)
        shards = subprocess.run(["parallel", "--will-cite", GALLERY, "-q", "--shard", "{}/3", self.source, self.out,
                                 ":::", "1", "2", "3"], capture_output=True, text=True)
        self.assertEqual(shards.returncode, 1, shards.stderr)  # the shard with the damaged character
        self.assertFalse(os.path.exists(os.path.join(self.out, "index.html")))
        self.assertEqual(sorted(f for f in os.listdir(self.out) if f.startswith("manifest")),
                         ["manifest-1-of-3.json", "manifest-2-of-3.json", "manifest-3-of-3.json"])
        self.assertEqual(run("--index", self.out).returncode, 1)
        pages = lambda out: {p: b for p, b in tree(out).items() if not p.startswith("manifest")}  # noqa: E731
        self.assertEqual(pages(self.out), pages(one))


if __name__ == "__main__":
    GALLERY, DEMO, RENDER = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
