// Mode "1": the capture goes to the Sogou picture site as a multipart
// upload; the site answers with the stored picture's address, which the
// second request hands to its online OCR page on the same client, so the
// upload's cookies come back with it.
#include "worker/SogouOcr.h"

#include <cstdio>
#include <utility>

#include "base/Error.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "net/HttpClient.h"
#include "weblib/TextCut.h"
#include "worker/CaptureFile.h"
#include "worker/Encoders.h"
#include "worker/Jobs.h"

namespace varn::worker {
namespace {

constexpr char16_t kSogouUserAgent[] =
    u"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; WOW64; Trident/6.0; BIDUBrowser 8.7)";
constexpr char16_t kRecaptureNotice[] = u"请重新截图！";
constexpr char16_t kNoticeCaption[] = u"提示";
constexpr char16_t kSiteFailed[] = u"{\"success\":0}";

std::string TwoDigits(int value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", value % 100);
    return buf;
}

// The name part of a path, as the upload names the file.
std::string FileNamePart(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return Utf16ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string MultipartBoundary(const LocalDateTime& t) {
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", t.millisecond % 1000);
    return "--------" + TwoDigits(t.month) + TwoDigits(t.day) + TwoDigits(t.year) + TwoDigits(t.hour) +
           TwoDigits(t.minute) + TwoDigits(t.second) + millis;
}

std::string BuildSogouUploadBody(std::string_view boundary, std::string_view fileName, const std::u16string& path) {
    std::string body;
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"pic\"; filename=\"").append(fileName).append("\"\r\n");
    body.append("Content-Type: image/bmp\r\n");
    body.append("Content-Transfer-Encoding: binary\r\n");
    body.append("\r\n");
    const size_t tail = 2 + 2 + boundary.size() + 2 + 2;
    AppendFileSharedRead(path, body, tail);
    body.append("\r\n--").append(boundary).append("--\r\n");
    return body;
}

std::u16string EscapeControlCharacters(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += u'%';
            out += kHexDigitsUpper[c >> 4];
            out += kHexDigitsUpper[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string SogouReplyText(const net::HttpResponse& reply) {
    try {
        return Utf8ToUtf16(reply.body);
    } catch (const Error&) {
        return net::ReplyText(reply);
    }
}

std::u16string SogouRecognisedText(std::u16string reply) {
    std::u16string pieces;
    weblib::ExtractAll(u"\"content\":\"", u"\",\"frame\"", std::move(reply), pieces);
    std::u16string out;
    out.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == u'\\' && i + 1 < pieces.size() && pieces[i + 1] == u'n') {
            out += u"\r\n";
            ++i;
        } else {
            out += pieces[i];
        }
    }
    return out;
}

void SGOCR(const JobContext& job) {
    // Unguarded on purpose, like the other OCR jobs: a capture that cannot
    // be read (its writer still holds it) is an error the user must see.
    const std::string boundary = MultipartBoundary(job.platform.LocalTime());
    std::string body = BuildSogouUploadBody(boundary, FileNamePart(job.session.ImagePath), job.session.ImagePath);

    const std::u16string& site = job.session.Sites.SogouPicSite;
    net::THTTPClient client(job.platform.Transport());
    job.SetUpClient(client,
                    {{u"User-Agent", kSogouUserAgent},
                     {u"Accept", u"*/*"},
                     {u"Accept-Encoding", u"gzip, deflate"},
                     {u"Content-Type", u"multipart/form-data; boundary=" + AsciiToUtf16(boundary)},
                     {u"Referer", site + u"/resource/pic/shitu_intro/index.html"},
                     {u"Origin", site}});

    try {
        // The body's Content-Type is one of the client's own headers, in
        // its place among them, so nothing goes ahead of them.
        std::u16string text =
            SogouReplyText(client.Execute(u"POST", site + u"/pic/upload_pic.jsp", std::move(body), {}));
        if (text.find(u"http") != std::u16string::npos) {
            const std::u16string picture = EscapeControlCharacters(text);
            client.SetHeader(u"Accept", u"application/json");
            client.SetHeader(u"Content-Type", kFormContentType);
            client.SetHeader(u"X-Requested-With", u"XMLHttpRequest");
            client.SetHeader(u"Referer", site + u"/resource/pic/shitu_intro/word_1.html?keyword=" + picture);
            client.SetHeader(u"Origin", u"");
            text = SogouReplyText(client.Get(site + u"/pic/ocr/ocrOnline.jsp?query=" + picture));
        }
        if (text.find(u"result") != std::u16string::npos) {
            job.view.MemoAppendLine(SogouRecognisedText(std::move(text)));
        } else if (text == kSiteFailed) {
            job.platform.ShowNotice(kRecaptureNotice, kNoticeCaption);
        }
    } catch (const std::exception& e) {
        // A failed exchange shows only as a missing line; the window is
        // still shown and the dispatch goes on to the hand-off and the quit.
        NoteSwallowedError(u"SGOCR", e);
    }
    job.view.ShowWindowNow();
}

}  // namespace varn::worker
