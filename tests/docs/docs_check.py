#!/usr/bin/env python3
"""The documentation against the commands as installed.

The build is installed into a private prefix; then every command and every
option that the README and the manual pages name is looked up in what that
command's --help lists, the README's list of installed commands is compared
with the project's commands, and every file the installed README and pages
point at must have been installed.

Which command an option belongs to: a span (`code`, **bold**) or a line of a
code block that starts with one of the commands is that command's; any other
span is the passage's, that is the command of its manual page or of its README
section (the first command line of the section), or of a command that its
paragraph names. A span that starts with some other program (cmake, f3d, a
script of the source tree) is left alone.

usage: docs_check.py --cmake CMAKE --build BUILD_DIR --source SOURCE_DIR --commands talvo,talvo_export,...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# An option word: one or two dashes, a letter, and letters, digits or inner
# dashes (so that a name such as manifest-K-of-N.json holds none).
OPTION = re.compile(r"(?<![\w=/-])(--?[A-Za-z](?:[\w-]*\w)?)(?![\w-])")
OURS = re.compile(r"^(talvo(_[a-z]+)?|demo_character|tga2png)$")


def install(cmake, build):
    prefix = tempfile.mkdtemp(prefix="talvo-docs-")
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    return prefix


def help_options(path):
    """The options a command's --help names in its usage and its option list."""
    text = subprocess.run([path, "--help"], capture_output=True, text=True).stdout
    name = os.path.basename(path)
    options = set()
    for line in text.splitlines():
        stripped = line.strip()
        # An option's line starts near the margin, its description's
        # continuation lines under the description (which may name others).
        if stripped.startswith("-") and len(line) - len(line.lstrip()) < 8:
            # The option column: up to the first gap of two blanks.
            options.update(OPTION.findall(re.split(r"\s{2,}", stripped)[0]))
        elif stripped.startswith("usage: " + name) or stripped.startswith(name + " "):
            options.update(OPTION.findall(stripped))
    return options


def is_program(word):
    """A word that starts a command line of some other program."""
    return "/" in word or shutil.which(word) is not None or word in ("cd", "sudo")


# ---- the documents as paragraphs of units


class Unit:
    """A span or a line of a code block: its text and the paragraph it is in."""

    def __init__(self, text, paragraph):
        self.text, self.paragraph = text, paragraph


def markdown_units(text):
    """(heading, units) for each level-2 section of a markdown text; a man page
    written for pandoc unescapes its \\- first."""
    sections, heading, units = [], "", []
    paragraphs = re.split(r"\n\s*\n", text.replace("\\-", "-"))
    for paragraph in paragraphs:
        if paragraph.startswith("## ") or paragraph.startswith("# "):
            sections.append((heading, units))
            heading, units = paragraph.splitlines()[0].lstrip("# ").strip(), []
            paragraph = "\n".join(paragraph.splitlines()[1:])
        # A table row is a paragraph of its own: it is about one thing.
        for part in paragraph.split("\n|") if paragraph.lstrip().startswith("|") else [paragraph]:
            lines = part.splitlines()
            code = lines and all(l.startswith("    ") and "`" not in l and "**" not in l for l in lines)
            if code and not part.lstrip().startswith(("-", "|", ":")):
                for line in lines:
                    line = line.split(" # ")[0]
                    units += [Unit(s.strip(), part) for s in re.split(r"&&|\|", line) if s.strip()]
                continue
            flat = " ".join(l.strip() for l in lines)
            for span in re.findall(r"`([^`]+)`|\*\*(.+?)\*\*", flat):
                units.append(Unit((span[0] or span[1]).strip(), part))
    sections.append((heading, units))
    return sections


def words_of(unit):
    return [w.strip("\"'[](),;") for w in unit.text.split()]


def first_command(units, known):
    """The command a section is about: that of its first command line, or
    None where that line is some other program's."""
    for unit in units:
        words = words_of(unit)
        if not words:
            continue
        base = os.path.basename(words[0])
        if base in known:
            return base
        if not words[0].startswith("-") and is_program(words[0]):
            return None
    return None


def named_commands(paragraph, known):
    return {c for c in known if re.search(r"(?<![\w/-])" + re.escape(c) + r"(?![\w-])", paragraph)}


# ---- the checks


