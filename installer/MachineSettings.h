#pragma once
// The machine-wide Readlet setting that Install writes for /ocr-server, and
// its record in the StateFile, so that Uninstall takes back exactly that.
#include <string>

#include "base/Registry.h"
#include "installer/StateFile.h"

namespace varn::installer {

inline constexpr std::u16string_view kSettingsSection = u"设置";
// What Install wrote, and the text the value held before (absent: none).
inline constexpr std::u16string_view kOcrServerRecord = u"OcrServer";
inline constexpr std::u16string_view kOcrServerBeforeRecord = u"OcrServer.before";

// Records, then writes HKLM OcrServer. A value that was there already is
// recorded too, so that Uninstall puts it back. Throws varn::Error.
void WriteOcrServer(IRegistry& registry, StateFile& state, const std::u16string& address);

// Undoes WriteOcrServer when the value still holds what it wrote (a value an
// administrator changed since is theirs and stays): the earlier text comes
// back, or the value goes together with the keys it leaves empty. The
// record goes in every case. Throws varn::Error.
void RemoveRecordedSettings(IRegistry& registry, StateFile& state);

}  // namespace varn::installer
