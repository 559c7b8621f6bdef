// Table names for the trace: each distinct name is copied once into a pool that is never freed
// while the library is loaded, so that a line kept in the error history can point at the name
// after its table is closed, and the usual line copies no name at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/strutil.h"

namespace namepool {

// The pooled copy of name, the same pointer for the same text; null when the name is too long
// for the pool, the pool is full, or memory runs out (the caller then keeps its own copy).
const char* intern(std::string_view name) noexcept;

// The pool's blocks, published in order: an entry is complete before the count covers it.
constexpr int kMaxBlocks = 64;
extern uintptr_t blockBegin[kMaxBlocks];
extern uintptr_t blockEnd[kMaxBlocks];
extern std::atomic<int> blockCount;

// Is text a pooled name (and so readable for as long as the library is loaded)?
inline bool contains(const void* text) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(text);
    const int n = blockCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (a >= blockBegin[i] && a < blockEnd[i]) return true;
    return false;
}

}  // namespace namepool

// A table's name: the text for statements, and the same text from the pool for trace lines
// (c_str() is the pooled copy whenever there is one); the name as statements spell it
// (sqlName) is made once.
class PooledName {
public:
    PooledName() : pooled_(namepool::intern({})), inStatements_(sqlName(text_)) {}
    PooledName(const PooledName&) = default;
    PooledName& operator=(const PooledName&) = default;
    PooledName& operator=(const std::string& name) { return set(name); }
    PooledName& operator=(const char* name) { return set(name ? std::string(name) : std::string()); }
    operator const std::string&() const { return text_; }
    const char* c_str() const { return pooled_ ? pooled_ : text_.c_str(); }
    const char* pooled() const { return pooled_; }  // null when the name could not be pooled
    const std::string& inStatements() const { return inStatements_; }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    friend bool operator==(const PooledName& a, const std::string& b) { return a.text_ == b; }

private:
    PooledName& set(std::string name) {
        inStatements_ = sqlName(name);
        text_ = std::move(name);
        pooled_ = namepool::intern(text_);
        return *this;
    }
    std::string text_;
    const char* pooled_ = nullptr;
    std::string inStatements_;
};
