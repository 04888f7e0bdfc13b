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
#include "base/Owner.h"
#include "base/Str.h"
#include "base/SystemMessage_win.h"
#include "net/Decode.h"
#include "net/Http.h"

namespace varn::net {
namespace {

void CloseInternet(HINTERNET h) noexcept { WinHttpCloseHandle(h); }
using InternetHandle = Owner<HINTERNET, &CloseInternet>;

std::u16string Number(unsigned long n) { return AsciiToUtf16(std::to_string(n)); }

// WinHTTP's own text for its 12xxx codes lives in winhttp.dll.
std::u16string ErrorText(DWORD err) {
    const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    return SystemMessageText(err, err >= WINHTTP_ERROR_BASE && err <= WINHTTP_ERROR_LAST ? winhttp : nullptr);
}

[[noreturn]] void ThrowWinHttp(const char16_t* call, DWORD err) {
    std::u16string message = std::u16string(call) + u" failed with error " + Number(err);
    const std::u16string text = ErrorText(err);
    if (!text.empty()) message += u": " + text;
    throw Error(message);
}

// The call's result goes straight in, so the error is read before anything
// else can overwrite it.
void Check(BOOL ok, const char16_t* call) {
    if (ok) return;
    const DWORD err = GetLastError();
    ThrowWinHttp(call, err);
}

HINTERNET Check(HINTERNET h, const char16_t* call) {
    if (h) return h;
    const DWORD err = GetLastError();
    ThrowWinHttp(call, err);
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
    Check(WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c), u"WinHttpCrackUrl");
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
    Check(WinHttpSetOption(h, option, const_cast<wchar_t*>(w.c_str()), static_cast<DWORD>(w.size())),
          u"WinHttpSetOption");
}

void SetDwordOption(HINTERNET h, DWORD option, DWORD value) {
    Check(WinHttpSetOption(h, option, &value, sizeof value), u"WinHttpSetOption");
}

int QueryStatus(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    Check(WinHttpQueryHeaders(request,
                              WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX,
                              &status,
                              &size,
                              WINHTTP_NO_HEADER_INDEX),
          u"WinHttpQueryHeaders");
    return static_cast<int>(status);
}

std::u16string QueryRawHeaders(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request,
                        WINHTTP_QUERY_RAW_HEADERS_CRLF,
                        WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER,
                        &size,
                        WINHTTP_NO_HEADER_INDEX);
    const DWORD err = GetLastError();
    if (err != ERROR_INSUFFICIENT_BUFFER) ThrowWinHttp(u"WinHttpQueryHeaders", err);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    Check(WinHttpQueryHeaders(request,
                              WINHTTP_QUERY_RAW_HEADERS_CRLF,
                              WINHTTP_HEADER_NAME_BY_INDEX,
                              raw.data(),
                              &size,
                              WINHTTP_NO_HEADER_INDEX),
          u"WinHttpQueryHeaders");
    raw.resize(size / sizeof(wchar_t));
    return FromWide(raw);
}

std::string ReadBody(HINTERNET request) {
    std::string body;
    for (;;) {
        DWORD available = 0;
        Check(WinHttpQueryDataAvailable(request, &available), u"WinHttpQueryDataAvailable");
        if (available == 0) return body;
        const size_t old = body.size();
        body.resize(old + available);
        DWORD read = 0;
        Check(WinHttpReadData(request, body.data() + old, available, &read), u"WinHttpReadData");
        body.resize(old + read);
        if (read == 0) return body;
    }
}

bool SentProxyAuthorization(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request,
                        WINHTTP_QUERY_PROXY_AUTHORIZATION | WINHTTP_QUERY_FLAG_REQUEST_HEADERS,
                        WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER,
                        &size,
                        WINHTTP_NO_HEADER_INDEX);
    const DWORD err = GetLastError();
    return err == ERROR_INSUFFICIENT_BUFFER;
}

void SendAndReceive(HINTERNET request, const std::string& body) {
    const DWORD length = static_cast<DWORD>(body.size());
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    Check(WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0),
          u"WinHttpSendRequest");
    Check(WinHttpReceiveResponse(request, nullptr), u"WinHttpReceiveResponse");
}

bool HasProxyCredentials(const HttpRequest& request) { return request.proxy && !request.proxy->userName.empty(); }

// Time-outs, redirects, WinHTTP's own cookie jar and the proxy credentials.
void ConfigureRequest(HINTERNET req, const HttpRequest& request) {
    if (request.timeoutMs > 0) {
        const int ms = request.timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(request.timeoutMs);
        Check(WinHttpSetTimeouts(req, ms, ms, ms, ms), u"WinHttpSetTimeouts");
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
        const bool ipv6 = proxy->host.find(u':') != std::u16string::npos && !proxy->host.starts_with(u"[");
        proxyName =
            (ipv6 ? u"[" + proxy->host + u"]" : proxy->host) + u":" + Number(static_cast<unsigned long>(proxy->port));
        // A session remembers proxy credentials once they were accepted and
        // sends them unasked; requests with other credentials get their own.
        key = proxyName + u'\n' + proxy->userName + u'\n' + proxy->password;
    }
    if (const auto it = sessions_.find(key); it != sessions_.end()) return it->second.get();
    const std::wstring wideName = ToWide(proxyName);
    HINTERNET h = Check(
        proxy ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, wideName.c_str(), WINHTTP_NO_PROXY_BYPASS, 0)
              : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
        u"WinHttpOpen");
    return sessions_.emplace(key, InternetHandle(h)).first->second.get();
}

HttpResponse WinHttpTransport::Send(const HttpRequest& request) {
    const UrlParts url = CrackUrl(request.url);
    std::vector<std::wstring> headerLines;
    for (const Header& h : request.headers) headerLines.push_back(HeaderLine(h));

    InternetHandle connection(
        Check(WinHttpConnect(Session(request.proxy), url.host.c_str(), url.port, 0), u"WinHttpConnect"));
    const std::wstring method = ToWide(request.method);
    InternetHandle req(Check(WinHttpOpenRequest(connection.get(),
                                                method.c_str(),
                                                url.pathAndQuery.c_str(),
                                                nullptr,
                                                WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                url.secure ? WINHTTP_FLAG_SECURE : 0),
                             u"WinHttpOpenRequest"));
    ConfigureRequest(req.get(), request);
    for (const std::wstring& line : headerLines) {
        Check(
            WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD),
            u"WinHttpAddRequestHeaders");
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

std::unique_ptr<IHttpTransport> MakeSystemTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace varn::net
