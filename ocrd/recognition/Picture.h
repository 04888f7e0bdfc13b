#pragma once
// Pictures as the worker sends them (BMP 24/32-bit either way up, PNG,
// JPEG). Only these three kinds are taken, told by their first bytes, and
// their size is read from the header by our own small readers before any
// decoder sees a byte: the decoders of every other kind Leptonica knows
// stay out of reach of the network.
#include <cstdint>
#include <memory>
#include <string_view>

struct Pix;

namespace varn::ocrd {

struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

enum class PictureKind { Bmp, Png, Jpeg };

struct PictureHeader {
    PictureKind kind;
    uint32_t width = 0, height = 0;
    uint32_t scans = 0;  // JPEG only: start-of-scan markers
    // JPEG only: what the decoder holds beside the decoded picture. A
    // progressive JPEG's scans each refine every block, so all its DCT
    // coefficients are kept until the last (2 bytes each, 64 a block of
    // each component); a sequential one is decoded a row of blocks at a
    // time.
    uint64_t decoderBytes = 0;
};

// decoderBytes per pixel at most: a progressive JPEG whose three
// components are all at full resolution (4:4:4).
constexpr uint64_t kMaxDecoderBytesPerPixel = 6;

// A sane progressive JPEG has ten or so scans; each one is another pass of
// the decoder over the whole picture.
constexpr uint32_t kMaxJpegScans = 64;

// The kind and size as the header states them. 415 for any other kind
// (or nothing at all), 400 for a header that is cut short or broken.
PictureHeader ReadPictureHeader(std::string_view bytes);

// Refuses what is not worth decoding, from the header alone: ReadPictureHeader's
// refusals, a picture claiming more than pixelLimit pixels (413), and a JPEG
// with more than kMaxJpegScans scans (413).
void CheckPicture(std::string_view bytes, uint64_t pixelLimit);

// CheckPicture, then the decoded picture; a body the header promised but
// that does not decode is a 400 too.
PixPtr DecodePicture(std::string_view bytes, uint64_t pixelLimit);

// DecodePicture as 32-bit colour (red, green and blue as pixConvertTo32
// gives them), at 4 bytes a pixel beside the picture's own bytes: a PNG is
// read row by row straight into it, where Leptonica's reader holds the
// whole decoded PNG a second time, and any other form is converted with
// the original freed at once.
PixPtr DecodeColourPicture(std::string_view bytes, uint64_t pixelLimit);

// Leptonica reports every refused picture on stderr; the service answers
// the client instead.
void SilenceLeptonica();

}  // namespace varn::ocrd
