// Windows only: the folder lookup against the real shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/ShellFolder.h"
#include "base/Str.h"

namespace varn {
namespace {

TEST(ShellFolderWin, GetSpecialFolderPathGivesAnExistingFolder) {
    const std::u16string appData = GetSpecialFolderPath(kCsidlAppData);
    ASSERT_FALSE(appData.empty());
    EXPECT_NE(appData.back(), u'\\');
    const DWORD attributes = GetFileAttributesW(W(appData));
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
}  // namespace varn
