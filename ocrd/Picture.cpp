#include "ocrd/Picture.h"

#include <leptonica/allheaders.h>

#include "ocrd/Decode.h"

namespace varn::ocrd {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

int32_t Int32At(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(v);
}

}  // namespace

void CheckPicture(std::string_view bytes, uint64_t pixelLimit) {
    if (bytes.empty()) throw RequestError(400, "the picture is empty");
    int64_t w = 0, h = 0;
    if (bytes.size() >= 26 && bytes.substr(0, 2) == "BM") {
        // Leptonica learns a BMP's size only by decoding it whole; the
        // header says it in two fields (a negative height: rows top-down).
        const bool core = Int32At(bytes, 14) == 12;
        w = core ? (static_cast<unsigned char>(bytes[18]) | static_cast<unsigned char>(bytes[19]) << 8)
                 : Int32At(bytes, 18);
        h = core ? (static_cast<unsigned char>(bytes[20]) | static_cast<unsigned char>(bytes[21]) << 8)
                 : Int32At(bytes, 22);
        if (h < 0) h = -h;
    } else {
        l_int32 format = 0, pw = 0, ph = 0, bps = 0, spp = 0, cmap = 0;
        const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
        if (pixReadHeaderMem(data, bytes.size(), &format, &pw, &ph, &bps, &spp, &cmap) == 0) w = pw, h = ph;
    }
    if (w <= 0 || h <= 0) throw RequestError(400, "not a picture (BMP, PNG or JPEG expected)");
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > pixelLimit)
        throw RequestError(413, "the picture claims more pixels than this service accepts");
}

PixPtr DecodePicture(std::string_view bytes, uint64_t pixelLimit) {
    CheckPicture(bytes, pixelLimit);
    PixPtr pix(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!pix) throw RequestError(400, "the picture is damaged");
    return pix;
}

void SilenceLeptonica() { setMsgSeverity(L_SEVERITY_NONE); }

}  // namespace varn::ocrd
