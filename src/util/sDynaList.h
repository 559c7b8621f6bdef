// The library's own list: doubly linked, untyped payloads, an integer key per node and a
// movable current position. It owns its nodes, never the payloads.
#pragma once

#include <cstdint>

class sDynaList {
public:
    sDynaList() = default;
    explicit sDynaList(int count);
    virtual ~sDynaList();
    sDynaList(const sDynaList&) = delete;
    sDynaList& operator=(const sDynaList&) = delete;

    bool addNewLast(void* payload, int32_t userIdx);
    bool addNewFirst(void* payload, int32_t userIdx);
    bool first();
    bool last();
    bool next();
    bool seek(int32_t key, bool fromHead);
    void* getPayload() const;
    bool setPayload(void* payload);
    bool getUserIdx(int32_t& out) const;
    bool setUserIdx(int32_t value);
    void* removeFirst();
    void* removeLast();
    void* removeCurrent();
    bool empty() const { return head_ == nullptr; }
    // The level-0 line of an added payload.
    static void traceAdd(const char* codeLocation, void* payload, int32_t userIdx);

private:
    struct Node {
        Node* prev;
        Node* next;
        int32_t userIdx;
        void* payload;
    };

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* current_ = nullptr;
};
