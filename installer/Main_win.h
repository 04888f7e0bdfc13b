#pragma once
// The installer's window TForm1: a fixed dialog-like frame with the label,
// the group of twelve version check boxes and the two command buttons,
// laid out in 96-DPI units and scaled for the monitor it is on. The logic
// lives in TForm1Logic (Main.h); this class only shows its state, forwards
// the events and owns the message boxes.
#include <windows.h>

#include <array>

#include "base/Handles_win.h"
#include "base/Window_win.h"
#include "installer/Main.h"

namespace varn::installer {

class TForm1 final : public FormWindow<TForm1>, public IForm1View, public IMessages {
public:
    static constexpr wchar_t kClassName[] = L"TForm1";

    TForm1() = default;
    ~TForm1() override;

    // Creates the window hidden, with all controls; the logic is attached
    // afterwards, so its FormCreate can set the boxes before the first show.
    [[nodiscard]] bool Create(HINSTANCE instance);
    void SetLogic(TForm1Logic* logic) { logic_ = logic; }
    // Shows the window and runs the message loop until the window is gone.
    int RunMessageLoop();
    // Destroys the window (FormClose runs on the way).
    void Close();

    // IForm1View
    void SetSlotBox(size_t slot, bool ticked, bool enabled) override;
    bool IsSlotTicked(size_t slot) override;
    void SetUninstallEnabled(bool enabled) override;
    std::u16string Caption() override;

    // IMessages
    MsgAnswer Show(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                   MsgIcon icon) override;
    void ShowError(const std::u16string& text) override;

private:
    friend class FormWindow<TForm1>;

    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    [[nodiscard]] bool CreateControls(HINSTANCE instance);
    void ApplyDpi(UINT dpi);
    int Scale(int px) const { return MulDiv(px, static_cast<int>(dpi_), 96); }
    void OnCommand(WORD id, WORD code);
    void DrawUninstallButton(const DRAWITEMSTRUCT& item);

    HWND lbl3_ = nullptr;
    HWND grp1_ = nullptr;
    std::array<HWND, kSlotCount> slotBoxes_{};
    HWND btnInstall_ = nullptr;
    HWND btnUninstall_ = nullptr;
    FontHandle formFont_;
    FontHandle labelFont_;
    FontHandle uninstallFont_;
    UINT dpi_ = 96;
    TForm1Logic* logic_ = nullptr;
    bool busy_ = false;  // a command is running (its message boxes may be up)
};

}  // namespace varn::installer
