#!/usr/bin/python3
"""Thumbnails as file managers get them.

One group of cases per run, each a ctest test of its own:
  output    talvo_render --thumbnail writes its file in place and leaves no
            partial picture behind
  mime      the MIME database's own tools (update-mime-database, gio) tell the
            four data files and a real ILBM picture apart
  tumbler   Tumbler's daemon on a private D-Bus makes the thumbnails
  gnome     GNOME's thumbnail factory (its thumbnailers run in a bwrap
            sandbox that shows them /usr and the one file) makes them

The consumers are handed the MIME type gio reports, never one chosen here,
and the thumbnail each saves in its cache must have the pixels of
talvo_render --thumbnail at that size. The programs each group needs are
checked before it runs (tests/consumer.sh); what only this script can check
(python3-gi's modules, a sandbox bwrap can make, a prefix under /usr/local)
is checked here, with the same outcome: status 77 after saying what is
missing (ctest's skip), or a failure under TALVO_REQUIRE_CONSUMERS=1 (the
test command, which installs every consumer).
"""

import argparse
import hashlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SKIP = 77
TUMBLERD = "/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"
TUMBLER_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
TUMBLER_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
# The flavours of the thumbnail cache and their sizes.
FLAVOURS = {"normal": 128, "large": 256}
# Every flavour talvo_render --cache-thumbnails fills.
CACHE_FLAVOURS = dict(FLAVOURS, **{"x-large": 512, "xx-large": 1024})

ARGS = None


def skip(reason):
    print(reason)
    if os.environ.get("TALVO_REQUIRE_CONSUMERS") == "1":
        sys.exit(1)
    print("skipped")
    sys.exit(SKIP)


def need_gi(*namespaces):
    """The GObject introspection modules of Debian's own python3, which this
    script runs under."""
    try:
        import gi

        for name, version in namespaces:
            gi.require_version(name, version)
            __import__("gi.repository." + name)
    except (ImportError, ValueError) as error:
        skip(f"a python3-gi module is not installed (tests/run.sh installs it): {error}")


def run(command, **kwargs):
    # The limit only turns a hang into a failure; it times nothing.
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)


def write_demo(folder):
    """The demo character in a folder with a space in its name, its
    description named with a space too."""
    os.makedirs(folder)
    done = run([ARGS.demo, folder])
    assert done.returncode == 0, done.stderr
    os.rename(os.path.join(folder, "kep.bed"), os.path.join(folder, "the demo.bed"))


def install(prefix):
    """The renderer, its thumbnailer entry and the MIME types installed under
    prefix, and the MIME database there brought up to date."""
    done = run(["cmake", "--install", ARGS.build, "--component", "render", "--prefix", prefix])
    assert done.returncode == 0, done.stderr
    done = run(["update-mime-database", os.path.join(prefix, "share", "mime")])
    assert done.returncode == 0, done.stderr


def private_environment(home, prefix):
    """A user of its own (home, caches, settings) who sees the system's data
    and the installed prefix's, and no display."""
    env = {
        "HOME": home,
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/share",
        "PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin",
        "LANG": "C.UTF-8",
    }
    for name in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        os.makedirs(env[name], exist_ok=True)
    # A sanitizer build's renderer keeps the settings it is tested with.
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def gio_type(path, env):
    """The MIME type gio reports for the file."""
    done = run(["gio", "info", "-a", "standard::content-type", path], env=env)
    assert done.returncode == 0, done.stderr
    for line in done.stdout.splitlines():
        line = line.strip()
        prefix = "standard::content-type:"
        if line.startswith(prefix):
            return line[len(prefix):].strip()
    raise AssertionError("gio gives no content type for " + path + ":\n" + done.stdout)


