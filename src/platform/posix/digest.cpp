// Digests through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <memory>

#include "platform/platform.h"

namespace platform {

bool digest(DigestAlgorithm algorithm, const std::vector<std::string_view>& parts, unsigned char* out,
            uint32_t& length) {
    // Any algorithm other than Sha1 gets MD5.
    const EVP_MD* md = algorithm == DigestAlgorithm::Sha1 ? EVP_sha1() : EVP_md5();
    // unique_ptr frees the context on every return, early failures included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
    // Parts are hashed in order as one stream, so the split does not change the digest.
    for (std::string_view p : parts)
        if (EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) return false;
    unsigned int len = 0;
    // out must hold 20 bytes for SHA-1, 16 for MD5; length is set only on success.
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return false;
    length = len;
    return true;
}

}  // namespace platform
