#pragma once
// Recognised lines tidied and arranged, and the three reply shapes the
// worker reads.
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/text/Text.h"

namespace varn::ocrd {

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
