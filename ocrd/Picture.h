#pragma once
// Pictures as the worker sends them (BMP 24/32-bit either way up, PNG,
// JPEG), decoded by Leptonica after a look at the header alone.
#include <cstdint>
#include <memory>
#include <string_view>

struct Pix;

namespace varn::ocrd {

struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Refuses what is not worth decoding, from the header only: an empty
// picture or one Leptonica cannot read (400), and one whose header claims
// more than pixelLimit pixels (413), so a small file cannot make the
// decoder allocate gigabytes.
void CheckPicture(std::string_view bytes, uint64_t pixelLimit);

// CheckPicture, then the decoded picture; a body the header promised but
// that does not decode is a 400 too.
PixPtr DecodePicture(std::string_view bytes, uint64_t pixelLimit);

// Leptonica reports every refused picture on stderr; the service answers
// the client instead.
void SilenceLeptonica();

}  // namespace varn::ocrd
