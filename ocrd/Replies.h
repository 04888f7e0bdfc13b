#pragma once
// Recognised lines and the three reply shapes the worker reads.
#include <string>
#include <string_view>
#include <vector>

namespace varn::ocrd {

struct TextLine {
    std::string text;  // UTF-8
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Decodes one UTF-8 sequence at `i` and steps past it; an invalid byte
// reads as itself (>= 0x80, never CJK) so the text passes through unchanged.
char32_t NextCodePoint(std::string_view s, size_t& i);

// CJK ideographs, radicals, kana, CJK punctuation and full-width forms.
bool IsCjk(char32_t c);

// Han ideographs only: no punctuation, kana or full-width forms.
bool IsIdeograph(char32_t c);

// One recognised line as a person would type it: control characters become
// spaces, spaces between two CJK characters (the Chinese model puts one
// between most glyphs) go, other runs of spaces stay, ends are trimmed.
std::string TidyLine(std::string_view utf8);

// Tidies every line, drops the empty ones and orders the rest top to
// bottom (left to right on one height), whatever order the layout gave.
std::vector<TextLine> ArrangeLines(std::vector<TextLine> lines);

// Mode "0": {"data":{"words_result":[{"words":…},…]}}, one entry per line.
std::string BaiduReply(const std::vector<TextLine>& lines);

// Mode "3": the lines joined by CR LF; the worker pastes this whole.
std::string YoudaoReply(const std::vector<TextLine>& lines);

// Mode "1": one {"content":"LINE\n","frame":[…]} entry per line, or exactly
// {"success":0} when there is none. The worker cuts the pieces between
// "content":" and ","frame" and turns only backslash-n back into a line
// break, so the text goes out raw (no escapes it would not undo); see
// SogouContent for the two sequences that cannot.
std::string SogouReply(const std::vector<TextLine>& lines);

// A line's text as it stands in a Sogou entry.
std::string SogouContent(std::string_view text);

}  // namespace varn::ocrd
