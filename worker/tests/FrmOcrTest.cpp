// The dispatch of FormCreate and the Baidu OCR job, with the window, the
// system and the network replaced by fakes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Settings.h"
#include "base/Error.h"
#include "base/Str.h"
#include "worker/FrmOcr.h"
#include "worker/tests/WorkerFakes.h"

namespace varn::worker {
namespace {

namespace fs = std::filesystem;

using testing::Reply;

// Tests set the scene first, writing the capture and queueing a reply, then call Run with the
// program's argument and inspect the recorded requests, the fake view, the platform and the
// session.
class FormCreateTest : public testing::WorkerTest {
protected:
    // Has to come before Run, which makes the request that uses up the reply. The defaults
    // describe a successful JSON answer, so a test names only what differs.
    void ReplyWith(std::string body, std::u16string contentType = u"application/json;charset=UTF-8", int status = 200) {
        Script().Reply(Reply(status, std::move(body), std::move(contentType)));
    }
};

TEST_F(FormCreateTest, NoArgumentRecognisesTheCaptureThroughBaidu) {
    WriteCapture("BM");
    ReplyWith(R"({"data":{"words_result":[{"words":"a"},{"words":"b"}]}})");
    Run(u"");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].url, std::u16string(settings::BaiduCloudSite) + u"/aidemo");
    // The parser puts CR LF between values only; the one after "b" is added when the result is
    // handed on as a line.
    EXPECT_EQ(view_.clipboard, u"a\r\nb\r\n");
    EXPECT_TRUE(view_.timerEnabled);
    EXPECT_FALSE(fs::exists(Capture()));
    // Once: the dispatch used to request the quit a second time.
    EXPECT_EQ(view_.quits, 1);
}

TEST_F(FormCreateTest, RequestCarriesTheFormBodyAndHeadersInOrder) {
    // 57 bytes fill exactly one Base64 line, so the expected body holds 76 escaped slashes and
    // then an escaped CR LF before the next field.
    WriteCapture(std::string(57, '\xff'));
    ReplyWith("{}");
    Run(u"0");
    ASSERT_EQ(Requests().size(), 1u);
    const net::HttpRequest& r = Requests()[0];
    EXPECT_EQ(r.method, u"POST");
    const std::string encoded(76, '/');
    std::string picture;
    for (char c : encoded) picture += c == '/' ? "%2F" : std::string(1, c);
    EXPECT_EQ(r.body, "type=commontext&image=data%3Aimage%2Fbmp%3Bbase64%2C" + picture + "%0D%0A&image_url=");
    std::vector<net::Header> expected = testing::ExpectedBaiduHeaders();
    // The vectors are compared element by element, so the cookie must be the last header. Its
    // value is read from the session after the run.
    expected.push_back({u"Cookie", session_.SessionCookie});
    EXPECT_EQ(r.headers, expected);
    EXPECT_EQ(session_.SessionCookie.size(), 45u);
}

