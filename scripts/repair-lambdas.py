#!/usr/bin/env python3
"""Repairs two lambda shapes that clang-format keeps once they exist (it respects line breaks
when there is no column limit), both left by the style the tree had before: a short lambda
broken before its body, and a lambda's closing brace joined onto its last statement.

    repair-lambdas.py [--check] FILE...   --check lists the files it would change, exit 3 if any

The repaired file is left to clang-format for its indentation; only line breaks change.
"""
import re
import sys

# The end of a lambda's introducer: captures, parameters, specifiers, return type.
HEADER = re.compile(r"\[[^\[\]]*\](\s*\([^()]*(\([^()]*\)[^()]*)*\))?(\s*mutable)?(\s*noexcept)?(\s*->\s*[\w:<>, ]+)?\s*$")
SHORT_BODY = re.compile(r"^\s*\{ .*\}")
# A statement's end, then only closers: "; });" "; }," "; }));" "; }); });" "; };"
JOINED_CLOSE = re.compile(r"^(?P<statement>.*?;)\s*(?P<closers>\}[\s)}\];,]*)$")
RAW_STRING = re.compile(r'R"([^(\s]*)\(')
LITERAL = re.compile(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'')


def repair(text):
    out = []
    raw_end = None  # the delimiter that ends the raw string literal the line is in
    for line in text.split("\n"):
        if raw_end is not None:
            out.append(line)
            if raw_end in line:
                raw_end = None
            continue
        opened = RAW_STRING.search(line)
        if opened and ')' + opened.group(1) + '"' not in line[opened.end():]:
            raw_end = ')' + opened.group(1) + '"'
            out.append(line)
            continue
        if out and SHORT_BODY.match(line) and HEADER.search(out[-1]) and line.count("{") == line.count("}"):
            out[-1] = out[-1].rstrip() + " " + line.strip()
            continue
        code = LITERAL.sub('""', line)
        joined = JOINED_CLOSE.match(code)
        if joined and "{" not in code and "//" not in code and "/*" not in code and not code.lstrip().startswith("}"):
            # The closers hold no literal, so they end the original line too.
            cut = len(line) - len(joined.group("closers"))
            out.append(line[:cut].rstrip())
            out.append(line[cut:])
            continue
        out.append(line)
    return "\n".join(out)


def main(arguments):
    check = arguments[:1] == ["--check"]
    changed = []
    for path in arguments[1:] if check else arguments:
        with open(path, encoding="utf-8") as source:
            text = source.read()
        repaired = repair(text)
        if repaired != text:
            changed.append(path)
            if not check:
                with open(path, "w", encoding="utf-8") as target:
                    target.write(repaired)
    if check:
        for path in changed:
            print(path)
    return 3 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
