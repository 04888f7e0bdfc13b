// Drives the WinHTTP transport for the Wine tests of the HTTP layer:
//   httpprobe <script> <result>
// The script (UTF-8, one directive a line) describes requests; all of them go
// through one transport, so sessions are shared as in the worker:
//   proxy HOST PORT [USER PASSWORD] | noproxy
//   timeout MS | redirects 0|1
//   request METHOD URL
//   header NAME: VALUE            (value may be empty; \r and \n escapes)
//   body-hex HEX
//   send
// For each "send" the result file gets either
//   reply STATUS / header NAME: VALUE ... / body-hex HEX / end
// or
//   error MESSAGE / end
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/CompilerQuirks.h"
#include "base/Error.h"
#include "base/Str.h"
#include "net/Http.h"

using namespace varn;
using namespace varn::net;

namespace {

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

void Run(std::istream& script, std::ostream& result) {
    auto transport = MakeSystemTransport();
    HttpRequest request;
    std::optional<ProxySettings> proxy;
    unsigned timeoutMs = 0;
    bool redirects = true;
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (verb == "proxy") {
            std::istringstream p(rest);
            std::string host, user, password;
            int port = 0;
            p >> host >> port >> user >> password;
            proxy = ProxySettings{u"https", Utf8ToUtf16(host), port, Utf8ToUtf16(user), Utf8ToUtf16(password)};
        } else if (verb == "noproxy") {
            proxy.reset();
        } else if (verb == "timeout") {
            timeoutMs = static_cast<unsigned>(std::stoul(rest));
        } else if (verb == "redirects") {
            redirects = rest == "1";
        } else if (verb == "request") {
            const size_t space = rest.find(' ');
            request = HttpRequest{};
            request.method = Utf8ToUtf16(rest.substr(0, space));
            request.url = Utf8ToUtf16(rest.substr(space + 1));
        } else if (verb == "header") {
            const size_t colon = rest.find(':');
            std::string value = rest.substr(colon + 1);
            if (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // "\r" and "\n" in the script stand for CR and LF.
            VARN_GCC12_RESTRICT_BEGIN
            for (size_t at; (at = value.find("\\r")) != std::string::npos;) value.replace(at, 2, "\r");
            for (size_t at; (at = value.find("\\n")) != std::string::npos;) value.replace(at, 2, "\n");
            VARN_GCC12_RESTRICT_END
            request.headers.push_back({Utf8ToUtf16(rest.substr(0, colon)), Utf8ToUtf16(value)});
        } else if (verb == "body-hex") {
            request.body = Unhex(rest);
        } else if (verb == "send") {
            request.proxy = proxy;
            request.timeoutMs = timeoutMs;
            request.followRedirects = redirects;
            try {
                const HttpResponse r = transport->Send(request);
                result << "reply " << r.status << "\n";
                for (const Header& h : r.headers) result << "header " << Utf8(h.name) << ": " << Utf8(h.value) << "\n";
                result << "body-hex " << Hex(r.body) << "\n";
            } catch (const Error& e) {
                result << "error " << Utf8(e.Message()) << "\n";
            }
            result << "end" << std::endl;
        }
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) {
        std::fputs("usage: httpprobe <script> <result>\n", stderr);
        return 2;
    }
    std::ifstream script(std::filesystem::path(argv[1]), std::ios::binary);
    std::ofstream result(std::filesystem::path(argv[2]), std::ios::binary);
    LocalFree(argv);
    if (!script || !result) {
        std::fputs("httpprobe: cannot open the script or the result file\n", stderr);
        return 2;
    }
    Run(script, result);
    return 0;
}