def file_uri(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


def cached_thumbnail(env, flavour, path):
    """Where the thumbnail cache keeps the picture of path."""
    name = hashlib.md5(file_uri(path).encode()).hexdigest() + ".png"
    return os.path.join(env["XDG_CACHE_HOME"], "thumbnails", flavour, name)


def png_texts(path):
    """The tEXt chunks of a PNG, key to text."""
    with open(path, "rb") as f:
        data = f.read()
    texts, at = {}, 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            key, text = data[at + 8:at + 8 + length].split(b"\0", 1)
            texts[key.decode("latin-1")] = text.decode("latin-1")
        at += 12 + length
    return texts


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    return struct.unpack(">II", head[16:24])


def png_whole(path):
    """The file is a PNG written to its end: its last chunk is IEND."""
    with open(path, "rb") as f:
        data = f.read()
    return data[:8] == b"\x89PNG\r\n\x1a\n" and data.endswith(b"IEND\xaeB`\x82")


def render_thumbnail(size, path, out):
    done = run([ARGS.render, "--thumbnail", str(size), path, out])
    assert done.returncode == 0, done.stderr


class PixelsMixin:
    def assertSamePixels(self, saved, expected):
        from gi.repository import GdkPixbuf

        a = GdkPixbuf.Pixbuf.new_from_file(saved)
        b = GdkPixbuf.Pixbuf.new_from_file(expected)
        self.assertEqual((a.get_width(), a.get_height(), a.get_has_alpha()),
                         (b.get_width(), b.get_height(), b.get_has_alpha()), saved)
        row = a.get_width() * a.get_n_channels()
        pa, pb = a.get_pixels(), b.get_pixels()
        for y in range(a.get_height()):
            ra = pa[y * a.get_rowstride():][:row]
            rb = pb[y * b.get_rowstride():][:row]
            self.assertEqual(ra, rb, f"{saved}: row {y} differs from talvo_render --thumbnail")


class InPlaceOutput(unittest.TestCase):
    """The thumbnail mode writes the path it is given itself: a thumbnail
    daemon makes the file and reads the picture back through the stream it
    holds open."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="talvo thumbnail ")
        self.addCleanup(shutil.rmtree, self.dir)
        self.chars = os.path.join(self.dir, "my chars")
        write_demo(self.chars)
        self.bed = os.path.join(self.chars, "the demo.bed")

    def test_written_through_the_callers_open_file(self):
        out = os.path.join(self.dir, "out put.png")
        with open(out, "wb"):
            pass
        with open(out, "rb") as held:
            inode = os.fstat(held.fileno()).st_ino
            render_thumbnail(96, self.bed, out)
            self.assertEqual(os.stat(out).st_ino, inode)
            data = held.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(png_size(out), (96, 96))

    def test_a_longer_old_file_is_truncated(self):
        out = os.path.join(self.dir, "old.png")
        with open(out, "wb") as f:
            f.write(b"x" * 1000000)
        render_thumbnail(16, os.path.join(self.chars, "kep_real.iff"), out)
        with open(out, "rb") as f:
            data = f.read()
        self.assertLess(len(data), 1000000)
        self.assertEqual(data[-8:-4], b"IEND")

    # A failure leaves no partial picture: a file the renderer made is gone,
    # one the caller made is left empty.
    def test_failures_leave_no_partial_picture(self):
        damaged_skin = os.path.join(self.chars, "kep_skin.iff")
        with open(damaged_skin, "r+b") as f:
            f.truncate(os.path.getsize(damaged_skin) - 3)
        shape = os.path.join(self.chars, "kep_real.iff")
        with open(os.path.join(self.dir, "cut_real.iff"), "wb") as f:
            with open(shape, "rb") as whole:
                f.write(whole.read()[:200])
        # A FIFO nobody writes must not hold the renderer.
        os.mkfifo(os.path.join(self.dir, "fifo_real.iff"))
        cases = [
            ("damaged description", self.bed),
            ("damaged shape", os.path.join(self.dir, "cut_real.iff")),
            ("missing file", os.path.join(self.dir, "none.bed")),
            ("FIFO", os.path.join(self.dir, "fifo_real.iff")),
        ]
        for name, source in cases:
            with self.subTest(name):
                made = os.path.join(self.dir, "made.png")
                done = run([ARGS.render, "--thumbnail", "64", source, made])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertNotEqual(done.stderr, "")
                self.assertFalse(os.path.exists(made))

                given = os.path.join(self.dir, "given.png")
                with open(given, "wb") as f:
                    f.write(b"old")
                inode = os.stat(given).st_ino
                done = run([ARGS.render, "--thumbnail", "64", source, given])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual((os.stat(given).st_ino, os.path.getsize(given)), (inode, 0))
                os.unlink(given)

    def test_unwritable_output_is_one_line(self):
        done = run([ARGS.render, "--thumbnail", "64", self.bed, "missing/out.png"], cwd=self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "talvo_render: missing/out.png: can't write: No such file or directory\n")

    # A daemon ends a thumbnailer that takes too long. Whenever SIGTERM comes,
    # the outcome is a whole picture or none: a file the renderer made is
    # gone, one it was given left empty. A large character keeps it loading
    # long enough that the signals land before the picture is done.
    def test_terminated_renderer_leaves_no_partial_picture(self):
        big = os.path.join(self.dir, "big chars")
        os.makedirs(big)
        done = run([ARGS.demo, "--stress", "1000000", big])
        self.assertEqual(done.returncode, 0, done.stderr)
        cases = [(made_by, delay) for made_by in ("renderer", "caller") for delay in (0.0, 0.01, 0.05, 0.2)]
        killed = 0
        for made_by, delay in cases:
            with self.subTest(made_by=made_by, delay=delay):
                out = os.path.join(self.dir, "killed.png")
                if made_by == "caller":
                    open(out, "wb").close()
                child = subprocess.Popen([ARGS.render, "--thumbnail", "64", os.path.join(big, "kep.bed"), out],
                                         stderr=subprocess.DEVNULL)
                try:
                    # The renderer's own file is made before anything is loaded.
                    while made_by == "renderer" and not os.path.exists(out) and child.poll() is None:
                        time.sleep(0.001)
                    time.sleep(delay)
                    child.send_signal(signal.SIGTERM)
                    status = child.wait(600)
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.wait()
                if status == 0:
                    self.assertEqual(png_size(out), (64, 64))
                    self.assertTrue(png_whole(out))
                else:
                    self.assertEqual(status, -signal.SIGTERM)
                    killed += 1
                    # A signal after the picture was written whole (while the
                    # renderer shuts its context down) leaves that picture.
                    if os.path.exists(out) and os.path.getsize(out) > 0:
                        self.assertEqual(png_size(out), (64, 64))
                        self.assertTrue(png_whole(out), "a killed renderer left a partial picture")
                    elif made_by == "renderer":
                        self.assertFalse(os.path.exists(out))
                    else:
                        self.assertEqual(os.path.getsize(out), 0)
                if os.path.exists(out):
                    os.unlink(out)
        self.assertGreater(killed, 0, "every renderer finished before its signal: nothing was tried")


class CacheCommand(unittest.TestCase):
    """talvo_render --cache-thumbnails FOLDER: the thumbnail cache's entries
    of the descriptions under it, made again when one of a description's
    files is newer than its entry."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="talvo cache ")
        self.addCleanup(shutil.rmtree, self.dir)
        self.chars = os.path.join(self.dir, "my chars")
        write_demo(self.chars)
        self.bed = os.path.join(self.chars, "the demo.bed")
        # A genomics BED file is text of another kind: no entry.
        with open(os.path.join(self.chars, "genes.bed"), "w") as f:
            f.write("chr1\t11873\t14409\tDDX11L1\n")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.dir, "cache"))

    def cache(self, folder):
        return run([ARGS.render, "--cache-thumbnails", folder], env=self.env)

    def entries(self, path):
        return {flavour: cached_thumbnail(self.env, flavour, path) for flavour in CACHE_FLAVOURS}

    def test_entries_with_the_keys_and_pixels_of_the_thumbnail(self):
        done = self.cache(self.dir)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        st = os.stat(self.bed)
        for flavour, entry in self.entries(self.bed).items():
            with self.subTest(flavour):
                self.assertEqual(png_texts(entry), {"Thumb::URI": file_uri(self.bed), "Thumb::MTime": str(int(st.st_mtime)),
                                                    "Thumb::Size": str(st.st_size), "Software": "talvo_render"})
                self.assertEqual(os.stat(entry).st_mode & 0o777, 0o600)
                expected = os.path.join(self.dir, flavour + ".png")
                render_thumbnail(CACHE_FLAVOURS[flavour], self.bed, expected)
                with open(entry, "rb") as a, open(expected, "rb") as b:
                    # The same picture: the data after the keys are the same bytes.
                    self.assertEqual(a.read().split(b"IDAT", 1)[1], b.read().split(b"IDAT", 1)[1])
        made = os.listdir(os.path.join(self.env["XDG_CACHE_HOME"], "thumbnails", "normal"))
        self.assertEqual(made, [os.path.basename(self.entries(self.bed)["normal"])])

    def test_an_entry_is_remade_when_a_data_file_is_newer(self):
        self.assertEqual(self.cache(self.bed).returncode, 0)
        entry = self.entries(self.bed)["large"]
        kept = os.stat(entry).st_ino
        self.assertEqual(self.cache(self.chars).returncode, 0)
        self.assertEqual(os.stat(entry).st_ino, kept, "an entry newer than every file was made again")
        skin = os.path.join(self.chars, "kep_skin.iff")
        later = os.stat(entry).st_mtime + 10
        os.utime(skin, (later, later))
        self.assertEqual(self.cache(self.chars).returncode, 0)
        self.assertNotEqual(os.stat(entry).st_ino, kept, "a data file newer than the entry left it stale")
        # The daemons compare the description's own time.
        self.assertEqual(png_texts(entry)["Thumb::MTime"], str(int(os.stat(self.bed).st_mtime)))

    # A description that cannot be drawn gets the reader's report and no
    # entry; the others are made all the same.
    def test_failures_are_told_and_the_rest_are_made(self):
        bad = os.path.join(self.dir, "a bad")
        os.makedirs(bad)
        with open(os.path.join(bad, "broken.bed"), "w") as f:
            f.write("REAL = none.iff\nSKIN = none.iff\nSKEL = none.iff\nMOTN = none.iff\n")
        done = self.cache(self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertIn("can't open " + os.path.join(bad, "none.iff"), done.stderr)
        self.assertTrue(os.path.exists(self.entries(self.bed)["normal"]))
        broken_uri = file_uri(os.path.join(bad, "broken.bed"))
        self.assertFalse(any(png_texts(os.path.join(root, name)).get("Thumb::URI") == broken_uri
                             for root, _, names in os.walk(os.path.join(self.env["XDG_CACHE_HOME"], "thumbnails"))
                             for name in names))
        cases = [("missing folder", os.path.join(self.dir, "none"), "can't open: No such file or directory"),
                 ("not a description", os.path.join(self.chars, "genes.bed"), "not a character description or a folder")]
        for name, path, text in cases:
            with self.subTest(name):
                done = self.cache(path)
                self.assertEqual((done.returncode, done.stderr), (2, f"talvo_render: {path}: {text}\n"))


class MimeTypes(unittest.TestCase):
    """What gio reports after the installed types are in the database."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="talvo mime ")
        self.addCleanup(shutil.rmtree, self.dir)
        self.prefix = os.path.join(self.dir, "prefix")
        install(self.prefix)
        self.env = private_environment(os.path.join(self.dir, "home"), self.prefix)

    def test_types_by_name_and_signature(self):
        chars = os.path.join(self.dir, "my chars")
        write_demo(chars)
        # A real ILBM picture, 1 x 1 in one plane: every *.iff used to be one.
        bmhd = struct.pack(">HHhhBBBBHBBhh", 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1)
        chunks = b"BMHD" + struct.pack(">I", len(bmhd)) + bmhd
        chunks += b"CMAP" + struct.pack(">I", 6) + bytes([0, 0, 0, 255, 255, 255])
        chunks += b"BODY" + struct.pack(">I", 2) + bytes([0x80, 0])
        with open(os.path.join(chars, "a picture.iff"), "wb") as f:
            f.write(b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"ILBM" + chunks)
        shutil.copy(os.path.join(chars, "kep_real.iff"), os.path.join(chars, "shape without extension"))
        cases = [
            ("the demo.bed", "application/x-talvo-character"),
            ("kep_real.iff", "application/x-talvo-shape"),
            ("kep_skel.iff", "application/x-talvo-skeleton"),
            ("kep_skin.iff", "application/x-talvo-skin"),
            ("kep_motn.iff", "application/x-talvo-motions"),
            ("a picture.iff", "image/x-ilbm"),
            ("shape without extension", "application/x-talvo-shape"),
        ]
        for name, expected in cases:
            with self.subTest(name):
                self.assertEqual(gio_type(os.path.join(chars, name), self.env), expected)


class ConsumerFixture:
    """The demo in a folder with a space, the build installed under prefix,
    the consumers' user of their own."""

    def make(self, test_class, prefix_parent):
        try:
            self.prefix = tempfile.mkdtemp(prefix="talvo-thumbnail-test-", dir=prefix_parent)
        except OSError as error:
            skip(f"cannot install under {prefix_parent}: {error}")
        test_class.addClassCleanup(shutil.rmtree, self.prefix)
        self.dir = tempfile.mkdtemp(prefix="talvo consumer ")
        test_class.addClassCleanup(shutil.rmtree, self.dir)
        install(self.prefix)
        self.env = private_environment(os.path.join(self.dir, "home"), self.prefix)
        self.chars = os.path.join(self.dir, "my chars")
        write_demo(self.chars)
        # The consumers read the environment at start: the cache and data
        # folders, the MIME database and the thumbnailer entries.
        os.environ.clear()
        os.environ.update(self.env)

    def expected(self, size, path):
        out = os.path.join(self.dir, f"expected {size} {os.path.basename(path)}.png")
        render_thumbnail(size, path, out)
        return out


class Tumbler(unittest.TestCase, PixelsMixin):
    """Tumbler's daemon, started on a private session bus, asked through its
    Queue call as a file manager asks it."""

    @classmethod
    def setUpClass(cls):
        need_gi(("Gio", "2.0"), ("GdkPixbuf", "2.0"))
        cls.fixture = ConsumerFixture()
        cls.fixture.make(cls, tempfile.gettempdir())
        done = run(["dbus-launch", "--sh-syntax"], env=cls.fixture.env)
        assert done.returncode == 0, done.stderr
        for line in done.stdout.splitlines():
            if "=" in line:
                name, value = line.rstrip(";").split("=", 1)
                os.environ[name] = value.strip("'")
        cls.addClassCleanup(os.kill, int(os.environ["DBUS_SESSION_BUS_PID"]), signal.SIGTERM)
        # Its messages go to a file: a pipe nobody reads could fill and stop it.
        cls.daemon_log = os.path.join(cls.fixture.dir, "tumblerd.log")
        with open(cls.daemon_log, "w") as log:
            cls.daemon = subprocess.Popen([TUMBLERD], env=dict(os.environ), stdout=log, stderr=log)
        cls.addClassCleanup(cls.stop_daemon)
        from gi.repository import Gio

        cls.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        cls.wait_for_daemon()

    @classmethod
    def stop_daemon(cls):
        cls.daemon.terminate()
        cls.daemon.wait(60)

    @classmethod
    def wait_for_daemon(cls):
        from gi.repository import GLib

        for _ in range(3000):
            owned = cls.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", GLib.Variant("(s)", (TUMBLER_NAME,)),
                                      GLib.VariantType("(b)"), 0, -1, None).unpack()[0]
            if owned:
                return
            if cls.daemon.poll() is not None:
                with open(cls.daemon_log) as log:
                    raise AssertionError("tumblerd ended: " + log.read())
            time.sleep(0.01)
        raise AssertionError("tumblerd never took its bus name")

    def queue(self, paths, flavour):
        """One Queue call; the URIs it reports ready and the errors, once it
        has finished."""
        from gi.repository import Gio, GLib

        uris = [file_uri(p) for p in paths]
        types = [gio_type(p, self.fixture.env) for p in paths]
        loop = GLib.MainLoop()
        ready, errors, handle = [], [], []

        def on_signal(connection, sender, path, interface, name, parameters):
            values = parameters.unpack()
            if not handle or values[0] != handle[0]:
                return
            if name == "Ready":
                ready.extend(values[1])
            elif name == "Error":
                errors.append(values[1:])
            elif name == "Finished":
                loop.quit()

        subscription = self.bus.signal_subscribe(None, TUMBLER_NAME, None, TUMBLER_PATH, None,
                                                 Gio.DBusSignalFlags.NONE, on_signal)
        try:
            reply = self.bus.call_sync(TUMBLER_NAME, TUMBLER_PATH, TUMBLER_NAME, "Queue",
                                       GLib.Variant("(asasssu)", (uris, types, flavour, "default", 0)),
                                       GLib.VariantType("(u)"), Gio.DBusCallFlags.NO_AUTO_START, -1, None)
            handle.append(reply.unpack()[0])
            # Not a time limit on the work: only that a daemon that never
            # answers ends the test instead of hanging it.
            timer = GLib.timeout_add_seconds(600, loop.quit)
            loop.run()
            GLib.source_remove(timer)
        finally:
            self.bus.signal_unsubscribe(subscription)
        return ready, errors

    def test_description_and_shape(self):
        paths = [os.path.join(self.fixture.chars, "the demo.bed"), os.path.join(self.fixture.chars, "kep_real.iff")]
        for flavour, size in FLAVOURS.items():
            with self.subTest(flavour):
                ready, errors = self.queue(paths, flavour)
                with open(self.daemon_log) as log:
                    self.assertEqual(errors, [], log.read())
                self.assertEqual(sorted(ready), sorted(file_uri(p) for p in paths))
                for path in paths:
                    self.assertSamePixels(cached_thumbnail(self.fixture.env, flavour, path),
                                          self.fixture.expected(size, path))


