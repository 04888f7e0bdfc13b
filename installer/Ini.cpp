/*
 * Holds a GBK-encoded INI file as a list of lines, each with its original bytes beside the section
 * or entry read from them. Parse fills the list, lookups and edits work on it through FindSection,
 * and Serialize writes the bytes back, so comments and unknown lines survive an edit. Names are
 * compared without regard to case, and where a section occurs twice only the first one is used.
 */
#include "installer/Ini.h"

#include "base/Error.h"
#include "base/Gbk.h"
#include "base/Str.h"

namespace varn::installer {
namespace {

// A line break inside a name or value would split into a further line at the next Parse, so it is
// refused, as is text that GBK would alter.
void CheckWritable(std::u16string_view text) {
    for (char16_t c : text)
        if (c == u'\r' || c == u'\n' || c == 0) throw Error(u"INI 文本不能含有换行符：" + std::u16string(text));
    if (!GbkRepresentable(text)) throw Error(u"INI 文本无法以 GBK 保存：" + std::u16string(text));
}

}  // namespace

// Takes an optional sign, then "$" or "0x" with hexadecimal digits, or plain decimal digits. The
// whole text must match: blanks, trailing characters or a bare prefix give nullopt.
std::optional<int32_t> ParseIniInteger(std::u16string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
        negative = s[0] == u'-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s[0] == u'$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char16_t c : s) {
        const int d = base == 16 ? HexDigitValue(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
        if (d < 0) return std::nullopt;
        v = v * base + d;
        // Checked after each digit, so v stays below 2^32 before the next multiplication and the
        // 64-bit sum cannot wrap.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    // Decimal must fit the signed range: "-2147483648" passes, "2147483648" does not.
    if (base == 10 && v > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
    // Hexadecimal covers all 32 bits ($FFFFFFFF is -1), as the class
    // library's integer conversion does.
    const auto bits = static_cast<uint32_t>(v);
    const auto n = static_cast<int32_t>(bits);
    // Negated as unsigned, because negating the lowest int32_t would overflow; "-$FFFFFFFF" gives
    // 1.
    return negative ? static_cast<int32_t>(0u - bits) : n;
}

// Text that GBK cannot hold does not come back the same from the round trip.
bool GbkRepresentable(std::u16string_view text) { return GbkToUtf16(Utf16ToGbk(text)) == text; }

// Blank lines, "#" lines, an unclosed "[" and lines without a key or "=" keep the default kind;
// lookups pass over them, but their bytes stay in raw.
IniFile::Line IniFile::Classify(std::string raw) {
    Line line;
    const std::u16string text = GbkToUtf16(raw);
    line.raw = std::move(raw);
    const std::u16string_view t = TrimBlanks(text);
    if (t.empty() || t[0] == u'#') return line;
    if (t[0] == u'[') {
        const size_t close = t.find(u']');
        if (close != std::u16string_view::npos) {
            line.kind = Kind::Section;
            line.name = TrimBlanks(t.substr(1, close - 1));
        }
        return line;
    }
    const size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) return line;
    const std::u16string_view key = TrimBlanks(t.substr(0, eq));
    if (key.empty()) return line;
    line.kind = Kind::Entry;
    line.name = key;
    // Only the value handed to readers is cut to kIniMaxValue; raw keeps the full text for
    // Serialize.
    line.value = TrimBlanks(t.substr(eq + 1)).substr(0, kIniMaxValue);
    return line;
}

// For "a=1\r\nb=2" the LF is at 4, so the next line starts at 5 and dropping the CR leaves "a=1".
// A final line break adds no empty line.
IniFile IniFile::Parse(std::string_view gbk) {
    IniFile ini;
    size_t pos = 0;
    while (pos < gbk.size()) {
        // LF never occurs inside a GBK character, so splitting bytes is safe.
        size_t end = gbk.find('\n', pos);
        const size_t next = end == std::string_view::npos ? gbk.size() : end + 1;
        if (end == std::string_view::npos) end = gbk.size();
        if (end > pos && gbk[end - 1] == '\r') --end;
        ini.lines_.push_back(Classify(std::string(gbk.substr(pos, end - pos))));
        pos = next;
    }
    return ini;
}

// Every line ends in CR LF here, even if it was read with a bare LF or none.
std::string IniFile::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

// On success begin is the header's index and end is one past the section's last line; on failure
// neither is set, so callers must check the result first.
bool IniFile::FindSection(std::u16string_view section, size_t& begin, size_t& end) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !EqualsNoCase(lines_[i].name, section)) continue;
        begin = i;
        end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
        return true;
    }
    return false;
}

