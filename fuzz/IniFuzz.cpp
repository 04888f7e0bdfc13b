// The INI reader and writer over arbitrary bytes: one edit, chosen by the
// input, and the lines it does not touch must come back byte for byte.
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Gbk.h"
#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "installer/Ini.h"

using varn::installer::IniFile;

namespace {

// The file's lines as the format defines them: LF ends a line, a CR before
// it belongs to the line end.
std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        if (end > pos && bytes[end - 1] == '\r') --end;
        lines.emplace_back(bytes.substr(pos, end - pos));
        pos = next;
    }
    return lines;
}

// `after` is `before` with the lines in [at, at + removed) replaced by
// `added` new ones, for some `at`.
bool OnlyChanged(const std::vector<std::string>& before, const std::vector<std::string>& after, size_t removed,
                 size_t added) {
    if (before.size() + added != after.size() + removed) return false;
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return before.size() - head - tail <= removed && after.size() - head - tail <= added;
}

// Lines only taken out, anywhere: `after` is a subsequence of `before`.
bool OnlyRemoved(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    size_t j = 0;
    for (size_t i = 0; i < before.size() && j < after.size(); ++i)
        if (before[i] == after[j]) ++j;
    return j == after.size();
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A name the format can hold as itself: written as "name=" or "[name]" it
// reads back as the same name.
bool PlainKey(std::u16string_view key) {
    return !key.empty() && !IsBlank(key.front()) && !IsBlank(key.back()) && key.front() != u'#' &&
           key.front() != u'[' && key.find(u'=') == std::u16string_view::npos;
}
bool PlainSection(std::u16string_view name) {
    return (name.empty() || (!IsBlank(name.front()) && !IsBlank(name.back()))) &&
           name.find(u']') == std::u16string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte() % 4;
    // Names and value are GBK bytes, as a file would carry them.
    const std::u16string section = varn::GbkToUtf16(in.Field());
    const std::u16string key = varn::GbkToUtf16(in.Field());
    const std::u16string value = varn::GbkToUtf16(in.Field());
    const std::string_view file = in.Rest();

    const std::vector<std::string> before = Lines(file);
    IniFile ini = IniFile::Parse(file);
    FUZZ_CHECK(Lines(ini.Serialize()) == before);

    switch (op) {
    case 0: {  // reading only
        for (const std::u16string& k : ini.Keys(section)) {
            const std::optional<std::u16string> v = ini.Read(section, k);
            FUZZ_CHECK(v && v->size() <= varn::installer::kIniMaxValue);
        }
        break;
    }
    case 1: {
        bool written = true;
        try {
            ini.WriteString(section, key, value);
        } catch (const varn::Error&) {
            written = false;
        }
        const std::vector<std::string> after = Lines(ini.Serialize());
        if (!written) {
            FUZZ_CHECK(after == before);
            break;
        }
        // In place, inserted into the section, or a new section at the end.
        FUZZ_CHECK(
            OnlyChanged(before, after, 1, 1) || OnlyChanged(before, after, 0, 1) ||
            (after.size() == before.size() + 2 && std::vector<std::string>(after.begin(), after.end() - 2) == before));
        if (PlainKey(key) && PlainSection(section)) {
            const std::u16string expected(varn::TrimBlanks(value).substr(0, varn::installer::kIniMaxValue));
            FUZZ_CHECK(ini.Read(section, key) == expected);
            FUZZ_CHECK(IniFile::Parse(ini.Serialize()).Read(section, key) == expected);
        }
        break;
    }
    case 2: {
        const bool had = ini.Read(section, key).has_value();
        FUZZ_CHECK(ini.DeleteKey(section, key) == had);
        const std::vector<std::string> after = Lines(ini.Serialize());
        FUZZ_CHECK(OnlyRemoved(before, after));
        FUZZ_CHECK(!ini.Read(section, key));
        break;
    }
    case 3: {
        const bool had = ini.SectionExists(section);
        FUZZ_CHECK(ini.EraseSection(section) == had);
        const std::vector<std::string> after = Lines(ini.Serialize());
        FUZZ_CHECK(after.size() < before.size() || !had);
        FUZZ_CHECK(OnlyChanged(before, after, before.size() - after.size(), 0));
        break;
    }
    }
    return 0;
}
