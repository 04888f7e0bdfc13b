"""The rendered capture and the error rate the demo and the OCR tests judge
recognition by."""

import io
import struct
import unittest

from PIL import Image, ImageChops

import capture


class CaptureTest(unittest.TestCase):
    def test_bmp_is_a_bottom_up_24_bit_capture_of_the_rendered_pixels(self):
        img = capture.render()
        data = capture.bmp_bytes(img)
        width, height = img.size
        self.assertEqual(width % 2, 1, "an odd width makes every row carry padding")
        size, w, h, planes, bits, compression = struct.unpack("<IiiHHI", data[14:34])
        self.assertEqual((size, w, h, planes, bits, compression), (40, width, height, 1, 24, 0))
        self.assertEqual(struct.unpack("<I", data[2:6])[0], len(data))
        self.assertEqual(len(data), 54 + ((width * 3 + 3) & ~3) * height)
        # An independent decoder sees exactly the drawn pixels: row order,
        # channel order and padding are all right.
        back = Image.open(io.BytesIO(data))
        self.assertEqual(back.format, "BMP")
        self.assertIsNone(ImageChops.difference(back.convert("RGB"), img).getbbox())
        # Black text on white: both inks are there.
        self.assertEqual(img.convert("L").getextrema(), (0, 255))

    def test_error_rate(self):
        ref = "\n".join(capture.LINES)
        n = len(ref)
        cases = [
            ("clipboard form of the text", "\r\n".join(capture.LINES) + "\r\n", 0),
            ("extra trailing breaks", ref + "\r\n\r\n", 0),
            ("one substitution", ref.replace("Varn", "Vam", 1), 2),
            ("a space inserted between CJK", ref.replace("产品", "产 品", 1), 1),
            ("two lines run together", ref.replace("\n", "", 1), 1),
            ("a line lost", "\n".join(capture.LINES[1:]), len(capture.LINES[0]) + 1),
            ("nothing", "", n),
        ]
        for name, got, edits in cases:
            with self.subTest(name):
                self.assertAlmostEqual(capture.char_error_rate(got), edits / n)


if __name__ == "__main__":
    unittest.main()
