#!/usr/bin/python3
"""Draws the window skin: every bitmap the windows load from the sup folder.

Run from anywhere; writes data/sup/*.dat (24-bit Windows BMP files). Button
bitmaps and pictures use olive (128, 128, 0) for their transparent parts.

The window painters stretch some pieces of Face.dat and Face2.dat, so each
background is drawn to survive that: the header is uniform from left to
right between the logo block and the right edge, the body of the main
window is uniform from top to bottom, and the dialog body is one flat
colour. Each background is drawn at a window's full size, cut down to the
parts the painter reads, and check() rebuilds the window from those parts
the way the painter does: the script fails if anything inside the window's
shape comes out different from the drawing.
"""

import math
import pathlib
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = pathlib.Path(__file__).resolve().parent.parent / "data" / "sup"
FONTS = pathlib.Path("/usr/share/fonts/truetype/dejavu")
SS = 4  # supersampling factor for anti-aliased shapes

OLIVE = (128, 128, 0)
WHITE = (255, 255, 255)

# Palette: a slate-blue header, a quiet light body, steel-blue buttons and one
# warm accent for the logo and the "add" badge.
HEADER_TOP = (47, 72, 100)
HEADER_BOTTOM = (29, 46, 67)
OUTLINE = (22, 36, 52)
BODY = (228, 233, 239)
BODY_SHADE = (208, 215, 223)
ACCENT = (242, 166, 60)
ACCENT_HOT = (255, 196, 102)
REMOVE = (224, 88, 76)
REMOVE_HOT = (245, 124, 110)

MAIN_W, MAIN_H = 782, 516
HEADER_DARK = 115  # rows of the dark band; the title band is 112 high
DIALOG_HEADER_DARK = 33  # the dialogs' title band is 32 high


# ---------------------------------------------------------------- helpers

def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def font(size, bold=True):
    return ImageFont.truetype(str(FONTS / ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf")), size)


def aa_mask(w, h, draw):
    """An anti-aliased coverage mask: `draw(d, s)` paints white on a canvas
    SS times larger, with `s(v)` turning 1x coordinates into big ones."""
    big = Image.new("L", (w * SS, h * SS), 0)
    draw(ImageDraw.Draw(big), lambda v: round(v * SS))
    return big.reduce(SS)


def fill(img, colour, mask, offset=(0, 0)):
    img.paste(Image.new("RGB", mask.size, colour), offset, mask)


def vertical_gradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w - 1, y)], fill=lerp(top, bottom, y / max(h - 1, 1)))
    return img


def header_colour(y, dark_rows):
    """The header's colour at row y: a slate gradient, an outline on top."""
    if y <= 1:
        return OUTLINE
    if y < dark_rows:
        return lerp(HEADER_TOP, HEADER_BOTTOM, (y - 2) / (dark_rows - 3))
    return None


def keyed(img, coverage):
    """Olive where nothing is drawn; never olive where something is."""
    out = img.copy()
    px, cov = out.load(), coverage.load()
    for y in range(out.height):
        for x in range(out.width):
            if cov[x, y] == 0:
                px[x, y] = OLIVE
            elif px[x, y] == OLIVE:
                px[x, y] = (128, 128, 1)
    return out


def save(img, name):
    img.convert("RGB").save(OUT / name, format="BMP")


# ---------------------------------------------------------------- backgrounds

def draw_header_rows(img, dark_rows):
    d = ImageDraw.Draw(img)
    right = img.width - 1
    for y in range(dark_rows):
        d.line([(0, y), (right, y)], fill=header_colour(y, dark_rows))
    # A thin light rim under the band, then the body in the header's shadow.
    d.line([(0, dark_rows), (right, dark_rows)], fill=(86, 118, 152))
    for i, y in enumerate(range(dark_rows + 1, dark_rows + 5)):
        d.line([(0, y), (right, y)], fill=lerp(BODY_SHADE, BODY, i / 4))


def draw_outline(img):
    """The visible edge of the rounded window: its shape starts at (1, 1)."""
    w, h = img.size
    mask = aa_mask(w, h, lambda d, s: (
        d.rectangle([0, 0, s(w), s(h)], fill=255),
        d.rounded_rectangle([s(1) + SS, s(1) + SS, s(w) - SS - 1, s(h) - SS - 1],
                            radius=s(3.5), fill=0)))
    fill(img, OUTLINE, mask)


