/*
 * Thin wrappers over LoadLibrary, GetProcAddress and FreeLibrary that pass module handles as void
 * pointers; a null library yields null or false.
 */
#include <windows.h>

#include "platform/platform.h"

namespace platform {

void* loadLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }

void* librarySymbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

bool unloadLibrary(void* library) { return library && FreeLibrary(static_cast<HMODULE>(library)) != 0; }

// Reports only the numeric last-error code.
std::string libraryError() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace platform
