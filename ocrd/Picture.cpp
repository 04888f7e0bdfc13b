#include "ocrd/Picture.h"

#include <leptonica/allheaders.h>

#include "ocrd/Errors.h"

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

void SilenceLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }

}  // namespace varn::ocrd