def draw_logo(img):
    mark = 46
    left, top = 20, 26
    tile = aa_mask(mark, mark, lambda d, s: d.rounded_rectangle(
        [0, 0, s(mark) - 1, s(mark) - 1], radius=s(11), fill=255))
    img.paste(vertical_gradient(mark, mark, (255, 190, 92), (232, 136, 44)), (left, top), tile)

    # An endless loop: the figure of eight a looping animation runs along.
    def loop(d, s):
        c, a, pen = mark / 2, 16.5, 2.3
        for i in range(720):
            t = 2 * math.pi * i / 720
            k = 1 + math.sin(t) ** 2
            x, y = c + a * math.cos(t) / k, c + a * math.sin(t) * math.cos(t) / k
            d.ellipse([s(x - pen), s(y - pen), s(x + pen), s(y + pen)], fill=255)
    fill(img, (150, 82, 18), aa_mask(mark, mark, loop), (left + 1, top + 1))
    fill(img, WHITE, aa_mask(mark, mark, loop), (left, top))

    d = ImageDraw.Draw(img)
    title = font(25)
    x, y = left + mark + 12, top + 5
    width = d.textlength("Loopsmith", font=title)
    if x + width > 236:
        sys.exit("logo text runs into the add button")
    d.text((x + 1, y + 1), "Loopsmith", font=title, fill=(18, 28, 40))
    d.text((x, y), "Loopsmith", font=title, fill=WHITE)
    # An accent underline that ties the name to the mark.
    d.rectangle([x + 1, y + 33, x + 40, y + 34], fill=ACCENT)


def make_main_design():
    """The main window's background at its full size, as it should look."""
    img = Image.new("RGB", (MAIN_W, MAIN_H), BODY)
    draw_header_rows(img, HEADER_DARK)
    d = ImageDraw.Draw(img)
    # Footer: a hairline, then a slightly deeper strip to close the window.
    d.line([(1, MAIN_H - 12), (MAIN_W - 2, MAIN_H - 12)], fill=(214, 220, 227))
    for y in range(MAIN_H - 11, MAIN_H):
        d.line([(1, y), (MAIN_W - 2, y)], fill=(221, 227, 234))
    draw_logo(img)
    draw_outline(img)
    return img


def compact(design, keep_left, keep_top, right, bottom):
    """Only the pieces the painter reads: the left columns and the right
    edge, the top rows and the bottom edge; the rest is stretched anyway."""
    w, h = design.size
    out = Image.new("RGB", (keep_left + right, keep_top + bottom))
    out.paste(design.crop((0, 0, keep_left, keep_top)), (0, 0))
    out.paste(design.crop((w - right, 0, w, keep_top)), (keep_left, 0))
    out.paste(design.crop((0, h - bottom, keep_left, h)), (0, keep_top))
    out.paste(design.crop((w - right, h - bottom, w, h)), (keep_left, keep_top))
    return out


def make_dialog_design(w, h):
    img = Image.new("RGB", (w, h), BODY)
    draw_header_rows(img, DIALOG_HEADER_DARK)
    draw_outline(img)
    return img


# ---------------------------------------------------------------- check

def main_pieces(fw, fh, w, h):
    """(source, target, intermediate or None) in painting order."""
    return [
        ((0, 0, 265, 130), (0, 0, 265, 130), None),
        ((fw - 20, 0, fw, 130), (w - 20, 0, w, 130), None),
        ((266, 0, 281, 130), (265, 0, w - 20, 130), (60, 130)),
        ((0, fh - 30, 20, fh), (0, h - 30, 20, h), None),
        ((fw - 20, fh - 30, fw, fh), (w - 20, h - 30, w, h), None),
        ((0, 130, 20, 170), (0, 130, 20, h - 30), (20, 40)),
        ((fw - 20, 130, fw, 170), (w - 20, 130, w, h - 30), (20, 40)),
        ((20, fh - 30, fw - 20, fh), (20, h - 30, w - 20, h), (fw - 40, 30)),
        ((20, 130, fw - 20, fh - 30), (20, 130, w - 20, h - 30), (fw - 40, 40)),
    ]


