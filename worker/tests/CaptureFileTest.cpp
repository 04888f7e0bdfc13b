/*
 * Checks reading a capture from disk, both directly and through the request body builder that
 * starts from a path. Each test works in its own temporary folder. Contents must arrive byte for
 * byte, and a file that is held, missing or really a folder must raise Error on both routes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/Error.h"
#include "tests/support/TempDir.h"
#include "worker/CaptureFile.h"
#include "worker/FormEncode.h"
#include "worker/tests/HeldFile.h"

using namespace varn;
using namespace varn::worker;
using varn::testing::TempDir;
using varn::worker::testing::HeldFile;

TEST(CaptureFile, ReadsEveryByteUntranslated) {
    TempDir dir;
    // The explicit length of 11 keeps the bytes after the embedded NUL; without it the string
    // would end at "BM".
    const std::string bytes(
        "BM\0\r\n\x1A\xFF\r"
        "end",
        11);
    EXPECT_EQ(ReadFileNoShare(dir.Write("test.bmp", bytes)), bytes);
    EXPECT_EQ(ReadFileNoShare(dir.Write(u"\u622a\u56fe.bmp", bytes)), bytes);
    EXPECT_EQ(ReadFileNoShare(dir.Write("empty.bmp", "")), "");
    EXPECT_EQ(BuildBaiduOcrBodyFromFile(dir.Path("empty.bmp")),
              "type=commontext&image=data%3Aimage%2Fbmp%3Bbase64%2C&image_url=");
}

// A capture still held open by its writer must not be read half-written.
TEST(CaptureFile, RefusesAFileHeldOpenElsewhere) {
    TempDir dir;
    const std::u16string path = dir.Write("test.bmp", "BM");
    {
        // The inner scope ends the hold before the last read, which shows that the refusal came
        // from the open handle and not from the file.
        HeldFile holder(path);
        EXPECT_THROW(ReadFileNoShare(path), Error);
        EXPECT_THROW(BuildBaiduOcrBodyFromFile(path), Error);
    }
    EXPECT_EQ(ReadFileNoShare(path), "BM");
}

TEST(CaptureFile, FailsWithTheFileNamedWhenItCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir.Dir() / "test.bmp");
    for (const std::u16string& path : {dir.Path("test.bmp"), dir.Path("missing.bmp")}) {
        try {
            (void)ReadFileNoShare(path);
            // Records the failure without leaving the test, so the other path is still tried.
            ADD_FAILURE() << "no error for a folder or a missing file";
        } catch (const Error& e) {
            EXPECT_NE(e.Message().find(path), std::u16string::npos);
        }
        EXPECT_THROW(BuildBaiduOcrBodyFromFile(path), Error);
    }
}
