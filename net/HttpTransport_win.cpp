// IHttpTransport over the WinHTTP C API.
//
// Sessions are opened lazily, one per distinct proxy: WinHTTP honours a proxy
// only when it is given to WinHttpOpen (a proxy option set later is accepted
// and ignored, on Wine as on Windows). There is no agent string, so the only
// User-Agent on the wire is the caller's header (none when it sets none). Content-Encoding is decoded
// here because WINHTTP_OPTION_DECOMPRESSION is not available under Wine.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <utility>

#include "base/Error.h"
#include "base/Str.h"
#include "net/Decode.h"
#include "net/Http.h"

namespace varn::net {
namespace {

class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : h_(h) {}
    ~InternetHandle() {
        if (h_) WinHttpCloseHandle(h_);
    }
    InternetHandle(InternetHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&&) = delete;
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_ = nullptr;
};

std::u16string Number(unsigned long n) {
    return AsciiToUtf16(std::to_string(n));
}

// WinHTTP's own text for its 12xxx codes lives in winhttp.dll.
std::u16string ErrorText(DWORD err) {
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (winhttp && err >= WINHTTP_ERROR_BASE && err <= WINHTTP_ERROR_LAST) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t buf[512];
    DWORD n = FormatMessageW(flags, winhttp, err, 0, buf, static_cast<DWORD>(std::size(buf)), nullptr);
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    return FromWide(std::wstring_view(buf, n));
}

[[noreturn]] void ThrowWinHttp(const char16_t* call, DWORD err) {
    std::u16string message = std::u16string(call) + u" failed with error " + Number(err);
    const std::u16string text = ErrorText(err);
    if (!text.empty()) message += u": " + text;
    throw Error(message);
}

struct UrlParts {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
    bool secure = false;
};

UrlParts CrackUrl(const std::u16string& url) {
    const std::wstring wide = ToWide(url);
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof c;
    c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c)) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpCrackUrl", err);
    }
    UrlParts parts;
    parts.host.assign(c.lpszHostName, c.dwHostNameLength);
    parts.port = c.nPort;
    parts.pathAndQuery.assign(c.lpszUrlPath, c.dwUrlPathLength);
    parts.pathAndQuery.append(c.lpszExtraInfo, c.dwExtraInfoLength);
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    if (parts.host.empty()) throw Error(u"The address \"" + url + u"\" names no host.");
    return parts;
}

bool IsTokenChar(char16_t c) {
    return c > 0x20 && c < 0x7F && std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
}

// A CR or LF would let one header smuggle in others (WinHttpAddRequestHeaders
// splits at line breaks), so such a header is refused, not sent.
std::wstring HeaderLine(const Header& h) {
    if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), IsTokenChar)) {
        throw Error(u"The request header name \"" + h.name + u"\" is not valid.");
    }
    if (h.value.find_first_of(u"\r\n") != std::u16string::npos) {
        throw Error(u"The value of the request header \"" + h.name + u"\" contains a line break.");
    }
    return ToWide(h.name + u": " + h.value);
}

void SetStringOption(HINTERNET h, DWORD option, const std::u16string& value) {
    const std::wstring w = ToWide(value);
    if (!WinHttpSetOption(h, option, const_cast<wchar_t*>(w.c_str()), static_cast<DWORD>(w.size()))) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpSetOption", err);
    }
}

void SetDwordOption(HINTERNET h, DWORD option, DWORD value) {
    if (!WinHttpSetOption(h, option, &value, sizeof value)) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpSetOption", err);
    }
}

int QueryStatus(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpQueryHeaders", err);
    }
    return static_cast<int>(status);
}

std::u16string QueryRawHeaders(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    const DWORD err = GetLastError();
    if (err != ERROR_INSUFFICIENT_BUFFER) ThrowWinHttp(u"WinHttpQueryHeaders", err);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        const DWORD err2 = GetLastError();
        ThrowWinHttp(u"WinHttpQueryHeaders", err2);
    }
    raw.resize(size / sizeof(wchar_t));
    return FromWide(raw);
}

std::string ReadBody(HINTERNET request) {
    std::string body;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            const DWORD err = GetLastError();
            ThrowWinHttp(u"WinHttpQueryDataAvailable", err);
        }
        if (available == 0) return body;
        const size_t old = body.size();
        body.resize(old + available);
        DWORD read = 0;
        if (!WinHttpReadData(request, body.data() + old, available, &read)) {
            const DWORD err = GetLastError();
            ThrowWinHttp(u"WinHttpReadData", err);
        }
        body.resize(old + read);
        if (read == 0) return body;
    }
}

bool SentProxyAuthorization(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_PROXY_AUTHORIZATION | WINHTTP_QUERY_FLAG_REQUEST_HEADERS,
                        WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    const DWORD err = GetLastError();
    return err == ERROR_INSUFFICIENT_BUFFER;
}

