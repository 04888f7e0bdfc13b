#pragma once
// One owner for every kind of system handle: closes what it holds when it
// goes, cannot be copied, can be moved. `Close` is called with the handle;
// `IsSet` says whether a value is a handle at all (most kinds use null for
// "none", some APIs also hand out INVALID_HANDLE_VALUE). Kept free of
// <windows.h> so the core can use it with its own handle kinds.
#include <utility>

namespace varn {

template <typename H>
constexpr bool NotNull(H h) noexcept {
    return h != H{};
}

template <typename H, auto Close, auto IsSet = &NotNull<H>>
class Owner {
public:
    Owner() noexcept = default;
    explicit Owner(H h) noexcept : h_(h) {}
    ~Owner() { reset(); }
    Owner(Owner&& other) noexcept : h_(std::exchange(other.h_, H{})) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(std::exchange(other.h_, H{}));
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    H get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return IsSet(h_); }
    // For APIs that hand the handle out through a pointer; whatever was held
    // is closed first.
    H* out() noexcept {
        reset();
        return &h_;
    }
    void reset(H h = H{}) noexcept {
        if (IsSet(h_)) Close(h_);
        h_ = h;
    }
    // Gives the handle up without closing it (the system already has).
    H release() noexcept { return std::exchange(h_, H{}); }

private:
    H h_{};
};

}  // namespace varn