def dialog_pieces(gw, gh, w, h):
    return [
        ((0, 0, 40, 40), (0, 0, 40, 40), None),
        ((gw - 40, 0, gw, 40), (w - 40, 0, w, 40), None),
        ((41, 0, 61, 40), (40, 0, w - 40, 40), (20, 40)),
        ((0, gh - 20, 20, gh), (0, h - 20, 20, h), None),
        ((gw - 20, gh - 20, gw, gh), (w - 20, h - 20, w, h), None),
        ((0, 40, 20, 80), (0, 40, 20, h - 20), (20, 40)),
        ((gw - 20, 40, gw, 80), (w - 20, 40, w, h - 20), (20, 40)),
        ((20, gh - 20, gw - 20, gh), (20, h - 20, w - 20, h), (gw - 40, 20)),
        ((20, 40, gw - 20, gh - 20), (20, 40, w - 20, h - 20), (gw - 40, 40)),
    ]


def assemble(face, pieces, w, h):
    """A background as the window painter builds it (nearest-pixel stretching)."""
    out = Image.new("RGB", (w, h))
    for src, dst, inter in pieces(face.width, face.height, w, h):
        piece = face.crop(src)
        if inter:
            piece = piece.resize(inter, Image.NEAREST)
        out.paste(piece.resize((dst[2] - dst[0], dst[3] - dst[1]), Image.NEAREST), dst[:2])
    return out


def check(name, face, pieces, design):
    """Everything inside the window's shape must come out as drawn."""
    built = assemble(face, pieces, *design.size).load()
    want = design.load()
    for y in range(1, design.height):
        for x in range(1, design.width):
            if want[x, y] != built[x, y]:
                sys.exit(f"{name} does not survive the painter at ({x}, {y})")


# ---------------------------------------------------------------- buttons

# Looks of a big button: fill gradient, border, icon colour, accent factor.
LOOKS = {
    "normal": dict(top=(70, 114, 160), bottom=(44, 79, 118), border=(24, 44, 68), icon=WHITE, shine=56,
                   accent=1.0, hot=False),
    "hot": dict(top=(104, 156, 206), bottom=(70, 120, 172), border=(34, 66, 100), icon=WHITE, shine=90,
                accent=1.0, hot=True),
    "disabled": dict(top=(160, 167, 175), bottom=(160, 167, 175), border=(140, 147, 156),
                     icon=(206, 210, 215), shine=0, accent=0.0, hot=False),
    # On the dark header a light tile would stand out; a disabled one there sinks.
    "disabled_dark": dict(top=(64, 77, 92), bottom=(64, 77, 92), border=(42, 53, 66), icon=(116, 129, 144),
                          shine=0, accent=0.0, hot=False),
}

CAPTION_BAND = 22


def accent_for(look, normal, hot):
    if look["accent"] == 0.0:
        return look["icon"]
    return hot if look["hot"] else normal


def picture_icon(d, s, cx, cy):
    """A framed picture with a hill and a sun, as outlines on a 1x grid."""
    left, top, right, bottom = cx - 17, cy - 13, cx + 13, cy + 11
    d.rounded_rectangle([s(left), s(top), s(right), s(bottom)], radius=s(3), fill=255)
    d.rounded_rectangle([s(left + 2.5), s(top + 2.5), s(right - 2.5), s(bottom - 2.5)], radius=s(1.5), fill=0)
    d.polygon([(s(left + 2.5), s(bottom - 2.5)), (s(left + 11), s(top + 10)), (s(left + 17), s(bottom - 7)),
               (s(left + 21), s(top + 13)), (s(right - 2.5), s(bottom - 2.5))], fill=255)
    d.ellipse([s(right - 10), s(top + 5), s(right - 5), s(top + 10)], fill=255)


def badge(d, s, cx, cy, r, ring):
    d.ellipse([s(cx - r - ring), s(cy - r - ring), s(cx + r + ring), s(cy + r + ring)], fill=255)