class Gnome(unittest.TestCase, PixelsMixin):
    """GNOME's thumbnail factory, as its file manager calls it. Its sandbox
    shows a thumbnailer /usr and the one file only, so the build is installed
    under /usr/local."""

    @classmethod
    def setUpClass(cls):
        need_gi(("GnomeDesktop", "3.0"), ("Gio", "2.0"), ("GdkPixbuf", "2.0"))
        # The factory's thumbnailers run in bwrap's sandbox only: where it
        # cannot make one (no user namespaces), GNOME shows no thumbnail.
        done = run(["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--symlink", "usr/lib",
                    "/lib", "--symlink", "usr/lib64", "/lib64", "--unshare-all", "/usr/bin/true"])
        if done.returncode != 0:
            skip("bwrap cannot make a sandbox here: " + done.stderr.strip())
        cls.fixture = ConsumerFixture()
        cls.fixture.make(cls, "/usr/local/lib")

    def test_shape_file(self):
        from gi.repository import Gio, GnomeDesktop

        shape = os.path.join(self.fixture.chars, "kep_real.iff")
        sizes = {"normal": GnomeDesktop.DesktopThumbnailSize.NORMAL, "large": GnomeDesktop.DesktopThumbnailSize.LARGE}
        info = Gio.File.new_for_path(shape).query_info("time::modified", Gio.FileQueryInfoFlags.NONE, None)
        mtime = info.get_attribute_uint64("time::modified")
        mime = gio_type(shape, self.fixture.env)
        for flavour, size in FLAVOURS.items():
            with self.subTest(flavour):
                factory = GnomeDesktop.DesktopThumbnailFactory.new(sizes[flavour])
                uri = file_uri(shape)
                self.assertTrue(factory.can_thumbnail(uri, mime, mtime))
                pixbuf = factory.generate_thumbnail(uri, mime, None)
                factory.save_thumbnail(pixbuf, uri, mtime, None)
                self.assertSamePixels(cached_thumbnail(self.fixture.env, flavour, shape),
                                      self.fixture.expected(size, shape))

    # A description's thumbnail comes from the cache, filled by the cache
    # command: the factory finds it valid for the description's time.
    def test_description_from_the_cache_command(self):
        from gi.repository import Gio, GnomeDesktop

        bed = os.path.join(self.fixture.chars, "the demo.bed")
        done = run(["talvo_render", "--cache-thumbnails", self.fixture.chars], env=self.fixture.env)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        info = Gio.File.new_for_path(bed).query_info("time::modified", Gio.FileQueryInfoFlags.NONE, None)
        mtime = info.get_attribute_uint64("time::modified")
        sizes = {"normal": GnomeDesktop.DesktopThumbnailSize.NORMAL, "large": GnomeDesktop.DesktopThumbnailSize.LARGE,
                 "x-large": GnomeDesktop.DesktopThumbnailSize.XLARGE,
                 "xx-large": GnomeDesktop.DesktopThumbnailSize.XXLARGE}
        for flavour, size in CACHE_FLAVOURS.items():
            with self.subTest(flavour):
                factory = GnomeDesktop.DesktopThumbnailFactory.new(sizes[flavour])
                found = factory.lookup(file_uri(bed), mtime)
                self.assertEqual(found, cached_thumbnail(self.fixture.env, flavour, bed))
                self.assertSamePixels(found, self.fixture.expected(size, bed))

    # The sandbox is in force: a description, whose files it hides, gets no
    # thumbnail from the thumbnailer.
    def test_description_out_of_the_sandboxs_reach(self):
        from gi.repository import GLib, GnomeDesktop

        bed = os.path.join(self.fixture.chars, "the demo.bed")
        factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
        with self.assertRaises(GLib.Error):
            factory.generate_thumbnail(file_uri(bed), gio_type(bed, self.fixture.env), None)


GROUPS = {"output": [InPlaceOutput, CacheCommand], "mime": [MimeTypes], "tumbler": [Tumbler], "gnome": [Gnome]}


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("group", choices=GROUPS)
    parser.add_argument("--build", required=True, help="the build folder, installed with cmake --install")
    parser.add_argument("--render", required=True, help="the talvo_render to compare with")
    parser.add_argument("--demo", required=True, help="demo_character")
    ARGS = parser.parse_args()
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(group) for group in GROUPS[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
