/*
 * Thin dlopen, dlsym and dlclose wrappers; a null library handle gives null or false without
 * reaching the dl calls.
 */
#include <dlfcn.h>

#include "platform/platform.h"

namespace platform {

// RTLD_NOW resolves every symbol at load, so a missing one fails here.
void* loadLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

bool unloadLibrary(void* library) { return library && ::dlclose(library) == 0; }

std::string libraryError() {
    const char* e = ::dlerror();
    return e ? e : "";
}

}  // namespace platform
