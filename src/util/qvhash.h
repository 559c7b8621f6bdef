#pragma once

#include <cstdint>
#include <string>

// SHA-1 (algorithm 1) or MD5 (algorithm 5) of text2, text1, text3 as Base64 in out.
int32_t qvHash(int32_t algorithm, const char* text1, const char* text2, const char* text3, char* out, int32_t outSize);

// RFC 4648 Base64 with "=" padding.
std::string base64Encode(const unsigned char* data, size_t len);
