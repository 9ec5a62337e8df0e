#!/usr/bin/env python3
"""Writes a page that carries one character: the viewer's page with its
module's script inside it and the character's files as base64 data, one
file that works from file:// or from any web server.

    talvo_page.py OUT.html PAGE.html SCRIPT.js DESCRIPTION.bed FILE...

Each file is kept under its path relative to the description's folder, as
the description names it.
"""
import base64
import json
import os
import sys

SCRIPT_TAG = '<script src="talvo_web.js"></script>'
CHARACTER_MARK = "<!--talvo:character-->"


def page_with(page, script, files):
    if SCRIPT_TAG not in page or CHARACTER_MARK not in page:
        raise ValueError("not the viewer's page: no module script or character mark")
    if "</script" in script.lower():
        raise ValueError("the module's script cannot stand inside a script element")
    data = json.dumps({"files": {name: base64.b64encode(data).decode("ascii") for name, data in files}})
    page = page.replace(CHARACTER_MARK, '<script type="application/json" id="talvo-character">'
                        + data.replace("</", "<\\/") + "</script>")
    return page.replace(SCRIPT_TAG, "<script>" + script + "</script>")


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    out, page_path, script_path, description = argv[:4]
    folder = os.path.dirname(os.path.abspath(description))
    files = []
    for path in [description] + argv[4:]:
        with open(path, "rb") as f:
            files.append((os.path.relpath(os.path.abspath(path), folder), f.read()))
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    try:
        text = page_with(page, script, files)
    except ValueError as error:
        sys.stderr.write("talvo_page.py: %s: %s\n" % (page_path, error))
        return 1
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".part", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
