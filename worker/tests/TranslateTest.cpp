// The translation job and the fetch job through the dispatch, with the
// window and the network replaced by fakes; and the reply readers alone.
#include <gtest/gtest.h>

#include "Settings.h"
#include "base/Gbk.h"
#include "base/Str.h"
#include "net/tests/FakeTransport.h"
#include "worker/FrmOcr.h"
#include "worker/Translate.h"
#include "worker/tests/WorkerFakes.h"

namespace varn::worker {
namespace {

// Taken from the build's defaults, so the expected addresses follow the settings instead of
// repeating them.
const std::u16string kBaiduSite = settings::BaiduTranslateSite;
const std::u16string kGoogleSite = settings::GoogleTranslateSite;

// The default type names no charset, so these replies also depend on how the job decodes text when
// none is given.
net::HttpResponse Json(int status, std::string body, std::u16string contentType = u"application/json") {
    net::HttpResponse r;
    r.status = status;
    r.headers = {{u"Content-Type", std::move(contentType)}};
    r.body = std::move(body);
    return r;
}

// A sentence reply with one translation. The text is inserted without JSON escaping, so it must
// contain no quotation marks or backslashes.
net::HttpResponse Sentence(const std::string& dstUtf8) {
    return Json(200,
                R"({"from":"zh","to":"en","domain":"all","type":2,"data":[{"dst":")" + dstUtf8 +
                    R"(","prefixWrap":0,"src":"x"}]})");
}

// A dictionary entry as the Baidu endpoint sends it: the entry is JSON text
// inside a JSON string, so its quotes come escaped and its Chinese doubly so.
const std::string kDictionaryReply =
    R"({"errno":0,"from":"zh","to":"en","result":"{\"src\":\"\\u82f9\\u679c\",\"voice\":[],)"
    R"(\"content\":[{\"mean\":[{\"pre\":\"n.\",\"cont\":{\"apple\":\"\\u82f9\\u679c\"}}]}]}"})";

class TranslateTest : public testing::WorkerTest {
protected:
    // Starts each run with a new view, so a test that runs several times finds the clipboard back
    // at its initial text and the quit count at zero. The request list is not reset. This hides
    // the base class's Run and then calls it.
    void Run(std::u16string argument) {
        view_ = testing::FakeView(events_);
        WorkerTest::Run(std::move(argument));
    }
};

TEST_F(TranslateTest, SentenceTranslationRequestAndResult) {
    // The two entries become two lines: they are joined with CR LF, and the memo adds the last
    // line break.
    Script().Reply(Json(200, R"({"domain":"all","data":[{"dst":"a"},{"dst":"b"}]})"));
    Run(u"你好 世界/%41");
    ASSERT_EQ(Requests().size(), 1u);
    const net::HttpRequest& r = Requests()[0];
    EXPECT_EQ(r.method, u"POST");
    EXPECT_EQ(r.url, kBaiduSite + u"/transapi");
    // Space as "+", slash as "%2F", and an existing "%41" left for the service to read as "A".
    EXPECT_EQ(r.body, "from=zh&to=en&query=%E4%BD%A0%E5%A5%BD+%E4%B8%96%E7%95%8C%2F%41&source=txt");
    const std::vector<net::Header> expected = testing::ExpectedBaiduHeaders();
    // The comparison covers order and number of headers as well as their contents.
    EXPECT_EQ(r.headers, expected);
    EXPECT_FALSE(r.proxy.has_value());
    EXPECT_EQ(view_.clipboard, u"a\r\nb\r\n");
    EXPECT_EQ(platform_.checked.size() + platform_.deleted.size(), 0u) << "the capture is no business of a translation";
    // A text argument must not be taken for a capture, so the path stays unset.
    EXPECT_TRUE(session_.ImagePath.empty());
    EXPECT_EQ(view_.quits, 1);
}

TEST_F(TranslateTest, UnchangedTextFallsBackToGoogle) {
    const std::u16string text = u"你好ก";  // ก has no GBK form
    // The service returns the input unchanged, which is the condition for asking Google.
    Script().Reply(Sentence(Utf16ToUtf8(text)));
    Script().Reply(
        200, R"([["abc","def",null,null,1]],null,"zh-CN"])", {{u"Content-Type", u"application/json; charset=UTF-8"}});
    Run(text);
    ASSERT_EQ(Requests().size(), 2u);
    const net::HttpRequest& g = Requests()[1];
    EXPECT_EQ(g.method, u"get");
    // The query passes through GBK first, so the Thai letter becomes "?" and then "%3F", while the
    // two Chinese characters are sent as percent-encoded UTF-8.
    EXPECT_EQ(g.url, kGoogleSite + u"/translate_a/single?client=gtx&sl=zh-CN&tl=en&dt=t&q=%E4%BD%A0%E5%A5%BD%3F");
    ASSERT_FALSE(g.headers.empty());
    EXPECT_EQ(g.headers[0], (net::Header{u"Referer", kGoogleSite + u"/"}));
    EXPECT_EQ(g.headers.size(), 6u) << "the fetcher's default set, nothing more";
    // The fallback goes through the fetcher, whose wait is set in seconds, while the request
    // carries milliseconds.
    EXPECT_EQ(g.timeoutMs, static_cast<unsigned>(settings::FetchTimeoutSeconds) * 1000);
    EXPECT_TRUE(g.followRedirects);
    // Only the first quoted string of the Google reply is used; "def" is dropped.
    EXPECT_EQ(view_.clipboard, u"abc\r\n");
}

