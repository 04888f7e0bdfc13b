// The text an exception shows the user.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/Error.h"

namespace varn {
namespace {

TEST(ErrorText, IsOurTextOrEachByteOfWhat) {
    EXPECT_EQ(ErrorText(Error(u"连接被拒绝")), u"连接被拒绝") << "not what(), which says only \"varn::Error\"";
    EXPECT_EQ(ErrorText(ConvertError(u"bad \\u escape")), u"bad \\u escape");
    EXPECT_EQ(ErrorText(std::runtime_error("parse error")), u"parse error");
    EXPECT_EQ(ErrorText(std::bad_alloc()), u"std::bad_alloc");
    // A byte above 0x7F is one code unit of its own value; a signed char
    // widened as it stands would give U+FFE9.
    EXPECT_EQ(ErrorText(std::runtime_error("caf\xE9")), u"caf\u00E9");
}

}  // namespace
}  // namespace varn
