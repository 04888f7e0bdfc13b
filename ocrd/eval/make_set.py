#!/usr/bin/python3
"""Renders the OCR evaluation set: captures of the kinds designers make,
each a 24-bit bottom-up BMP (as the add-on's capture tool writes) beside a
UTF-8 file with its truth text, one line per visible line.

    /usr/bin/python3 ocrd/eval/make_set.py OUT_DIR [VARIANT]
    /usr/bin/python3 ocrd/eval/make_set.py --dialog BMP [PNG]

Writes OUT_DIR/KIND-NN.bmp and OUT_DIR/KIND-NN.txt; the second form writes
the demo's harder capture (a small dark-theme dialog) and BMP's .txt. The same tree always
makes the same pictures: every choice comes from a generator seeded with
the picture's name, and the fonts are Debian's (scripts/setup). A VARIANT
joins the seed: the same kinds with other fonts, sizes, colours and lines,
to see whether a change holds beyond the set it was measured on
(`score.py BUILD --set OUT_DIR`). The variants "unhinted" and "outlines"
draw the small-bitmap captures in other faces (see BITMAP_VARIANTS).
"""
import io
import random
import re
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
import texts  # noqa: E402

NOTO = "/usr/share/fonts/opentype/noto/"
FONTS = {
    "sans": (NOTO + "NotoSansCJK-Regular.ttc", 2),
    "sans-bold": (NOTO + "NotoSansCJK-Bold.ttc", 2),
    "serif": (NOTO + "NotoSerifCJK-Regular.ttc", 2),
    "serif-bold": (NOTO + "NotoSerifCJK-Bold.ttc", 2),
    "zenhei": ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0),
    "zenhei-sharp": ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 2),
    "microhei": ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0),
    "uming": ("/usr/share/fonts/truetype/arphic/uming.ttc", 0),
    "ukai": ("/usr/share/fonts/truetype/arphic/ukai.ttc", 0),
    # The same families' Traditional Chinese faces (Taiwan's forms), at their
    # indexes in the same collections (fc-query FILE lists them).
    "sans-tc": (NOTO + "NotoSansCJK-Regular.ttc", 3),
    "sans-bold-tc": (NOTO + "NotoSansCJK-Bold.ttc", 3),
    "serif-tc": (NOTO + "NotoSerifCJK-Regular.ttc", 3),
    "serif-bold-tc": (NOTO + "NotoSerifCJK-Bold.ttc", 3),
    "uming-tw": ("/usr/share/fonts/truetype/arphic/uming.ttc", 2),
    "ukai-tw": ("/usr/share/fonts/truetype/arphic/ukai.ttc", 2),
}
# WenQuanYi Bitmap Song (xfonts-wqy) is drawn from bitmaps only, one file per
# pixel size, as the Song faces of a Chinese Windows dialog are at these sizes.
SONG_BITMAP = {px: f"/usr/share/fonts/X11/misc/wenquanyi_{strike}.pcf"
               for px, strike in ((12, "9pt"), (13, "10pt"), (14, "13px"))}
PER_KIND = 10
# The renderings every change is measured on besides the set itself
# (`score.py BUILD --variants`): other seeds, and the two bitmap variants.
VARIANTS = ["outside", "heldout", "final6", "outlines", "unhinted"]


def font(name, px):
    if name == "song-bitmap":
        return ImageFont.truetype(SONG_BITMAP[px], px)
    path, index = FONTS[name]
    return ImageFont.truetype(path, px, index=index)


def text_width(f, line, tracking=0):
    if tracking:
        return sum(f.getlength(c) + tracking for c in line) - tracking
    return f.getlength(line)


def draw_line(draw, xy, line, f, fill, tracking=0):
    x, y = xy
    if not tracking:
        draw.text((x, y), line, font=f, fill=fill)
        return
    for c in line:
        draw.text((x, y), c, font=f, fill=fill)
        x += f.getlength(c) + tracking


