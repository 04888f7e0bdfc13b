#pragma once
// The skeleton both programs' main windows share: the window class, the tie
// between the window and the object that handles its messages, and the rule
// that no exception crosses into the system's code.
#include <windows.h>

#include <exception>
#include <string_view>

#include "base/Handles_win.h"
#include "base/SwallowedError.h"

namespace varn {

// Form derives from FormWindow<Form>, names its window class in
// `static constexpr wchar_t kClassName[]` and handles its messages in
// `LRESULT HandleMessage(UINT, WPARAM, LPARAM)`, with FormWindow<Form> as a
// friend. Its destructor destroys the window (`hwnd_.reset()`) while the
// members the window's last messages use are still there.
template <class Form>
class FormWindow {
protected:
    FormWindow() = default;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    ~FormWindow() = default;

    // Registers the class for a main window of the programs' look (the arrow
    // cursor, the dialog face colour behind the controls, the standard
    // application icon) and creates the window, bound to this object from
    // its first message on.
    [[nodiscard]] bool CreateForm(HINSTANCE instance, DWORD exStyle, const wchar_t* caption, DWORD style, int x, int y,
                                  int width, int height) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Procedure;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wc.lpszClassName = Form::kClassName;
        if (!RegisterClassExW(&wc)) return false;
        return CreateWindowExW(exStyle,
                               Form::kClassName,
                               caption,
                               style,
                               x,
                               y,
                               width,
                               height,
                               nullptr,
                               nullptr,
                               instance,
                               static_cast<Form*>(this)) != nullptr;
    }

    WindowHandle hwnd_;  // set on WM_NCCREATE, given up on WM_NCDESTROY

private:
    // What a handler lets escape is noted under the class name and the
    // message counts as handled (a failed allocation while painting, say);
    // an exception that is no std::exception ends the program.
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
        if (msg == WM_NCCREATE) {
            auto* self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->hwnd_.reset(hwnd);
        }
        auto* self = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        LRESULT result = 0;
        try {
            result = self->HandleMessage(msg, wp, lp);
        } catch (const std::exception& e) {
            // wchar_t is a UTF-16 code unit on Windows.
            NoteSwallowedError(reinterpret_cast<const char16_t*>(Form::kClassName), e);
        }
        // The window is gone once this message is handled.
        if (msg == WM_NCDESTROY) self->hwnd_.release();
        return result;
    }
};

}  // namespace varn
