#pragma once
// The installer window's logic (unit Main): start-up, the two commands and
// the clean-up at close. The Win32 window TForm1 owns one TForm1Logic, calls
// its handlers from its events and implements IForm1View.
#include <array>
#include <memory>
#include <string>

#include "installer/Platform.h"
#include "installer/Slots.h"
#include "installer/Zip.h"

namespace varn::installer {

inline constexpr std::u16string_view kFormCaption = u"Varn插件V1.27.02";

class IniFile;
class SettingsFolder;
class StateFile;

// What the logic needs from the window. Slots are indices into kSlotTable.
class IForm1View {
public:
    virtual ~IForm1View() = default;
    virtual void SetSlotBox(size_t slot, bool ticked, bool enabled) = 0;
    virtual bool IsSlotTicked(size_t slot) = 0;
    virtual void SetUninstallEnabled(bool enabled) = 0;
    // The window's caption; kFormCaption.
    virtual std::u16string Caption() = 0;
};

class TForm1Logic {
public:
    TForm1Logic(Platform& platform, IForm1View& view);
    ~TForm1Logic();
    TForm1Logic(const TForm1Logic&) = delete;
    TForm1Logic& operator=(const TForm1Logic&) = delete;

    // Start-up: unpack the payload into WorkDir, open install.ini and the
    // StateFile, read the offers, discover the hosts, build the plans, set
    // the check boxes and the Uninstall button. Throws varn::Error; the
    // window then shows the text in the standard error box and closes.
    void FormCreate();
    // Deletes WorkDir without following links; never fails, and tells the
    // user nothing: a WorkDir that stays is noted in the debug output.
    void FormClose() noexcept;
    // The commands never throw: their errors reach IMessages::ShowError.
    void btn_InstallClick() noexcept;
    void btn_UninstallClick() noexcept;

    // The machine-wide OcrServer value that Install writes (and records, so
    // that Uninstall removes it); empty: none.
    void SetOcrServer(std::u16string address) { ocrServer_ = std::move(address); }

    // For tests and the window: the state after FormCreate.
    const std::array<VersionSlot, kSlotCount>& Slots() const { return slots_; }
    const std::u16string& WorkDir() const { return workDir_; }
    const std::u16string& SettingsDir() const { return settingsDir_; }

private:
    void InstallSelected();
    void UninstallRecorded();

    Platform& p_;
    IForm1View& view_;
    std::u16string workDir_;
    std::u16string settingsDir_;
    std::unique_ptr<IniFile> configFile_;
    std::unique_ptr<SettingsFolder> settings_;
    std::unique_ptr<StateFile> stateFile_;
    Payload payload_;  // what Install copies; WorkDir only mirrors it
    std::array<VersionSlot, kSlotCount> slots_{};
    std::u16string ocrServer_;
};

}  // namespace varn::installer
