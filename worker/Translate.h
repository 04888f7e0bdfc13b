#pragma once
// The pieces of the translation job (fanyi, worker/Jobs.h) that read replies and
// make the Google fallback request.
#include <string>
#include <string_view>

#include "net/Http.h"
#include "weblib/SystemProxy.h"
#include "worker/RunSettings.h"

namespace varn::worker {

inline constexpr char16_t kNetworkFailed[] = u"网络返回失败！";
inline constexpr char16_t kTranslateFailed[] = u"翻译失败！";

// The values of data[].dst of a Baidu sentence translation, joined by CR LF;
// an empty first value leaves no empty line at the start. Anything not as
// expected ends the walk silently with the lines so far.
std::u16string ParseTranslateData(std::u16string_view replyText);

// The Google fallback's query text: the text through GBK and back (what GBK
// cannot hold becomes "?"), then UrlEncodeText.
std::u16string PrepareGoogleQuery(std::u16string_view text);

// Fetches the run's GoogleTranslateSite's "translate_a/single" for the
// prepared text through the proxy, within the run's fetch time-out, and
// returns the page text; empty when the fetch failed.
std::u16string GoogleTranslate(net::IHttpTransport& transport, const weblib::SystemProxy& proxy,
                               const RunSettings& sites, const std::u16string& prepared);

// The translation between the first "[\"" and the next "\",\"" of a Google
// reply (the whole reply when a marker is missing).
std::u16string GoogleTranslationOf(const std::u16string& reply);

// The headword of a Baidu dictionary entry: the reply with its "\u" escapes
// decoded and every backslash removed, cut after "\"result\":\"" and before
// its last two units, then every "\"cont\":{\"" ... "\"}" piece joined, its
// quotes removed, up to the first ":". Throws varn::ConvertError on a
// malformed escape.
std::u16string DictionaryEntry(const std::u16string& replyText);

}  // namespace varn::worker
