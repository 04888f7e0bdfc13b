// Mode "3": the Youdao demo OCR job through the dispatch, on fakes.
#include <gtest/gtest.h>

#include "Settings.h"
#include "base/Error.h"
#include "worker/tests/WorkerFakes.h"

namespace varn::worker {
namespace {

using testing::Reply;
using testing::WorkerTest;

// Runs the job on a scripted transport and a fake window, checking the form it posts, what it
// leaves on the clipboard and the order of events. Replies are scripted before the run; the body
// then travels through the memo to the clipboard. Most tests go through the whole dispatch, while
// the proxy test calls YDOCR directly so that it can choose the system proxy.
class YoudaoOcrTest : public WorkerTest {};

TEST_F(YoudaoOcrTest, RequestIsTheFormPostWithItsOwnHeaders) {
    // 57 bytes make one full Base64 line and its break; two more give "+".
    WriteCapture(std::string(57, '\xff') + "\xfb\xef");
    Script().Reply(Reply(200, "{}", u"application/json", {{u"Set-Cookie", u"a=1"}}));
    Run(u"3");
    ASSERT_EQ(Requests().size(), 1u);
    const net::HttpRequest& r = Requests()[0];
    const std::u16string site = settings::YoudaoDemoSite;
    EXPECT_EQ(r.method, u"POST");
    EXPECT_EQ(r.url, site + u"/ocrapi1");
    std::string picture;
    // 57 bytes of 0xFF are 19 groups of three, each encoded as four slashes: 76 characters, every
    // one escaped as %2F.
    for (int i = 0; i < 76; ++i) picture += "%2F";
    // The last two bytes, FB EF, encode as "++8=" and so arrive as %2B%2B8%3D. The line break
    // before them is escaped as %0D%0A, and none follows the final short line.
    EXPECT_EQ(r.body, "imgBase=data%3Aimage%2Fbmp%3Bbase64%2C" + picture + "%0D%0A%2B%2B8%3D&lang=auto&company=");
    // No Accept-Encoding and no Cookie: this client announces neither.
    const std::vector<net::Header> expected = {
        {u"Content-Type", u"application/x-www-form-urlencoded; charset=UTF-8"},
        {u"User-Agent",
         u"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/47.0.2526.106 "
         u"BIDUBrowser/8.7 Safari/537.36"},
        {u"Accept", u"*/*"},
        {u"Accept-Language", u"zh-CN,zh;q=0.8"},
        {u"Origin", site},
        {u"Referer", site + u"/ocrdemo"},
        {u"X-Requested-With", u"XMLHttpRequest"},
    };
    EXPECT_EQ(r.headers, expected);
    // The watchdog is armed before the request; the hand-off follows it, and
    // the quit is requested once (the dispatch used to request it twice).
    EXPECT_EQ(events_, (testing::Events{"timer", "request", "append", "copy", "quit"}));
    EXPECT_EQ(view_.clipboard, u"{}\r\n");
    EXPECT_FALSE(CaptureExists());
}

// The reply is handed on whole; a reply that never came or cannot be read
// still leaves one empty line, which replaces the clipboard.
TEST_F(YoudaoOcrTest, ReplyIsAppendedWholeOrAsAnEmptyLine) {
    std::string huge;
    // Builds nearly five million bytes with a three-byte character in each row, so a size limit or
    // a character split between chunks would show.
    for (int i = 0; i < 200000; ++i) huge += "{\"words\":\"\xe8\xa1\x8c " + std::to_string(i) + "\"},\r\n";
    struct Case {
        const char* name;
        bool refused;
        net::HttpResponse reply;
        std::u16string clipboard;
    };
    const Case cases[] = {
        {"json with escapes and lines",
         false,
         Reply(200, "{\"a\":\"\\n\\u4e2d\\\"\",\r\n\"b\":\"\xe4\xb8\xad\"}\n", u"application/json;charset=utf-8"),
         u"{\"a\":\"\\n\\u4e2d\\\"\",\r\n\"b\":\"中\"}\n\r\n"},
        {"not json, truncated",
         false,
         Reply(200, "{\"errorCode\":\"0\",\"Result\":{\"regions\":[{", u""),
         u"{\"errorCode\":\"0\",\"Result\":{\"regions\":[{\r\n"},
        {"404 page", false, Reply(404, "<h1>Not Found</h1>", u"text/html"), u"<h1>Not Found</h1>\r\n"},
        {"500 page", false, Reply(500, "oops", u"text/plain; charset=UTF-8"), u"oops\r\n"},
        {"empty reply", false, Reply(200, "", u""), u"\r\n"},
        {"gbk charset", false, Reply(200, "\xd6\xd0\xce\xc4", u"text/plain; charset=GBK"), u"中文\r\n"},
        {"invalid utf-8, no charset", false, Reply(200, "ok\xff", u"application/json"), u"\r\n"},
        {"invalid utf-8, utf-8 named", false, Reply(200, "ok\xc3", u"application/json; charset=\"UTF-8\""), u"\r\n"},
        {"unknown charset", false, Reply(200, "ok", u"text/plain; charset=x-unknown"), u"\r\n"},
        {"refused", true, {}, u"\r\n"},
        {"huge", false, Reply(200, huge, u"application/json"), Utf8ToUtf16(huge) + u"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the clipboard proves that this case replaced it. The memo is not reset here,
        // so the exact match below also requires each run to clear it before appending.
        view_.clipboard = u"previous";
        events_.clear();
        // Each run deletes the capture, so every case needs a new one.
        WriteCapture("BM");
        if (c.refused) {
            Script().Fail();
        } else {
            Script().Reply(c.reply);
        }
        Run(u"3");
        EXPECT_EQ(view_.clipboard, c.clipboard);
        EXPECT_FALSE(CaptureExists());
        EXPECT_EQ(events_.back(), "quit");
    }
}

TEST_F(YoudaoOcrTest, UnreadableCaptureEscapesBeforeTheWatchdogIsArmed) {
    // The existence check succeeds although no file was written, so the failure comes only when
    // the job reads the capture.
    platform_.pretendCaptureExists = true;
    EXPECT_THROW(Run(u"3"), Error);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(view_.clipboard, u"previous");
    // No event at all means that neither the timer nor the quit was requested before the error got
    // out.
    EXPECT_TRUE(events_.empty());
}

TEST_F(YoudaoOcrTest, SystemProxyIsUsedUnlessLocal) {
    // One capture serves both jobs, since calling the job directly skips the dispatch that removes
    // the file.
    WriteCapture("BM");
    Script().Reply(Reply(200, "x"));
    RunJobWithProxy(&YDOCR, u"10.0.0.2:81");
    Script().Reply(Reply(200, "x"));
    RunJobWithProxy(&YDOCR, u"127.0.0.1:8888");
    ASSERT_EQ(Requests().size(), 2u);
    ASSERT_TRUE(Requests()[0].proxy.has_value());
    EXPECT_EQ(Requests()[0].proxy->host, u"10.0.0.2");
    EXPECT_EQ(Requests()[0].proxy->port, 81);
    // A proxy on the loopback address is dropped, and the request goes out without one.
    EXPECT_FALSE(Requests()[1].proxy.has_value());
}

}  // namespace
}  // namespace varn::worker
