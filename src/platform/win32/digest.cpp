// Digests through Windows' own cryptography (CNG).
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include "platform/platform.h"

namespace platform {

bool digest(DigestAlgorithm algorithm, const std::vector<std::string_view>& parts, unsigned char* out,
            uint32_t& length) {
    LPCWSTR id = algorithm == DigestAlgorithm::Sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_MD5_ALGORITHM;
    const uint32_t expected = algorithm == DigestAlgorithm::Sha1 ? 20 : 16;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, id, nullptr, 0))) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        // The API takes a non-const pointer but does not write through it.
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(parts[i].data()));
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, data, static_cast<ULONG>(parts[i].size()), 0));
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out, expected, 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (ok) length = expected;
    return ok;
}

}  // namespace platform
