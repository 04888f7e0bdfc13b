/*
 * Computes the digest with OpenSSL's one-shot call; a failed call or a length other than 16 bytes
 * throws.
 */
#include <openssl/evp.h>

#include "base/Error.h"
#include "worker/Md5.h"

namespace varn::worker {

Md5Digest Md5(std::string_view bytes) {
    Md5Digest digest{};
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) || size != digest.size())
        throw Error(u"MD5 is not available");
    return digest;
}

}  // namespace varn::worker
