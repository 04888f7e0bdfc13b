#pragma once
// The pieces of the Sogou job (mode "1") that stand apart from the window:
// the multipart upload body, the reply decoding and the text cut.
#include <string>
#include <string_view>

#include "net/Http.h"
#include "worker/LocalClock.h"

namespace varn::worker {

// Eight hyphens and the time as MMDDYYhhmmsszzz (two-digit year): the
// upload's part boundary, unique enough for one upload per worker run.
std::string MultipartBoundary(const LocalDateTime& time);

// The upload body, byte for byte: one part "pic" holding the file at path
// unchanged, sent under fileName as image/bmp in binary transfer encoding.
// Built whole in memory so the content length is known before sending.
// Throws varn::Error when the file cannot be opened for shared reading.
std::string BuildSogouUploadBody(std::string_view boundary, std::string_view fileName, const std::u16string& path);

// The upload reply is outside input that ends up in the OCR request's
// address and Referer header: its control characters (below 0x20, and DEL)
// become "%XX" so that it cannot end a header line or smuggle in another.
// Every other unit stays as it came.
std::u16string EscapeControlCharacters(std::u16string_view text);

// The reply as text: strict UTF-8 first, else the charset the Content-Type
// names (strict UTF-8 when it names none). Throws varn::Error when that
// fails too.
std::u16string SogouReplyText(const net::HttpResponse& reply);

// Every piece between "content":" and the next ","frame", joined with
// nothing between them, with each backslash-n turned into CR LF. No other
// JSON escape is undone.
std::u16string SogouRecognisedText(std::u16string reply);

}  // namespace varn::worker
