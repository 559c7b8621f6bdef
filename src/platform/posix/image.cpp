#include <link.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {

// A segment that is loaded and never writable. A read-only-after-relocation part is written
// while the image loads and sits in a writable segment, so it is left out with the data.
bool readOnlyLoad(const ElfW(Phdr) & ph) { return ph.p_type == PT_LOAD && (ph.p_flags & PF_R) && !(ph.p_flags & PF_W); }

struct Search {
    uintptr_t inside;  // an address of this image's code
    AddressRange* out;
    int count;
    bool found;
};

int visit(struct dl_phdr_info* info, size_t, void* data) {
    Search& s = *static_cast<Search*>(data);
    bool ours = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && s.inside >= begin && s.inside < begin + ph.p_memsz) ours = true;
    }
    if (!ours) return 0;
    s.found = true;
    // Usually the read-only segments follow each other, and the writable ones come after them:
    // then one range covers them all (the gaps between segments are not mapped).
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (!readOnlyLoad(ph)) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (begin < low) low = begin;
        if (begin + ph.p_filesz > high) high = begin + ph.p_filesz;
    }
    bool writableBetween = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) && begin < high && begin + ph.p_memsz > low)
            writableBetween = true;
    }
    if (low < high && !writableBetween) {
        s.out[s.count++] = AddressRange{low, high};
        return 1;
    }
    for (int i = 0; i < info->dlpi_phnum && s.count < kMaxConstantRanges; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (!readOnlyLoad(ph)) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        s.out[s.count++] = AddressRange{begin, begin + ph.p_filesz};
    }
    return 1;
}

}  // namespace

int imageConstantRanges(AddressRange (&out)[kMaxConstantRanges]) {
    Search s{reinterpret_cast<uintptr_t>(&visit), out, 0, false};
    ::dl_iterate_phdr(visit, &s);
    return s.found ? s.count : 0;
}

}  // namespace platform
