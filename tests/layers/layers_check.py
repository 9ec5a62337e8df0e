#!/usr/bin/env python3
"""Checks of the layers' boundaries, each a subcommand:

  includes SOURCE_DIR [--one MODULE PART]...
                             every layer uses only the layers below it
                             (USES), and no cycle in the graph of modules: a module is a
                             header and its source file (scene/step.h and
                             scene/step.cpp), and it uses every module whose
                             header one of its files includes; --one counts
                             PART as a piece of MODULE (a file of its own
                             for hand-tuned loops)
  writable LIBRARY... --allow NAME...
                             no writable data (.data, .bss, thread-locals)
                             in the libraries but the symbols allowed
  needed BINARY --refuse PREFIX...
                             none of the shared libraries the binary needs
                             starts with a refused prefix (readelf -d)
"""
import os
import re
import subprocess
import sys

LAYERS = ["iff", "lib", "write", "scene", "player", "tools", "testkit"]
# The tools' kit (tools/kit/) is a layer of its own over the base: the
# viewer reads its options and writes its screenshots with it.
KIT = "tools/kit/"
# What each layer may use, as the README's layout table says: the readers
# and the animation (iff/, lib/) one layer; the scene library on them; the
# GLUT program on the scene; the tools on everything but the GLUT program
# and the tests' kit.
USES = {
    "iff": {"iff", "lib"},
    "lib": {"iff", "lib"},
    "write": {"iff", "lib", "write"},
    "scene": {"iff", "lib", "scene"},
    "player": {"iff", "lib", "scene", "player"},
    "tools": {"iff", "lib", "write", "scene", "tools", "kit"},
    "testkit": {"iff", "lib", "write", "testkit", "kit"},
    "kit": {"lib", "kit"},
}
USES["scene"].add("kit")
USES["player"].add("kit")


def layer_of(module):
    return "kit" if module.startswith(KIT) else module.split("/")[0]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    return os.path.splitext(path)[0]


def include_graph(root, parts=None):
    parts = parts or {}
    graph = {}
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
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
    bad = 0
    for module in sorted(graph):
        layer = layer_of(module)
        for used in sorted(graph[module]):
            if layer_of(used) not in USES[layer]:
                print(f"{module} uses {used}: {layer}/ may use only {', '.join(sorted(USES[layer]))}")
                bad += 1
    cycle = find_cycle(graph)
    if cycle:
        print("include cycle: " + " -> ".join(cycle))
        bad += 1
    return 1 if bad else 0


WRITABLE = (".data", ".bss", ".tdata", ".tbss")


def writable_symbols(library):
    """Defined symbols in writable sections, as (section, name)."""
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
        if any(section == w or section.startswith(w + ".") for w in WRITABLE):
            found.append((section, name))
    return found


def check_writable(libraries, allowed):
    bad = 0
    for library in libraries:
        for section, name in writable_symbols(library):
            demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
            if demangled in allowed or name in allowed:
                continue
            # The sanitizers' own records beside each global (ASan's ODR
            # indicators), not the program's state.
            if name.startswith(("__odr_asan", "__asan", "__ubsan", "___asan")):
                continue
            print(f"{os.path.basename(library)}: writable {section} symbol {demangled}")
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
    if len(argv) >= 2 and argv[0] == "needed":
        binaries, refused = split_at(argv[1:], "--refuse")
        return max(check_needed(b, refused) for b in binaries)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
