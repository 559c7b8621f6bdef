/*
 * Lists the address ranges of the loaded module's read-only sections by walking its PE headers in
 * memory. The module is the one that contains this code, and each qualifying section header yields
 * one range, up to the array's capacity.
 */
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
// Its only role is to give an address inside this module.
void anchor() {}
}  // namespace

int imageConstantRanges(AddressRange (&out)[kMaxConstantRanges]) {
    HMODULE module = nullptr;
    // The reference count is left unchanged, so nothing needs freeing; any failure reports zero
    // ranges.
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(&anchor), &module) ||
        !module)
        return 0;
    const auto base = reinterpret_cast<uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    int count = 0;
    // Sections beyond kMaxConstantRanges are dropped without notice.
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections && count < kMaxConstantRanges; ++i, ++section) {
        const DWORD c = section->Characteristics;
        // Read-only sections (code, literals); anything writable, or discarded after loading, is left out.
        if (!(c & IMAGE_SCN_MEM_READ) || (c & (IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_DISCARDABLE))) continue;
        const uintptr_t begin = base + section->VirtualAddress;
        out[count++] = AddressRange{begin, begin + section->Misc.VirtualSize};
    }
    return count;
}

}  // namespace platform
