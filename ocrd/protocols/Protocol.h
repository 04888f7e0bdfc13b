#pragma once
// The worker's three OCR protocols as the service tells them apart. Each
// address of the route table (http/Routes.cpp) belongs to one, and a
// request carries it from there: it is the mode label a request is counted
// and logged under, and the shape of its error replies (Replies.h).
#include <string_view>

namespace varn::ocrd {

// In the order of the worker's mode numbers, the order /metrics lists them.
// Plain: the service's own addresses, and those it does not have.
enum class Protocol { Baidu, Sogou, Youdao, Plain };

inline constexpr Protocol kAllProtocols[] = {Protocol::Baidu, Protocol::Sogou, Protocol::Youdao, Protocol::Plain};

// The worker's mode number as a label value.
constexpr std::string_view ModeLabel(Protocol protocol) {
    switch (protocol) {
    case Protocol::Baidu:
        return "0";
    case Protocol::Sogou:
        return "1";
    case Protocol::Youdao:
        return "3";
    case Protocol::Plain:
        break;
    }
    return "none";
}

}  // namespace varn::ocrd