def icon_add(look):
    def shapes(img, w, h):
        cx, cy = w // 2 - 2, 30
        fill(img, look["icon"], aa_mask(w, h, lambda d, s: picture_icon(d, s, cx, cy)))
        bx, by = cx + 14, cy + 10
        # The badge sits on the picture: a ring of the button colour keeps them apart.
        fill(img, look["bottom"], aa_mask(w, h, lambda d, s: badge(d, s, bx, by, 9, 2)))
        fill(img, accent_for(look, ACCENT, ACCENT_HOT), aa_mask(w, h, lambda d, s: badge(d, s, bx, by, 9, 0)))
        fill(img, WHITE if look["accent"] else look["bottom"], aa_mask(w, h, lambda d, s: (
            d.rectangle([s(bx - 5), s(by - 1.3), s(bx + 5), s(by + 1.3)], fill=255),
            d.rectangle([s(bx - 1.3), s(by - 5), s(bx + 1.3), s(by + 5)], fill=255))))
    return shapes


def icon_remove(look):
    def shapes(img, w, h):
        cx, cy = w // 2 - 2, 30
        fill(img, look["icon"], aa_mask(w, h, lambda d, s: picture_icon(d, s, cx, cy)))
        bx, by = cx + 14, cy + 10
        fill(img, look["bottom"], aa_mask(w, h, lambda d, s: badge(d, s, bx, by, 9, 2)))
        fill(img, accent_for(look, REMOVE, REMOVE_HOT), aa_mask(w, h, lambda d, s: badge(d, s, bx, by, 9, 0)))
        fill(img, WHITE if look["accent"] else look["bottom"], aa_mask(w, h, lambda d, s: d.rectangle(
            [s(bx - 5), s(by - 1.3), s(bx + 5), s(by + 1.3)], fill=255)))
    return shapes


def ring(d, s, cx, cy, r, width):
    d.ellipse([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], fill=255)
    d.ellipse([s(cx - r + width), s(cy - r + width), s(cx + r - width), s(cy + r - width)], fill=0)


def icon_play(look):
    def shapes(img, w, h):
        cx, cy = w / 2, 31
        fill(img, look["icon"], aa_mask(w, h, lambda d, s: (
            ring(d, s, cx, cy, 20, 2.6),
            d.polygon([(s(cx - 6), s(cy - 10.5)), (s(cx - 6), s(cy + 10.5)), (s(cx + 11), s(cy))], fill=255))))
    return shapes


def icon_stop(look):
    def shapes(img, w, h):
        cx, cy = w / 2, 31
        fill(img, look["icon"], aa_mask(w, h, lambda d, s: (
            ring(d, s, cx, cy, 20, 2.6),
            d.rounded_rectangle([s(cx - 8), s(cy - 8), s(cx + 8), s(cy + 8)], radius=s(2), fill=255))))
    return shapes


def icon_save(look):
    def shapes(img, w, h):
        cx, cy = w / 2, 31
        left, top, right, bottom = cx - 16, cy - 16, cx + 16, cy + 16

        def disk(d, s):
            d.rounded_rectangle([s(left), s(top), s(right), s(bottom)], radius=s(3.5), fill=255)
            # The cut corner of a floppy disk.
            d.polygon([(s(right - 7), s(top - 1)), (s(right + 1), s(top - 1)), (s(right + 1), s(top + 7))], fill=0)
            d.rectangle([s(left + 7), s(top), s(right - 10), s(top + 9)], fill=0)
            d.rounded_rectangle([s(left + 5), s(cy + 1), s(right - 5), s(bottom - 3)], radius=s(1.5), fill=0)
        fill(img, look["icon"], aa_mask(w, h, disk))
        fill(img, look["icon"], aa_mask(w, h, lambda d, s: d.rectangle(
            [s(right - 14), s(top + 2), s(right - 11.5), s(top + 7)], fill=255)))
        # The label carries a download arrow in the accent colour.
        fill(img, accent_for(look, ACCENT, ACCENT_HOT), aa_mask(w, h, lambda d, s: (
            d.rectangle([s(cx - 1.6), s(cy + 3), s(cx + 1.6), s(cy + 8)], fill=255),
            d.polygon([(s(cx - 5.5), s(cy + 7.5)), (s(cx + 5.5), s(cy + 7.5)), (s(cx), s(cy + 12.5))], fill=255))))
    return shapes


