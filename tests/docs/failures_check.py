#!/usr/bin/env python3
"""The failures the README and the manual pages show, against the installed
commands: each row runs a command line that fails, in a folder of damaged
and missing files, and its example must stand in each document the row
names and be what the command prints on standard error, with its status.

An example is a list of lines as a document writes them (between quotes,
wrapped anywhere, with pandoc's \\- for a dash); an italic *word* in it
stands for text that changes from build to build or from run to run (a
source line, a size, a temporary folder) and matches any text. What follows
the example lines on standard error: nothing ("alone"), the usage ("usage"),
or anything ("more").

usage: failures_check.py --cmake CMAKE --build BUILD_DIR --source SOURCE_DIR
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

from docs_check import install, verdict

IFF_REPORT = "iff check failed in iff/eor.cpp(*line*): unknown chunk VERX, stream bad_real.iff"
CHAIN = "current chunk chain POLY APPR REAL"
MISSING = "lib/bed.cpp(*line*)[bed_init]: !fp, can't open missing.bed"
NO_SUCH_FILE = "system message: No such file or directory"
SUCCESS = "system message: Success"
SHORT = ("lib/strm.cpp(*line*)[dear]: stream->offset + size > stream->size, attempt to read past the end of "
         "stream *end* short_real.iff")
NOT_REGULAR = "lib/bed.cpp(*line*)[bed_init]: !regular, folder is not a regular file"

# (documents, command line, status, example lines, what follows them)
ROWS = [
    # the readers' reports, the same in every program that reads a character
    (["talvo.5", "README.md"], "talvo bad.bed", 2, [IFF_REPORT, CHAIN], "alone"),
    (["talvo.5", "talvo.1"], "talvo missing.bed", 2, [MISSING, NO_SUCH_FILE], "alone"),
    (["talvo.5"], "talvo_export short.bed out.glb", 2, [SHORT, SUCCESS], "alone"),
    (["talvo.5"], "talvo_render folder -o out.png", 2, [NOT_REGULAR, SUCCESS], "alone"),
    (["talvo.5"], "talvo_inspect fifo", 2,
     ["lib/strm.cpp(*line*)[stream_init]: !regular, fifo is not a regular file", SUCCESS], "alone"),
    (["talvo.5"], "talvo_export sock out.glb", 2,
     ["lib/bed.cpp(*line*)[bed_init]: !fp, can't open sock", "system message: No such device or address"], "alone"),
    (["talvo_inspect.1"], "talvo_inspect bad.bed", 2, [IFF_REPORT, CHAIN], "alone"),
    (["talvo_export.1"], "talvo_export missing.bed out.glb", 2, [MISSING, NO_SUCH_FILE], "alone"),
    (["talvo_render.1"], "talvo_render missing.bed -o out.png", 2, [MISSING, NO_SUCH_FILE], "alone"),
    # the viewer's warnings: it goes on to the description
    (["talvo.1"], "talvo -r x.bed", 2,
     ["-r wants 0 or 0.0625 to 1000 steps a second, not x.bed", "lib/bed.cpp(*line*)[bed_init]: !fp, can't open x.bed",
      NO_SUCH_FILE], "alone"),
    # usage errors: one line, then the usage
    (["talvo_render.1"], "talvo_render kep.bed", 2, ["talvo_render: no output named (-o FILE)"], "usage"),
    (["talvo_export.1"], "talvo_export kep.bed kep.obj", 2,
     ["talvo_export: the output file must end in .gltf or .glb: kep.obj"], "usage"),
    (["talvo_import.1"], "talvo_import -t 4000 kep.glb out/kep.bed", 2,
     ["talvo_import: -t needs a time in seconds up to 3600, not 4000"], "usage"),
    (["talvo_inspect.1"], "talvo_inspect", 2, ["talvo_inspect: no file to inspect"], "usage"),
    (["talvo_gallery.1"], "talvo_gallery -j 0 library gallery", 2,
     ["talvo_gallery: -j needs a whole number from 1 to 1024, not 0"], "usage"),
    (["demo_character.1"], "demo_character --stress 0", 2,
     ["demo_character: --stress takes a triangle count from 1 to 4000000, not 0"], "usage"),
    (["tga2png.1"], "tga2png a.tga b.png c", 2, ["tga2png: unexpected argument c"], "usage"),
    (["README.md"], "talvo_export kep.bed", 2, ["talvo_export: no output file given (.gltf or .glb)"], "usage"),
    (["talvo_render.1"], "talvo_render kep.bed -o x.jpg", 2,
     ["talvo_render: bad value for -o: x.jpg (a picture or a sheet is written as .png)"], "usage"),
    (["talvo_render.1"], "talvo_render kep.bed -o out.gif", 2,
     ["talvo_render: bad value for -o: out.gif (a GIF is an animation: --animate or --turntable)"], "usage"),
    (["talvo_export.1"], "talvo_export -t 0 kep.bed out.glb", 2,
     ["talvo_export: -t needs a number from 1e-06 to 3600, not 0"], "usage"),
    # the viewer where no display opens: the help text, then GLUT's line
    (["talvo.1"], "talvo kep.bed", 1, ["freeglut (talvo): failed to open display ''"], "alone"),
    # the tools' own refusals: one line naming the file
    (["talvo_render.1"], "talvo_render --thumbnail 64 fifo out.png", 2,
     ["talvo_render: fifo: not a regular file: a thumbnail is drawn of a description or a shape file"], "alone"),
    (["talvo_render.1"], "talvo_render --thumbnail 64 kep_skel.iff out.png", 2,
     ["talvo_render: kep_skel.iff: a skeleton file, not a description or a shape file: no thumbnail is drawn of it"],
     "alone"),
    (["talvo_inspect.1"], "talvo_inspect kep.glb", 2,
     ["talvo_inspect: kep.glb: not an IFF file: it does not begin with FORM"], "alone"),
    (["talvo_render.1"], "talvo_render ./kep.bed -m WAVE --pose 40 -o out.png", 2,
     ["talvo_render: ./kep.bed: motion WAVE has 32 poses: no pose 40"], "alone"),
    (["talvo_render.1"], "talvo_render kep.bed -o out/x.png", 2,
     ["talvo_render: out/x.png: can't write: No such file or directory"], "alone"),
    (["talvo_export.1", "README.md"], "talvo_export -m WALZ kep.bed out.glb", 2,
     ["talvo_export: kep.bed: no motion named WALZ (-m root exports them in list order)"], "alone"),
    (["talvo_export.1"], "talvo_export kep.bed out/kep.glb", 2,
     ["talvo_export: out/kep.glb: can't write: No such file or directory"], "alone"),
    (["talvo_import.1", "README.md"], "talvo_import still.gltf out/still.bed", 2,
     ["talvo_import: still.gltf: the model has no mesh: no node holds one"], "alone"),
    (["talvo_import.1"], "talvo_import missing.glb out/kep.bed", 2,
     ["talvo_import: missing.glb: cannot be read: No such file or directory"], "alone"),
    (["talvo_import.1"], "talvo_import folder out/kep.bed", 2, ["talvo_import: folder: is not a regular file"], "alone"),
    (["talvo_import.1"], "talvo_import kep.glb plain/kep.bed", 2,
     ["talvo_import: plain: cannot hold the character: it is not a folder"], "alone"),
    (["talvo_inspect.1"], "talvo_inspect kep.bed >/dev/full", 2,
     ["talvo_inspect: standard output: can't write: No space left on device"], "alone"),
    (["talvo_gallery.1"], "talvo_gallery missing gallery", 2, ["talvo_gallery: missing: not a folder"], "alone"),
    (["talvo_gallery.1"], "talvo_gallery library library/gallery", 2,
     ["talvo_gallery: library/gallery: inside the source folder library"], "alone"),
    (["demo_character.1"], "demo_character plain/demo", 2, ["demo_character: cannot create plain/demo: Not a directory"],
     "alone"),
    (["tga2png.1"], "tga2png missing.tga", 2, ["tga2png: cannot open missing.tga"], "alone"),
    (["tga2png.1"], "tga2png kep.bed", 2, ["tga2png: kep.bed: not an uncompressed 24-bit true-colour TGA"], "alone"),
    # a warning of the exporter's: the export goes on
    (["talvo_export.1"], "talvo_export -m root empty.bed out.glb", 0,
     ["talvo_export: *character.bed*: motion *NAME* has no poses and is not exported"], "alone"),
    (["tga2png.1"], "tga2png short.tga", 2, ["tga2png: short.tga: image size does not match the file"], "alone"),
    (["tga2png.1"], "tga2png shot.tga out/shot.png", 2, ["tga2png: out/shot.png: No such file or directory"], "alone"),
    # a gallery goes on past a damaged character: one line, status 1
    (["talvo_gallery.1", "README.md"], "talvo_gallery -q library gallery", 1,
     ["talvo_gallery: library/broken.bed: iff check failed in iff/eor.cpp(*line*): unknown chunk VERX, stream "
      "*folder*/library/broken_real.iff"], "alone"),
]


def normal(text):
    """A document's text as it reads: pandoc's escapes undone, any run of
    white space one blank."""
    return " ".join(re.sub(r"\\(.)", r"\1", text).split())


def pattern_of(example):
    parts = re.split(r"\*[^*\s][^*]*\*", example)
    return re.compile(".+".join(re.escape(p) for p in parts))


def fixtures(folder, env):
    """The demo character, the damaged and missing files the rows name."""
    def run(command):
        subprocess.run(command, shell=True, cwd=folder, env=env, check=True, stdout=subprocess.DEVNULL)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def description(name, real):
        write(name, ("REAL = %s\nSKIN = kep_skin.iff\nSKEL = kep_skel.iff\nMOTN = kep_motn.iff\n" % real).encode())

    run("demo_character")
    if shutil.which("talvo_export", path=env["PATH"]):
        run("talvo_export kep.bed kep.glb")  # a model the importer takes
    shape = read("kep_real.iff")
    write("bad_real.iff", shape.replace(b"VERT", b"VERX", 1))  # a chunk the shape's POLY form does not take
    write("short_real.iff", shape[:1000])  # ends inside the vertices
    description("bad.bed", "bad_real.iff")
    description("short.bed", "short_real.iff")
    # One motion without poses: its header (name, 17 limbs, 0 poses) and empty angles.
    header = bytearray(83)
    header[:6] = b"EMPTY\0"
    struct.pack_into("<hxxh", header, 77, 17, 0)
    chunks = b"MOTN" + struct.pack(">I", 83) + bytes(header) + b"\0" + b"PRLE" + struct.pack(">I", 0)
    write("empty_motn.iff", b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"MOTN" + chunks)
    with open(os.path.join(folder, "empty.bed"), "w") as f:
        f.write("REAL = kep_real.iff\nSKIN = kep_skin.iff\nSKEL = kep_skel.iff\nMOTN = empty_motn.iff\n")
    # A picture of 2 x 1 pixels, and one whose pixels stop short of its header's size.
    tga = bytearray(18)
    tga[2], tga[12], tga[14], tga[16] = 2, 2, 1, 24
    write("shot.tga", bytes(tga) + b"\0\0\xff\0\xff\0")
    write("short.tga", bytes(tga) + b"\0\0")
    write("still.gltf", b'{"asset": {"version": "2.0"}, "nodes": [{"name": "empty"}]}')
    write("plain", b"a file, not a folder\n")
    os.mkdir(os.path.join(folder, "folder"))
    os.mkfifo(os.path.join(folder, "fifo"))
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(folder, "sock"))
    listener.close()  # the socket file stays
    # A library of one damaged character, so that the gallery draws nothing.
    run("mkdir library && cp kep_skin.iff kep_skel.iff kep_motn.iff library/ && cp bad_real.iff library/broken_real.iff")
    with open(os.path.join(folder, "library", "broken.bed"), "w") as f:
        f.write("REAL = broken_real.iff\nSKIN = kep_skin.iff\nSKEL = kep_skel.iff\nMOTN = kep_motn.iff\n")


def row_problems(row, documents, folder, env):
    names, command, status, example, rest = row
    problems = []
    for name in names:
        for line in example:
            if normal(line) not in documents[name]:
                problems.append(f"{name} no longer shows \"{line}\" (the failure of `{command}`)")
    try:
        run = subprocess.run(command, shell=True, cwd=folder, env=env, capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return problems + [f"`{command}` did not end within 60 s"]
    # A build made without npm has no 3D view for the gallery's pages, and
    # the gallery says so before its characters.
    lines = [l for l in run.stderr.splitlines() if "the 3D view's script is not installed" not in l]
    said = f"`{command}` printed, with status {run.returncode}:\n{run.stderr}"
    if run.returncode != status:
        problems.append(f"{said}  (the documents give status {status})")
    for i, line in enumerate(example):
        if i >= len(lines) or not pattern_of(normal(line)).fullmatch(" ".join(lines[i].split())):
            problems.append(f"{said}  (line {i + 1} is not \"{line}\")")
            return problems
    after = lines[len(example):]
    if rest == "alone" and after:
        problems.append(f"{said}  (more than the example)")
    if rest == "usage" and not (after and after[0].startswith("usage: " + command.split()[0])):
        problems.append(f"{said}  (the usage does not follow)")
    return problems


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cmake", "--build", "--source"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    documents = {}
    for name in {n for row in ROWS for n in row[0]}:
        path = os.path.join(args.source, name if name == "README.md" else os.path.join("docs", "man", name + ".md"))
        with open(path, encoding="utf-8") as f:
            documents[name] = normal(f.read())
    prefix = install(args.cmake, args.build)
    folder = tempfile.mkdtemp(prefix="talvo-failures-")
    problems = []
    try:
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"], LC_ALL="C")
        env.pop("DISPLAY", None)  # every viewer row fails before its window
        missing = sorted({r[1].split()[0] for r in ROWS if not os.path.exists(os.path.join(prefix, "bin", r[1].split()[0]))})
        if missing:
            print("left out of this build, their rows not run:", " ".join(missing))
        rows = [r for r in ROWS if r[1].split()[0] not in missing]
        fixtures(folder, env)
        for row in rows:
            problems += row_problems(row, documents, folder, env)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)
    return verdict(problems, "failures that the documents and the commands give differently",
                   f"the {len(rows)} failures the documents show are what the commands print")


if __name__ == "__main__":
    sys.exit(main())
