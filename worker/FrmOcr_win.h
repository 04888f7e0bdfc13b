#pragma once
// The Win32 window of the worker: a fixed-size frame with the memo mmo1 (a
// real multi-line edit control, whose own copy puts the result on the
// clipboard) and the watchdog timer tmr1.
#include <windows.h>

#include "base/Handles_win.h"
#include "base/Window_win.h"
#include "worker/FrmOcr.h"

namespace varn::worker {

class FormOcrWindow final : public FormWindow<FormOcrWindow>, public IOcrView {
public:
    static constexpr wchar_t kClassName[] = L"TFormOcr";

    FormOcrWindow() = default;
    ~FormOcrWindow() override;

    [[nodiscard]] bool Create(HINSTANCE instance);
    void SetForm(TFormOcr* form) { form_ = form; }
    // Shows the window and runs the message loop until the quit request.
    int RunMessageLoop();

    void MemoClear() override;
    void MemoAppendLine(std::u16string_view line) override;
    void MemoCopyAllToClipboard() override;
    void EnableTimer() override;
    void RequestQuit() override;
    void ShowWindowNow() override;

private:
    friend class FormWindow<FormOcrWindow>;

    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    int Scale(int px) const { return MulDiv(px, dpi_, 96); }

    HWND mmo1_ = nullptr;
    FontHandle font_;
    UINT dpi_ = 96;
    TFormOcr* form_ = nullptr;
};

}  // namespace varn::worker
