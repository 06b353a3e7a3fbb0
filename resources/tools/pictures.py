"""The pictures: two background noise textures, the tray icon and pictures of the two models
(the Two also with its computer icon marked, for the page that asks the user to check it).
Drawn with Pillow at twice the size and scaled down, so edges are smooth."""

import io
import math
import pathlib
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = pathlib.Path(__file__).resolve().parent.parent / "fonts"
SUPERSAMPLE = 2

ACCENT = (39, 180, 166)  # the lit LED ring
MARK = (224, 65, 58)     # the marker around the computer icon
LABEL = (168, 172, 180)
ICON_DIM = (88, 92, 100)
ICON_LIT = (255, 255, 255)


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def noise(value, seed):
    """A 256-pixel square that tiles seamlessly: pixels of one grey at random low opacity."""
    generator = random.Random(seed)
    alpha = bytes(generator.randrange(0, 30) for _ in range(256 * 256))
    grey = Image.new("L", (256, 256), value)
    return png(Image.merge("LA", (grey, Image.frombytes("L", (256, 256), alpha))))


def tray_icon():
    size = 32 * 8
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((16, 16, size - 16, size - 16), outline=ACCENT + (255,), width=40)
    draw.ellipse((100, 100, size - 100, size - 100), fill=(255, 255, 255, 255))
    return png(image.resize((32, 32), Image.LANCZOS))


