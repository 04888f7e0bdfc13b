#pragma once
// The INI format of install.ini and the StateFile: GBK text (code page 936,
// named explicitly), CR LF line ends, "#" comments, section and key names
// matched without regard to ASCII letter case, values trimmed of blanks and
// at most 2047 characters.
//
// Lines are kept as the file had them, so a rewrite changes only the lines
// it edits; lines it does not understand survive byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::installer {

inline constexpr size_t kIniMaxValue = 2047;

// An integer in decimal or hexadecimal after "$", "0x" or "0X", with an
// optional sign; 32 bits (hexadecimal up to 8 digits). nullopt otherwise.
std::optional<int32_t> ParseIniInteger(std::u16string_view text);

// True when the text survives the trip through GBK unchanged.
bool GbkRepresentable(std::u16string_view text);

class IniFile {
public:
    IniFile() = default;
    static IniFile Parse(std::string_view gbk);
    // Every line followed by CR LF.
    std::string Serialize() const;

    bool SectionExists(std::u16string_view section) const;
    // Distinct key names of the section, in file order.
    std::vector<std::u16string> Keys(std::u16string_view section) const;
    // The first entry of the key wins.
    std::optional<std::u16string> Read(std::u16string_view section, std::u16string_view key) const;
    std::u16string ReadString(std::u16string_view section, std::u16string_view key, std::u16string_view fallback) const;

    // Rewrites the key's first line in place, or appends the key after the
    // last entry of its section, or the section at the end of the file.
    // Throws varn::Error for a text that has no GBK form or breaks a line.
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Removes every line of the key; false when there was none.
    bool DeleteKey(std::u16string_view section, std::u16string_view key);
    // Removes the section's header and everything up to the next header;
    // false when there was no such section.
    bool EraseSection(std::u16string_view section);

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string raw;  // bytes as in the file, without the line end
        Kind kind = Kind::Other;
        std::u16string name;   // section name or key, trimmed
        std::u16string value;  // entries: trimmed and capped
    };
    static Line Classify(std::string raw);
    // [begin, end) line range of the first section of that name.
    bool FindSection(std::u16string_view section, size_t& begin, size_t& end) const;

    std::vector<Line> lines_;
};

}  // namespace varn::installer
