#!/usr/bin/env python3
"""Runs scripts/check-layers.py on small trees of its own: the program in hub/ may use every
layer below it, and nothing below it (app/, components/) may include the program.

Each case is one source file added to a tree of a few headers at the real include roots;
the check must refuse the file's include, naming the file and the layer it may not use,
or let it pass.
"""
import os
import re
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

HEADERS = [
    "app/include/orbisel/Model.h",
    "components/include/orbisel/main-window/MainWindow.h",
    "tests/common/include/testing/CatchSession.h",
    "hub/main/Application.h",
    "hub/test-support/include/orbisel/TestCentre.h",
    "hub/self-test/include/orbisel/SelfTestRunner.h",
]

# Source file, its include line, and the layer the check must refuse it for (None: it passes).
CASES = [
    ("app/src/Model.cpp", "#include <orbisel/TestCentre.h>", "hub"),
    ("app/src/Model.cpp", '#include "../../hub/main/Application.h"', "hub"),
    ("app/include/orbisel/Roles.h", '#include "orbisel/SelfTestRunner.h"', "hub"),
    ("components/src/main-window/MainWindow.cpp", "#include <orbisel/TestCentre.h>", "hub"),
    ("components/src/main-window/MainWindow.cpp", '#include "../../../hub/main/Application.h"', "hub"),
    ("app/src/Model.cpp", "#include <testing/CatchSession.h>", "testing"),
    ("app/src/Model.cpp", "#include <orbisel/main-window/MainWindow.h>", "ui"),
    ("components/src/main-window/MainWindow.cpp", "#include <orbisel/Model.h>", None),
    ("hub/main/Main.cpp", "#include <orbisel/main-window/MainWindow.h>", None),
    ("hub/main/Main.cpp", '#include "Application.h"', None),
    ("hub/test-support/src/TestCentre.cpp", "#include <orbisel/Model.h>", None),
    ("hub/self-test/src/SelfTestRunner.cpp", '#include "testing/CatchSession.h"', None),
    ("tests/app/ModelTests.cpp", "#include <orbisel/TestCentre.h>", None),
]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def run_case(source, include):
    with tempfile.TemporaryDirectory() as root:
        for header in HEADERS:
            write(os.path.join(root, header), "#pragma once\n")
        write(os.path.join(root, source), f"{include}\n")
        result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


def main():
    failures = []
    for source, include, refusedFor in CASES:
        status, output = run_case(source, include)
        if refusedFor is None and status != 0:
            failures.append(f"{source} with {include}: refused (exit {status})\n{output}")
        elif refusedFor is not None and (status != 1 or not re.search(rf"^{re.escape(source)}:1: .* of {refusedFor}$", output, re.M)):
            failures.append(f"{source} with {include}: not refused as an include of {refusedFor} (exit {status})\n{output}")
    for failure in failures:
        print(failure)
    print(f"check-layers-test: {len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
