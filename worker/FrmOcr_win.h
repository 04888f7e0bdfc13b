#pragma once
// The Win32 window of the worker: a fixed-size frame with the memo mmo1 (a
// real multi-line edit control, whose own copy puts the result on the
// clipboard) and the watchdog timer tmr1.
#include <windows.h>

#include "base/Handles_win.h"
#include "worker/FrmOcr.h"

namespace varn::worker {

class FormOcrWindow final : public IOcrView {
public:
    FormOcrWindow() = default;
    FormOcrWindow(const FormOcrWindow&) = delete;
    FormOcrWindow& operator=(const FormOcrWindow&) = delete;
    ~FormOcrWindow() override;

    [[nodiscard]] bool Create(HINSTANCE instance);
    void SetForm(TFormOcr* form) { form_ = form; }
    HWND Handle() const { return hwnd_.get(); }
    // Shows the window and runs the message loop until the quit request.
    int RunMessageLoop();

    void MemoClear() override;
    void MemoAppendLine(std::u16string_view line) override;
    void MemoCopyAllToClipboard() override;
    void EnableTimer() override;
    void RequestQuit() override;
    void ShowWindowNow() override;

private:
    // noexcept: an exception that is no std::exception ends the program
    // rather than crossing into the system's code.
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    int Scale(int px) const { return MulDiv(px, dpi_, 96); }

    WindowHandle hwnd_;  // set on WM_NCCREATE, given up on WM_NCDESTROY
    HWND mmo1_ = nullptr;
    FontHandle font_;
    UINT dpi_ = 96;
    TFormOcr* form_ = nullptr;
};

}  // namespace varn::worker