def big_button(w, h, look, icon, backdrop, caption=True):
    """A rounded tile: icon above, a band for the caption the button draws.
    `backdrop(y)` is what the window shows behind row y, for soft edges.
    A button without a caption (Save, whose label stands beside it) has no rule."""
    img = Image.new("RGB", (w, h))
    for y in range(h):
        ImageDraw.Draw(img).line([(0, y), (w - 1, y)], fill=backdrop(y))
    tile = aa_mask(w, h, lambda d, s: d.rounded_rectangle([0, 0, s(w) - 1, s(h) - 1], radius=s(7), fill=255))
    inner = aa_mask(w, h, lambda d, s: d.rounded_rectangle([s(1), s(1), s(w - 1) - 1, s(h - 1) - 1],
                                                           radius=s(6), fill=255))
    fill(img, look["border"], tile)
    img.paste(vertical_gradient(w, h, look["top"], look["bottom"]), (0, 0), inner)
    if look["shine"]:
        shine = Image.new("L", (w, h), 0)
        ImageDraw.Draw(shine).line([(7, 1), (w - 8, 1)], fill=look["shine"])
        fill(img, WHITE, shine)
    if look["shine"] and caption:
        # The caption band: a faint rule above it.
        band = Image.new("L", (w, h), 0)
        ImageDraw.Draw(band).line([(12, h - CAPTION_BAND - 3), (w - 13, h - CAPTION_BAND - 3)], fill=40)
        fill(img, WHITE, band)
    icon(img, w, h)
    return keyed(img, tile)


def sys_button(w, h, glyph, hot_fill, hot, backdrop):
    """A caption-bar button: a bare glyph, a tab hanging from the top edge
    while hot. Transparent around it so the header shows through."""
    img = Image.new("RGB", (w, h))
    for y in range(h):
        ImageDraw.Draw(img).line([(0, y), (w - 1, y)], fill=backdrop(y))
    cover = aa_mask(w, h, lambda d, s: d.rounded_rectangle([0, -s(6), s(w) - 1, s(h) - 1], radius=s(5), fill=255))
    if hot:
        fill(img, hot_fill, cover)
    glyph_mask = aa_mask(w, h, glyph)
    fill(img, WHITE, glyph_mask)
    if not hot:
        cover = glyph_mask
    return keyed(img, cover)


def glyph_minimize(w, h):
    return lambda d, s: d.rectangle([s(w / 2 - 5), s(h - 8), s(w / 2 + 5), s(h - 6)], fill=255)


def glyph_close(w, h):
    def draw(d, s):
        cx, cy, r = w / 2, h / 2, 4.5
        d.line([(s(cx - r), s(cy - r)), (s(cx + r), s(cy + r))], fill=255, width=s(1.8))
        d.line([(s(cx - r), s(cy + r)), (s(cx + r), s(cy - r))], fill=255, width=s(1.8))
    return draw


# ---------------------------------------------------------------- small pictures

def make_lock():
    """The aspect lock: a bracket from the width box to the height box with a
    padlock on it. Its top row meets the middle of the width box."""
    w, h = 9, 25
    img = Image.new("RGB", (w, h), BODY)
    colour = (96, 120, 146)

    def shapes(d, s):
        d.rectangle([0, 0, s(5), s(1.2)], fill=255)
        d.rectangle([0, s(h - 1.2), s(5), s(h)], fill=255)
        d.rectangle([s(3.8), 0, s(5), s(h)], fill=255)
        # Padlock: shackle and body, centred on the bracket.
        d.ellipse([s(1.5), s(8), s(7.5), s(14)], fill=255)
        d.ellipse([s(2.8), s(9.3), s(6.2), s(12.7)], fill=0)
        d.rounded_rectangle([s(0.5), s(11.5), s(8.5), s(18)], radius=s(1.2), fill=255)
    mask = aa_mask(w, h, shapes)
    fill(img, colour, mask)
    return keyed(img, mask)