bool IniFile::SectionExists(std::u16string_view section) const {
    size_t b, e;
    return FindSection(section, b, e);
}

std::vector<std::u16string> IniFile::Keys(std::u16string_view section) const {
    std::vector<std::u16string> keys;
    size_t b, e;
    if (!FindSection(section, b, e)) return keys;
    for (size_t i = b + 1; i < e; ++i) {
        if (lines_[i].kind != Kind::Entry) continue;
        bool seen = false;
        // A repeated key is listed once, in its first spelling, matching Read, which returns the
        // first entry.
        for (const auto& k : keys) seen |= EqualsNoCase(k, lines_[i].name);
        if (!seen) keys.push_back(lines_[i].name);
    }
    return keys;
}

std::optional<std::u16string> IniFile::Read(std::u16string_view section, std::u16string_view key) const {
    size_t b, e;
    if (!FindSection(section, b, e)) return std::nullopt;
    for (size_t i = b + 1; i < e; ++i)
        if (lines_[i].kind == Kind::Entry && EqualsNoCase(lines_[i].name, key)) return lines_[i].value;
    return std::nullopt;
}

std::u16string IniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view fallback) const {
    auto v = Read(section, key);
    // The fallback stands in for a missing key or section only; an entry with an empty value gives
    // the empty string.
    return v ? *v : std::u16string(fallback);
}

void IniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    // All three checks come before any change, so a throw leaves the lines as they were.
    CheckWritable(section);
    CheckWritable(key);
    CheckWritable(value);
    const std::u16string text = std::u16string(key) + u"=" + std::u16string(value);
    // Going through Classify makes the stored line equal to what Parse would give, so blanks
    // around the value are trimmed for readers at once.
    Line line = Classify(Utf16ToGbk(text));
    size_t b, e;
    if (!FindSection(section, b, e)) {
        lines_.push_back(Classify(Utf16ToGbk(u"[" + std::u16string(section) + u"]")));
        lines_.push_back(std::move(line));
        return;
    }
    size_t insertAt = b + 1;
    for (size_t i = b + 1; i < e; ++i) {
        if (lines_[i].kind != Kind::Entry) continue;
        if (EqualsNoCase(lines_[i].name, key)) {
            lines_[i] = std::move(line);
            return;
        }
        // A new key goes right after the last entry: with the header at 4, entries at 5 and 6 and
        // a blank line at 7, it is inserted at 7 and the blank line stays below it.
        insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

bool IniFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
    size_t b, e;
    if (!FindSection(section, b, e)) return false;
    bool found = false;
    // Runs backwards so that an erase does not shift lines still to be visited, and stops before
    // the header at b. It removes every duplicate; otherwise Read would find the next one.
    for (size_t i = e; i-- > b + 1;) {
        if (lines_[i].kind == Kind::Entry && EqualsNoCase(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
        }
    }
    return found;
}

bool IniFile::EraseSection(std::u16string_view section) {
    size_t b, e;
    if (!FindSection(section, b, e)) return false;
    // Takes the header and everything up to the next header, comments and blank lines included.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(b), lines_.begin() + static_cast<std::ptrdiff_t>(e));
    return true;
}

}  // namespace varn::installer
