#include "ocrd/protocols/Replies.h"

#include <nlohmann/json.hpp>

namespace varn::ocrd {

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

ErrorBody ErrorReply(Protocol protocol, int status, std::string_view message) {
    constexpr char kJson[] = "application/json; charset=utf-8";
    constexpr char kText[] = "text/plain; charset=utf-8";
    switch (protocol) {
    case Protocol::Baidu: {
        // The worker explains a busy demo with its own retry line when the
        // reply holds this text; nothing else here is one it acts on.
        const std::string msg = status == 503 ? "请求Demo过于频繁: " + std::string(message) : std::string(message);
        return {kJson, nlohmann::json{{"error_code", status}, {"error_msg", msg}}.dump()};
    }
    case Protocol::Sogou:
        // The worker shows "capture again" for this exact body and nothing
        // for any other, so every failure a new capture can get past says
        // so: a picture address that is gone, a picture too large, a busy
        // or failing service.
        if (status == 404 || status == 413 || status >= 500) return {kJson, std::string(kSogouRetryNotice)};
        // Neither "http" nor "result" may appear here: the worker would take
        // the first for a picture address and cut the second for text.
        return {kJson, nlohmann::json{{"success", 0}, {"error", std::string(message)}}.dump()};
    case Protocol::Youdao:
        // The worker pastes this protocol's body whole, whatever the status:
        // only an empty one reads as "nothing recognised". The status line
        // still tells a person what went wrong.
        return {kText, {}};
    case Protocol::Plain:
        break;
    }
    return {kText, std::string(message) + "\r\n"};
}

}  // namespace varn::ocrd
