"""The layout of our synthetic firmware images (described in resources/README.md).

A 64-byte little-endian header, then a payload of pseudo-random bytes:

  offset  size  field
       0     4  magic "OBFW"
       4     4  layout version, 1
       8     4  USB product id of the model (0x8216 Orbisel One, 0x8217 Orbisel Two)
      12     4  size of the whole image in bytes
      16     4  CRC-32 (IEEE) of the payload, the bytes from offset 64 to the end
      20    32  version text, ASCII, zero-padded ("1.1.1769.0")
      52    12  zero
"""

import collections
import hashlib
import struct
import zlib

MAGIC = b"OBFW"
LAYOUT_VERSION = 1
HEADER_SIZE = 64
VERSION_FIELD = (20, 32)

Header = collections.namedtuple("Header", "product_id size payload_crc version")


def make_image(product_id, size, version):
    payload = bytearray()
    counter = 0
    # SHA-256 in counter mode: the same bytes on every machine and Python version.
    while len(payload) < size - HEADER_SIZE:
        payload += hashlib.sha256(struct.pack("<II", product_id, counter)).digest()
        counter += 1
    payload = bytes(payload[: size - HEADER_SIZE])

    text = version.encode("ascii")
    if len(text) >= VERSION_FIELD[1]:
        raise ValueError("version text too long")
    header = struct.pack("<4sIIII32s12x", MAGIC, LAYOUT_VERSION, product_id, size,
                         zlib.crc32(payload), text)
    assert len(header) == HEADER_SIZE
    return header + payload


def read_header(image):
    """The header of a whole, intact image, or None."""
    if len(image) < HEADER_SIZE:
        return None
    magic, layout, product_id, size, crc, text = struct.unpack_from("<4sIIII32s", image)
    if magic != MAGIC or layout != LAYOUT_VERSION or size != len(image):
        return None
    if zlib.crc32(image[HEADER_SIZE:]) != crc:
        return None
    return Header(product_id, size, crc, text.split(b"\0", 1)[0].decode("ascii"))
