#!/usr/bin/python3
"""Renders the pictures the service tests read in other directions and in
Traditional script (ocrd_service.DIRECTIONS holds what each must read):

    /usr/bin/python3 ocrd/tests/data/make_directions.py

vertical.png: three columns of upright characters, read from the right;
turned.png: a line turned a quarter to the left (it reads upwards);
traditional.png: two lines of Traditional UI text with characters the
recogniser's alphabet lacks (紙, 頁). Debian's Noto CJK fonts (scripts/setup);
the pictures are checked in, so the tests need no renderer.
"""
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent
NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
SC, TC = 2, 3  # the faces' indexes in the collection


def vertical(columns, px=32, gap=24, pad=16):
    f = ImageFont.truetype(NOTO, px, index=SC)
    width = 2 * pad + len(columns) * px + (len(columns) - 1) * gap
    img = Image.new("RGB", (width, 2 * pad + max(map(len, columns)) * px), (255, 255, 255))
    draw = ImageDraw.Draw(img)
    for k, column in enumerate(columns):
        x = width - pad - px // 2 - k * (px + gap)
        for j, c in enumerate(column):
            draw.text((x, pad + j * px + px // 2), c, font=f, fill=(30, 30, 30), anchor="mm")
    return img


def lines(texts, index, px=20, pad=12):
    f = ImageFont.truetype(NOTO, px, index=index)
    width = 2 * pad + int(max(f.getlength(t) for t in texts))
    img = Image.new("RGB", (width, 2 * pad + len(texts) * px * 2 - px), (255, 255, 255))
    draw = ImageDraw.Draw(img)
    for k, t in enumerate(texts):
        draw.text((pad, pad + k * px * 2 - px // 8), t, font=f, fill=(20, 20, 20))
    return img


def main():
    vertical(["春风十里", "不如你", "设计周报"]).save(HERE / "vertical.png")
    lines(["图书馆藏书第三卷 2024"], SC).transpose(Image.Transpose.ROTATE_90).save(HERE / "turned.png")
    lines(["列印設定：紙張大小A4", "第2頁，共12頁"], TC).save(HERE / "traditional.png")


if __name__ == "__main__":
    main()
