/*
 * Pins down which texts IsServiceAddress accepts by running it over one table of good and bad
 * addresses.
 */
#include <gtest/gtest.h>

#include "base/ServiceAddress.h"
#include "base/Str.h"

namespace varn {
namespace {

TEST(ServiceAddress, SchemeHostAndPortOnly) {
    struct Case {
        std::u16string_view text;
        bool valid;
    };
    // Ports 1 and 65535 are the accepted ends, with 0 and 65536 refused just outside them. A lone
    // trailing slash already counts as too much, and neither an upper-case scheme nor a blank at
    // either end is forgiven.
    const Case cases[] = {
        {u"http://ocr.studio.lan", true},
        {u"https://ocr.studio.lan:8443", true},
        {u"http://127.0.0.3:18601", true},
        {u"http://[::1]:8080", true},
        {u"http://[fe80::1]", true},
        {u"http://a:1", true},
        {u"http://a:65535", true},
        {u"http://a:0", false},
        {u"http://a:65536", false},
        {u"http://a:", false},
        {u"http://a:80x", false},
        {u"http://a/", false},
        {u"http://a/aidemo", false},
        {u"http://a?q=1", false},
        {u"http://a#f", false},
        {u"http://user:pw@a", false},
        {u"http://", false},
        {u"http://:80", false},
        {u"http://.a", false},
        {u"http://a..b", false},
        {u"http://a b", false},
        {u"http://ocr.例子", false},
        {u"http://[::1", false},
        {u"http://[zz]", false},
        {u"ftp://a", false},
        {u"HTTP://a", false},
        {u"http:/a", false},
        {u"a:80", false},
        {u" http://a", false},
        {u"http://a ", false},
        {u"", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed text
    // tells which row it was.
    for (const Case& c : cases) EXPECT_EQ(IsServiceAddress(c.text), c.valid) << Utf16ToUtf8(c.text);
}

}  // namespace
}  // namespace varn
