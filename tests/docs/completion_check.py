#!/usr/bin/env python3
"""The installed completion, run by the shell itself (complete.sh with bash,
complete.zsh with zsh, complete.fish with fish): every command completes
exactly the options its --help lists, and the words the options take
(motions, layers, filters, backgrounds, files by their kind).

usage: completion_check.py --cmake CMAKE --build BUILD_DIR --commands talvo,talvo_export,... [--shell bash|zsh|fish]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from docs_check import help_options, install

HERE = os.path.dirname(os.path.abspath(__file__))

# A line completed at its end in a folder holding the demo character, a
# folder sub/ and the files below, and the words it must give.
CASES = [
    ("talvo kep.bed -m ", "JUMP RUN STAND_2 WALK WAVE root"),
    ("talvo_render ", "kep.bed sub/"),
    ("talvo_render kep.bed -m W", "WALK WAVE"),
    ("talvo_render -i 3 ./kep.bed --pose 2 -m S", "STAND_2"),
    ("talvo_render kep.bed -o ", "out.png sub/ turn.gif"),
    ("talvo_render kep.bed --output t", "turn.gif"),
    ("talvo_render --layers ", "axes none shape skeleton"),
    ("talvo_render --layers shape,", "shape,axes shape,skeleton"),
    ("talvo_render --layers axes,shape,", "axes,shape,skeleton"),
    ("talvo_render --layers shape,axes,skeleton,", ""),
    ("talvo_render --filter ", "linear nearest"),
    ("talvo_render --background t", "transparent"),
    ("talvo_render --size ", ""),
    ("talvo_render kep.bed --sheet-", "--sheet-all"),
    ("talvo_render --thumbnail ", ""),
    ("talvo_render --thumbnail 256 ", "kep.bed kep_real.iff sub/"),
    # A shape file is one by its IFF form, not its name (kep_skin.iff is not).
    ("talvo_render --thumbnail 256 kep_", "kep_real.iff"),
    ("talvo_render --thumbnail 256 kep.bed ", "out.png sub/"),
    ("talvo_render --cache-thumbnails ", "kep.bed sub/"),
    ("talvo_render --as-viewer ", "out.png sub/"),
    ("talvo_render --as-viewer out.png ", "kep.bed sub/"),
    ("talvo_render --as-viewer out.png -r 5 kep.bed -m W", "WALK WAVE"),
    ("talvo_render --as-viewer out.png --f", "--frames --from"),
    ("talvo_import ", "model.glb sub/"),
    ("talvo_import -t 0.1 model.glb ", "kep.bed sub/"),
    ("talvo_import --scale ", ""),
    ("talvo_export --origin ", "ground model"),
    ("talvo_export -m W kep.bed ", "model.glb sub/"),
    # The description named as the shell reads it: quoted, escaped, through
    # $HOME (a folder with a space in its name) or ~.
    ('talvo "../my home/kep.bed" -m ', "JUMP RUN STAND_2 WALK WAVE root"),
    ("talvo_render ../my\\ home/kep.bed -m W", "WALK WAVE"),
    ("talvo_render '../my home/kep.bed' --pose 1 -m S", "STAND_2"),
    ("talvo_render $HOME/kep.bed -m W", "WALK WAVE"),
    ('talvo_export "${HOME}/kep.bed" -m R', "RUN"),
    ("talvo ~/kep.bed -m J", "JUMP"),
]


# zsh's and fish's completion is made from the same option table as bash's,
# with less of its logic: these lines, the options and the words the
# options take, must come out as bash completes them.
OTHER_SHELLS_CASES = [
    ("talvo kep.bed -m ", "JUMP RUN STAND_2 WALK WAVE root"),
    ("talvo_render kep.bed -m W", "WALK WAVE"),
    ("talvo_render kep.bed -o ", "out.png sub/ turn.gif"),
    ("talvo_render --filter ", "linear nearest"),
    ("talvo_render --background t", "transparent"),
    ("talvo_render --thumbnail 256 kep_", "kep_real.iff"),
    ("talvo_export --origin ", "ground model"),
    ("talvo_import ", "model.glb sub/"),
    ("talvo_gallery --index ", "sub/"),
    ('talvo "../my home/kep.bed" -m ', "JUMP RUN STAND_2 WALK WAVE root"),
    ("talvo_render ../my\\ home/kep.bed -m W", "WALK WAVE"),
]


def complete(prefix, folder, line, shell="bash"):
    command = line.split()[0]
    if shell == "zsh":
        runner = ["zsh", "-f", os.path.join(HERE, "complete.zsh"), os.path.join(prefix, "share", "zsh", "vendor-completions")]
    elif shell == "fish":
        runner = ["fish", "--no-config", os.path.join(HERE, "complete.fish"),
                  os.path.join(prefix, "share", "fish", "vendor_completions.d")]
    else:
        runner = ["bash", os.path.join(HERE, "complete.sh"),
                  os.path.join(prefix, "share", "bash-completion", "completions", command)]
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"],
               HOME=os.path.join(prefix, "my home"))
    # The limit only turns a shell that hangs into a failure.
    run = subprocess.run(runner + [line], cwd=folder, env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return None, run.stderr
    return " ".join(run.stdout.split()), run.stderr


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cmake", "--build", "--commands"):
        parser.add_argument(name, required=True)
    parser.add_argument("--shell", choices=("bash", "zsh", "fish"), default="bash")
    args = parser.parse_args()
    cases = CASES if args.shell == "bash" else OTHER_SHELLS_CASES
    prefix = install(args.cmake, args.build)
    problems = []
    try:
        commands = [c for c in args.commands.split(",") if os.path.exists(os.path.join(prefix, "bin", c))]
        folder = os.path.join(prefix, "work")
        os.makedirs(os.path.join(folder, "sub"))
        for name in ("out.png", "turn.gif", "model.glb", "notes.txt"):
            open(os.path.join(folder, name), "w").close()
        for where in (folder, os.path.join(prefix, "my home")):
            subprocess.run([os.path.join(prefix, "bin", "demo_character"), where], check=True,
                           stdout=subprocess.DEVNULL)

        # Options: what the completion offers after "-" is what --help lists
        # ("--", the end of the options, aside).
        for command in commands:
            offered, err = complete(prefix, folder, command + " -", args.shell)
            if offered is None:
                problems.append(f"{command}: {err.strip()}")
                continue
            listed = help_options(os.path.join(prefix, "bin", command))
            offered = set(offered.split()) - {"--"}
            for option in sorted(listed - offered):
                problems.append(f"{command} -: {option} is in --help but not completed")
            for option in sorted(offered - listed):
                problems.append(f"{command} -: {option} is completed but not in --help")

        for line, expected in cases:
            if line.split()[0] not in commands:
                continue
            # The motions are listed by the inspector.
            if " -m " in line and "talvo_inspect" not in commands:
                continue
            got, err = complete(prefix, folder, line, args.shell)
            if got != expected:
                problems.append(f"'{line}' completes to '{got}', not '{expected}' {err.strip()}")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{args.shell}: completion of {len(cases)} lines and of the options of every installed command as their --help lists them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
