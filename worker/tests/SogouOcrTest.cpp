// Mode "1": the Sogou upload and online OCR job through the dispatch, on
// fakes, and the pieces it is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Settings.h"
#include "base/CompilerQuirks.h"
#include "base/Error.h"
#include "worker/SogouOcr.h"
#include "worker/tests/HeldFile.h"
#include "worker/tests/WorkerFakes.h"

namespace varn::worker {
namespace {

using testing::Events;
using testing::Reply;
using testing::WorkerTest;

// Both requests of the job must carry this exact text.
constexpr char16_t kUserAgent[] =
    u"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; WOW64; Trident/6.0; BIDUBrowser 8.7)";

class SogouOcrTest : public WorkerTest {
protected:
    std::u16string Site() const { return settings::SogouPicSite; }
    // Reads the boundary back from the upload's Content-Type header, so that a test can rebuild
    // the body around it. Returns an empty string when no such header was sent, which then fails
    // the comparison.
    std::u16string Boundary(const net::HttpRequest& upload) const {
        const std::u16string prefix = u"multipart/form-data; boundary=";
        for (const net::Header& h : upload.headers) {
            if (h.name == u"Content-Type" && h.value.starts_with(prefix)) return h.value.substr(prefix.size());
        }
        return {};
    }
};

// The digits are month, day, two-digit year, hour, minute, second and three-digit milliseconds,
// each padded with zeros: 06 28 18 09 05 07 003. The year keeps its last two digits, so 2009 gives
// 09 and 2100 gives 00.
TEST(SogouUpload, BoundaryIsEightHyphensAndTheLocalTimeInFifteenDigits) {
    EXPECT_EQ(MultipartBoundary({2018, 6, 28, 9, 5, 7, 3}), "--------062818090507003");
    EXPECT_EQ(MultipartBoundary({2009, 12, 31, 23, 59, 59, 999}), "--------123109235959999");
    EXPECT_EQ(MultipartBoundary({2100, 1, 1, 0, 0, 0, 0}), "--------010100000000000");
}

TEST_F(SogouOcrTest, UploadThenOcrRequestAreByteExactAndShareCookies) {
    // The length is given because the data contains a zero byte, at which a plain literal would
    // end. The line break, the byte 0xff and the closing hyphens would expose an upload that
    // treats the picture as text or confuses it with the delimiter.
    const std::string capture("BM\0\r\n\x1a\xff--", 9);
    WriteCapture(capture);
    // The "%41", the "&" and the quotation marks must arrive in the second request as they are;
    // the address is inserted without percent-encoding.
    const std::string picture = "http://img.example/app/a%41?b=1&c=\"d\"";
    // The cookie set here must come back in the second request as its name and value only, without
    // the path attribute.
    Script().Reply(Reply(200, picture, u"text/html;charset=UTF-8", {{u"Set-Cookie", u"SNUID=A1B2; path=/"}}));
    Script().Reply(Reply(200,
                         R"({"result":[{"content":"a\n","frame":[]},{"content":"b\n","frame":[]}],"success":1})",
                         u"application/json"));
    // 67 milliseconds must be padded to 067 in the boundary.
    platform_.now = {2019, 1, 2, 3, 4, 5, 67};
    Run(u"1");
    ASSERT_EQ(Requests().size(), 2u);

    const net::HttpRequest& upload = Requests()[0];
    const std::u16string boundary16 = Boundary(upload);
    const std::string boundary = Utf16ToUtf8(boundary16);
    // Stamped from the platform's clock at the upload.
    EXPECT_EQ(boundary, "--------010219030405067");
    EXPECT_EQ(upload.method, u"POST");
    EXPECT_EQ(upload.url, Site() + u"/pic/upload_pic.jsp");
    const std::vector<net::Header> uploadHeaders = {
        {u"User-Agent", kUserAgent},
        {u"Accept", u"*/*"},
        {u"Accept-Encoding", u"gzip, deflate"},
        {u"Content-Type", u"multipart/form-data; boundary=" + boundary16},
        {u"Referer", Site() + u"/resource/pic/shitu_intro/index.html"},
        {u"Origin", Site()},
    };
    // Whole lists are compared, so the order of the headers counts as well, and an extra header
    // such as a Cookie on this first request would fail.
    EXPECT_EQ(upload.headers, uploadHeaders);
    // Delimiter lines put two more hyphens before the boundary, which itself begins with eight.
    // The line break after the picture belongs to the closing delimiter, so the capture's own
    // bytes are neither extended nor trimmed.
    EXPECT_EQ(upload.body,
              "--" + boundary + "\r\n" +
                  "Content-Disposition: form-data; name=\"pic\"; filename=\"test.bmp\"\r\n"
                  "Content-Type: image/bmp\r\n"
                  "Content-Transfer-Encoding: binary\r\n"
                  "\r\n" +
                  capture + "\r\n--" + boundary + "--\r\n");

    const net::HttpRequest& ocr = Requests()[1];
    const std::u16string r = Utf8ToUtf16(picture);
    EXPECT_EQ(ocr.method, u"GET");
    EXPECT_EQ(ocr.url, Site() + u"/pic/ocr/ocrOnline.jsp?query=" + r);
    const std::vector<net::Header> ocrHeaders = {
        {u"User-Agent", kUserAgent},
        {u"Accept", u"application/json"},
        {u"Accept-Encoding", u"gzip, deflate"},
        {u"Content-Type", u"application/x-www-form-urlencoded; charset=UTF-8"},
        {u"Referer", Site() + u"/resource/pic/shitu_intro/word_1.html?keyword=" + r},
        {u"Origin", u""},
        {u"X-Requested-With", u"XMLHttpRequest"},
        {u"Cookie", u"SNUID=A1B2"},
    };
    EXPECT_EQ(ocr.headers, ocrHeaders);
    EXPECT_TRUE(ocr.body.empty());

    // Each \n escape becomes CR LF, and appending to the memo adds another, which is why the text
    // ends with an empty line.
    EXPECT_EQ(view_.clipboard, u"a\r\nb\r\n\r\n");
    // No watchdog; the window is shown before the hand-off.
    EXPECT_EQ(events_, (Events{"request", "request", "append", "show", "copy", "quit"}));
    EXPECT_FALSE(CaptureExists());
}

// A reply that injected a header line through the upload address would be
// passed on to the OCR request's address and Referer.
TEST_F(SogouOcrTest, ControlCharactersOfTheUploadReplyAreEscaped) {
    WriteCapture("BM");
    // Covers CR, LF, tab, 0x7F and 0x01 next to characters that must survive: a space, an existing
    // "%41" and two non-ASCII letters. The final line feed is not trimmed but escaped to "%0A".
    Script().Reply(Reply(200, "http://p/x\r\nX-Injected: 1\t\x7f\x01 %41\xc3\xa9\xe4\xb8\xad\n"));
    Script().Reply(Reply(200, "{}"));
    Run(u"1");
    ASSERT_EQ(Requests().size(), 2u);
    const std::u16string escaped = u"http://p/x%0D%0AX-Injected: 1%09%7F%01 %41é中%0A";
    EXPECT_EQ(Requests()[1].url, Site() + u"/pic/ocr/ocrOnline.jsp?query=" + escaped);
    // Index 4 is the Referer in the header order checked by the test above.
    EXPECT_EQ(Requests()[1].headers[4],
              (net::Header{u"Referer", Site() + u"/resource/pic/shitu_intro/word_1.html?keyword=" + escaped}));
    // Tests the edges of the range: 0x00, 0x1F and 0x7F are escaped, while 0x20, 0x7E, 0x80 and a
    // lone surrogate pass unchanged. The explicit length 7 keeps the leading zero unit in the
    // string.
    EXPECT_EQ(EscapeControlCharacters(std::u16string(u"\0\x1f\x20\x7e\x7f\x80\xd800", 7)),
              std::u16string(u"%00%1F\x20\x7e%7F\x80\xd800"));
}

// What the two replies make of the memo, the clipboard and the notice.
TEST_F(SogouOcrTest, RepliesDecideLineOrNotice) {
    // Contains http, so the job goes on to the second request; an upload reply without it is taken
    // as the result itself.
    const net::HttpResponse address = Reply(200, "http://img/1");
    std::string manyPieces = "{\"result\":[";
    std::u16string manyLines;
    // Every piece ends with a comma, the last one too, so the text is not valid JSON; all 50000
    // lines are expected nonetheless.
    for (int i = 0; i < 50000; ++i) {
        manyPieces += "{\"content\":\"\xe8\xa1\x8c" + std::to_string(i) + "\\n\",\"frame\":[1,2]},";
        VARN_GCC12_RESTRICT_BEGIN
        manyLines += u"行" + Utf8ToUtf16(std::to_string(i)) + u"\r\n";
        VARN_GCC12_RESTRICT_END
    }
    manyPieces += "]}";
    // One run: the replies in the order they are served, the number of requests sent (a refused
    // one counts), and what is left afterwards. A clipboard of "previous" means that no line was
    // appended.
    struct Case {
        const char* name;
        std::vector<std::optional<net::HttpResponse>> replies;  // nullopt: refused
        size_t requests;
        std::u16string clipboard;
        bool notice;
    };
    // In these rows a decodable reply containing the word result appends a line, if only an empty
    // one, whatever its status or validity as JSON. Without that word nothing is appended. The
    // notice needs the exact text {"success":0}: one added space or line break is enough to
    // suppress it.
    const Case cases[] = {
        {"escapes other than \\n stay",
         {address, Reply(200, R"({"result":[{"content":"\u4e2d\"\/\t\r\\","frame":0}]})")},
         2,
         u"\\u4e2d\\\"\\/\\t\\r\\\\\r\n",
         false},
        {"result without the start marker", {address, Reply(200, R"({"result":[]})")}, 2, u"\r\n", false},
        {"truncated: the last piece runs to the end",
         {address, Reply(200, R"({"result":[{"content":"ab)")},
         2,
         u"ab\r\n",
         false},
        {"not json", {address, Reply(200, "<html>no result here</html>", u"text/html")}, 2, u"\r\n", false},
        {"500 page with a result",
         {address, Reply(500, R"({"result":[{"content":"x","frame":1}]})")},
         2,
         u"x\r\n",
         false},
        {"many pieces", {address, Reply(200, manyPieces, u"application/json")}, 2, manyLines + u"\r\n", false},
        {"utf-8 first, whatever the charset",
         {address, Reply(200, "{\"result\":[{\"content\":\"\xe4\xb8\xad\",\"frame\"", u"text/plain; charset=GBK")},
         2,
         u"中\r\n",
         false},
        {"gbk when not utf-8",
         {address, Reply(200, "{\"result\":[{\"content\":\"\xd6\xd0\",\"frame\"", u"text/plain; charset=GBK")},
         2,
         u"中\r\n",
         false},
        {"invalid utf-8, no charset",
         {address, Reply(200, "{\"result\":\"\xff\"}", u"application/json")},
         2,
         u"previous",
         false},
        {"upload reply used when it has no http",
         {Reply(200, R"({"result":[{"content":"up","frame":0}]})")},
         1,
         u"up\r\n",
         false},
        {"upload reply {\"success\":0}", {Reply(200, R"({"success":0})")}, 1, u"previous", true},
        {"ocr reply {\"success\":0}", {address, Reply(200, R"({"success":0})")}, 2, u"previous", true},
        {"added space", {Reply(200, R"({"success": 0})")}, 1, u"previous", false},
        {"trailing line break", {Reply(200, "{\"success\":0}\r\n")}, 1, u"previous", false},
        {"leading space", {Reply(200, R"( {"success":0})")}, 1, u"previous", false},
        {"upload refused", {std::nullopt}, 1, u"previous", false},
        {"ocr request refused", {address, std::nullopt}, 2, u"previous", false},
        {"404 upload page without http", {Reply(404, "<h1>Not Found</h1>", u"text/html")}, 1, u"previous", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so clipboard, log and notices are reset by hand. The request
        // list keeps growing and is measured by its difference instead.
        view_.clipboard = u"previous";
        events_.clear();
        platform_.notices.clear();
        const size_t sent = Requests().size();
        for (const auto& reply : c.replies) {
            if (reply) {
                Script().Reply(*reply);
            } else {
                Script().Fail();
            }
        }
        // Each run deletes the capture, as checked at the end of the loop, so the next one needs a
        // new file.
        WriteCapture("BM");
        Run(u"1");
        EXPECT_EQ(Requests().size() - sent, c.requests);
        EXPECT_EQ(view_.clipboard, c.clipboard);
        if (c.notice) {
            EXPECT_EQ(platform_.notices, std::vector<std::u16string>{u"提示|请重新截图！"});
            // The box is answered before the window shows and the quit is
            // posted: a quit already queued would end the box at once.
            const Events tail = {"notice", "show", "copy", "quit"};
            // Needed before the subtraction below: stepping back four entries from the end of a
            // shorter log would be undefined.
            ASSERT_GE(events_.size(), tail.size());
            // Only the end of the log is compared, because the number of requests before the
            // notice differs between the rows.
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), events_.end() - static_cast<long>(tail.size())));
        } else {
            EXPECT_TRUE(platform_.notices.empty());
        }
        // The window appears exactly once in every outcome, including refused connections.
        EXPECT_EQ(std::count(events_.begin(), events_.end(), "show"), 1);
        EXPECT_FALSE(CaptureExists());
        // No scripted reply may be left over, or it would be served to the next row.
        EXPECT_EQ(Script().Pending(), 0u);
    }
}

