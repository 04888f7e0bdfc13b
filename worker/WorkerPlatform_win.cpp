// The worker's system services on Windows.
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "base/Handles_win.h"
#include "base/Str.h"
#include "weblib/Notice.h"
#include "worker/WorkerPlatform.h"

namespace varn::worker {
namespace {

class WinWorkerPlatform final : public IWorkerPlatform {
public:
    WinWorkerPlatform() : transport_(net::MakeSystemTransport()), registry_(MakeSystemRegistry()) {}

    std::u16string FirstArgument() override {
        int argc = 0;
        const LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
        if (!argv.get() || argc < 2) return {};
        return FromWide(argv.get()[1]);
    }

    bool FileExists(const std::u16string& path) override {
        const DWORD attributes = GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    void DeleteFileQuietly(const std::u16string& path) override { DeleteFileW(W(path)); }

    void ShowNotice(std::u16string_view text, std::u16string_view caption) override {
        weblib::ShowNotice(text, caption);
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
