// The worker's system services on Windows.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "base/Handles_win.h"
#include "base/Str.h"
#include "worker/WorkerPlatform.h"

namespace varn::worker {
namespace {

class WinWorkerPlatform final : public IWorkerPlatform {
public:
    // Both services are made once and live as long as the platform object; Transport() and
    // Registry() hand out references that must not outlive it.
    WinWorkerPlatform() : transport_(net::MakeSystemTransport()), registry_(MakeSystemRegistry()) {}

    std::u16string FirstArgument() override {
        int argc = 0;
        // The array and its strings are one block owned by argv, so the text is converted to the
        // returned string before argv goes out of scope.
        const LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
        // Entry 0 is the program name, so a first argument needs a count of at least 2; a failed
        // split also gives an empty text.
        if (!argv.get() || argc < 2) return {};
        return FromWide(argv.get()[1]);
    }

    bool FileExists(const std::u16string& path) override {
        const DWORD attributes = GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // The result of the call is dropped, so a missing or locked file raises no error here.
    void DeleteFileQuietly(const std::u16string& path) override { DeleteFileW(W(path)); }

    // One OK button, no icon, no owner window.
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override {
        // MessageBoxW needs terminated strings, which a view does not promise, hence the copies.
        const std::u16string t(text);
        const std::u16string c(caption);
        MessageBoxW(nullptr, W(t), W(c), MB_OK);
    }

    net::IHttpTransport& Transport() override { return *transport_; }
    IRegistry& Registry() override { return *registry_; }

private:
    std::unique_ptr<net::IHttpTransport> transport_;
    std::unique_ptr<IRegistry> registry_;
};

}  // namespace

std::unique_ptr<IWorkerPlatform> MakeWorkerPlatform() { return std::make_unique<WinWorkerPlatform>(); }

}  // namespace varn::worker
