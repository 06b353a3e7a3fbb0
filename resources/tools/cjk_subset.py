"""Cuts one face of Debian's Noto Sans CJK collection down to the characters one language needs.

What stays: Basic Latin and Latin-1, general punctuation, the CJK symbols and full-width forms,
the language's common character set, and every character its translation file uses. The common
sets come from the national standard character sets that Python's codecs carry, so nothing is
downloaded:

  ja       the kana and JIS X 0208 level 1 kanji (2965, the frequent ones)
  ko       the 2350 precomposed Hangul syllables of KS X 1001 and the compatibility jamo
  zh-Hans  GB 2312 level 1 hanzi (3755, the frequent ones)
"""

from fontTools import subset
from fontTools.ttLib import TTFont

COMMON_RANGES = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x00FF),  # Latin-1 Supplement
    (0x2010, 0x2027),  # dashes, quotes, ellipsis
    (0x2030, 0x203A),
    (0x3000, 0x303F),  # CJK symbols and punctuation
    (0xFF01, 0xFF5E),  # full-width ASCII
    (0xFF61, 0xFF9F),  # half-width katakana and punctuation
]


def _double_byte(codec, first_bytes, second_bytes=range(0xA1, 0xFF)):
    characters = set()
    for first in first_bytes:
        for second in second_bytes:
            try:
                characters.add(ord(bytes([first, second]).decode(codec)))
            except (UnicodeDecodeError, TypeError):
                pass
    return characters


def common_characters(language):
    characters = set()
    for low, high in COMMON_RANGES:
        characters.update(range(low, high + 1))

    if language == "ja":
        characters.update(range(0x3040, 0x3100))  # hiragana, katakana
        characters |= _double_byte("euc_jp", range(0xA1, 0xB0))  # symbols, kana, Greek, Cyrillic
        characters |= _double_byte("euc_jp", range(0xB0, 0xD0))  # level 1 kanji
    elif language == "ko":
        characters.update(range(0x3130, 0x3190))  # compatibility jamo
        characters |= _double_byte("euc_kr", range(0xA1, 0xAD))  # symbols
        characters |= _double_byte("euc_kr", range(0xB0, 0xC9))  # Hangul syllables
    elif language == "zh-Hans":
        characters |= _double_byte("gb2312", range(0xA1, 0xAA))  # symbols
        characters |= _double_byte("gb2312", range(0xB0, 0xD8))  # level 1 hanzi
    else:
        raise ValueError(language)
    return characters


def make_subset(collection, face, language, translation_files, output):
    used = {ord(c) for path in translation_files for c in path.read_text(encoding="utf-8") if c not in "\r\n"}
    characters = common_characters(language) | used

    font = TTFont(str(collection), fontNumber=face)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=characters)
    subsetter.subset(font)

    cmap = font.getBestCmap()
    missing = "".join(sorted(chr(c) for c in used if c not in cmap))
    if missing:
        raise SystemExit(f"{collection} face {face} lacks characters the translations use: {missing}")

    output.parent.mkdir(parents=True, exist_ok=True)
    font.save(str(output))
