#include "ocrd/Picture.h"

#include <leptonica/allheaders.h>

#include "ocrd/Decode.h"

namespace varn::ocrd {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

void CheckPicture(std::string_view bytes, uint64_t pixelLimit) {
    if (bytes.empty()) throw RequestError(400, "the picture is empty");
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    if (pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
        throw RequestError(400, "not a picture (BMP, PNG or JPEG expected)");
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
