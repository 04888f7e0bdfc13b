#include "ocrd/recognition/Picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

#include <leptonica/allheaders.h>
#include <png.h>

#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

uint32_t Byte(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }
uint32_t Le16(std::string_view b, size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(std::string_view b, size_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
uint32_t Be32(std::string_view b, size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

RequestError Broken() { return RequestError(400, "the picture's header is broken"); }

PictureHeader BmpHeader(std::string_view b) {
    if (b.size() < 26) throw Broken();
    PictureHeader h{PictureKind::Bmp};
    if (Le32(b, 14) == 12) {  // the old core header: 16-bit sizes
        h.width = Le16(b, 18), h.height = Le16(b, 20);
        return h;
    }
    const auto width = static_cast<int32_t>(Le32(b, 18));
    const auto height = static_cast<int32_t>(Le32(b, 22));
    // A negative height means rows top-down; a negative width means nothing.
    if (width <= 0 || height == 0 || height == INT32_MIN) throw Broken();
    h.width = static_cast<uint32_t>(width);
    h.height = static_cast<uint32_t>(height < 0 ? -height : height);
    return h;
}

PictureHeader PngHeader(std::string_view b) {
    // The signature, then the IHDR chunk first: length 13, width, height.
    if (b.size() < 24 || Be32(b, 8) != 13 || b.substr(12, 4) != "IHDR") throw Broken();
    return {PictureKind::Png, Be32(b, 16), Be32(b, 20)};
}

bool IsStartOfFrame(uint32_t marker) {
    // C0 to CF, less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressive(uint32_t marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// The DCT coefficients of the frame whose header (after its marker) starts
// at `at`: each component's blocks, counted as libjpeg allocates them (its
// share of the picture by its sampling factors, in whole blocks rounded up
// to the factor), 64 coefficients of 2 bytes a block.
uint64_t CoefficientBytes(std::string_view b, size_t at, uint32_t width, uint32_t height) {
    constexpr uint64_t kBlockBytes = 64 * 2;
    if (at + 8 > b.size()) return 0;
    const uint32_t components = Byte(b, at + 7);
    if (at + 8 + 3 * static_cast<size_t>(components) > b.size()) return 0;
    uint32_t maxH = 1, maxV = 1;
    for (uint32_t i = 0; i < components; ++i) {
        const uint32_t factors = Byte(b, at + 8 + 3 * i + 1);
        maxH = std::max(maxH, factors >> 4), maxV = std::max(maxV, factors & 15);
    }
    auto blocks = [](uint64_t size, uint32_t factor, uint32_t maxFactor) {
        const uint64_t inBlocks = (size * factor + 8ULL * maxFactor - 1) / (8ULL * maxFactor);
        const uint64_t f = std::max<uint32_t>(factor, 1);
        return (inBlocks + f - 1) / f * f;
    };
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < components; ++i) {
        const uint32_t factors = Byte(b, at + 8 + 3 * i + 1);
        bytes += blocks(width, factors >> 4, maxH) * blocks(height, factors & 15, maxV) * kBlockBytes;
    }
    return bytes;
}

// Walks the markers: the frame header gives the size, and every scan is
// counted, skipping its entropy-coded data up to the next real marker.
PictureHeader JpegHeader(std::string_view b) {
    PictureHeader h{PictureKind::Jpeg};
    bool frame = false;
    size_t at = 2;
    for (;;) {
        // Fill bytes (0xFF runs) may stand before any marker.
        while (at < b.size() && Byte(b, at) == 0xFF && at + 1 < b.size() && Byte(b, at + 1) == 0xFF) ++at;
        if (at + 2 > b.size() || Byte(b, at) != 0xFF) break;  // the decoder judges a cut-off tail
        const uint32_t marker = Byte(b, at + 1);
        at += 2;
        if (marker == 0xD9) break;                                           // end of picture
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (at + 2 > b.size()) break;
        const uint32_t length = Be16(b, at);
        if (length < 2) throw Broken();
        if (IsStartOfFrame(marker)) {
            if (at + 7 > b.size()) throw Broken();
            h.height = Be16(b, at + 3), h.width = Be16(b, at + 5);
            frame = true;
            if (IsProgressive(marker)) h.decoderBytes = CoefficientBytes(b, at, h.width, h.height);
        }
        at += length;
        if (marker != 0xDA) continue;
        if (++h.scans > kMaxJpegScans) break;
        // Entropy-coded data: 0xFF is followed by 0x00 (a stuffed byte) or
        // a restart marker inside it; anything else ends the scan.
        while (at + 1 < b.size()) {
            if (Byte(b, at) == 0xFF) {
                const uint32_t next = Byte(b, at + 1);
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
                at += 2;
            } else {
                ++at;
            }
        }
    }
    if (!frame) throw Broken();
    return h;
}

}  // namespace

PictureHeader ReadPictureHeader(std::string_view bytes) {
    if (bytes.empty()) throw RequestError(400, "the picture is empty");
    if (bytes.starts_with("BM")) return BmpHeader(bytes);
    if (bytes.starts_with(kPngSignature)) return PngHeader(bytes);
    if (bytes.starts_with("\xFF\xD8\xFF")) return JpegHeader(bytes);
    throw RequestError(415, "not a picture this service takes (BMP, PNG or JPEG expected)");
}

void CheckPicture(std::string_view bytes, uint64_t pixelLimit) {
    const PictureHeader h = ReadPictureHeader(bytes);
    if (h.width == 0 || h.height == 0) throw Broken();
    if (static_cast<uint64_t>(h.width) * h.height > pixelLimit)
        throw RequestError(413, "the picture claims more pixels than this service accepts");
    if (h.scans > kMaxJpegScans) throw RequestError(413, "the JPEG has more scans than this service decodes");
}

PixPtr DecodePicture(std::string_view bytes, uint64_t pixelLimit) {
    CheckPicture(bytes, pixelLimit);
    PixPtr pix(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!pix) throw RequestError(400, "the picture is damaged");
    return pix;
}

namespace {

struct PngSource {
    std::string_view bytes;
    size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->at) png_error(png, "cut short");
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
}

void IgnorePngMessage(png_structp, png_const_charp) {}
// Quietly back to ReadPngRows' setjmp: the client hears of it, not stderr.
[[noreturn]] void FailPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng reports errors by longjmp: nothing with a destructor lives in
// this frame, and the caller owns what it returns.
Pix* ReadPngRows(PngSource& source) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, IgnorePngMessage);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    Pix* volatile pix = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        Pix* made = pix;
        if (made) pixDestroy(&made);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    // What Leptonica's reader and pixConvertTo32 make of every form: 16-bit
    // samples cut to their high byte, palettes and grey (1, 2 and 4 bits
    // scaled up) spelled out as red, green and blue.
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_longjmp(png, 1);
    pix = pixCreateNoInit(static_cast<l_int32>(width), static_cast<l_int32>(height), 32);
    if (!pix) png_longjmp(png, 1);
    Pix* made = pix;
    if (alpha) pixSetSpp(made, 4);
    l_uint32* data = pixGetData(made);
    const int wpl = pixGetWpl(made);
    // Every pass writes into the picture's own rows: an interlaced picture
    // needs no other buffer either.
    if (passes > 1) std::memset(data, 0, static_cast<size_t>(wpl) * height * 4);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(data + static_cast<size_t>(y) * wpl), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // The rows hold the bytes red, green, blue, alpha; Leptonica's words
    // have red on top.
    for (size_t i = 0, n = static_cast<size_t>(wpl) * height; i < n; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(data + i);
        data[i] = static_cast<l_uint32>(b[0]) << 24 | static_cast<l_uint32>(b[1]) << 16 |
                  static_cast<l_uint32>(b[2]) << 8 | b[3];
    }
    return made;
}

}  // namespace

PixPtr DecodeColourPicture(std::string_view bytes, uint64_t pixelLimit) {
    CheckPicture(bytes, pixelLimit);
    if (bytes.starts_with(kPngSignature)) {
        PngSource source{bytes};
        PixPtr pix(ReadPngRows(source));
        if (!pix) throw RequestError(400, "the picture is damaged");
        return pix;
    }
    PixPtr pix = DecodePicture(bytes, pixelLimit);
    if (pixGetDepth(pix.get()) != 32) pix.reset(pixConvertTo32(pix.get()));
    if (!pix) throw std::runtime_error("cannot convert the picture to colour");
    return pix;
}

void SilenceLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }

}  // namespace varn::ocrd
