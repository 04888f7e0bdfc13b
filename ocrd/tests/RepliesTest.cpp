#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Str.h"
#include "ocrd/protocols/Replies.h"
#include "worker/SogouOcr.h"
#include "worker/WordsResult.h"

using namespace varn::ocrd;

namespace {

std::vector<TextLine> Lines(std::initializer_list<const char*> texts) {
    std::vector<TextLine> lines;
    int top = 0;
    for (const char* t : texts) lines.push_back({t, 0, top += 10, 50, top + 8});
    return lines;
}

}  // namespace

// Each reply goes through the worker's own reader of its protocol, which is
// what decides whether the user gets the lines.
TEST(Replies, TheWorkersReadersGetTheLinesBack) {
    const std::vector<std::vector<const char*>> pages = {
        {"识别屏幕截图中的文字", "Readlet reads text 2024."},
        {"one"},
        {"quote \" and \\ backslash", "tab\\t and \\u4e2d stay", "\"content\":\" inside"},
        {"C:\\new folder", "say \",\"frame\" here"},
    };
    for (const auto& page : pages) {
        std::vector<TextLine> lines;
        std::u16string joined;
        for (const char* t : page) {
            lines.push_back({t, 1, 2, 3, 4});
            if (!joined.empty()) joined += u"\r\n";
            joined += varn::Utf8ToUtf16(t);
        }
        EXPECT_EQ(varn::worker::ParseWordsResult(varn::Utf8ToUtf16(BaiduReply(lines))), joined);
        EXPECT_EQ(varn::Utf8ToUtf16(YoudaoReply(lines)), joined);

        // The Sogou cut gives every line with its own CR LF. Two sequences
        // cannot pass the cut as they are and come back with full-width
        // twins: a backslash before "n" and a quote opening ","frame".
        std::u16string sogouExpected;
        for (const char* t : page) sogouExpected += varn::Utf8ToUtf16(SogouContent(t)) + u"\r\n";
        EXPECT_EQ(varn::worker::SogouRecognisedText(varn::Utf8ToUtf16(SogouReply(lines))), sogouExpected);
    }
    EXPECT_EQ(SogouContent("C:\\new \\t\\"), "C:＼new \\t\\");
    EXPECT_EQ(SogouContent("say \",\"frame\" \"q\""), "say ＂,\"frame\" \"q\"");
}

TEST(Replies, NoLines) {
    EXPECT_EQ(SogouReply({}), "{\"success\":0}");  // the worker's "capture again" notice
    EXPECT_EQ(YoudaoReply({}), "");
    const std::string baidu = BaiduReply({});
    EXPECT_NE(baidu.find("\"words_result\":[]"), std::string::npos) << baidu;
    EXPECT_EQ(varn::worker::ParseWordsResult(varn::Utf8ToUtf16(baidu)), u"");
}

// The worker shows "capture again" only for the exact notice body; an
// expired picture address answered anything else and the user saw nothing.
TEST(Replies, SogouErrorsThatANewCaptureGetsPastAskForOne) {
    const struct {
        int status;
        bool notice;
    } cases[] = {{404, true}, {413, true}, {500, true}, {503, true}, {400, false}, {405, false}, {415, false}};
    for (const auto& c : cases) {
        const ErrorBody reply = ErrorReply(Protocol::Sogou, c.status, "unknown or expired picture address");
        EXPECT_EQ(reply.body == "{\"success\":0}", c.notice) << c.status << " " << reply.body;
        // Never a text the worker takes for an address or cuts text from.
        EXPECT_EQ(reply.body.find("http"), std::string::npos) << c.status;
        EXPECT_EQ(reply.body.find("result"), std::string::npos) << c.status;
    }
}

TEST(Replies, SogouEntriesCarryTheLineFrames) {
    const std::string reply = SogouReply({{"中文", 3, 4, 30, 20}});
    EXPECT_EQ(reply,
              "{\"success\":1,\"result\":[{\"content\":\"中文\\n\",\"frame\":[\"3,4\",\"30,4\",\"30,20\",\"3,20\"]}]}");
    // Non-ASCII goes out raw: the worker undoes no \u escape.
    EXPECT_EQ(BaiduReply(Lines({"中"})).find("\\u"), std::string::npos);
}