// What lands on the clipboard for each kind of reply; "previous" means the
// clipboard was left alone.
TEST_F(FormCreateTest, ReplyKindsDecideTheClipboard) {
    // A reply containing words_result is parsed even if the rate-limit message is there too. Once
    // parsing is chosen, an empty outcome still replaces the clipboard with a bare CR LF, as for
    // the truncated reply. With neither marker, undecodable text or no reply, the clipboard stays
    // as it was. The status does not matter: a 500 page with words is still read.
    struct Case {
        const char* name;
        std::string body;
        std::u16string contentType;
        bool fail;
        std::u16string clipboard;
        int status = 200;
    };
    const Case cases[] = {
        {"words",
         R"({"data":{"words_result":[{"words":""},{"words":"x"},{"words":""},{"words":"y"}]}})",
         u"application/json",
         false,
         u"x\r\n\r\ny\r\n"},
        {"empty array", R"({"data":{"words_result":[]}})", u"application/json", false, u"\r\n"},
        {"rate limited",
         "{\"msg\":\"\xe8\xaf\xb7\xe6\xb1\x82"
         "Demo\xe8\xbf\x87\xe4\xba\x8e\xe9\xa2\x91\xe7\xb9\x81\"}",
         u"application/json",
         false,
         u"接口1可能失效，请重试或者联系作者更新！\r\n"},
        {"both markers: parsed",
         "{\"data\":{\"words_result\":[{\"words\":\"z\"}]},\"m\":\"\xe8\xaf\xb7\xe6\xb1\x82"
         "Demo\xe8\xbf\x87\xe4\xba\x8e\xe9\xa2\x91\xe7\xb9\x81\"}",
         u"application/json",
         false,
         u"z\r\n"},
        {"neither marker", R"({"error":1})", u"application/json", false, u"previous"},
        {"not json but marker", "words_result <html>", u"text/html", false, u"\r\n"},
        {"truncated", R"({"data":{"words_result":[{"words":"a"},{"wor)", u"application/json", false, u"\r\n"},
        {"invalid utf-8", "{\"words_result\":\"\xff\"}", u"application/json; charset=utf-8", false, u"previous"},
        {"refused", "", u"", true, u"previous"},
        {"500 page with words",
         R"({"data":{"words_result":[{"words":"still read"}]}})",
         u"application/json",
         false,
         u"still read\r\n",
         500},
        {"gbk charset",
         "{\"data\":{\"words_result\":[{\"words\":\"\xd6\xd0\xce\xc4\"}]}}",
         u"application/json; charset=gbk",
         false,
         u"中文\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view restores the "previous" clipboard and a quit count of zero; without it one
        // case's result would leak into the next.
        view_ = testing::FakeView(events_);
        // Written again each time because the run before has deleted it.
        WriteCapture("BM");
        if (c.fail) {
            Script().Fail();
        } else {
            ReplyWith(c.body, c.contentType, c.status);
        }
        Run(u"0");
        EXPECT_EQ(view_.clipboard, c.clipboard);
        EXPECT_FALSE(fs::exists(Capture())) << "the capture is deleted whatever the service said";
        EXPECT_EQ(view_.quits, 1);
    }
}

// The capture is removed although no service was asked, so deletion does not depend on a
// recognition job having run.
TEST_F(FormCreateTest, OtherOneCharacterArgumentDeletesTheCaptureOnly) {
    WriteCapture("BM");
    Run(u"2");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(view_.clipboard, u"previous");
    EXPECT_FALSE(fs::exists(Capture()));
    EXPECT_GE(view_.quits, 1);
}

// Even "2", which otherwise only deletes, must not ask for a deletion when there is no capture;
// the run still ends by quitting.
TEST_F(FormCreateTest, MissingCaptureChangesNothing) {
    for (const char16_t* arg : {u"0", u"1", u"3", u"2"}) {
        SCOPED_TRACE(Utf16ToUtf8(arg));
        Run(arg);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(platform_.deleted.empty());
        EXPECT_EQ(view_.clipboard, u"previous");
        EXPECT_GE(view_.quits, 1);
    }
}

// A folder named "test.bmp" is not a capture.
TEST_F(FormCreateTest, FolderNamedLikeTheCaptureIsNotACapture) {
    // Nothing may be sent, and the folder must still be there afterwards.
    fs::create_directory(Capture());
    Run(u"0");
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(fs::is_directory(Capture()));
}

TEST_F(FormCreateTest, UnreadableCaptureEscapesBeforeTheHandOff) {
    // The fake reports a capture that is not on disk, so the existence check passes and the read
    // itself fails. The error must leave Run before the timer starts and before any deletion,
    // clipboard change or quit.
    platform_.pretendCaptureExists = true;
    EXPECT_THROW(Run(u"0"), Error);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(platform_.deleted.empty());
    EXPECT_EQ(view_.clipboard, u"previous");
    EXPECT_EQ(view_.quits, 0);
    EXPECT_FALSE(view_.timerEnabled);
}

TEST_F(FormCreateTest, LongerTextsNeverTouchTheCapture) {
    WriteCapture("BM");
    // The marker is tried as it stands and in upper case; neither spelling may send the address
    // down the capture path. "00" shows that two characters are already too long for a mode.
    const std::u16string marker = settings::FetchUrlMarker;
    for (std::u16string arg :
         {std::u16string(u"00"), u"http://x" + marker + u"y/", u"http://x" + AsciiUpper(marker) + u"y/"}) {
        SCOPED_TRACE(Utf16ToUtf8(arg));
        Run(arg);
        // An empty path shows that the capture was not even looked up for the session. The file
        // survives each pass, so one write before the loop is enough.
        EXPECT_TRUE(session_.ImagePath.empty());
        EXPECT_TRUE(fs::exists(Capture()));
        EXPECT_GE(view_.quits, 1);
    }
}

TEST(Watchdog, QuitsOnTheThirtiethTickOnly) {
    testing::Events events;
    testing::FakeView view(events);
    testing::FakePlatform platform(events);
    Session session;
    TFormOcr form(view, platform, session);
    // Drives the handler by hand, so no real time passes: 29 ticks must stay silent and the next
    // one quits.
    for (int tick = 1; tick <= 29; ++tick) form.tmr1Timer();
    EXPECT_EQ(view.quits, 0);
    form.tmr1Timer();
    EXPECT_EQ(view.quits, 1);
    // Ticks can still arrive after the quit request, and these five must not repeat it.
    for (int tick = 0; tick < 5; ++tick) form.tmr1Timer();
    EXPECT_EQ(view.quits, 1);
}

}  // namespace
}  // namespace varn::worker
