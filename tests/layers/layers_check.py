#!/usr/bin/env python3
"""Checks of the layers' boundaries, each a subcommand:

  includes SOURCE_DIR [--one MODULE PART]...
                             every file of the product is in a layer and
                             uses only the layers below it (LAYERS), and
                             no cycle in the graph of modules: a module is a
                             header and its source file (scene/step.h and
                             scene/step.cpp), and it uses every module whose
                             header one of its files includes; --one counts
                             PART as a piece of MODULE (a file of its own
                             for hand-tuned loops)
  writable LIBRARY... [--allow NAME...]
                             no writable data (.data, .bss, thread-locals)
                             in the libraries but that WRITABLE_ALLOWED
                             names (and NAME), and no use of the C
                             library's writable data (getopt's)
  folders SOURCE_DIR          the README's layout table has a row for every
                             folder of the tree and every folder of tools/
  needed BINARY --refuse PREFIX...
                             none of the shared libraries the binary needs
                             starts with a refused prefix (readelf -d)
"""
import os
import re
import subprocess
import sys

# The layers, lowest first: a layer's files (a folder, "tools/export/", or a
# module, "lib/diag": its header and its source) and the layers below it
# that it may use; a file belongs to the first row that names it. lib/ holds
# three layers and write/ two, told apart by their files. A tool uses the
# kits and the libraries below, never another tool's files; the gallery is
# built on the libraries of the renderer, the exporter and the inspector, its
# run over a folder on its pages' library (tools/gallery/pages/).
# A folder of product code that no row names fails the check: give it a row.
LIBRARIES = ["base", "files", "anim", "rig", "write", "demo", "scene"]
KITS = ["kit", "cli", "gltf"]
TOOL = LIBRARIES + KITS
LAYERS = [
    ("base", ["lib/diag", "lib/file", "lib/mem", "lib/strm"], []),
    ("files", ["iff/", "lib/bed"], ["base"]),
    ("anim", ["lib/"], ["base", "files"]),
    ("rig", ["rig/"], ["base", "files", "anim"]),
    ("write", ["write/iffwrite"], ["base", "files"]),
    ("demo", ["write/demo_figure"], ["base", "files", "anim", "rig", "write"]),
    # The tool kit (tools/kit/) sits on the base alone: the viewer reads its
    # options and writes its screenshots with it.
    ("kit", ["tools/kit/"], ["base"]),
    ("scene", ["scene/"], ["base", "files", "anim", "kit"]),
    ("player", ["player/"], ["base", "files", "anim", "scene", "kit"]),
    # The viewer's page: the scene compiled to WebAssembly with its C API.
    ("web", ["web/"], ["base", "files", "anim", "scene", "kit"]),
    ("testkit", ["testkit/"], ["base", "files", "anim", "write", "kit"]),
    # The command-line conventions and the glTF rules, under the tools.
    ("cli", ["tools/cli"], ["base", "files", "anim", "kit"]),
    ("gltf", ["tools/gltf/"], ["base", "files", "anim", "rig", "kit"]),
    # The tools, each its folder or its one file.
    ("inspect", ["tools/inspect/"], TOOL),
    ("export", ["tools/export/"], TOOL),
    ("import", ["tools/import/"], TOOL),
    # The renderer's command and its own parts (its command line, its output
    # file and signals), above the renderer's library, which other tools use.
    ("render_command", ["tools/render/render", "tools/render/render_options", "tools/render/output"], TOOL + ["render"]),
    ("render", ["tools/render/"], TOOL),
    ("gallery_pages", ["tools/gallery/pages/"], TOOL + ["render", "export", "inspect"]),
    ("gallery", ["tools/gallery/"], TOOL + ["render", "export", "inspect", "gallery_pages"]),
    ("demo_character", ["tools/demo_character"], TOOL),
    ("tga2png", ["tools/tga2png"], TOOL),
]
# Folders of the tree that hold no product code: the tests, the benchmarks,
# the fuzz targets, the documentation.
NOT_CHECKED = {"tests", "bench", "fuzz", "docs"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    return os.path.splitext(path)[0]


def layer_of(module):
    """The layer a module belongs to, or None."""
    for name, files, _ in LAYERS:
        for f in files:
            if module == f or (f.endswith("/") and module.startswith(f)):
                return name
    return None


def product_files(root):
    """Every .h and .cpp of the product, as paths from root."""
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        # Build trees, hidden folders and the folders of no product code.
        dirs[:] = [d for d in dirs if not d.startswith(".") and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
                   and not (rel == "." and d in NOT_CHECKED)]
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.normpath(os.path.join(rel, name))


def include_graph(root, parts=None):
    parts = parts or {}
    graph = {}
    for path in product_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        own = parts.get(module_of(path), module_of(path))
        uses = graph.setdefault(own, set())
        for header in INCLUDE.findall(text):
            used = parts.get(module_of(header), module_of(header))
            if os.path.exists(os.path.join(root, header)) and used != own:
                uses.add(used)
    return graph


def find_cycle(graph):
    """A cycle of modules as a list (first == last), or None."""
    state = {}  # 1: on the path, 2: done
    for start in sorted(graph):
        if state.get(start):
            continue
        path, stack = [], [(start, iter(sorted(graph.get(start, ()))))]
        state[start] = 1
        path.append(start)
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[node] = 2
                stack.pop()
                path.pop()
            elif state.get(child) == 1:
                return path[path.index(child):] + [child]
            elif not state.get(child):
                state[child] = 1
                path.append(child)
                stack.append((child, iter(sorted(graph.get(child, ())))))
    return None


def check_includes(root, one):
    parts = {one[i + 1]: one[i] for i in range(0, len(one) - 1, 2)}
    graph = include_graph(root, parts)
    allowed = {name: set(below) | {name} for name, _, below in LAYERS}
    bad = 0
    for module in sorted(graph):
        layer = layer_of(module)
        if layer is None:
            print(f"{module}: in no layer (add its folder or module to LAYERS in {os.path.basename(__file__)})")
            bad += 1
            continue
        for used in sorted(graph[module]):
            used_layer = layer_of(used)
            if used_layer not in allowed[layer]:
                print(f"{module} uses {used} ({used_layer}): {layer} may use only {', '.join(sorted(allowed[layer]))}")
                bad += 1
    cycle = find_cycle(graph)
    if cycle:
        print("include cycle: " + " -> ".join(cycle))
        bad += 1
    return 1 if bad else 0


WRITABLE = (".data", ".bss", ".tdata", ".tbss")
# The writable data a library may hold, each for its reason: LIBRARY:NAME
# for that library's symbol, NAME for any library's, matched against the
# demangled name; a name ending in "*" is a prefix.
WRITABLE_ALLOWED = {
    "libtalvo_player.a:the_viewer": "GLUT's callbacks reach the one viewer through it (player/)",
    "libtalvo_base.a:diag_exit_hook": "the report hook: where a fatal report exits (lib/diag)",
    "libtalvo_base.a:diag_catch": "the report hook of a load that may fail, per thread (lib/diag)",
    "libtalvo_base.a:mem_current": "the record of a load's allocations, per thread (lib/mem)",
    "libtalvo_kit.a:whole_process": "the temporaries a signal removes and the files the process reads "
                                   "(tools/kit/whole.cpp)",
    "libtalvo_gallery_pool.a:interrupted": "the gallery's signal flag (tools/gallery/run.cpp)",
    "libtalvo_gallery_pool.a:parent_gone": "a worker's flag, set by the signal its parent's death sends (tools/gallery/worker.cpp)",
    "libtalvo_render_command.a:output": "the renderer command's output file and its signal flags "
                                        "(tools/render/output.cpp), a library only for the command's tests",
    # From the headers of the libraries the tools build on, not the project's.
    "tinygltf::*": "tinygltf's own function statics",
    "guard variable for tinygltf::*": "tinygltf's own function statics",
    "std::__ioinit": "<iostream>'s initialiser, in what includes it",
}
# The C library's own writable data: a library that refers to it shares
# that state with every other user in the process.
LIBC_STATE = {
    "optind": "getopt's state",
    "optarg": "getopt's state",
    "opterr": "getopt's state",
    "optopt": "getopt's state",
}
# By the library and its object that refers to it.
LIBC_STATE_ALLOWED = {
    "libtalvo_render_command.a:render_options.cpp.o": "the renderer command's getopt parser (tools/render/render_options.cpp, in "
                            "talvo_render_command)",
}


def allowed_name(name, allowed):
    for pattern in allowed:
        if name == pattern or (pattern.endswith("*") and name.startswith(pattern[:-1])):
            return True
    return False


def demangle(names):
    if not names:
        return []
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def writable_symbols(library):
    """Defined symbols in writable sections, as (section, name, demangled)."""
    out = subprocess.run(["nm", "--format=sysv", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    found = []
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7:
            continue
        name, section = fields[0], fields[6]
        # .data.rel.ro holds constants with pointers: read-only once relocated.
        if section.startswith(".data.rel.ro"):
            continue
        # The compiler's references for unwinding (the personality routine, a
        # type thrown): pointers the loader fills, never written after.
        if name.startswith("DW.ref."):
            continue
        # The sanitizers' own records beside each global (ASan's ODR
        # indicators), not the program's state.
        if name.startswith(("__odr_asan", "__asan", "__ubsan", "___asan")):
            continue
        if any(section == w or section.startswith(w + ".") for w in WRITABLE):
            found.append((section, name))
    return [(s, n, d) for (s, n), d in zip(found, demangle([n for _, n in found]))]


def libc_state_users(library):
    """(member, symbol) for each object of the archive that refers to the C library's writable data."""
    out = subprocess.run(["nm", "--undefined-only", "-A", library], capture_output=True, text=True, check=True).stdout
    users = []
    for line in out.splitlines():
        # "lib.a:member.o:                 U optind"
        head, _, tail = line.rpartition(":")
        parts = tail.split()
        if len(parts) == 2 and parts[0] == "U" and parts[1] in LIBC_STATE:
            users.append((head.split(":")[-1], parts[1]))
    return users


def check_writable(libraries, extra):
    allowed = dict(WRITABLE_ALLOWED)
    allowed.update({name: "allowed on the command line" for name in extra})
    bad = 0
    for library in libraries:
        here = os.path.basename(library) + ":"
        for section, name, demangled in writable_symbols(library):
            if any(allowed_name(n, allowed) for n in (demangled, name, here + demangled, here + name)):
                continue
            print(f"{os.path.basename(library)}: writable {section} symbol {demangled}")
            bad += 1
        for member, symbol in libc_state_users(library):
            if here + member in LIBC_STATE_ALLOWED:
                continue
            print(f"{os.path.basename(library)}: {member} uses {symbol} ({LIBC_STATE[symbol]})")
            bad += 1
    return 1 if bad else 0


def check_needed(binary, refused):
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    bad = [n for n in needed if any(n.startswith(p) for p in refused)]
    for n in bad:
        print(f"{os.path.basename(binary)} needs {n}")
    if not needed:
        print(f"{binary}: no shared library listed (readelf -d)")
        return 1
    return 1 if bad else 0


def tree_folders(root):
    """The folders the README's layout table must name: each at the top (but
    hidden ones and build trees) and each in tools/, as "name/"."""
    def folders(path):
        return sorted(d for d in os.listdir(path) if os.path.isdir(os.path.join(path, d)) and not d.startswith(".")
                      and not os.path.exists(os.path.join(path, d, "CMakeCache.txt")))
    top = folders(root)
    return [d + "/" for d in top] + ["tools/" + d + "/" for d in folders(os.path.join(root, "tools"))]


def check_folders(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    rows = set(re.findall(r"^\| `([^`]+/)` \|", text, re.M))
    missing = [d for d in tree_folders(root) if d not in rows]
    for d in missing:
        print(f"README.md: the layout table has no row for {d}")
    return 1 if missing else 0


def split_at(args, flag):
    if flag not in args:
        return args, []
    i = args.index(flag)
    return args[:i], args[i + 1:]


def main(argv):
    if len(argv) >= 2 and argv[0] == "includes":
        return check_includes(argv[1], [a for a in argv[2:] if a != "--one"])
    if len(argv) >= 2 and argv[0] == "writable":
        libraries, allowed = split_at(argv[1:], "--allow")
        return check_writable(libraries, set(allowed))
    if len(argv) == 2 and argv[0] == "folders":
        return check_folders(argv[1])
    if len(argv) >= 2 and argv[0] == "needed":
        binaries, refused = split_at(argv[1:], "--refuse")
        return max(check_needed(b, refused) for b in binaries)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
