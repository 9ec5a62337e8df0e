"""A folder of characters for the gallery's tests, made by the project's
own demo writer: the demo, a copy under another name in a subfolder, a
swimmer whose wave is a swim, and a character with damaged motions."""
import os
import shutil
import subprocess

# The description of every good character (under the folder) and its name.
GOOD = {"kep.bed": "kep", "heroes/hero.bed": "hero", "water/swimmer.bed": "swimmer"}
DAMAGED = "bad/broken.bed"
# The start of the motion reader's report on the broken character.
DAMAGED_REPORT = "attempt to read past the end of stream"
FILES = ("kep_real.iff", "kep_skin.iff", "kep_skel.iff", "kep_motn.iff")


def make_library(root, demo_character):
    demo = os.path.join(root, ".demo")
    os.makedirs(demo)
    subprocess.run([demo_character, demo], check=True, stdout=subprocess.DEVNULL)
    for bed in list(GOOD) + [DAMAGED]:
        folder = os.path.join(root, os.path.dirname(bed))
        os.makedirs(folder, exist_ok=True)
        for name in FILES:
            shutil.copy(os.path.join(demo, name), folder)
        shutil.copy(os.path.join(demo, "kep.bed"), os.path.join(root, bed))
    # Motion names are NUL-padded fields: the same length keeps the file whole.
    motions = os.path.join(root, "water", "kep_motn.iff")
    with open(motions, "rb") as f:
        data = f.read()
    with open(motions, "wb") as f:
        f.write(data.replace(b"WAVE\0", b"SWIM\0"))
    broken = os.path.join(root, "bad", "kep_motn.iff")
    with open(broken, "r+b") as f:
        f.truncate(300)
    shutil.rmtree(demo)


def tree(folder):
    """Every file under folder with its bytes, by relative path."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files
