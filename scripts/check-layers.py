#!/usr/bin/env python3
"""Fails when a layer includes a header of a layer it may not use.

Every #include of a tracked C/C++ file is resolved the way the compiler would find it in
this tree (next to the file, or under one of the tree's include/ and internal/ folders);
includes that resolve to nothing here (the standard library, JUCE, generated headers) are
not checked. A layer may include its own headers and those of the layers listed for it
below, but never another layer's internal/ headers. Folders not listed (tests, benchmarks,
the fuzz harness, the command-line tools) sit on top and may use any layer.

    scripts/check-layers.py [--list] [--root DIR]
        --list prints the layer of every checked folder; --root checks another tree than
        this one (the check's own tests build small ones)
"""
import os
import re
import subprocess
import sys

# Bottom to top: folder prefix, layer.
LAYERS = [
    ("platform/update/", "update"),
    ("platform/", "platform"),
    ("source/pal-impl/", "pal"),
    ("utils/", "utils"),
    ("ada-core/", "ada-core"),
    ("tavik/", "tavik"),
    ("ada/", "ada"),
    ("kestrane/", "kestrane"),
    ("resources/", "resources"),
    ("app/", "app"),
    ("components/", "ui"),
    ("tests/common/", "testing"),
    ("hub/", "hub"),
    ("source/driver/asio/", "asio"),
    ("tools/device-emulator/", "emulator"),
]

# The layers each layer may include, besides itself.
USES = {
    "update": [],
    "platform": [],
    "pal": ["platform"],
    "utils": [],
    "ada-core": ["utils"],
    "tavik": ["ada-core", "utils", "pal"],
    "ada": ["tavik", "ada-core", "utils", "pal"],
    "kestrane": ["utils"],
    "resources": [],
    # The application calls the Windows interfaces (shell, registry, updates) itself.
    "app": ["ada", "tavik", "ada-core", "utils", "pal", "kestrane", "resources", "platform", "update"],
    "ui": ["app", "ada", "tavik", "ada-core", "utils", "pal", "kestrane", "resources", "platform", "update"],
    # The tests' shared support; the program compiles the built-in test cases in.
    "testing": ["ui", "app", "ada", "tavik", "ada-core", "utils", "pal", "kestrane", "resources", "platform", "update"],
    # The program: entry point, test centre and self-test runner, above the user interface.
    "hub": ["testing", "ui", "app", "ada", "tavik", "ada-core", "utils", "pal", "kestrane", "resources", "platform", "update"],
    "asio": ["platform"],
    "emulator": ["platform", "pal"],
}

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inl)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    for prefix, layer in LAYERS:
        if path.startswith(prefix):
            return layer
    return None


def tracked_files(root):
    try:
        # A tree inside another one's work tree (a test's) is walked, not listed by that one.
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=root, check=True, capture_output=True, text=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            raise OSError(f"{root} is not the top of a work tree")
        # Tracked files and new ones not yet added; not those deleted in the working tree.
        command = ["git", "ls-files", "--cached", "--others", "--exclude-standard"]
        out = subprocess.run(command, cwd=root, check=True, capture_output=True, text=True).stdout
        return sorted({f for f in out.splitlines() if SOURCE.search(f) and os.path.isfile(os.path.join(root, f))})
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names if SOURCE.search(n)]
        return files


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--root" in sys.argv[1:-1]:
        root = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
    files = tracked_files(root)
    known = set(files)
    roots = sorted({m.group(1) for f in files for m in [re.match(r"(.*?/(?:include|internal))/", f)] if m})

    if "--list" in sys.argv:
        for folder in sorted({os.path.dirname(f) for f in files}):
            print(f"{folder}: {layer_of(folder + '/') or 'top'}")
        return 0

    problems = []
    for path in files:
        layer = layer_of(path)
        if layer is None:
            continue
        allowed = {layer, *USES[layer]}
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, name = match.group(1) == '"', match.group(2)
                candidates = []
                if quoted:
                    candidates.append(os.path.normpath(os.path.join(os.path.dirname(path), name)))
                candidates += [f"{r}/{name}" for r in roots]
                found = [c for c in candidates if c in known]
                if not found:
                    continue
                # The compiler finds the first on its include path; here, the one this layer may use.
                target = next((c for c in found if layer_of(c) in allowed), found[0])
                provider = layer_of(target)
                if provider is None:
                    problems.append(f"{path}:{number}: includes {target}, which belongs to no layer")
                elif provider not in allowed:
                    problems.append(f"{path}:{number}: {layer} includes {target} of {provider}")
                elif provider != layer and "/internal/" in target:
                    problems.append(f"{path}:{number}: {layer} includes {target}, internal to {provider}")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layer order")
        return 1
    print(f"check-layers: {len(files)} files, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