TEST_F(SogouOcrTest, CaptureHeldByAReaderIsStillSent) {
    WriteCapture("BM");
    // Lives until the end of the test, so the file is open elsewhere for the whole of SGOCR. A
    // read that insisted on exclusive access would fail here.
    testing::HeldFile reader((dir_.Dir() / "test.bmp").u16string());
    Script().Reply(Reply(200, R"({"result":[{"content":"ok","frame":0}]})"));
    // SGOCR is called without the dispatch, so the image path and the empty memo have to be
    // prepared here.
    session_.ImagePath = session_.SettingsDir + u"test.bmp";
    view_.memo.clear();
    SGOCR(Job());
    ASSERT_EQ(Requests().size(), 1u);
    // The two bytes stand between the blank line that ends the part's headers and the closing
    // delimiter, so the capture was sent completely.
    EXPECT_NE(Requests()[0].body.find("\r\n\r\nBM\r\n--"), std::string::npos);
    // The memo is checked, not the clipboard, because copying is done by the dispatch after the
    // job.
    EXPECT_EQ(view_.memo, u"ok\r\n");
}

TEST_F(SogouOcrTest, UnreadableCaptureEscapesWithTheWindowStillHidden) {
    // No file is written: the existence check says yes and the read that follows fails, as when
    // the capture vanishes in between.
    platform_.pretendCaptureExists = true;
    EXPECT_THROW(Run(u"1"), Error);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(view_.clipboard, u"previous");
    // The exception passes through before the window is shown, a line is appended or a quit is
    // posted.
    EXPECT_TRUE(events_.empty());
}

// The first round uses a remote proxy and the second one on the local machine. Requests 0 and 1
// must carry the first, and requests 2 and 3 must go out without any proxy.
TEST_F(SogouOcrTest, SystemProxyCarriesBothRequestsUnlessLocal) {
    for (const char16_t* proxy : {u"10.0.0.2:81", u"127.0.0.1:8888"}) {
        WriteCapture("BM");
        // An http address is needed here so that each round sends both requests.
        Script().Reply(Reply(200, "http://img/1"));
        Script().Reply(Reply(200, "{}"));
        RunJobWithProxy(&SGOCR, proxy);
    }
    ASSERT_EQ(Requests().size(), 4u);
    for (size_t i : {0u, 1u}) {
        ASSERT_TRUE(Requests()[i].proxy.has_value());
        EXPECT_EQ(Requests()[i].proxy->host, u"10.0.0.2");
        EXPECT_EQ(Requests()[i].proxy->port, 81);
    }
    EXPECT_FALSE(Requests()[2].proxy.has_value());
    EXPECT_FALSE(Requests()[3].proxy.has_value());
}

}  // namespace
}  // namespace varn::worker