def make_process():
    w, h = 271, 52
    img = Image.new("RGB", (w, h), BODY)
    tile = aa_mask(w, h, lambda d, s: d.rounded_rectangle([0, 0, s(w) - 1, s(h) - 1], radius=s(7), fill=255))
    inner = aa_mask(w, h, lambda d, s: d.rounded_rectangle([s(1), s(1), s(w - 1) - 1, s(h - 1) - 1],
                                                           radius=s(6), fill=255))
    fill(img, (84, 116, 150), tile)
    img.paste(vertical_gradient(w, h, (252, 253, 255), (234, 239, 245)), (0, 0), inner)
    d = ImageDraw.Draw(img)
    # The groove the progress bar (30, 28, 219 x 11) sits in.
    d.rectangle([28, 26, 250, 40], fill=(196, 206, 217))
    d.rectangle([29, 27, 249, 39], fill=(224, 230, 237))
    return keyed(img, tile)


def make_mark(checked):
    w = h = 16
    img = Image.new("RGB", (w, h), WHITE)
    box = aa_mask(w, h, lambda d, s: d.rounded_rectangle([s(1), s(1), s(15) - 1, s(15) - 1], radius=s(3),
                                                         fill=255))
    inner = aa_mask(w, h, lambda d, s: d.rounded_rectangle([s(2), s(2), s(14) - 1, s(14) - 1], radius=s(2.2),
                                                           fill=255))
    if checked:
        fill(img, (28, 80, 130), box)
        img.paste(vertical_gradient(w, h, (62, 132, 198), (38, 100, 162)), (0, 0), inner)
        fill(img, WHITE, aa_mask(w, h, lambda d, s: d.line(
            [(s(4.3), s(8.2)), (s(7), s(10.9)), (s(11.9), s(5.2))], fill=255, width=s(2.1), joint="curve")))
    else:
        fill(img, (128, 140, 154), box)
        fill(img, WHITE, inner)
    return img


# ---------------------------------------------------------------- main

def main():
    OUT.mkdir(parents=True, exist_ok=True)
    design = make_main_design()
    # The body is uniform across, so the file keeps just enough of it.
    face = compact(design, 301, 170, 20, 30)
    check("Face.dat", face, main_pieces, design)
    save(face, "Face.dat")
    face2 = compact(make_dialog_design(362, 286), 62, 80, 40, 20)
    for size in ((452, 286), (362, 466)):
        check("Face2.dat", face2, dialog_pieces, make_dialog_design(*size))
    save(face2, "Face2.dat")

    header = lambda top: (lambda y: header_colour(y + top, HEADER_DARK) or BODY)
    body = lambda y: BODY
    buttons = [
        ("SupBtn1", 100, 82, icon_add, header(28), ("normal", "hot", "disabled_dark"), True),
        ("SupBtn2", 100, 82, icon_remove, header(28), ("normal", "hot", "disabled_dark"), True),
        ("SupBtn3", 90, 82, icon_play, body, ("normal", "hot", "disabled"), True),
        ("SupBtn4", 90, 85, icon_save, body, ("normal", "hot", "disabled"), False),
        ("SupBtn5", 90, 82, icon_stop, body, ("normal", "hot"), True),
    ]
    for stem, w, h, icon, backdrop, looks, caption in buttons:
        for number, look in enumerate(looks, start=1):
            save(big_button(w, h, LOOKS[look], icon(LOOKS[look]), backdrop, caption), f"{stem}_{number}.dat")

    main_top = lambda y: header_colour(y + 1, HEADER_DARK)
    dialog_top = lambda y: header_colour(y + 1, DIALOG_HEADER_DARK)
    for stem, w, glyph, hot_fill, backdrop in [
        ("SupBtn6", 33, glyph_minimize, (78, 114, 152), main_top),
        ("SupBtn7", 47, glyph_close, (206, 62, 52), main_top),
        ("SupBtn8", 47, glyph_close, (206, 62, 52), dialog_top),
    ]:
        for number, hot in ((1, False), (2, True)):
            save(sys_button(w, 20, glyph(w, 20), hot_fill, hot, backdrop), f"{stem}_{number}.dat")

    save(make_lock(), "Lock.dat")
    save(make_process(), "Process.dat")
    save(make_mark(True), "SupChecked_1.dat")
    save(make_mark(False), "SupChecked_2.dat")


if __name__ == "__main__":
    main()
