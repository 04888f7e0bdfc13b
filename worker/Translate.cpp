// Any argument of two or more characters without the fetch marker: Chinese
// to English through the Baidu translation endpoint, with the Google
// Translate web endpoint as fallback when Baidu hands the text back as it was.
#include "worker/Translate.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Settings.h"
#include "base/Gbk.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "net/HttpClient.h"
#include "weblib/FetchPage.h"
#include "weblib/TextCut.h"
#include "worker/Encoders.h"
#include "worker/Jobs.h"

namespace varn::worker {
namespace {

using nlohmann::json;

bool Contains(std::u16string_view text, std::u16string_view word) {
    return text.find(word) != std::u16string_view::npos;
}

std::u16string Without(std::u16string text, char16_t unit) {
    std::erase(text, unit);
    return text;
}

// Only a failure before GoogleTranslate returns lands in the catch; a failed
// fetch is an empty page and gives an empty entry.
std::u16string GoogleFallback(net::IHttpTransport& transport, const weblib::SystemProxy& proxy,
                              const RunSettings& sites, const std::u16string& text) {
    try {
        return GoogleTranslationOf(GoogleTranslate(transport, proxy, sites, PrepareGoogleQuery(text)));
    } catch (const std::exception& e) {
        NoteSwallowedError(u"fanyi", e);
        return kTranslateFailed;
    }
}

// The Baidu reply, or nothing when the POST itself failed (no connection, a
// proxy failure, no reply): that is reported as such, not as a failed
// translation.
std::optional<net::HttpResponse> PostOrNothing(net::THTTPClient& client, const std::u16string& address,
                                               std::string body) {
    try {
        return client.Post(address, std::move(body), kFormContentType);
    } catch (const std::exception& e) {
        NoteSwallowedError(u"fanyi", e);
        return std::nullopt;
    }
}

}  // namespace

std::u16string ParseTranslateData(std::u16string_view replyText) {
    std::u16string result;
    const json root = json::parse(Utf16ToUtf8(replyText), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return result;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_array()) return result;
    for (const json& item : *data) {
        if (!item.is_object()) break;
        const auto dst = item.find("dst");
        if (dst == item.end() || !dst->is_string()) break;
        const std::u16string value = Utf8ToUtf16(dst->get_ref<const std::string&>());
        if (!result.empty()) result += u"\r\n";
        result += value;
    }
    return result;
}

std::u16string PrepareGoogleQuery(std::u16string_view text) { return UrlEncodeText(GbkToUtf16(Utf16ToGbk(text))); }

std::u16string GoogleTranslate(net::IHttpTransport& transport, const weblib::SystemProxy& proxy,
                               const RunSettings& sites, const std::u16string& prepared) {
    const std::u16string& site = sites.GoogleTranslateSite;
    weblib::FetchPageArgs args;
    args.address = site + u"/translate_a/single?client=gtx&sl=zh-CN&tl=en&dt=t&q=" + prepared;
    args.method = u"GET";
    args.timeoutSeconds = sites.FetchTimeoutSeconds;
    args.referer = site + u"/";
    args.redirect = true;
    weblib::TResultWebHtml page;
    weblib::FetchPage(transport, proxy, args, page);
    return page.Html;
}

std::u16string GoogleTranslationOf(const std::u16string& reply) {
    std::u16string translation;
    weblib::ExtractFirst(u"[\"", u"\",\"", reply, translation);
    return translation;
}

std::u16string DictionaryEntry(const std::u16string& replyText) {
    std::u16string t;
    weblib::DecodeUnicodeEscapes(replyText, t);
    t = Without(std::move(t), u'\\');
    std::u16string result;
    weblib::ExtractFirst(u"\"result\":\"", u"", t, result);
    result.resize(result.size() > 2 ? result.size() - 2 : 0);
    std::u16string entries;
    weblib::ExtractAll(u"\"cont\":{\"", u"\"}", result, entries);
    std::u16string headword;
    weblib::ExtractFirst(u"", u":", Without(std::move(entries), u'"'), headword);
    return headword;
}

void fanyi(const JobContext& job, const std::u16string& str) {
    net::THTTPClient client(job.platform.Transport());
    // The Referer names the build's Baidu cloud site: OcrServer moves the
    // OCR jobs, not the page the translation presents itself as coming from.
    job.SetUpClient(client, BaiduPageHeaders(settings::BaiduCloudSite));
    const std::vector<std::u16string> lines = {u"from=zh", u"to=en", u"query=" + str, u"source=txt"};
    std::string body = EncodeFormFields(lines);

    try {
        const std::optional<net::HttpResponse> reply =
            PostOrNothing(client, job.session.Sites.BaiduTranslateSite + u"/transapi", std::move(body));
        if (!reply) {
            job.view.MemoAppendLine(kNetworkFailed);
            return;
        }
        const std::u16string text = net::ReplyText(*reply);
        if (Contains(text, u"domain")) {
            const std::u16string translation = ParseTranslateData(text);
            job.view.MemoAppendLine(
                translation != str
                    ? translation
                    : GoogleFallback(job.platform.Transport(), job.session.Proxy, job.session.Sites, str));
        } else if (Contains(text, u"cont")) {
            job.view.MemoAppendLine(DictionaryEntry(text));
        } else {
            job.view.MemoAppendLine(kTranslateFailed);
        }
    } catch (const std::exception& e) {
        // A reply that cannot be read leaves no entry; the dispatch goes on.
        NoteSwallowedError(u"fanyi", e);
    }
}

}  // namespace varn::worker
