#include "installer/UserRights_win.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include "base/Handles_win.h"

namespace varn::installer {
namespace {

// The medium mandatory level, that of a user's unelevated programs.
constexpr wchar_t kMediumLevelSid[] = L"S-1-16-8192";

class Unchanged final : public IUserRights {};

class Impersonating final : public IUserRights {
public:
    explicit Impersonating(KernelHandle previous) : previous_(std::move(previous)) {}
    ~Impersonating() override {
        // The token the thread had before, or none: the process's own.
        if (!previous_ || !SetThreadToken(nullptr, previous_.get())) RevertToSelf();
    }
    Impersonating(const Impersonating&) = delete;
    Impersonating& operator=(const Impersonating&) = delete;

private:
    KernelHandle previous_;
};

bool TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* out, DWORD size) {
    DWORD got = 0;
    return GetTokenInformation(token, kind, out, size, &got) != 0;
}

// The linked token itself when the system hands it out for impersonation
// (a caller with the TCB privilege); otherwise, as Windows gives it only
// for identification, the same rights made from the process token: the
// Administrators group for deny only, every privilege but bypass-traverse
// dropped, and the medium integrity level.
KernelHandle UnelevatedToken() {
    KernelHandle process;
    {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &raw))
            return {};
        process.reset(raw);
    }
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    if (!TokenInfo(process.get(), TokenElevationType, &type, sizeof type) || type != TokenElevationTypeFull) return {};

    TOKEN_LINKED_TOKEN linked{};
    if (TokenInfo(process.get(), TokenLinkedToken, &linked, sizeof linked)) {
        KernelHandle twin(linked.LinkedToken);
        SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
        TOKEN_TYPE kind = TokenImpersonation;
        const bool primary = TokenInfo(twin.get(), TokenType, &kind, sizeof kind) && kind == TokenPrimary;
        if (primary ||
            (TokenInfo(twin.get(), TokenImpersonationLevel, &level, sizeof level) && level >= SecurityImpersonation))
            return twin;
    }

    alignas(SID) BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize)) return {};
    SID_AND_ATTRIBUTES denyOnly{admins, 0};
    HANDLE raw = nullptr;
    if (!CreateRestrictedToken(process.get(), DISABLE_MAX_PRIVILEGE, 1, &denyOnly, 0, nullptr, 0, nullptr, &raw))
        return {};
    KernelHandle restricted(raw);
    LocalMemory<PSID> medium;
    if (!ConvertStringSidToSidW(kMediumLevelSid, medium.out())) return {};
    TOKEN_MANDATORY_LABEL label{{medium.get(), SE_GROUP_INTEGRITY}};
    if (!SetTokenInformation(restricted.get(), TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium.get())))
        return {};
    return restricted;
}

}  // namespace

std::unique_ptr<IUserRights> ActAsSignedInUser() {
    const KernelHandle user = UnelevatedToken();
    if (!user) return std::make_unique<Unchanged>();
    KernelHandle previous;
    {
        HANDLE raw = nullptr;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &raw)) previous.reset(raw);
    }
    if (!ImpersonateLoggedOnUser(user.get())) return std::make_unique<Unchanged>();
    return std::make_unique<Impersonating>(std::move(previous));
}

}  // namespace varn::installer