void SendAndReceive(HINTERNET request, const std::string& body) {
    const DWORD length = static_cast<DWORD>(body.size());
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpSendRequest", err);
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpReceiveResponse", err);
    }
}

bool HasProxyCredentials(const HttpRequest& request) {
    return request.proxy && !request.proxy->userName.empty();
}

// Time-outs, redirects, WinHTTP's own cookie jar and the proxy credentials.
void ConfigureRequest(HINTERNET req, const HttpRequest& request) {
    if (request.timeoutMs > 0) {
        const int ms = request.timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(request.timeoutMs);
        if (!WinHttpSetTimeouts(req, ms, ms, ms, ms)) {
            const DWORD err = GetLastError();
            ThrowWinHttp(u"WinHttpSetTimeouts", err);
        }
        // The wait for the reply's headers has a limit of its own, which
        // WinHttpSetTimeouts leaves alone (Wine waits forever by default).
        SetDwordOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(ms));
    }
    // WinHTTP keeps cookies per session on its own; sessions are shared by
    // every client of this transport, and each client keeps its own cookies.
    DWORD disabled = WINHTTP_DISABLE_COOKIES;
    if (!request.followRedirects) disabled |= WINHTTP_DISABLE_REDIRECTS;
    SetDwordOption(req, WINHTTP_OPTION_DISABLE_FEATURE, disabled);
    if (HasProxyCredentials(request)) {
        SetStringOption(req, WINHTTP_OPTION_PROXY_USERNAME, request.proxy->userName);
        SetStringOption(req, WINHTTP_OPTION_PROXY_PASSWORD, request.proxy->password);
    }
}

class WinHttpTransport final : public IHttpTransport {
public:
    HttpResponse Send(const HttpRequest& request) override;

private:
    HINTERNET Session(const std::optional<ProxySettings>& proxy);

    std::map<std::u16string, InternetHandle> sessions_;  // by proxy and credentials, "" = direct
};

HINTERNET WinHttpTransport::Session(const std::optional<ProxySettings>& proxy) {
    std::u16string proxyName;
    std::u16string key;
    if (proxy) {
        const bool ipv6 = proxy->host.find(u':') != std::u16string::npos && !StartsWith(proxy->host, u"[");
        proxyName = (ipv6 ? u"[" + proxy->host + u"]" : proxy->host) + u":" + Number(static_cast<unsigned long>(proxy->port));
        // A session remembers proxy credentials once they were accepted and
        // sends them unasked; requests with other credentials get their own.
        key = proxyName + u'\n' + proxy->userName + u'\n' + proxy->password;
    }
    if (const auto it = sessions_.find(key); it != sessions_.end()) return it->second.get();
    const std::wstring wideName = ToWide(proxyName);
    HINTERNET h = proxy ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideName.c_str(), WINHTTP_NO_PROXY_BYPASS, 0)
                        : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    const DWORD err = GetLastError();
    if (!h) ThrowWinHttp(u"WinHttpOpen", err);
    return sessions_.emplace(key, InternetHandle(h)).first->second.get();
}

HttpResponse WinHttpTransport::Send(const HttpRequest& request) {
    const UrlParts url = CrackUrl(request.url);
    std::vector<std::wstring> headerLines;
    for (const Header& h : request.headers) headerLines.push_back(HeaderLine(h));

    InternetHandle connection(WinHttpConnect(Session(request.proxy), url.host.c_str(), url.port, 0));
    if (!connection) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpConnect", err);
    }
    const std::wstring method = ToWide(request.method);
    InternetHandle req(WinHttpOpenRequest(connection.get(), method.c_str(), url.pathAndQuery.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!req) {
        const DWORD err = GetLastError();
        ThrowWinHttp(u"WinHttpOpenRequest", err);
    }
    ConfigureRequest(req.get(), request);
    for (const std::wstring& line : headerLines) {
        if (!WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
            const DWORD err = GetLastError();
            ThrowWinHttp(u"WinHttpAddRequestHeaders", err);
        }
    }

    SendAndReceive(req.get(), request.body);
    HttpResponse response;
    response.status = QueryStatus(req.get());
    // The first request goes out without credentials; the proxy's challenge
    // is answered once. Wine answers it inside WinHttpReceiveResponse itself,
    // so a 407 to a request that already carried credentials is final.
    if (response.status == HTTP_STATUS_PROXY_AUTH_REQ && HasProxyCredentials(request) &&
        !SentProxyAuthorization(req.get())) {
        ReadBody(req.get());
        SendAndReceive(req.get(), request.body);
        response.status = QueryStatus(req.get());
    }
    response.headers = ParseRawHeaders(QueryRawHeaders(req.get()));
    response.body = DecodeContentEncoding(response.HeaderValue(u"Content-Encoding"), ReadBody(req.get()));
    return response;
}

}  // namespace

std::unique_ptr<IHttpTransport> MakeSystemTransport() {
    return std::make_unique<WinHttpTransport>();
}

}  // namespace varn::net
