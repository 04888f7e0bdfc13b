#include <gtest/gtest.h>

#include <string>

#include "base/Str.h"
#include "worker/WordsResult.h"

using namespace varn;
using namespace varn::worker;

TEST(ParseWordsResult, JoinsWordsAndStopsSilentlyAtTheFirstSurprise) {
    struct Case {
        const char16_t* reply;
        std::u16string lines;
    } cases[] = {
        {uR"({"log_id":1,"data":{"words_result":[{"words":"a"},{"words":"b"}],"words_result_num":2}})", u"a\r\nb"},
        // An empty first value leaves no empty line; later ones do.
        {uR"({"data":{"words_result":[{"words":""},{"words":"x"},{"words":""},{"words":"y"}]}})", u"x\r\n\r\ny"},
        {uR"({"data":{"words_result":[]}})", u""},
        {uR"({"data":{"words_result":[{"words":"\u4f60\n\"q\"\ud83d\ude00"},{"words":"\u00e9"}]}})",
         u"\u4f60\n\"q\"\U0001F600\r\n\u00e9"},
        // Not JSON, or cut short: nothing at all, even with words before the cut.
        {u"words_result", u""},
        {uR"({"data":{"words_result":[{"words":"a"},{"words":"b"})", u""},
        {uR"({"data":{"words_result":[{"words":"a"}]}} trailing)", u""},
        // Members missing or of another kind.
        {uR"({"words_result":[{"words":"a"}]})", u""},
        {uR"({"data":[{"words_result":[{"words":"a"}]}]})", u""},
        {uR"({"data":{"words_result":{"words":"a"}}})", u""},
        {uR"([{"data":{"words_result":[{"words":"a"}]}}])", u""},
        {uR"({"data":{"words_result":[{"words":"a"},"b",{"words":"c"}]}})", u"a"},
        {uR"({"data":{"words_result":[{"words":"a"},{"word":"b"},{"words":"c"}]}})", u"a"},
        {uR"({"data":{"words_result":[{"words":"a"},{"words":7},{"words":"c"}]}})", u"a"},
        {uR"({"data":{"words_result":[{"words":"a"},{"words":null}]}})", u"a"},
        // A lone surrogate escape is invalid JSON to the reader.
        {uR"({"data":{"words_result":[{"words":"a"},{"words":"\ud800"}]}})", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseWordsResult(c.reply), c.lines) << Utf16ToAsciiLossy(c.reply);
}

TEST(ParseWordsResult, LoneSurrogateInTheReplyTextComesBackAsReplacement) {
    const std::u16string reply =
        u"{\"data\":{\"words_result\":[{\"words\":\"a" + std::u16string(1, char16_t(0xDC01)) + u"\"}]}}";
    EXPECT_EQ(ParseWordsResult(reply), u"a\uFFFD");
}

// A hostile reply nested a hundred thousand deep must neither exhaust the
// stack nor lose the lines before it.
TEST(ParseWordsResult, SurvivesDeepNesting) {
    const int depth = 100000;
    const std::u16string deep = std::u16string(depth, u'[') + std::u16string(depth, u']');
    EXPECT_EQ(ParseWordsResult(u"{\"data\":{\"words_result\":[{\"words\":\"a\"}," + deep + u",{\"words\":\"b\"}]}}"),
              u"a");
    EXPECT_EQ(
        ParseWordsResult(u"{\"data\":{\"words_result\":[{\"words\":\"a\"}," + std::u16string(depth, u'[') + u"]}}"),
        u"");
}
