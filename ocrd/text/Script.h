#pragma once
// Simplified and Traditional Chinese: which script a character belongs to,
// which script a capture is set in, and a Traditional line put back
// together where the recogniser, trained mostly on Simplified text, read a
// Traditional character as its Simplified form. OpenCC's tables decide:
// its character tables say which characters belong to one script only, and
// its phrase converter chooses a Simplified character's Traditional form
// from the phrase it stands in.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varn::ocrd {

enum class Script {
    Both,         // written alike in both scripts (人, 台), or no Chinese
    Simplified,   // only Simplified writes it (纸, 识)
    Traditional,  // only Traditional writes it (紙, 識)
};

// How many characters of each script a capture shows.
struct ScriptCount {
    size_t simplified = 0, traditional = 0;
};

// A capture is Traditional when it shows Traditional characters and not
// many more Simplified ones than that: the recogniser knows only some
// Traditional characters and reads the others as their Simplified forms,
// while a Simplified capture shows no Traditional character at all, or one
// name among many Simplified words.
constexpr double kTraditionalShare = 0.25;
bool IsTraditional(const ScriptCount& count);

class ChineseScripts {
public:
    // Loads OpenCC's tables from `dataDir` (Debian's /usr/share/opencc).
    // Throws std::runtime_error when they cannot be read.
    explicit ChineseScripts(const std::string& dataDir);
    ~ChineseScripts();
    ChineseScripts(const ChineseScripts&) = delete;
    ChineseScripts& operator=(const ChineseScripts&) = delete;

    // The script of one character (UTF-8); Both for anything else.
    Script Of(std::string_view character) const;

    // The Traditional forms of a Simplified-only character; empty for any
    // other.
    std::vector<std::string> TraditionalForms(std::string_view character) const;

    // The line with each Simplified-only character in the Traditional form
    // OpenCC's phrases give it; every other character (Latin, digits,
    // punctuation, characters of both scripts) as it was.
    std::string ToTraditional(std::string_view line) const;

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

}  // namespace varn::ocrd
