// qv_hash: a SHA-1 or MD5 digest of three texts, returned as Base64 and checked by decoding
// it again. The digests come from the platform (OpenSSL on Linux, CNG on Windows); the buffer
// rules are ours.
#include "util/qvhash.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
    if (c == '=') return 0;  // padding counts as zero bits
    const char* p = std::strchr(kAlphabet, c);
    return (c != '\0' && p) ? static_cast<int>(p - kAlphabet) : -1;
}

// Decodes text (length a multiple of 4) into out; -1 for a bad length, too little room or a
// character outside the alphabet.
int base64Decode(const char* text, unsigned char* out, size_t outSize) {
    size_t len = std::strlen(text);
    if (len % 4 != 0 || (len / 4) * 3 > outSize) return -1;
    for (size_t i = 0, o = 0; i < len; i += 4, o += 3) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = decodeChar(text[i + k]);
            if (v[k] < 0) return -1;
        }
        uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out[o] = static_cast<unsigned char>(bits >> 16);
        out[o + 1] = static_cast<unsigned char>(bits >> 8);
        out[o + 2] = static_cast<unsigned char>(bits);
    }
    return 0;
}

}  // namespace

std::string base64Encode(const unsigned char* data, size_t len) {
    std::string out;
    out.reserve((len + 2) / 3 * 4);
    for (size_t i = 0; i < len; i += 3) {
        uint32_t b0 = data[i];
        uint32_t b1 = i + 1 < len ? data[i + 1] : 0;
        uint32_t b2 = i + 2 < len ? data[i + 2] : 0;
        uint32_t bits = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += i + 1 < len ? kAlphabet[(bits >> 6) & 63] : '=';
        out += i + 2 < len ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

int32_t qvHash(int32_t algorithm, const char* text1, const char* text2, const char* text3, char* out, int32_t outSize) {
    platform::DigestAlgorithm md;
    size_t n = 0;
    if (algorithm == 1) {
        md = platform::DigestAlgorithm::Sha1;
        n = 20;
    } else if (algorithm == 5) {
        md = platform::DigestAlgorithm::Md5;
        n = 16;
    } else {
        return -1;
    }
    const int32_t firstCheck = static_cast<int32_t>(8 * ((n + 5) / 6) + 1);
    if (!out || outSize < firstCheck) return -1;

    std::memset(out, '*', static_cast<size_t>(outSize));
    unsigned char d[20];
    uint32_t dlen = 0;
    if (!platform::digest(md, {text2 ? text2 : "", text1 ? text1 : "", text3 ? text3 : ""}, d, dlen) || dlen != n)
        return 5558;

    const size_t groups = (n + 2) / 3;
    if (static_cast<size_t>(outSize) <= 6 * groups) return -1;
    std::string b64 = base64Encode(d, n);
    std::memcpy(out, b64.data(), b64.size());
    out[b64.size()] = '\0';

    const size_t scratchSize = 6 * ((8 * ((n + 5) / 6) + 7) / 8);
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[scratchSize]);
    if (!scratch) return 5558;
    if (base64Decode(out, scratch.get(), scratchSize) != 0) return -1;
    return std::memcmp(scratch.get(), d, n) == 0 ? 0 : 5557;
}