class Canvas:
    """Drawing in picture pixels on a supersampled image."""

    def __init__(self, width, height):
        self.image = Image.new("RGBA", (width * SUPERSAMPLE, height * SUPERSAMPLE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def s(*values):
        return [v * SUPERSAMPLE for v in values]

    def rounded(self, box, radius, fill=None, outline=None, width=1):
        self.draw.rounded_rectangle(self.s(*box), radius * SUPERSAMPLE, fill=fill, outline=outline,
                                    width=width * SUPERSAMPLE)

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.draw.ellipse(self.s(*box), fill=fill, outline=outline, width=width * SUPERSAMPLE)

    def line(self, points, fill, width):
        self.draw.line(self.s(*points), fill=fill, width=width * SUPERSAMPLE, joint="curve")

    def arc(self, box, start, end, fill, width):
        self.draw.arc(self.s(*box), start, end, fill=fill, width=width * SUPERSAMPLE)

    def text(self, position, text, size, fill, bold=True, anchor="la"):
        font = ImageFont.truetype(str(FONTS / ("NunitoSans-Bold.ttf" if bold else "NunitoSans-Regular.ttf")),
                                  size * SUPERSAMPLE)
        self.draw.text(self.s(*position), text, font=font, fill=fill, anchor=anchor)

    def shadow(self, box, radius, blur):
        layer = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        ImageDraw.Draw(layer).rounded_rectangle(self.s(*box), radius * SUPERSAMPLE, fill=(0, 0, 0, 110))
        self.image = Image.alpha_composite(layer.filter(ImageFilter.GaussianBlur(blur * SUPERSAMPLE)), self.image)
        self.draw = ImageDraw.Draw(self.image)

    def gradient_body(self, box, radius, top, bottom):
        x0, y0, x1, y1 = self.s(*box)
        fill = Image.new("RGBA", (x1 - x0, y1 - y0))
        for y in range(y1 - y0):
            t = y / max(1, y1 - y0 - 1)
            fill.paste(tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,), (0, y, x1 - x0, y + 1))
        mask = Image.new("L", fill.size, 0)
        ImageDraw.Draw(mask).rounded_rectangle((0, 0, fill.size[0] - 1, fill.size[1] - 1), radius * SUPERSAMPLE, fill=255)
        self.image.paste(fill, (x0, y0), mask)
        self.draw = ImageDraw.Draw(self.image)

    def result(self):
        width, height = self.image.size
        return png(self.image.resize((width // SUPERSAMPLE, height // SUPERSAMPLE), Image.LANCZOS))


def knob(canvas, cx, cy, r, lit_fraction, label):
    # LED ring: 28 segments over 270 degrees, the first part lit.
    segments = 28
    for i in range(segments):
        start = 135 + i * 270 / segments
        colour = ACCENT if i < segments * lit_fraction else (55, 58, 64)
        canvas.arc((cx - r - 22, cy - r - 22, cx + r + 22, cy + r + 22), start + 1.5, start + 270 / segments - 1.5,
                   colour, 8)
    # The knob: a skirt, then a face that lightens towards the top.
    canvas.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(24, 25, 28))
    for step in range(12):
        inset = 8 + step * 2
        shade = 46 + step * 3
        canvas.ellipse((cx - r + inset, cy - r + inset - 3, cx + r - inset, cy + r - inset - 3),
                       fill=(shade, shade + 1, shade + 4))
    angle = math.radians(135 + 270 * lit_fraction)
    canvas.line((cx + math.cos(angle) * r * 0.35, cy + math.sin(angle) * r * 0.35,
                 cx + math.cos(angle) * r * 0.78, cy + math.sin(angle) * r * 0.78), (235, 237, 240), 6)
    canvas.text((cx, cy + r + 40), label, 22, LABEL, anchor="mm")


def mute_button(canvas, cx, cy):
    canvas.rounded((cx - 44, cy - 22, cx + 44, cy + 22), 22, fill=(38, 40, 45), outline=(70, 73, 80), width=2)
    # A small microphone.
    canvas.rounded((cx - 6, cy - 14, cx + 6, cy + 4), 6, fill=LABEL)
    canvas.arc((cx - 11, cy - 8, cx + 11, cy + 12), 0, 180, LABEL, 2)
    canvas.line((cx, cy + 12, cx, cy + 16), LABEL, 2)


def computer_icon(canvas, cx, cy, lit):
    colour = ICON_LIT if lit else ICON_DIM
    if lit:
        glow = Image.new("RGBA", canvas.image.size, (0, 0, 0, 0))
        ImageDraw.Draw(glow).ellipse(canvas.s(cx - 30, cy - 30, cx + 30, cy + 30), fill=(255, 255, 255, 90))
        canvas.image = Image.alpha_composite(canvas.image, glow.filter(ImageFilter.GaussianBlur(12 * SUPERSAMPLE)))
        canvas.draw = ImageDraw.Draw(canvas.image)
    canvas.rounded((cx - 18, cy - 14, cx + 18, cy + 9), 3, outline=colour, width=3)
    canvas.line((cx - 8, cy + 16, cx + 8, cy + 16), colour, 3)
    canvas.line((cx, cy + 9, cx, cy + 16), colour, 3)


def headphones_icon(canvas, cx, cy):
    canvas.arc((cx - 16, cy - 16, cx + 16, cy + 16), 180, 360, ICON_DIM, 3)
    canvas.rounded((cx - 18, cy - 2, cx - 9, cy + 14), 3, fill=ICON_DIM)
    canvas.rounded((cx + 9, cy - 2, cx + 18, cy + 14), 3, fill=ICON_DIM)


def bluetooth_icon(canvas, cx, cy):
    canvas.line((cx - 9, cy - 8, cx + 9, cy + 8, cx, cy + 16, cx, cy - 16, cx + 9, cy - 8, cx - 9, cy + 8),
                ICON_DIM, 3)


def device(model, marked=False):
    two = model == "two"
    width = 960 if two else 720
    height = 600
    body = (40, 70, width - 40, height - 70)
    canvas = Canvas(width, height)
    canvas.shadow((body[0] + 10, body[1] + 24, body[2] - 10, body[3] + 18), 48, 18)
    canvas.gradient_body(body, 44, (58, 61, 67), (30, 31, 35))
    canvas.rounded(body, 44, outline=(84, 88, 96), width=2)
    canvas.text((body[0] + 40, body[1] + 32), "ORBISEL " + ("TWO" if two else "ONE"), 24, (200, 203, 208))

    knob(canvas, 250, 270, 92, 0.62, "HOST")
    mute_button(canvas, 250, 462)
    if two:
        knob(canvas, 530, 270, 92, 0.48, "GUEST")
        mute_button(canvas, 530, 462)

    # The right-hand panel: status icons over the headphone level.
    panel = width - 240
    canvas.line((panel - 30, body[1] + 40, panel - 30, body[3] - 40), (70, 73, 80), 2)
    icons_y = body[1] + 70
    computer_x = panel + 40
    computer_icon(canvas, computer_x, icons_y, lit=marked)
    headphones_icon(canvas, panel + 110, icons_y)
    if two:
        bluetooth_icon(canvas, panel + 170, icons_y)
    knob(canvas, panel + 90, 330, 56, 0.4, "PHONES")

    if marked:
        canvas.ellipse((computer_x - 42, icons_y - 40, computer_x + 42, icons_y + 44), outline=MARK + (255,), width=6)
    return canvas.result()


def make_all():
    return [
        ("noise-dark.png", noise(0, 1)),
        ("noise-light.png", noise(255, 2)),
        ("tray-icon.png", tray_icon()),
        ("orbisel-one.png", device("one")),
        ("orbisel-two.png", device("two")),
        ("orbisel-two-marked.png", device("two", marked=True)),
    ]