// A difference in case alone counts as a translation, so no second request is made, and none is
// scripted.
TEST_F(TranslateTest, OnlyAnExactlyEqualTranslationFallsBack) {
    Script().Reply(Sentence("Hello"));
    Run(u"hello");
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(view_.clipboard, u"Hello\r\n");
}

// A fetch that fails is an empty page, so the entry is empty; it is not
// the Baidu reply.
TEST_F(TranslateTest, FailedGoogleFetchGivesAnEmptyEntry) {
    // These bytes are the UTF-8 form of the argument below, so the fallback is triggered.
    Script().Reply(Sentence("\xe4\xbd\xa0\xe5\xa5\xbd"));
    Script().Fail();
    Run(u"你好");
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(view_.clipboard, u"\r\n");
}

TEST_F(TranslateTest, RepliesDecideTheEntry) {
    std::string hugeData;
    std::u16string hugeEntry;
    for (int i = 0; i < 20000; ++i) {
        hugeData += std::string(i ? "," : "") + R"({"dst":"line )" + std::to_string(i) + R"( \u5b57"})";
        hugeEntry += (i ? u"\r\n" : u"") + AsciiToUtf16("line " + std::to_string(i)) + u" 字";
    }
    struct Case {
        const char* name;
        std::optional<net::HttpResponse> reply;  // none: the connection is refused
        std::u16string clipboard;                // "previous": nothing was appended
    };
    // The word domain selects the sentence reader and is looked for before cont, which selects the
    // dictionary reader; with neither, the failure text is appended. The HTTP status plays no
    // part, so an error page is judged by its body. Truncated JSON loses even its complete first
    // entry and gives an empty line, while a decoding or escape error appends nothing.
    const Case cases[] = {
        {"dictionary entry", Json(200, kDictionaryReply), u"apple\r\n"},
        {"domain and cont: sentence path", Json(200, R"({"domain":"x","data":[{"dst":"cont"}]})"), u"cont\r\n"},
        {"neither word", Json(200, R"({"error":997})"), u"翻译失败！\r\n"},
        {"refused", std::nullopt, u"网络返回失败！\r\n"},
        {"404 page", Json(404, "<html><h1>404 Not Found</h1></html>", u"text/html"), u"翻译失败！\r\n"},
        {"500 page with a translation",
         Json(500, R"({"domain":"d","data":[{"dst":"still read"}]})"),
         u"still read\r\n"},
        {"not JSON but domain", Json(200, "<p>domain</p>", u"text/html"), u"\r\n"},
        {"truncated", Json(200, R"({"domain":"d","data":[{"dst":"a"},{"dst":"b)"), u"\r\n"},
        {"invalid UTF-8, no charset", Json(200, "{\"domain\":\"\xff\"}"), u"previous"},
        {"invalid UTF-8, charset utf-8",
         Json(200, "{\"domain\":\"\xff\"}", u"application/json; charset=UTF-8"),
         u"previous"},
        {"GBK charset",
         Json(200,
              "{\"domain\":\"d\",\"data\":[{\"dst\":\"" + Utf16ToGbk(u"中文") + "\"}]}",
              u"application/json; charset=gbk"),
         u"中文\r\n"},
        {"malformed escape on the dictionary path",
         Json(200, R"({"result":"{\"cont\":{\"a\\uZZ12\"}}"})"),
         u"previous"},
        {"huge", Json(200, R"({"domain":"all","data":[)" + hugeData + "]}"), hugeEntry + u"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            Script().Reply(*c.reply);
        } else {
            Script().Fail();
        }
        Run(u"苹果");
        EXPECT_EQ(view_.clipboard, c.clipboard);
        // A quit is requested once in every row, also when the job could not append anything.
        EXPECT_EQ(view_.quits, 1);
    }
}

TEST_F(TranslateTest, SystemProxyServesBothRequestsUnlessLocal) {
    const struct {
        std::u16string server;
        bool used;
    } cases[] = {{u"10.0.0.2:81", true}, {u"127.0.0.1:8888", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.server));
        // The proxy goes straight into the session and fanyi is called without the dispatch, so
        // the row's address is the one in effect.
        session_.Proxy = weblib::SystemProxy(c.server);
        // Echoes the input so that the Google request follows, and both ways of sending are
        // tested.
        Script().Reply(Sentence("\xe4\xbd\xa0\xe5\xa5\xbd"));
        Script().Reply(200, R"([["hi","x"]])");
        // Earlier rounds stay in the request list, so only the entries from here on belong to this
        // row.
        const size_t before = Requests().size();
        fanyi(Job(), u"你好");
        ASSERT_EQ(Requests().size(), before + 2);
        for (size_t i = before; i < Requests().size(); ++i) {
            const auto& proxy = Requests()[i].proxy;
            ASSERT_EQ(proxy.has_value(), c.used) << Utf16ToUtf8(Requests()[i].url);
            if (proxy) {
                EXPECT_EQ(proxy->host, u"10.0.0.2");
                EXPECT_EQ(proxy->port, 81);
            }
        }
    }
}

