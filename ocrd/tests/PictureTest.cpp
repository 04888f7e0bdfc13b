/*
 * Checks how pictures are recognised, refused and decoded. The header tests read sample files and
 * patched or cut copies of them, and a helper turns a refusal into its status number. The decoding
 * test writes small PNGs with libpng in many sample formats, decodes each by two routes and
 * compares the colours pixel by pixel. Cut PNGs and a BMP finish it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <png.h>

#include "ocrd/recognition/Picture.h"
#include "ocrd/recognition/RequestError.h"

using namespace varn::ocrd;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error at this point.
std::string Data(const std::string& name) {
    std::ifstream in(std::string(OCRD_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lowest byte first, as BMP stores its numbers: 100000 is 0x186A0 and becomes A0 86 01 00.
std::string Le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// 0 means the picture was accepted. Other exception types aren't caught, so they fail the test
// instead of passing for a status.
int StatusOf(std::string_view bytes) {
    try {
        CheckPicture(bytes, 40'000'000);
    } catch (const RequestError& e) {
        return e.status();
    }
    return 0;
}

}  // namespace

TEST(Picture, HeadersOfTheThreeKinds) {
    struct Case {
        const char* file;
        PictureKind kind;
    };
    for (const Case& c : {Case{"capture.bmp", PictureKind::Bmp},
                          Case{"capture.png", PictureKind::Png},
                          Case{"capture.jpg", PictureKind::Jpeg},
                          Case{"capture-progressive.jpg", PictureKind::Jpeg}}) {
        SCOPED_TRACE(c.file);
        const PictureHeader h = ReadPictureHeader(Data(c.file));
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.width, 200u);
        EXPECT_EQ(h.height, 52u);
    }
    // Each scan is found past its entropy-coded data (stuffed bytes, restarts).
    EXPECT_EQ(ReadPictureHeader(Data("capture.jpg")).scans, 1u);
    EXPECT_GT(ReadPictureHeader(Data("capture-progressive.jpg")).scans, 5u);
    // A progressive JPEG's decoder keeps every coefficient, as libjpeg
    // allocates them: 4:2:0 at 200x52 is 26x8 luma blocks (rounded up to the
    // sampling factor) and 13x4 of each chroma, 128 bytes each. A sequential
    // one keeps none.
    EXPECT_EQ(ReadPictureHeader(Data("capture-progressive.jpg")).decoderBytes, (26u * 8 + 2 * 13 * 4) * 128);
    EXPECT_EQ(ReadPictureHeader(Data("capture.jpg")).decoderBytes, 0u);
    EXPECT_EQ(ReadPictureHeader(Data("capture.png")).decoderBytes, 0u);
    EXPECT_LE(ReadPictureHeader(Data("capture-progressive.jpg")).scans, 20u);
}

TEST(Picture, BmpHeaderFields) {
    std::string bmp = Data("capture.bmp");
    // Rows top-down: a negative height.
    bmp.replace(22, 4, Le32(static_cast<uint32_t>(-52)));
    // The height field starts at byte 22 and the width at byte 18. The sign of -52 only gives the
    // row order, so the height reads as 52.
    EXPECT_EQ(ReadPictureHeader(bmp).height, 52u);
    bmp.replace(18, 4, Le32(100000));
    bmp.replace(22, 4, Le32(100000));
    // 100000 by 100000 is 10,000,000,000 pixels, far past the 40,000,000 that StatusOf passes.
    EXPECT_EQ(StatusOf(bmp), 413);
    bmp.replace(18, 4, Le32(static_cast<uint32_t>(-5)));
    // Unlike a height, a width has no meaning below zero. The height is still 100000 here, yet the
    // answer is 400 and not 413.
    EXPECT_EQ(StatusOf(bmp), 400);
    EXPECT_EQ(StatusOf(bmp.substr(0, 20)), 400);
}

TEST(Picture, RefusedBeforeAnyDecoder) {
    const std::string jpeg = Data("capture.jpg");
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // Cut files of a known kind are 400, other kinds 415. The GIF claims 20000 by 20000 pixels but
    // is refused for its kind, not its size; the PNG ends after its width, before its height.
    for (const Case& c : {Case{"empty", "", 400},
                          Case{"GIF", "GIF89a\x20\x4e\x20\x4e", 415},
                          Case{"text", "hello", 415},
                          Case{"JPEG without a frame", jpeg.substr(0, 20), 400},
                          Case{"PNG cut in its header", Data("capture.png").substr(0, 20), 400}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusOf(c.bytes), c.status);
    }
}

namespace {

// A PNG of every form libpng writes, made from one small colour pattern:
// `depth` bits per sample of colour type `type`, interlaced or not. Grey
// forms take the pattern's green, a palette its first 16 colours with the
// first few see-through.
std::string MakePng(int type, int depth, bool interlaced) {
    // 23 is no multiple of 8, so one-channel rows of 1, 2 or 4 bits end inside a byte: 23 bits
    // fill two bytes and seven bits of a third.
    constexpr int kWidth = 23, kHeight = 11;
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over its output in pieces. The lambda is passed as a C function pointer and
    // can't capture, so it gets the string back through png_get_io_ptr.
    png_set_write_fn(
        png,
        &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png,
                 info,
                 kWidth,
                 kHeight,
                 depth,
                 type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A fixed function of place and channel, so each run makes the same picture. The product wraps
    // at 32 bits, and the shift drops its low bits, which are mixed least.
    auto colour = [](int x, int y, int c) {
        return static_cast<unsigned>((x * 37 + y * 91 + c * 71) * 2654435761U >> 13);
    };
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = {static_cast<png_byte>(colour(i, 0, 0)),
                          static_cast<png_byte>(colour(i, 0, 1)),
                          static_cast<png_byte>(colour(i, 0, 2))};
        png_set_PLTE(png, info, palette, 1 << std::min(depth, 4));
        png_byte alpha[3] = {0, 128, 200};
        // Three alpha values cover the first three colours; PNG takes the others as opaque.
        // Palette and transparency must be set before png_write_info, which writes them ahead of
        // the image data.
        png_set_tRNS(png, info, alpha, 3, nullptr);
    }
    png_write_info(png, info);
    const int channels = type == PNG_COLOR_TYPE_RGB          ? 3
                         : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
    // A palette's indices stay within its colours.
    const int maxSample = (1 << (type == PNG_COLOR_TYPE_PALETTE ? std::min(depth, 4) : depth)) - 1;
    // Two bytes per sample is enough for the deepest form. The zeros matter, because packed
    // samples are ORed in below.
    std::vector<std::vector<png_byte>> rows(kHeight, std::vector<png_byte>(kWidth * channels * 2 + 1));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < kHeight; ++y) {
        std::vector<png_byte>& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const int sample =
                    static_cast<int>(colour(x, y, type == PNG_COLOR_TYPE_GRAY ? 1 : c) % (maxSample + 1));
                const int at = x * channels + c;
                if (depth == 16) {
                    row[static_cast<size_t>(at) * 2] = static_cast<png_byte>(sample >> 8);
                    row[static_cast<size_t>(at) * 2 + 1] = static_cast<png_byte>(sample);
                } else if (depth == 8) {
                    row[static_cast<size_t>(at)] = static_cast<png_byte>(sample);
                } else {
                    // Small samples fill a byte from its top bits. At depth 2, the sample at 5
                    // starts at bit 10, which is byte 1, shifted left by 8 - 2 - 2 = 4.
                    const int bit = at * depth;
                    row[static_cast<size_t>(bit / 8)] |= static_cast<png_byte>(sample << (8 - depth - bit % 8));
                }
            }
        pointers.push_back(row.data());
    }
    // Needs the whole image at once, since an interlaced one goes over the rows several times.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// The ppocr engine reads PNGs row by row into the colour picture; every form
// must give the colours Leptonica's reader and pixConvertTo32 give.
TEST(Picture, ColourPngsAsLeptonicaReadsThem) {
    struct Form {
        const char* name;
        int type, depth;
    } forms[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2},
        {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
        {"RGB", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const Form& f : forms) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (interlaced ? " interlaced" : ""));
            const std::string png = MakePng(f.type, f.depth, interlaced);
            PixPtr want = DecodePicture(png, 40'000'000);
            // The expected picture can have fewer bits per pixel, so it is widened before
            // comparing. The conversion has finished reading the old picture before reset replaces
            // it.
            if (pixGetDepth(want.get()) != 32) want.reset(pixConvertTo32(want.get()));
            const PixPtr got = DecodeColourPicture(png, 40'000'000);
            ASSERT_EQ(pixGetWidth(got.get()), pixGetWidth(want.get()));
            ASSERT_EQ(pixGetHeight(got.get()), pixGetHeight(want.get()));
            ASSERT_EQ(pixGetDepth(got.get()), 32);
            // One count per picture gives a single message instead of up to 253.
            int differ = 0;
            for (int y = 0; y < pixGetHeight(got.get()); ++y)
                for (int x = 0; x < pixGetWidth(got.get()); ++x) {
                    l_uint32 a = 0, b = 0;
                    pixGetPixel(got.get(), x, y, &a);
                    pixGetPixel(want.get(), x, y, &b);
                    differ += (a >> 8) != (b >> 8);  // red, green and blue; the engine reads no alpha
                }
            EXPECT_EQ(differ, 0);
        }
    }
    // Cut anywhere after the header, a PNG is a 400 as Leptonica's would be.
    const std::string whole = MakePng(PNG_COLOR_TYPE_RGB, 8, true);
    // Signature and header chunk take 33 bytes, so 40 cuts into the next chunk. The end chunk
    // takes 12, so the last cut also removes one byte of the image data's checksum.
    for (const size_t keep : {size_t{40}, whole.size() / 2, whole.size() - 13}) {
        try {
            DecodeColourPicture(whole.substr(0, keep), 40'000'000);
            ADD_FAILURE() << "decoded " << keep << " bytes";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.status(), 400) << keep;
        }
    }
    // The other kinds come through Leptonica and are converted.
    const PixPtr bmp = DecodeColourPicture(Data("capture.bmp"), 40'000'000);
    EXPECT_EQ(pixGetDepth(bmp.get()), 32);
}