def text_block(lines, f, fg, bg, rng, aa=True, tracking=0, pitch=1.6, pad=None):
    """Lines left-aligned on a plain background, margins like a hand-made
    capture (never quite even)."""
    px = f.size
    pad = pad if pad is not None else rng.randint(px // 2, px + 4)
    step = round(px * pitch)
    width = int(max(text_width(f, line, tracking) for line in lines)) + 2 * pad + rng.randint(0, px * 2)
    height = step * (len(lines) - 1) + px + 2 * pad + rng.randint(0, px // 2)
    img = Image.new("RGB", (width, height), bg)
    draw = ImageDraw.Draw(img)
    draw.fontmode = "L" if aa else "1"
    for k, line in enumerate(lines):
        draw_line(draw, (pad, pad + k * step - px // 8), line, f, fg, tracking)
    return img


def pick(rng, pool, n):
    return rng.sample(pool, n)


def grey(rng, lo, hi):
    v = rng.randint(lo, hi)
    return (v, v, v)


def clean(rng):
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(2, 4))
    f = font(rng.choice(["sans", "serif", "zenhei", "microhei", "uming", "ukai"]), rng.randint(18, 24))
    return text_block(lines, f, grey(rng, 0, 40), grey(rng, 245, 255), rng), lines


def small_ui(rng):
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(3, 5))
    f = font(rng.choice(["sans", "microhei", "zenhei"]), rng.randint(12, 14))
    bg = rng.choice([(240, 240, 240), (255, 255, 255), (246, 246, 246), (236, 239, 243)])
    return text_block(lines, f, grey(rng, 0, 60), bg, rng, pitch=rng.choice([1.5, 1.7, 1.9])), lines


BITMAP_FACES = ["zenhei-sharp", "uming", "song-bitmap"]
# Variants that draw the kind in other faces: "unhinted" puts Zen Hei's
# unhinted outline in the Song's place, to see how text that lost strokes to
# the rasteriser still reads; "outlines" draws outline faces only.
BITMAP_VARIANTS = {"unhinted": ["zenhei-sharp", "uming", "zenhei"],
                   "outlines": ["sans", "serif", "microhei", "ukai", "sans-bold"]}


def small_bitmap(rng):
    # Song/Ming and bitmap-hinted UI fonts drawn without anti-aliasing, as an
    # older Windows dialog shows them. Faces whose small sizes come from
    # embedded or true bitmaps: an unhinted outline drawn without smoothing
    # loses whole strokes, which no Windows dialog does.
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(3, 5))
    f = font(rng.choice(BITMAP_FACES), rng.randint(12, 14))
    bg = rng.choice([(240, 240, 240), (255, 255, 255), (212, 208, 200)])
    return text_block(lines, f, (0, 0, 0), bg, rng, aa=False, pitch=rng.choice([1.5, 1.7])), lines


TINTS = [((232, 244, 253), (13, 71, 161)), ((255, 243, 224), (191, 54, 12)), ((232, 245, 233), (27, 94, 32)),
         ((252, 228, 236), (136, 14, 79)), ((255, 253, 231), (93, 64, 55)), ((237, 231, 246), (74, 20, 140))]
BUTTONS = [((25, 118, 210), (255, 255, 255)), ((211, 47, 47), (255, 255, 255)), ((56, 142, 60), (255, 255, 255)),
           ((255, 160, 0), (33, 33, 33))]


def colour(rng):
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(2, 4))
    bg, fg = rng.choice(TINTS if rng.random() < 0.6 else BUTTONS)
    f = font(rng.choice(["sans", "sans-bold", "microhei", "serif"]), rng.randint(14, 22))
    return text_block(lines, f, fg, bg, rng), lines


def dark(rng):
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(3, 5))
    f = font(rng.choice(["sans", "microhei", "zenhei"]), rng.randint(12, 16))
    return text_block(lines, f, grey(rng, 200, 255), grey(rng, 30, 68), rng, pitch=rng.choice([1.6, 1.9])), lines


