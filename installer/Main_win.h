#pragma once
// The installer's window TForm1: a fixed dialog-like frame with the label,
// the group of twelve version check boxes and the two command buttons,
// laid out in 96-DPI units and scaled for the monitor it is on. The logic
// lives in TForm1Logic (Main.h); this class only shows its state, forwards
// the events and owns the message boxes.
#include <windows.h>

#include <array>

#include "base/Handles_win.h"
#include "installer/Main.h"

namespace varn::installer {

class TForm1 final : public IForm1View, public IMessages {
public:
    TForm1() = default;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    ~TForm1() override;

    // Creates the window hidden, with all controls; the logic is attached
    // afterwards, so its FormCreate can set the boxes before the first show.
    [[nodiscard]] bool Create(HINSTANCE instance);
    void SetLogic(TForm1Logic* logic) { logic_ = logic; }
    HWND Handle() const { return hwnd_.get(); }
    // Shows the window and runs the message loop until the window is gone.
    int RunMessageLoop();
    // Destroys the window (FormClose runs on the way).
    void Close();

    // IForm1View
    void SetSlotBox(size_t slot, bool ticked, bool enabled) override;
    bool IsSlotTicked(size_t slot) override;
    void SetUninstallEnabled(bool enabled) override;
    bool IsUninstallEnabled() override;
    std::u16string Caption() override;

    // IMessages
    MsgAnswer Show(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                   MsgIcon icon) override;
    void ShowError(const std::u16string& text) override;

private:
    // Nothing crosses into the system's code: what a handler lets escape is
    // noted, and an exception that is no std::exception ends the program.
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    [[nodiscard]] bool CreateControls(HINSTANCE instance);
    void ApplyDpi(UINT dpi);
    int Scale(int px) const { return MulDiv(px, static_cast<int>(dpi_), 96); }
    void OnCommand(WORD id, WORD code);
    void DrawUninstallButton(const DRAWITEMSTRUCT& item);

    WindowHandle hwnd_;  // set on WM_NCCREATE, given up on WM_NCDESTROY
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