TEST_F(TranslateTest, MarkerArgumentIsFetchedAndNothingElseHappens) {
    const std::u16string address = u"http://127.0.0.9/page" + std::u16string(settings::FetchUrlMarker) + u"html";
    // A reply that the translation job would understand: if the fetched page were treated as one,
    // its text would show up in the memo and the clipboard.
    Script().Reply(Sentence("not used"));
    Run(address);
    ASSERT_EQ(Requests().size(), 1u);
    const net::HttpRequest& r = Requests()[0];
    EXPECT_EQ(r.method, u"get");
    // The address is requested as given, with the marker still inside it.
    EXPECT_EQ(r.url, address);
    ASSERT_FALSE(r.headers.empty());
    // A direct fetch names the address itself as Referer, unlike the Google fallback, which sends
    // the root of the site.
    EXPECT_EQ(r.headers[0], (net::Header{u"Referer", address}));
    EXPECT_EQ(r.timeoutMs, static_cast<unsigned>(settings::FetchTimeoutSeconds) * 1000);
    EXPECT_TRUE(r.followRedirects);
    // The page is discarded: nothing is copied or appended, no file is checked or deleted, and the
    // program quits.
    EXPECT_EQ(view_.clipboard, u"previous");
    EXPECT_EQ(view_.memo, u"");
    EXPECT_EQ(platform_.checked.size() + platform_.deleted.size(), 0u);
    EXPECT_EQ(view_.quits, 1);
}

// A line break is added only once there is text before it, so a leading empty entry vanishes and a
// later one leaves an empty line: "", "x", "", "y" give x, a blank line and y. The walk stops at
// the first element without dst and keeps what it has. A top level that is not an object, or data
// that is not an array, gives an empty result.
TEST(ParseTranslateData, WalksDataDst) {
    const struct {
        const char* reply;
        std::u16string result;
    } cases[] = {
        {R"({"data":[{"dst":"a"},{"dst":"b"}]})", u"a\r\nb"},
        {R"({"data":[{"dst":""},{"dst":"x"},{"dst":""},{"dst":"y"}]})", u"x\r\n\r\ny"},
        {R"({"data":[{"dst":"a"},{"src":"no dst"},{"dst":"c"}]})", u"a"},
        {R"({"data":[{"dst":"a"},7]})", u"a"},
        {R"({"data":{"dst":"a"}})", u""},
        {R"({"domain":"all"})", u""},
        {R"([{"dst":"a"}])", u""},
        {R"({"data":[{"dst":"\u4f60\ud83d\ude00"}]})", u"你\U0001F600"},
        {"", u""},
    };
    for (const auto& c : cases) {
        // The replies hold ASCII only, with other characters written as escapes, so a plain
        // widening is enough.
        EXPECT_EQ(ParseTranslateData(AsciiToUtf16(c.reply)), c.result) << c.reply;
    }
}

// The headword is what follows cont up to the first colon, without braces and quotation marks and
// after one level of escapes is undone. A reply without a complete entry gives an empty string,
// even if it contains the word cont.
TEST(DictionaryEntry, CutsTheHeadword) {
    const struct {
        std::u16string reply;
        std::u16string entry;
    } cases[] = {
        {Utf8ToUtf16(kDictionaryReply), u"apple"},
        // Two entries are joined before the cut at the first colon.
        {uR"({"result":"{\"cont\":{\"pear\"},\"cont\":{\"fruit\":1}}"})", u"pearfruit"},
        {uR"({"result":"no entry here"})", u""},
        {uR"(cont)", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictionaryEntry(c.reply), c.entry) << Utf16ToUtf8(c.reply);
    }
    EXPECT_THROW(DictionaryEntry(uR"({"result":"\u12"})"), ConvertError);
}

TEST(GoogleFallback, QueryAndTranslationCuts) {
    // A letter without a GBK form becomes "%3F", a space "+" and a slash "%2F".
    EXPECT_EQ(PrepareGoogleQuery(u"你好ก a/b"), u"%E4%BD%A0%E5%A5%BD%3F+a%2Fb");
    EXPECT_EQ(GoogleTranslationOf(uR"([["abc","def"]])"), u"abc");
    EXPECT_EQ(GoogleTranslationOf(u""), u"");
    // Text without the expected quotation marks is returned whole, so a page sent in place of a
    // translation would become the entry.
    EXPECT_EQ(GoogleTranslationOf(u"<html>blocked</html>"), u"<html>blocked</html>");
}

}  // namespace
}  // namespace varn::worker
