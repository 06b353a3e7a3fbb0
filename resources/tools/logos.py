"""The two logos: an emblem drawn here and a wordmark set in Nunito Sans, its letters turned into
SVG paths (the OFL lets the font's outlines be used in artwork). Opaque black throughout, so the
application can recolour them."""

import pathlib

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FONTS = pathlib.Path(__file__).resolve().parent.parent / "fonts"


class Words:
    """Lays out text in one font: x advances in font units, outlines as SVG path data."""

    def __init__(self, file_name):
        self.font = TTFont(str(FONTS / file_name))
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.units = self.font["head"].unitsPerEm
        self.cap_height = self.font["OS/2"].sCapHeight

    def width(self, text, tracking=0):
        return sum(self.glyphs[self.cmap[ord(c)]].width for c in text) + tracking * (len(text) - 1)

    def path(self, text, x, baseline, scale, tracking=0):
        pen = SVGPathPen(self.glyphs, ntos=lambda n: f"{n:.1f}".rstrip("0").rstrip("."))
        for c in text:
            name = self.cmap[ord(c)]
            # Font units run upwards; SVG's y runs downwards.
            self.glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, x, baseline)))
            x += (self.glyphs[name].width + tracking) * scale
        return pen.getCommands()


def svg(width, height, comment, paths):
    body = "\n".join(f'  <path d="{d}" fill="#000000"/>' for d in paths)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:g}" height="{height:g}" '
            f'viewBox="0 0 {width:g} {height:g}">\n  <!-- {comment} -->\n{body}\n</svg>\n').encode("ascii")


def kestrane_logo():
    """2537 by 466: a kestrel's swept wing of three feathers, then KESTRANE."""
    width, height = 2537, 466
    wing = [
        "M20 446 230 20H420L210 446Z",
        "M250 446 380 182H570L440 446Z",
        "M470 446 530 324H720L660 446Z",
    ]
    bold = Words("NunitoSans-Bold.ttf")
    text = "KESTRANE"
    tracking = 0.08 * bold.units
    left, right = 830, width - 10
    scale = (right - left) / bold.width(text, tracking)
    cap = bold.cap_height * scale
    baseline = (height + cap) / 2
    return svg(width, height, "Kestrane: a kestrel's wing and the name.",
               wing + [bold.path(text, left, baseline, scale, tracking)])


def orbisel_hub_logo():
    """The product wordmark: an orbit ring with its moon, then "Orbisel" bold and "Hub" regular."""
    height = 200
    # The ring's inner circle runs the other way round, so it is a hole.
    ring = "M100 30A80 80 0 1 1 99.9 30ZM100 54A56 56 0 1 0 100.1 54Z"
    planet = "M100 82A28 28 0 1 1 99.9 82Z"
    moon = "M178 18A16 16 0 1 1 177.9 18Z"
    bold = Words("NunitoSans-Bold.ttf")
    regular = Words("NunitoSans-Regular.ttf")
    scale = 150 / bold.units
    baseline = (height + bold.cap_height * scale) / 2
    x = 240
    first = bold.path("Orbisel", x, baseline, scale)
    x += bold.width("Orbisel ") * scale
    second = regular.path("Hub", x, baseline, scale)
    width = round(x + regular.width("Hub") * scale + 10)
    return svg(width, height, "Orbisel Hub: an orbit with its moon, and the name.", [ring, planet, moon, first, second])


def make_all():
    return [("kestrane-logo.svg", kestrane_logo()), ("orbisel-hub-logo.svg", orbisel_hub_logo())]
