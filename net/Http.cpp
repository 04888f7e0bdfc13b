/*
 * Turns raw reply header text into an ordered list and looks values up in it. ParseRawHeaders
 * builds the list; HeaderValue searches one stored in a response, and Charset uses HeaderValue to
 * pick a single parameter out of Content-Type. Lines that do not parse are skipped, and a failed
 * lookup gives an empty string.
 */
#include "net/Http.h"

#include "base/Str.h"

namespace varn::net {

std::vector<Header> ParseRawHeaders(std::u16string_view raw) {
    std::vector<Header> headers;
    bool statusLine = true;
    while (!raw.empty()) {
        const size_t eol = raw.find(u"\r\n");
        const std::u16string_view line = raw.substr(0, eol);
        // Without a final CR LF the last line takes all that is left; npos + 2 would wrap to 1 and
        // remove just one character.
        raw.remove_prefix(eol == std::u16string_view::npos ? raw.size() : eol + 2);
        if (statusLine || line.empty()) {
            statusLine = false;
            continue;
        }
        if ((line.front() == u' ' || line.front() == u'\t') && !headers.empty()) {
            const std::u16string_view more = TrimBlanks(line);
            if (more.empty()) continue;
            std::u16string& value = headers.back().value;
            // The outer trim matters when the stored value is empty: "" joined with "x" gives "x",
            // not " x".
            value = std::u16string(TrimBlanks(value + u" " + std::u16string(more)));
            continue;
        }
        const size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos) continue;
        // Only the first colon splits, so "Host: a:80" keeps the value "a:80".
        headers.push_back({std::u16string(line.substr(0, colon)), std::u16string(TrimBlanks(line.substr(colon + 1)))});
    }
    return headers;
}

std::u16string HttpResponse::HeaderValue(std::u16string_view name) const {
    for (const Header& h : headers) {
        if (EqualsNoCase(h.name, name)) return h.value;
    }
    return {};
}

std::u16string HttpResponse::Charset() const {
    const std::u16string type = HeaderValue(u"Content-Type");
    std::u16string_view rest(type);
    // The media type itself comes first; parameters follow, each after a ";".
    for (size_t semi = rest.find(u';'); semi != std::u16string_view::npos; semi = rest.find(u';')) {
        rest.remove_prefix(semi + 1);
        std::u16string_view param = TrimBlanks(rest.substr(0, rest.find(u';')));
        const size_t eq = param.find(u'=');
        if (eq == std::u16string_view::npos || !EqualsNoCase(TrimBlanks(param.substr(0, eq)), u"charset")) continue;
        std::u16string_view value = TrimBlanks(param.substr(eq + 1));
        // The size test stops a lone quote from counting as both ends, where size() - 2 would
        // wrap.
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::u16string(value);
    }
    return {};
}

}  // namespace varn::net
