#pragma once
// The reply shapes of the worker's three protocols: the recognised lines,
// and the error replies, none of which may read as recognised text.
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/protocols/Protocol.h"
#include "ocrd/text/Text.h"

namespace varn::ocrd {

// The one mode "1" body the worker answers with its "capture again" notice.
inline constexpr std::string_view kSogouRetryNotice = "{\"success\":0}";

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

// What an error reply carries, ready for the wire.
struct ErrorBody {
    std::string contentType;
    std::string body;
};

// The error reply in the shape `protocol`'s client reads. The worker reads every reply body, whatever
// its status, so none of these may look like recognised text to it.
ErrorBody ErrorReply(Protocol protocol, int status, std::string_view message);

}  // namespace varn::ocrd
