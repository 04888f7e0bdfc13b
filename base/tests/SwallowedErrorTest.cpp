// The note of a swallowed error, seen through the native build's debug switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/Error.h"
#include "base/SwallowedError.h"

namespace varn {
namespace {

std::string NoteOf(const std::exception& error) {
    testing::internal::CaptureStderr();
    NoteSwallowedError(u"OCR", error);
    return testing::internal::GetCapturedStderr();
}

TEST(SwallowedError, NoteNamesTheProgramThePlaceAndTheMessage) {
    ::setenv("VARN_DEBUG", "1", 1);
    SetSwallowedErrorSource(u"");
    EXPECT_EQ(NoteOf(Error(u"refused")), "OCR: refused\n") << "before the program names itself";
    SetSwallowedErrorSource(u"Readlet");
    // Our error carries its text as UTF-16; what() of it would say only "varn::Error".
    EXPECT_EQ(NoteOf(Error(u"连接被拒绝")), "Readlet: OCR: 连接被拒绝\n");
    EXPECT_EQ(NoteOf(ConvertError(u"bad \\u escape")), "Readlet: OCR: bad \\u escape\n");
    EXPECT_EQ(NoteOf(std::runtime_error("parse error")), "Readlet: OCR: parse error\n");
    SetSwallowedErrorSource(u"Varnkit");
    EXPECT_EQ(NoteOf(Error(u"拒绝访问")), "Varnkit: OCR: 拒绝访问\n");
    testing::internal::CaptureStderr();
    NoteSwallowedError(u"FormClose", u"C:\\Temp\\cpginstall");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Varnkit: FormClose: C:\\Temp\\cpginstall\n");
    ::unsetenv("VARN_DEBUG");
    EXPECT_EQ(NoteOf(Error(u"refused")), "") << "without the switch the user's console stays clean";
    SetSwallowedErrorSource(u"");
}

}  // namespace
}  // namespace varn
