#pragma once
// Where Readlet's run-time settings live: Readlet reads them, Varnkit writes
// the machine-wide OcrServer value and removes it again.
#include <string_view>

#include "base/Registry.h"

namespace varn {

inline constexpr std::u16string_view kMachineSettingsKey = u"SOFTWARE\\Varn\\Readlet";
inline constexpr std::u16string_view kUserSettingsKey = u"Software\\Varn\\Readlet";
// The parents Varnkit may have created for kMachineSettingsKey, innermost
// first; each goes again only when it is left empty.
inline constexpr std::u16string_view kMachineSettingsParents[] = {u"SOFTWARE\\Varn"};
// The 64-bit view on every system, whatever the program's bitness: what an
// administrator writes with the system's own tools (and Varnkit writes) is
// what Readlet reads, with no copy hidden under Wow6432Node.
inline constexpr RegView kSettingsView = RegView::View64;

// Sends all three OCR modes to one service (readlet-ocrd serves them on one
// port); the translation sites each have their own value.
inline constexpr std::u16string_view kOcrServerValue = u"OcrServer";
inline constexpr std::u16string_view kBaiduTranslateValue = u"BaiduTranslateSite";
inline constexpr std::u16string_view kGoogleTranslateValue = u"GoogleTranslateSite";
// REG_DWORD, seconds: every wait of one web exchange and of the page fetches.
inline constexpr std::u16string_view kHttpWaitValue = u"HttpWaitSeconds";

}  // namespace varn
