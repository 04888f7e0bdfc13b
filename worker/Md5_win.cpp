/*
 * Computes MD5 through BCrypt in the order it demands: open the provider, create a hash on it,
 * feed the bytes, finish. A failing status at any step throws, and the owners hold both handles
 * meanwhile.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "base/Error.h"
#include "base/Owner.h"
#include "worker/Md5.h"

namespace varn::worker {
namespace {

[[noreturn]] void Fail() { throw Error(u"MD5 is not available"); }

void CloseAlgorithm(BCRYPT_ALG_HANDLE h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
void DestroyHash(BCRYPT_HASH_HANDLE h) noexcept { BCryptDestroyHash(h); }
using AlgorithmHandle = Owner<BCRYPT_ALG_HANDLE, &CloseAlgorithm>;
using HashHandle = Owner<BCRYPT_HASH_HANDLE, &DestroyHash>;

// NTSTATUS is signed: success and informational codes are zero or above, warnings and errors
// negative.
bool Ok(NTSTATUS status) { return status >= 0; }

}  // namespace

Md5Digest Md5(std::string_view bytes) {
    AlgorithmHandle algorithm;
    if (!Ok(BCryptOpenAlgorithmProvider(algorithm.out(), BCRYPT_MD5_ALGORITHM, nullptr, 0))) Fail();
    // Declared after the algorithm, so it is destroyed before the provider it was created on.
    HashHandle hash;
    if (!Ok(BCryptCreateHash(algorithm.get(), hash.out(), nullptr, 0, nullptr, 0, 0))) Fail();
    // BCryptHashData takes a ULONG length; the texts hashed here are short,
    // but feed it in chunks anyway rather than truncate silently.
    std::string_view left = bytes;
    // Empty input skips the loop and yields the MD5 of no bytes.
    while (!left.empty()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(left.size(), 1u << 30));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(left.data()));
        if (!Ok(BCryptHashData(hash.get(), data, chunk, 0))) Fail();
        left.remove_prefix(chunk);
    }
    Md5Digest digest{};
    if (!Ok(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) Fail();
    return digest;
}

}  // namespace varn::worker
