"""Fails when the project's source folders include one another in a cycle.

A folder may build on the folders below it, never on one that builds on it:
otherwise no folder of the cycle can be understood, tested or moved alone.
The check reads only the `#include` lines of the sources under src/ and
tools/ (tests, benchmarks and fuzzers sit above everything and may include
anything), turns them into a graph of folders and reports every cycle.

    include_floors.py --root DIR           exit 1 and name the cycles, if any
    include_floors.py --root DIR --graph   print the folder edges, for the docs
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cu", ".cuh")
SCANNED = ("src", "tools")
# The stand-in for the CUDA runtime is one unit, whatever its inner layout:
# its public headers and its detail/ files never stand apart from it.
WHOLE_FOLDERS = ("src/platform/cuda_host",)
CUDA_HOST_INCLUDE = "src/platform/cuda_host/include"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The folder a root-relative file belongs to."""
    folder = os.path.dirname(path)
    for whole in WHOLE_FOLDERS:
        if folder == whole or folder.startswith(whole + "/"):
            return whole
    return folder


def resolve(root, including_dir, bracket, name):
    """The root-relative path of an included file, or None when it is not ours."""
    if bracket == "<":
        # Angle includes name system headers, save the CUDA runtime, which
        # the project provides itself when no toolkit is installed.
        bases = [CUDA_HOST_INCLUDE]
    else:
        # The compiler's own order for quoted includes, then the project's -I list.
        bases = [including_dir, "src", "", CUDA_HOST_INCLUDE]
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, name))
        # A ../ climbing out of the project is somebody else's header.
        if candidate == ".." or candidate.startswith("../"):
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def sources(root):
    for top in SCANNED:
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()  # a stable walk gives the same example lines every run
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def folder_graph(root):
    """Folder edges, each with the first include line that makes it."""
    folders = set()
    edges = {}
    for path in sources(root):
        source = folder_of(path)
        folders.add(source)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, os.path.dirname(path), *match.groups())
                if target is None:
                    continue
                destination = folder_of(target)
                folders.add(destination)
                if destination != source:
                    edges.setdefault((source, destination), f"{path}:{number}")
    return folders, edges


def components(folders, edges):
    """Tarjan's strongly connected components, in a fixed order."""
    after = {folder: sorted(b for a, b in edges if a == folder) for folder in folders}
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(folder):
        index[folder] = low[folder] = len(index)
        stack.append(folder)
        on_stack.add(folder)
        for next_folder in after[folder]:
            if next_folder not in index:
                visit(next_folder)
                low[folder] = min(low[folder], low[next_folder])
            elif next_folder in on_stack:
                low[folder] = min(low[folder], index[next_folder])
        if low[folder] == index[folder]:
            component = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.add(member)
                if member == folder:
                    break
            found.append(component)

    for folder in sorted(folders):
        if folder not in index:
            visit(folder)
    return sorted((c for c in found if len(c) > 1), key=min), after


def shortest_cycle(component, after):
    """A shortest way from the component's first folder back to itself."""
    start = min(component)
    came_from = {}
    frontier = [start]
    while frontier:
        reached = []
        for folder in frontier:
            for next_folder in after[folder]:
                if next_folder not in component or next_folder in came_from:
                    continue
                came_from[next_folder] = folder
                if next_folder == start:
                    path = [start]
                    while True:
                        path.append(came_from[path[-1]])
                        if path[-1] == start:
                            return path[::-1]
                reached.append(next_folder)
        frontier = reached
    raise AssertionError("a strongly connected component always has a cycle")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the project root")
    parser.add_argument("--graph", action="store_true", help="print the folder edges and stop")
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    folders, edges = folder_graph(root)
    if options.graph:
        for source, destination in sorted(edges):
            print(f"{source} -> {destination}")
        return 0
    cycles, after = components(folders, edges)
    for component in cycles:
        path = shortest_cycle(component, after)
        print("include_floors: cycle of folders: " + " -> ".join(path))
        for source, destination in zip(path, path[1:]):
            print(f"  {source} -> {destination}: {edges[source, destination]}")
        # One cycle is shown, but every folder here has to leave the knot.
        if len(component) > len(path) - 1:
            print("  all tangled together: " + ", ".join(sorted(component)))
    if cycles:
        return 1
    print(f"include_floors: {len(folders)} folders, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
