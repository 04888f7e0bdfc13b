#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ocrd/Errors.h"
#include "ocrd/Picture.h"

using namespace varn::ocrd;

namespace {

std::string Data(const std::string& name) {
    std::ifstream in(std::string(OCRD_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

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
    EXPECT_LE(ReadPictureHeader(Data("capture-progressive.jpg")).scans, 20u);
}

TEST(Picture, BmpHeaderFields) {
    std::string bmp = Data("capture.bmp");
    // Rows top-down: a negative height.
    bmp.replace(22, 4, Le32(static_cast<uint32_t>(-52)));
    EXPECT_EQ(ReadPictureHeader(bmp).height, 52u);
    bmp.replace(18, 4, Le32(100000));
    bmp.replace(22, 4, Le32(100000));
    EXPECT_EQ(StatusOf(bmp), 413);
    bmp.replace(18, 4, Le32(static_cast<uint32_t>(-5)));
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
    for (const Case& c : {Case{"empty", "", 400},
                          Case{"GIF", "GIF89a\x20\x4e\x20\x4e", 415},
                          Case{"text", "hello", 415},
                          Case{"JPEG without a frame", jpeg.substr(0, 20), 400},
                          Case{"PNG cut in its header", Data("capture.png").substr(0, 20), 400}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusOf(c.bytes), c.status);
    }
}
