/*
 * Keeps an append-only pool of distinct zero-terminated names in at most kMaxBlocks heap blocks of
 * kBlockSize bytes, which are never freed. intern holds a spin lock for the whole search and
 * append. It scans every stored name and returns a match, otherwise it appends to the last block
 * or opens a new one. Block bounds are published through a release store of blockCount, so
 * contains reads them without the lock.
 */
#include "util/namepool.h"

#include <cstring>
#include <new>

namespace namepool {

uintptr_t blockBegin[kMaxBlocks];
uintptr_t blockEnd[kMaxBlocks];
std::atomic<int> blockCount{0};

namespace {

// Names longer than this are not pooled: table names are far shorter.
constexpr size_t kMaxName = 1024;
constexpr size_t kBlockSize = 16384;

// Names are laid out one after the other with their zero; a block's free space starts at its
// used count.
size_t blockUsed[kMaxBlocks];
std::atomic_flag busy = ATOMIC_FLAG_INIT;

struct Lock {
    Lock() {
        // Spins until the flag was clear; the acquire here pairs with the release in the
        // destructor.
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

}  // namespace

const char* intern(std::string_view name) noexcept {
    // A name with an embedded zero is refused because entries are delimited by their terminator.
    if (name.size() > kMaxName || name.find('\0') != std::string_view::npos) return nullptr;
    Lock lock;
    const int n = blockCount.load(std::memory_order_relaxed);
    for (int b = 0; b < n; ++b) {
        const char* end = reinterpret_cast<const char*>(blockBegin[b]) + blockUsed[b];
        for (const char* p = reinterpret_cast<const char*>(blockBegin[b]); p < end;) {
            const size_t len = std::strlen(p);
            // The len == 0 test lets an empty name match a stored empty entry without calling
            // memcmp on possibly null data.
            if (len == name.size() && (len == 0 || std::memcmp(p, name.data(), len) == 0)) return p;
            p += len + 1;
        }
    }
    const size_t need = name.size() + 1;
    int last = n - 1;
    // A name never spans blocks. With 16380 used and need 6, 16386 > 16384, so a new block is
    // opened and the old block's tail stays unused. Since kMaxName < kBlockSize, any accepted name
    // fits a fresh block.
    if (n == 0 || blockUsed[last] + need > blockEnd[last] - blockBegin[last]) {
        if (n == kMaxBlocks) return nullptr;
        char* block = new (std::nothrow) char[kBlockSize];
        if (!block) return nullptr;
        blockBegin[n] = reinterpret_cast<uintptr_t>(block);
        blockEnd[n] = reinterpret_cast<uintptr_t>(block) + kBlockSize;
        blockUsed[n] = 0;
        // The count is stored after begin and end, so contains never sees a half-filled entry.
        blockCount.store(n + 1, std::memory_order_release);
        last = n;
    }
    char* at = reinterpret_cast<char*>(blockBegin[last]) + blockUsed[last];
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    blockUsed[last] += need;
    return at;
}

}  // namespace namepool
