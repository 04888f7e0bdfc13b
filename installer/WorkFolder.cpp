/*
 * Draws random names in the system temp folder until the file system says it made a new folder, so
 * creation itself settles whether a name is free.
 */
#include "installer/WorkFolder.h"

#include "base/Error.h"

namespace varn::installer {
namespace {

constexpr size_t kRandomBytes = 8;
// A taken name is someone's plant or a left-over; a few draws are plenty.
constexpr int kAttempts = 8;

std::u16string Hex(const std::string& bytes) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    for (const char c : bytes) {
        // Widened without sign, so that a byte such as 0xAB gives digits 10 and 11, not a negative
        // index.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

}  // namespace

std::u16string MakeWorkFolder(IFileSystem& files, ISystem& system) {
    const std::u16string temp = files.SystemTempFolder();
    for (int i = 0; i < kAttempts; ++i) {
        const std::u16string folder = temp + u"cpginstall-" + Hex(system.RandomBytes(kRandomBytes));
        if (files.MakeNewAdminOnlyFolder(folder)) return folder + u"\\";
    }
    throw Error(u"无法创建工作文件夹：" + temp);
}

}  // namespace varn::installer