def headline(rng):
    lines = pick(rng, texts.HEADLINES, rng.randint(1, 2))
    f = font(rng.choice(["sans", "sans-bold", "serif-bold", "zenhei"]), rng.randint(36, 60))
    # Poster and menu headlines are often set wide; only Chinese ones, so the
    # truth needs no guess about spaces inside Latin words.
    cjk_only = all(ord(c) > 0x2E80 for line in lines for c in line)
    tracking = rng.choice([0, f.size // 3, f.size // 2]) if cjk_only else 0
    fg, bg = rng.choice([((20, 20, 20), (255, 255, 255)), ((255, 255, 255), (200, 16, 46)),
                         ((200, 16, 46), (255, 248, 230)), ((255, 214, 0), (20, 20, 20))])
    return text_block(lines, f, fg, bg, rng, tracking=tracking, pitch=1.3), lines


def texture(rng):
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(2, 4))
    f = font(rng.choice(["sans", "serif", "microhei"]), rng.randint(14, 22))
    img = text_block(lines, f, (0, 0, 0, 0), (255, 255, 255), rng)
    # A faint gradient with paper-like grain beneath the text, drawn with the
    # text on top, then perhaps a lossy round trip.
    w, h = img.size
    top, bottom = grey(rng, 225, 255), rng.choice([(200, 215, 235), (235, 220, 200), (215, 215, 215)])
    base = Image.new("RGB", (w, h))
    grad = ImageDraw.Draw(base)
    for y in range(h):
        t = y / max(1, h - 1)
        grad.line([(0, y), (w, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    noise = Image.effect_noise((w, h), rng.choice([12, 20, 28])).filter(ImageFilter.GaussianBlur(0.6))
    base = Image.blend(base, Image.merge("RGB", [noise] * 3), 0.18)
    mask = img.convert("L").point(lambda v: 255 - v)
    ink = Image.new("RGB", (w, h), grey(rng, 30, 90))
    base.paste(ink, (0, 0), mask)
    if rng.random() < 0.6:
        buf = io.BytesIO()
        base.save(buf, "JPEG", quality=rng.choice([45, 60, 75]))
        base = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return base, lines


def icon(draw, rng, x, y, s):
    """A swatch or a panel glyph: what sits left of a layer or colour row."""
    kind = rng.choice(["swatch", "eye", "lock", "folder"])
    c = rng.choice([(230, 57, 70), (29, 53, 87), (69, 123, 157), (244, 162, 97), (42, 157, 143), (0, 0, 0)])
    if kind == "swatch":
        draw.rectangle([x, y, x + s, y + s], fill=c, outline=(90, 90, 90))
    elif kind == "eye":
        draw.ellipse([x, y + s // 4, x + s, y + 3 * s // 4], outline=(60, 60, 60), width=2)
        draw.ellipse([x + s // 3, y + s // 3, x + 2 * s // 3, y + 2 * s // 3], fill=(60, 60, 60))
    elif kind == "lock":
        draw.rectangle([x + 2, y + s // 2, x + s - 2, y + s], fill=(90, 90, 90))
        draw.arc([x + 4, y, x + s - 4, y + s - 2], 180, 360, fill=(90, 90, 90), width=2)
    else:
        draw.rectangle([x, y + s // 4, x + s, y + s], fill=(240, 190, 60), outline=(160, 120, 20))
        draw.rectangle([x, y + s // 8, x + s // 2, y + s // 4], fill=(240, 190, 60))


def layout(rng):
    style = rng.choice(["icons", "frame", "columns"])
    px = rng.randint(13, 18)
    f = font(rng.choice(["sans", "microhei", "zenhei"]), px)
    step = round(px * rng.choice([1.8, 2.0, 2.2]))
    pad = rng.randint(8, 16)
    if style == "columns":
        rows = pick(rng, texts.PAIRS, rng.randint(3, 6))
        label_w = int(max(text_width(f, a) for a, _ in rows))
        gap = rng.randint(px, 3 * px)
        value_w = int(max(text_width(f, b) for _, b in rows))
        img = Image.new("RGB", (2 * pad + label_w + gap + value_w + rng.randint(0, 20), 2 * pad + step * len(rows)),
                        (245, 245, 245))
        draw = ImageDraw.Draw(img)
        right = rng.random() < 0.5  # labels set flush right, as many property panels do
        for k, (a, b) in enumerate(rows):
            y = pad + k * step
            ax = pad + (label_w - int(text_width(f, a)) if right else 0)
            draw.text((ax, y), a, font=f, fill=(80, 80, 80))
            vx = pad + label_w + gap
            draw.rectangle([vx - 4, y - 3, vx + value_w + 6, y + px + 5], fill=(255, 255, 255), outline=(190, 190, 190))
            draw.text((vx, y), b, font=f, fill=(20, 20, 20))
        return img, [a + b for a, b in rows]
    lines = pick(rng, texts.UI + texts.PROSE, rng.randint(3, 5))
    width = int(max(text_width(f, line) for line in lines))
    indent = px + px // 2 + 6 if style == "icons" else 0
    img = Image.new("RGB", (2 * pad + indent + width + 12 + rng.randint(0, 30), 2 * pad + step * len(lines) + 6),
                    (250, 250, 250))
    draw = ImageDraw.Draw(img)
    if style == "frame":
        draw.rectangle([2, 2, img.width - 3, img.height - 3], outline=(150, 150, 150))
    for k, line in enumerate(lines):
        y = pad + k * step
        if style == "icons":
            icon(draw, rng, pad, y + 1, px)
        draw.text((pad + indent + 6, y), line, font=f, fill=(30, 30, 30))
        if style == "frame" and k + 1 < len(lines):
            ry = y + px + (step - px) // 2 + 1
            draw.line([(6, ry), (img.width - 7, ry)], fill=(200, 200, 200))
    return img, lines


DIALOG = [
    ("导出设置", None),
    ("文件名：", "海报_终稿_v3.pdf"),
    ("页面：", "第2页共12页"),
    ("分辨率：", "300 dpi"),
    ("颜色模式：", "CMYK"),
]


def dark_dialog():
    """A small dark-theme export dialog: a title, a rule, label/value rows
    in 13 px text, the kind of capture that reads worst without help."""
    f = font("sans", 13)
    pad, step = 10, 22
    label_w = int(max(text_width(f, a) for a, b in DIALOG if b))
    width = pad * 2 + label_w + 12 + int(max(text_width(f, b) for a, b in DIALOG if b)) + 16
    img = Image.new("RGB", (width | 1, pad * 2 + step * len(DIALOG) + 6), (43, 43, 43))
    draw = ImageDraw.Draw(img)
    draw.rectangle([0, 0, img.width - 1, img.height - 1], outline=(70, 70, 70))
    draw.text((pad, pad), DIALOG[0][0], font=f, fill=(240, 240, 240))
    draw.line([(pad, pad + step - 3), (img.width - pad, pad + step - 3)], fill=(85, 85, 85))
    for k, (a, b) in enumerate(DIALOG[1:], 1):
        y = pad + k * step + 4
        draw.text((pad + label_w - int(text_width(f, a)), y), a, font=f, fill=(170, 170, 170))
        draw.text((pad + label_w + 12, y), b, font=f, fill=(225, 225, 225))
    return img, [a + (b or "") for a, b in DIALOG]


def draw_column(draw, x, y, column, f, fill, step):
    """Upright characters downwards from y, centred on x, one every `step`
    pixels: a column of vertical Chinese text."""
    for k, c in enumerate(column):
        draw.text((x, y + k * step + step / 2), c, font=f, fill=fill, anchor="mm")


PAPER = [((250, 246, 236), (40, 40, 40)), ((255, 255, 255), (20, 20, 20)), ((236, 228, 212), (90, 40, 30)),
         ((30, 45, 70), (240, 230, 200))]
# What each kind of vertical setting is drawn with: its texts, faces, grounds
# (ground, ink), size range, character pitch and gap between columns (both
# in the text's size), and how the columns line up.
VERTICAL_STYLES = {
    "cover": (texts.COVERS, ["serif", "serif-bold", "ukai", "uming", "sans"], PAPER, (30, 56),
              [1.05, 1.2, 1.4], [0.6, 0.9, 1.2], "foot"),
    "couplet": (texts.COUPLETS, ["ukai", "serif-bold", "zenhei", "uming"],
                [((200, 16, 46), (20, 20, 20)), ((190, 20, 30), (255, 214, 90)), ((255, 248, 230), (200, 16, 46))],
                (26, 44), [1.1, 1.25], [1.5, 2.2, 3.0], "top"),
    "sign": (texts.SIGNS, ["sans-bold", "serif-bold", "zenhei", "ukai", "serif"],
             [((60, 36, 20), (235, 190, 90)), ((20, 20, 20), (255, 255, 255)), ((255, 255, 255), (20, 20, 20))] + TINTS,
             (28, 60), [1.0, 1.15, 1.3], [0.5, 0.8, 1.2], "stagger"),
    "short": (texts.SHORT_COLUMNS, ["sans", "sans-bold", "microhei", "serif", "zenhei"],
              [((255, 255, 255), (30, 30, 30)), ((245, 245, 245), (60, 60, 60))] + TINTS,
              (20, 36), [1.0, 1.15, 1.3], [0.5, 0.9, 1.5], "top"),
}


def vertical(rng):
    """Columns of upright characters read from the right: covers (a title and
    its author's smaller line at the foot), couplets, signs and poster lines,
    short columns side by side. The truth is one line per column, rightmost
    first."""
    pool, faces, grounds, (lo, hi), pitches, gaps, align = VERTICAL_STYLES[rng.choice(list(VERTICAL_STYLES))]
    columns = list(rng.choice(pool))
    face, px = rng.choice(faces), rng.randint(lo, hi)
    sizes = [px] + [round(px * rng.uniform(0.45, 0.65)) if align == "foot" else px] * (len(columns) - 1)
    fonts = [font(face, s) for s in sizes]
    pitch = rng.choice(pitches)
    steps = [round(s * pitch) for s in sizes]
    heights = [len(c) * st for c, st in zip(columns, steps)]
    tallest = max(heights)
    if align == "foot":
        offsets = [0] + [tallest - h for h in heights[1:]]
    elif align == "stagger":
        drop = round(px * rng.choice([0, 0.5, 1.0, 2.0]))
        offsets = [k * drop for k in range(len(columns))]
    else:
        offsets = [0] * len(columns)
    gap = round(px * rng.choice(gaps))
    pad = rng.randint(px // 3, px)
    width = 2 * pad + sum(sizes) + gap * (len(columns) - 1)
    height = 2 * pad + max(o + h for o, h in zip(offsets, heights))
    bg, fg = rng.choice(grounds)
    img = Image.new("RGB", (width, height), bg)
    draw = ImageDraw.Draw(img)
    right = width - pad
    for column, f, size, step, offset in zip(columns, fonts, sizes, steps, offsets):
        draw_column(draw, right - size / 2, pad + offset, column, f, fg, step)
        right -= size + gap
    return img, columns


TURNS = [Image.Transpose.ROTATE_90, Image.Transpose.ROTATE_180, Image.Transpose.ROTATE_270]


def turned(rng):
    """A line or two turned a quarter, half or three quarters round: a book
    spine, a side label, a rotated frame. The truth is the lines read
    upright."""
    lines = pick(rng, texts.UI + texts.PROSE + texts.HEADLINES, rng.randint(1, 2))
    f = font(rng.choice(["sans", "sans-bold", "serif", "microhei", "zenhei", "uming"]), rng.randint(14, 30))
    bg, fg = rng.choice(TINTS) if rng.random() < 0.5 else (grey(rng, 238, 255), grey(rng, 0, 50))
    img = text_block(lines, f, fg, bg, rng, pitch=rng.choice([1.4, 1.6]))
    style = rng.choice(["plain", "frame", "spine"])
    draw = ImageDraw.Draw(img)
    if style == "frame":
        draw.rectangle([2, 2, img.width - 3, img.height - 3], outline=fg)
    elif style == "spine":
        # A spine's rules along its long edges.
        for y in (3, img.height - 4):
            draw.line([(0, y), (img.width, y)], fill=fg, width=2)
    return img.transpose(rng.choice(TURNS)), lines


def mixed_direction(rng):
    """A vertical title beside (right or left of) or above horizontal lines:
    a poster or a page with a vertical heading. The truth is the title and
    every line; score.py takes this kind's lines in any order."""
    title = rng.choice(texts.VERTICAL_TITLES)
    lines = pick(rng, texts.EVENT_LINES + texts.PROSE, rng.randint(2, 5))
    head = font(rng.choice(["serif-bold", "sans-bold", "ukai", "zenhei"]), rng.randint(28, 48))
    body = font(rng.choice(["sans", "microhei", "serif", "zenhei"]), rng.randint(14, 20))
    bg, fg = rng.choice(TINTS) if rng.random() < 0.4 else (grey(rng, 240, 255), grey(rng, 0, 50))
    step = round(head.size * rng.choice([1.05, 1.2, 1.4]))
    pitch = round(body.size * rng.choice([1.6, 1.9]))
    column_h = step * len(title)
    block_w = int(max(text_width(body, line) for line in lines))
    block_h = pitch * (len(lines) - 1) + body.size
    place = rng.choice(["right", "left", "above"])
    pad, gap = rng.randint(12, 28), rng.randint(body.size, 3 * body.size)
    if place == "above":
        size = (2 * pad + max(head.size, block_w), 2 * pad + column_h + gap + block_h)
        column_x, lines_xy = pad + head.size / 2, (pad, pad + column_h + gap)
    else:
        size = (2 * pad + head.size + gap + block_w, 2 * pad + max(column_h, block_h))
        column_x = size[0] - pad - head.size / 2 if place == "right" else pad + head.size / 2
        lines_xy = (pad if place == "right" else pad + head.size + gap, pad)
    img = Image.new("RGB", size, bg)
    draw = ImageDraw.Draw(img)
    draw_column(draw, column_x, pad, title, head, fg, step)
    for k, line in enumerate(lines):
        draw.text((lines_xy[0], lines_xy[1] + k * pitch), line, font=body, fill=fg)
    return img, [title] + lines


TC_FACES = ["sans-tc", "sans-bold-tc", "serif-tc", "uming-tw", "ukai-tw"]


def traditional(rng):
    """Traditional Chinese menus, dialogs, price lists and notices, as
    software and print in Taiwan and Hong Kong show them."""
    lines = pick(rng, texts.UI_TC + texts.PROSE_TC, rng.randint(2, 5))
    f = font(rng.choice(TC_FACES), rng.randint(13, 24))
    ground = rng.random()
    if ground < 0.5:
        fg, bg = grey(rng, 0, 50), rng.choice([(255, 255, 255), (240, 240, 240), (246, 246, 246), (236, 239, 243)])
    elif ground < 0.8:
        bg, fg = rng.choice(TINTS)
    else:
        fg, bg = grey(rng, 200, 255), grey(rng, 30, 68)
    return text_block(lines, f, fg, bg, rng, pitch=rng.choice([1.5, 1.7, 1.9])), lines


# Punctuation a Chinese line may not begin with, and may not end with.
NO_LINE_START = "，。、；：？！）》」』”’…"
NO_LINE_END = "（《「『“‘"


def wrap(f, paragraph, width, indent):
    """The paragraph broken into lines of at most `width` pixels (the first
    `indent` less) as Chinese typesetting breaks it: between any two
    characters but inside a Latin word or number, a closing mark kept on its
    line's end and an opening one carried to the next line."""
    lines, line, room = [], "", width - indent
    for unit in re.findall(r"[!-~]+| |.", paragraph):
        if not line or unit[0] in NO_LINE_START or f.getlength(line + unit) <= room:
            line += unit
            continue
        carry = line[-1] if line[-1] in NO_LINE_END else ""
        lines.append(line[:len(line) - len(carry)].rstrip())
        line, room = carry + unit.lstrip(), width
    return lines + [line.rstrip()]


def page(rng):
    """A document page of 14 to 16 px prose, about 900x700, perhaps under a
    heading; paragraphs begin two characters in. The truth is the heading
    and the lines as drawn."""
    px = rng.randint(14, 16)
    f = font(rng.choice(["serif", "sans", "microhei", "uming", "zenhei"]), px)
    width, height, margin = rng.randint(880, 920), rng.randint(680, 720), rng.randint(40, 70)
    step = round(px * rng.choice([1.6, 1.75, 1.9]))
    bg = rng.choice([(255, 255, 255), (250, 250, 247), (248, 246, 240), (245, 245, 245)])
    fg = grey(rng, 0, 70)
    img = Image.new("RGB", (width, height), bg)
    draw = ImageDraw.Draw(img)
    truth, top = [], margin
    if rng.random() < 0.6:
        heading = rng.choice(texts.PAGE_HEADINGS)
        hf = font(rng.choice(["sans-bold", "serif-bold"]), rng.randint(20, 26))
        x = (width - text_width(hf, heading)) / 2 if rng.random() < 0.5 else margin
        draw.text((x, top), heading, font=hf, fill=fg)
        truth.append(heading)
        top += 2 * hf.size
    count = min(rng.randint(12, 20), (height - margin - top) // step)
    first = rng.randrange(len(texts.PAGE_PARAGRAPHS))
    lines, n = [], 0
    while len(lines) < count:
        paragraph = texts.PAGE_PARAGRAPHS[(first + n) % len(texts.PAGE_PARAGRAPHS)]
        for j, line in enumerate(wrap(f, paragraph, width - 2 * margin, 2 * px)):
            lines.append((2 * px if j == 0 else 0, line))
        n += 1
    for k, (indent, line) in enumerate(lines[:count]):
        draw.text((margin + indent, top + k * step), line, font=f, fill=fg)
        truth.append(line)
    return img, truth


KINDS = {
    "clean": clean,
    "small-ui": small_ui,
    "small-bitmap": small_bitmap,
    "colour": colour,
    "dark": dark,
    "headline": headline,
    "texture": texture,
    "layout": layout,
    "vertical": vertical,
    "turned": turned,
    "mixed-direction": mixed_direction,
    "traditional": traditional,
    "page": page,
}


def main():
    if sys.argv[1] == "--dialog":
        img, lines = dark_dialog()
        out = Path(sys.argv[2])
        img.save(out)
        if len(sys.argv) > 3:
            img.save(sys.argv[3])
        out.with_suffix(".txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
        return
    out = Path(sys.argv[1])
    variant = "/" + sys.argv[2] if len(sys.argv) > 2 else ""
    BITMAP_FACES[:] = BITMAP_VARIANTS.get(variant[1:], BITMAP_FACES)
    out.mkdir(parents=True, exist_ok=True)
    for kind, make in KINDS.items():
        for n in range(PER_KIND):
            name = f"{kind}-{n:02d}"
            img, lines = make(random.Random(name + variant))
            # PIL writes RGB as a 24-bit bottom-up BMP, as a Windows capture is.
            img.convert("RGB").save(out / f"{name}.bmp")
            (out / f"{name}.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
