#pragma once
// The system services the worker's logic uses; the native tests fake them.
#include <memory>
#include <string>
#include <string_view>

#include "base/Registry.h"
#include "net/Http.h"
#include "worker/LocalClock.h"

namespace varn::worker {

// What the system gives the form logic.
class IWorkerPlatform {
public:
    virtual ~IWorkerPlatform() = default;
    virtual std::u16string FirstArgument() = 0;
    // True only for a file; a folder of that name does not count.
    virtual bool FileExists(const std::u16string& path) = 0;
    virtual void DeleteFileQuietly(const std::u16string& path) = 0;
    // A plain notice box; returns when the user has closed it.
    virtual void ShowNotice(std::u16string_view text, std::u16string_view caption) = 0;
    virtual net::IHttpTransport& Transport() = 0;
    // Where the run-time settings are read (worker/RunSettings.h).
    virtual IRegistry& Registry() = 0;
    // The local time that stamps the Sogou upload's boundary; a test pins it.
    virtual LocalDateTime LocalTime() { return CurrentLocalTime(); }
};

// The real services (Windows only).
std::unique_ptr<IWorkerPlatform> MakeWorkerPlatform();

}  // namespace varn::worker
