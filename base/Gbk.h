#pragma once
// GBK (code page 936) is the encoding of both INI files, and the code page
// the worker names wherever it needs a Chinese ANSI text. Named explicitly:
// the ANSI code page of the machine may be anything (1252 on English systems).
#include <string>
#include <string_view>

namespace varn {

// Bytes that are not valid GBK become U+FFFD... on Windows the system's own
// replacement; never throws.
std::u16string GbkToUtf16(std::string_view gbk);

// Characters without a GBK form become '?'.
std::string Utf16ToGbk(std::u16string_view text);

}  // namespace varn
