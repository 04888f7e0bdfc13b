#pragma once
// What every target shares: a reader that splits the fuzzer's bytes into
// the pieces a target needs, and the check that turns a broken invariant
// into an abort libFuzzer reports (a plain return would hide it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace varn::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return rest_.empty(); }
    uint8_t Byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Bytes up to the next `separator` (consumed), or all that is left.
    std::string_view Field(char separator = '\0') {
        const size_t at = rest_.find(separator);
        const std::string_view field = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return field;
    }
    std::string_view Rest() {
        const std::string_view all = rest_;
        rest_ = {};
        return all;
    }

private:
    std::string_view rest_;
};

// Bytes as UTF-16LE code units (an odd last byte is dropped), so every
// sequence of units, lone surrogates included, can be reached.
inline std::u16string Units(std::string_view bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

// Bytes as units of the same value: for texts that are mostly ASCII.
inline std::u16string Widen(std::string_view bytes) {
    std::u16string out;
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return out;
}

}  // namespace varn::fuzz
