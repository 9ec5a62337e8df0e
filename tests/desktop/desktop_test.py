#!/usr/bin/python3
"""The desktop's side of the viewer, as installed (cmake --install into a
private prefix, the MIME and desktop databases brought up to date there).

One group of cases per run, each a ctest test of its own:
  entries   the desktop entry and the AppStream record pass their checkers
            (desktop-file-validate, appstreamcli validate-tree), and every
            icon they and the MIME types name is in the icon theme
  types     gio types a description as a character and a genomics BED text
            file named *.bed as text, and names the viewer's entry as the
            description's default application
  open      gio open of a description starts the viewer on it (under the
            display of $DISPLAY): a window of class "talvo" with the
            viewer's title, which q closes

The programs each group needs are checked before it runs (tests/consumer.sh).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DESKTOP_ID = "org.example.talvo"
CHARACTER = "application/x-talvo-character"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

ARGS = None


def run(command, **kwargs):
    # The limit only turns a hang into a failure; it times nothing.
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


class Installed:
    """The build installed under a private prefix, seen by a user of its own
    (home, settings, data) and the system's data."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="talvo desktop ")
        self.prefix = os.path.join(self.dir, "prefix")
        done = run(["cmake", "--install", ARGS.build, "--prefix", self.prefix])
        assert done.returncode == 0, done.stderr
        self.share = os.path.join(self.prefix, "share")
        for command in (["update-mime-database", os.path.join(self.share, "mime")],
                        ["update-desktop-database", os.path.join(self.share, "applications")]):
            done = run(command)
            assert done.returncode == 0, done.stderr
        home = os.path.join(self.dir, "home")
        self.env = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_DIRS": self.share + ":/usr/share",
            "PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin",
            "LANG": "C.UTF-8",
        }
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[name])
        if "DISPLAY" in os.environ:
            self.env["DISPLAY"] = os.environ["DISPLAY"]
        # The demo character in a folder with a space in its name, and a
        # genomics BED file: tab-separated intervals, no description key.
        self.chars = os.path.join(self.dir, "my chars")
        os.makedirs(self.chars)
        done = run([os.path.join(self.prefix, "bin", "demo_character"), self.chars])
        assert done.returncode == 0, done.stderr
        self.bed = os.path.join(self.chars, "kep.bed")
        self.genomics = os.path.join(self.dir, "peaks.bed")
        with open(self.genomics, "w") as f:
            f.write('track name=peaks description="called peaks"\n'
                    "chr1\t11873\t14409\tpeak_1\t0\t+\n"
                    "chrX\t100\t2000\tpeak_2\t960\t-\n")

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def gio(self, *args):
        done = run(["gio", *args], env=self.env)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def content_type(self, path):
        for line in self.gio("info", "-a", "standard::content-type", path).splitlines():
            key, _, value = line.strip().partition(": ")
            if key == "standard::content-type":
                return value
        raise AssertionError("gio gives no content type for " + path)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.installed = Installed()
        self.addCleanup(self.installed.remove)


class Entries(Fixture):
    def test_the_checkers_pass(self):
        entry = os.path.join(self.installed.share, "applications", DESKTOP_ID + ".desktop")
        for command in (["desktop-file-validate", entry],
                        ["appstreamcli", "validate-tree", "--no-net", "--pedantic", self.installed.prefix]):
            done = run(command)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            # desktop-file-validate says nothing on a clean entry; a hint is
            # a line of its own.
            if command[0] == "desktop-file-validate":
                self.assertEqual(done.stdout.strip(), "", done.stdout)

    def test_every_icon_named_is_in_the_theme(self):
        names = [DESKTOP_ID] + ["application-x-talvo-" + t for t in ("character", "shape", "skeleton", "skin", "motions")]
        for size in ICON_SIZES:
            for name in names:
                context = "apps" if name == DESKTOP_ID else "mimetypes"
                path = os.path.join(self.installed.share, "icons", "hicolor", f"{size}x{size}", context, name + ".png")
                done = run(["file", "-b", path])
                self.assertIn(f"PNG image data, {size} x {size}", done.stdout, path)


class Types(Fixture):
    def test_a_description_is_a_character_and_a_genomics_file_text(self):
        crlf = os.path.join(self.installed.chars, "dos.bed")
        with open(self.installed.bed) as f, open(crlf, "w", newline="") as g:
            g.write(f.read().replace("\n", "\r\n"))
        cases = [(self.installed.bed, CHARACTER), (crlf, CHARACTER), (self.installed.genomics, "text/plain")]
        for path, expected in cases:
            self.assertEqual(self.installed.content_type(path), expected, path)

    def test_the_viewer_is_the_default_application(self):
        self.assertIn(f"Default application for “{CHARACTER}”: {DESKTOP_ID}.desktop", self.installed.gio("mime", CHARACTER))


def processes_of(program):
    """The ids and arguments of the processes running program (by the file
    they run: gio starts it by its name on PATH)."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")[:-1]
        except OSError:
            continue
        if exe == os.path.realpath(program):
            found[int(pid)] = [a.decode() for a in argv[1:]]
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def wait_for(condition, what, seconds=60):
    # Only turns a hang into a failure: a loaded machine can be slow.
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Open(Fixture):
    def test_gio_open_starts_the_viewer_on_the_description(self):
        self.assertIn("DISPLAY", self.installed.env, "the group runs under a display (tests/x11/with_xvfb.sh)")
        talvo = os.path.join(self.installed.prefix, "bin", "talvo")
        # The viewer outlives gio, which hands it its own output: a file,
        # never a pipe this script would wait on.
        with open(os.path.join(self.installed.dir, "gio.log"), "w") as log:
            done = subprocess.run(["gio", "open", self.installed.bed], env=self.installed.env, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(done.returncode, 0)
        viewers = wait_for(lambda: processes_of(talvo), "the viewer to start")
        for pid in viewers:
            self.addCleanup(lambda p=pid: alive(p) and os.kill(p, 9))
        self.assertEqual(list(viewers.values()), [[self.installed.bed]])
        pid = next(iter(viewers))

        def window():
            done = run(["xdotool", "search", "--onlyvisible", "--classname", "^talvo$"], env=self.installed.env)
            return done.stdout.split()
        windows = wait_for(window, "a window of class talvo")
        self.assertEqual(len(windows), 1, windows)
        props = run(["xprop", "-id", windows[0], "WM_CLASS", "WM_NAME"], env=self.installed.env).stdout
        self.assertIn('WM_CLASS(STRING) = "talvo", "talvo"', props)
        self.assertIn('WM_NAME(STRING) = "TALVO Player', props)
        # A real key press (XTEST) into the focused window.
        for command in (["windowfocus", "--sync", windows[0]], ["key", "q"]):
            done = run(["xdotool", *command], env=self.installed.env)
            self.assertEqual(done.returncode, 0, done.stderr)
        wait_for(lambda: not alive(pid), "the viewer to end on q")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("group", choices=("entries", "types", "open"))
    ARGS = parser.parse_args()
    group = {"entries": Entries, "types": Types, "open": Open}[ARGS.group]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(group))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
