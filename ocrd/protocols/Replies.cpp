#include "ocrd/protocols/Replies.h"

#include "ocrd/http/Refusals.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace varn::ocrd {

std::string TidyLine(std::string_view utf8) {
    struct Piece {
        std::string_view bytes;
        char32_t cp;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        char32_t cp = NextCodePoint(utf8, i);
        std::string_view bytes = utf8.substr(start, i - start);
        if (cp < 0x20 || cp == 0x7F) {
            bytes = " ";
            cp = U' ';
        }
        pieces.push_back({bytes, cp});
    }
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < pieces.size();) {
        if (pieces[i].cp != U' ') {
            out += pieces[i++].bytes;
            continue;
        }
        size_t end = i;
        while (end < pieces.size() && pieces[end].cp == U' ') ++end;
        const bool edge = i == 0 || end == pieces.size();
        const bool betweenCjk = !edge && IsCjk(pieces[i - 1].cp) && IsCjk(pieces[end].cp);
        if (!edge && !betweenCjk) out.append(end - i, ' ');
        i = end;
    }
    return out;
}

std::vector<TextLine> ArrangeLines(std::vector<TextLine> lines) {
    for (TextLine& line : lines) line.text = TidyLine(line.text);
    std::erase_if(lines, [](const TextLine& line) { return line.text.empty(); });
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return lines;
}

std::string BaiduReply(const std::vector<TextLine>& lines) {
    nlohmann::json words = nlohmann::json::array();
    for (const TextLine& line : lines) words.push_back({{"words", line.text}});
    const nlohmann::json reply = {
        {"errno", 0},
        {"msg", "success"},
        {"data", {{"words_result_num", lines.size()}, {"words_result", std::move(words)}}},
    };
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string YoudaoReply(const std::vector<TextLine>& lines) {
    std::string out;
    for (const TextLine& line : lines) {
        if (!out.empty()) out += "\r\n";
        out += line.text;
    }
    return out;
}

std::string SogouContent(std::string_view text) {
    // The worker ends a piece at the first ","frame" and turns every
    // backslash-n into a line break; neither can be escaped for it. Such a
    // quote or backslash becomes its full-width twin, which reads the same.
    constexpr std::string_view kStop = "\",\"frame\"";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && text.substr(i, kStop.size()) == kStop) {
            out += "\xEF\xBC\x82";  // U+FF02
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\xEF\xBC\xBC";  // U+FF3C
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SogouReply(const std::vector<TextLine>& lines) {
    if (lines.empty()) return std::string(kSogouRetryNotice);
    std::string out = "{\"success\":1,\"result\":[";
    bool first = true;
    for (const TextLine& line : lines) {
        if (!first) out += ',';
        first = false;
        const std::string l = std::to_string(line.left), t = std::to_string(line.top);
        const std::string r = std::to_string(line.right), b = std::to_string(line.bottom);
        out += "{\"content\":\"" + SogouContent(line.text) + "\\n\",\"frame\":[\"" + l + "," + t + "\",\"" + r + "," +
               t + "\",\"" + r + "," + b + "\",\"" + l + "," + b + "\"]}";
    }
    out += "]}";
    return out;
}

}  // namespace varn::ocrd