class Check:
    def __init__(self, args):
        self.source = args.source
        self.known = args.commands.split(",")
        self.prefix = install(args.cmake, args.build)
        self.built = {c for c in self.known if os.path.exists(self.bin(c))}
        self.options = {c: help_options(self.bin(c)) for c in self.built}
        self.problems = []

    def bin(self, command):
        return os.path.join(self.prefix, "bin", command)

    def fail(self, where, what):
        self.problems.append(f"{where}: {what}")

    def check_units(self, where, sections, page_command):
        for heading, units in sections:
            context = page_command if page_command is not None else first_command(units, self.known)
            for unit in units:
                self.check_unit(f"{where} ({heading})" if heading else where, unit, context)

    def check_unit(self, where, unit, context):
        words = words_of(unit)
        if not words:
            return
        base = os.path.basename(words[0])
        if OURS.match(base) and (len(words) > 1 or "/" in words[0]) and base not in self.known:
            self.fail(where, f"`{unit.text}` names a command {base} that the project does not have")
        if base in self.known:
            candidates = {base}
        elif words[0].startswith("-") or not is_program(words[0]):
            candidates = {context} | named_commands(unit.paragraph, self.known) if context else set()
        else:
            return  # another program's command line
        candidates.discard(None)
        if not candidates or not candidates <= self.built:
            return  # a command this build leaves out
        for option in OPTION.findall(unit.text):
            if not any(option in self.options[c] for c in candidates):
                self.fail(where, f"{option} (in `{unit.text}`) is not an option of {' or '.join(sorted(candidates))}: "
                                 "its --help does not list it")

    def check_manual_references(self, where, text):
        for name, section in re.findall(r"\*\*([\w-]+)\*\*\((\d)\)", text):
            page = os.path.join(self.source, "docs", "man", f"{name}.{section}.md")
            if not os.path.exists(page):
                self.fail(where, f"{name}({section}) has no manual page")
            elif section == "1" and name not in self.known:
                self.fail(where, f"{name}({section}) is not one of the project's commands")

    def check_install_list(self, readme):
        found = re.search(r"installs the commands (.*?) into `bin/`", readme, re.S)
        if not found:
            self.fail("README.md", "no sentence 'installs the commands ... into `bin/`'")
            return
        listed = re.findall(r"`([^`]+)`", found.group(1))
        if sorted(listed) != sorted(self.known):
            self.fail("README.md", f"the install list names {', '.join(listed)}; the commands are {', '.join(self.known)}")

    def check_installed_references(self, where, path, text, anchors):
        """Links of an installed markdown file, and the share/ paths an installed
        document names, must lead to installed files."""
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            if target.startswith("#"):
                if target[1:] not in anchors:
                    self.fail(where, f"the link {target} leads to no heading")
                continue
            if not os.path.exists(os.path.join(os.path.dirname(path), target.split("#")[0])):
                self.fail(where, f"it points at {target}, which is not installed beside it")
        for share in set(re.findall(r"(?<![\w/])(share/[\w./+-]*[\w/])", text)):
            if not os.path.exists(os.path.join(self.prefix, share)):
                self.fail(where, f"it names {share}, which is not installed")

    def check_rendered(self, where, path):
        """The page as man shows it keeps no emphasis marker of the markdown,
        such as the _I_ of a motion-_I_.gif that pandoc took for text."""
        shown = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", PAGER="cat")).stdout
        for left in sorted(set(re.findall(r"(?<![A-Za-z0-9_])_[A-Za-z]+_(?![A-Za-z0-9_])", shown))):
            self.fail(where, f"it shows {left} as it was written, not as emphasis")

    def run(self):
        for c in self.built:
            if not self.options[c]:
                self.fail(c, "--help lists no options")
        readme_path = os.path.join(self.prefix, "share", "doc", "talvo", "README.md")
        if not os.path.exists(readme_path):
            self.fail("README.md", "not installed into share/doc/talvo")
            return
        readme = open(readme_path, encoding="utf-8").read()
        self.check_units("README.md", markdown_units(readme), None)
        self.check_install_list(readme)
        anchors = {re.sub(r"[^\w -]", "", h.lower()).replace(" ", "-") for h in re.findall(r"^#+ (.*)$", readme, re.M)}
        self.check_installed_references("installed README.md", readme_path, readme, anchors)

        man = os.path.join(self.source, "docs", "man")
        for page in sorted(os.listdir(man)):
            found = re.match(r"(.*)\.([1-9])\.md$", page)
            if not found:
                continue
            name, section = found.groups()
            text = open(os.path.join(man, page), encoding="utf-8").read()
            if section == "1" and name not in self.known:
                self.fail(page, f"a manual page for {name}, which is not one of the project's commands")
            self.check_units(page, markdown_units(text), name if section == "1" else "")
            self.check_manual_references(page, text)
            installed = os.path.join(self.prefix, "share", "man", f"man{section}", f"{name}.{section}.gz")
            if os.path.exists(installed):
                self.check_installed_references(f"installed {name}({section})", installed, text.replace("\\-", "-"), set())
                self.check_rendered(f"installed {name}({section})", installed)
        for command in self.known:
            if not os.path.exists(os.path.join(man, f"{command}.1.md")):
                self.fail(command, "no manual page docs/man/" + command + ".1.md")


def verdict(problems, disagree, agree):
    """Prints each problem and a last line: the exit status of a check."""
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} {disagree}")
        return 1
    print(agree)
    return 0


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cmake", "--build", "--source", "--commands"):
        parser.add_argument(name, required=True)
    check = Check(parser.parse_args())
    try:
        check.run()
    finally:
        shutil.rmtree(check.prefix, ignore_errors=True)
    return verdict(check.problems, "places where the documentation and the commands disagree",
                   f"the README and the manual pages agree with the {len(check.built)} installed commands")


if __name__ == "__main__":
    sys.exit(main())
