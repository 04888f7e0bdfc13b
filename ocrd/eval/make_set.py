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


KINDS = {
    "clean": clean,
    "small-ui": small_ui,
    "small-bitmap": small_bitmap,
    "colour": colour,
    "dark": dark,
    "headline": headline,
    "texture": texture,
    "layout": layout,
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
