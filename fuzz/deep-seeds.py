#!/usr/bin/env python3
"""Writes the seeds too large to keep in the repository: text nested deep enough to overflow
the framework's recursive parsers, in the forms that once got past a guard (overlong UTF-8 the
guard does not read as brackets or quotes).

    fuzz/deep-seeds.py <fuzzer name> <corpus folder>
"""
import pathlib
import struct
import sys

OVERLONG_BRACKET = b"\xc1\x9b"  # '[' in two bytes
OVERLONG_QUOTE = b"\xc0\xa2"  # '"' in two bytes


def framed(payload):
    """A remote-control stream read whole: the read-size byte, then one frame."""
    return b"\x00" + struct.pack("<II", 0x30061990, len(payload)) + payload


def payloads(levels):
    return {
        "overlong-brackets": OVERLONG_BRACKET * levels,
        # The guard takes the overlong quote for text and the brackets after it for a string's.
        "brackets-after-overlong-quote": b'["' + OVERLONG_QUOTE + b"[" * levels,
    }


def seeds(fuzzer):
    if fuzzer == "remote-control-fuzzer":
        return {name: framed(payload) for name, payload in payloads(1000000).items()}
    if fuzzer == "analytics-json-fuzzer":
        return payloads(400000)
    raise SystemExit(f"deep-seeds.py: no deep seeds for {fuzzer}")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    folder = pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in seeds(sys.argv[1]).items():
        (folder / f"deep-{name}").write_bytes(content)


if __name__ == "__main__":
    main()
