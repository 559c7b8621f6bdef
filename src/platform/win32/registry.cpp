// The current user's registry through the Windows API.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

// REG_MULTI_SZ counts as text too, so its zero-separated list reaches the caller's buffer as one
// run of bytes.
bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Opens keyPath under HKEY_CURRENT_USER for reading; the caller closes it.
long openForReading(const char* keyPath, HKEY& key) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, keyPath ? keyPath : "", 0, KEY_READ, &key);
}

}  // namespace

// Returns the hive's name, since every function here works under HKEY_CURRENT_USER.
std::string registryFilePath() { return "HKEY_CURRENT_USER"; }

// size is in and out: on entry it is the buffer's capacity. On return it is the bytes written,
// terminating zero included, or on a more-data answer the capacity needed. A null buffer only asks
// for that size.
long regReadString(const char* keyPath, const char* valueName, char* buffer, uint32_t* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    HKEY key;
    long rc = openForReading(keyPath, key);
    if (rc != ERROR_SUCCESS) return rc;
    // The type first, so that a value of another type never lands in the caller's buffer.
    DWORD type = 0;
    DWORD need = 0;
    rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &need);
    if (rc == ERROR_SUCCESS && !isTextType(type)) rc = kErrorBadFormat;
    // got starts at the caller's capacity so the second query fills at most the buffer.
    DWORD got = *size;
    if (rc == ERROR_SUCCESS && buffer)
        rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
    RegCloseKey(key);
    // For example, a 10-byte value and a 4-byte buffer give ERROR_MORE_DATA with *size = 11, one
    // byte spare for a zero the text may lack.
    if (rc == ERROR_MORE_DATA) {
        *size = need + 1;
        return rc;
    }
    if (rc != ERROR_SUCCESS) return rc;
    if (!buffer) {
        *size = need + 1;  // room for a terminating zero the stored text may lack
        return kErrorSuccess;
    }
    // A stored text need not end in a zero; the caller always gets a terminated one.
    if (got == 0 || buffer[got - 1] != '\0') {
        // A stored text without a zero that exactly fills the buffer leaves no room for one: 5
        // bytes in a 5-byte buffer asks for 6.
        if (got >= *size) {
            *size = got + 1;
            return kErrorMoreData;
        }
        buffer[got++] = '\0';
    }
    *size = got;
    return kErrorSuccess;
}

long regReadDword(const char* keyPath, const char* valueName, int32_t* value) {
    if (!value) return ERROR_INVALID_PARAMETER;
    HKEY key;
    long rc = openForReading(keyPath, key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0;
    DWORD data = 0;
    DWORD got = sizeof data;
    rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &got);
    RegCloseKey(key);
    if (rc == ERROR_MORE_DATA) return kErrorBadFormat;  // longer than a number
    if (rc != ERROR_SUCCESS) return rc;
    // A REG_DWORD must be exactly four bytes; a shorter value, or a four-byte value of another
    // type, is rejected.
    if (type != REG_DWORD || got != sizeof data) return kErrorBadFormat;
    *value = static_cast<int32_t>(data);
    return kErrorSuccess;
}

// With create, missing keys along keyPath are made; without it, a missing key fails with the
// open's code. Null data is accepted only with size 0.
long regWrite(const char* keyPath, const char* valueName, uint32_t type, const void* data, uint32_t size, bool create) {
    if (!data && size > 0) return ERROR_INVALID_PARAMETER;
    HKEY key;
    long rc = create ? RegCreateKeyExA(HKEY_CURRENT_USER, keyPath ? keyPath : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_WRITE, nullptr, &key, nullptr)
                     : RegOpenKeyExA(HKEY_CURRENT_USER, keyPath ? keyPath : "", 0, KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc;
}

long regWriteDword(const char* keyPath, const char* valueName, int32_t value, bool create) {
    DWORD data = static_cast<DWORD>(value);
    return regWrite(keyPath, valueName, REG_DWORD, &data, sizeof data, create);
}

long regDeleteKey(const char* keyPath) {
    long rc = RegDeleteKeyA(HKEY_CURRENT_USER, keyPath ? keyPath : "");
    // Deleting a key that is already gone counts as success.
    return rc == ERROR_FILE_NOT_FOUND ? kErrorSuccess : rc;
}

std::vector<RegValue> regListValues(const char* keyPath) {
    std::vector<RegValue> out;
    HKEY key;
    // A key that cannot be opened yields an empty list rather than an error.
    if (openForReading(keyPath, key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        // 16384 bytes covers the registry's value-name length limit, so one buffer holds any name.
        char name[16384];
        DWORD nameLen = sizeof name;
        DWORD type = 0;
        DWORD dataLen = 0;
        // The first pass asks only for the data size and the name. A value that fails here ends
        // the listing, as does a failure in the second pass.
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &dataLen) != ERROR_SUCCESS) break;
        RegValue v{std::string(name, nameLen), type, std::string(dataLen, '\0')};
        // The first pass overwrote nameLen with the name's length, so it must be reset to the
        // buffer size before reading again.
        nameLen = sizeof name;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(v.data.data()), &dataLen) !=
            ERROR_SUCCESS)
            break;
        // dataLen now holds the bytes actually read, which can be fewer than the first pass
        // reported.
        v.data.resize(dataLen);
        out.push_back(std::move(v));
    }
    RegCloseKey(key);
    return out;
}

}  // namespace platform
