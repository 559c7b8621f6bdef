/*
 * Implements the doubly linked list with a current position. Every add makes the new node current.
 * Removing the node under current moves current to an end of the list. Nodes come from nothrow
 * new, so an add reports failure with false instead of throwing. Each removal frees the node and
 * hands back its payload for the caller to dispose of.
 */
#include "util/sDynaList.h"

#include <new>

#include "frame/state.h"
#include "log/log2File.h"

// Makes count nodes with a null payload and key -1; a count of zero or below leaves the list empty
// with no current node.
sDynaList::sDynaList(int count) {
    for (int i = 0; i < count; ++i) addNewFirst(nullptr, -1);
    current_ = head_;
}

// Frees the nodes only; payloads are left to their owners.
sDynaList::~sDynaList() {
    while (tail_) removeLast();
}

void sDynaList::traceAdd(const char* codeLocation, void* payload, int32_t userIdx) {
    // Logs only when a trace log exists and its level 0 check says to proceed.
    if (gTraceLog && gTraceLog->CheckLevel(0) == log2File::kProceed)
        gTraceLog->LogF(0, -1, "sDynaAdd", codeLocation, -2, "", "payload=%p, userIdx=%d", payload, userIdx);
}

bool sDynaList::addNewLast(void* payload, int32_t userIdx) {
    Node* n = new (std::nothrow) Node{tail_, nullptr, userIdx, payload};
    if (!n) return false;
    if (tail_)
        tail_->next = n;
    else
        head_ = n;
    tail_ = n;
    current_ = n;
    traceAdd("sDynaList::addNewLast", payload, userIdx);
    return true;
}

bool sDynaList::addNewFirst(void* payload, int32_t userIdx) {
    Node* n = new (std::nothrow) Node{nullptr, head_, userIdx, payload};
    if (!n) return false;
    if (head_)
        head_->prev = n;
    else
        tail_ = n;
    head_ = n;
    current_ = n;
    traceAdd("sDynaList::addNewFirst", payload, userIdx);
    return true;
}

bool sDynaList::first() {
    current_ = head_;
    return head_ != nullptr;
}

bool sDynaList::last() {
    current_ = tail_;
    return tail_ != nullptr;
}

bool sDynaList::next() {
    // Without a current node there is nothing to step from.
    if (!current_ || current_ == tail_) return false;
    current_ = current_->next;
    return true;
}

bool sDynaList::seek(int32_t key, bool fromHead) {
    // A search from current includes the current node itself. With fromHead false and no current
    // node, nothing is found. For duplicate keys, the first match in forward order wins.
    for (Node* n = fromHead ? head_ : current_; n; n = n->next) {
        if (n->userIdx == key) {
            current_ = n;
            return true;
        }
    }
    return false;
}

// A null result means either no current node or a stored null payload.
void* sDynaList::getPayload() const { return current_ ? current_->payload : nullptr; }

bool sDynaList::setPayload(void* payload) {
    if (!current_) return false;
    current_->payload = payload;
    return true;
}

bool sDynaList::getUserIdx(int32_t& out) const {
    if (!current_) return false;
    out = current_->userIdx;
    return true;
}

bool sDynaList::setUserIdx(int32_t value) {
    if (!current_) return false;
    current_->userIdx = value;
    return true;
}

void* sDynaList::removeFirst() {
    Node* n = head_;
    if (!n) return nullptr;
    head_ = n->next;
    if (head_)
        head_->prev = nullptr;
    else
        tail_ = nullptr;
    // Current falls to the new head, or to null when the list became empty.
    if (current_ == n) current_ = head_;
    void* p = n->payload;
    delete n;
    return p;
}

void* sDynaList::removeLast() {
    Node* n = tail_;
    if (!n) return nullptr;
    tail_ = n->prev;
    if (tail_)
        tail_->next = nullptr;
    else
        head_ = nullptr;
    // Current falls to the new tail, or to null when the list became empty.
    if (current_ == n) current_ = tail_;
    void* p = n->payload;
    delete n;
    return p;
}

void* sDynaList::removeCurrent() {
    Node* n = current_;
    if (!n) return nullptr;
    // End nodes are handed to removeFirst or removeLast, so head_ and tail_ stay right. A node
    // that is neither end has both neighbours.
    if (n == head_) return removeFirst();
    if (n == tail_) return removeLast();
    n->prev->next = n->next;
    n->next->prev = n->prev;
    // After an interior removal current goes back to the head, so a loop that calls next
    // afterwards restarts from the front.
    current_ = head_;
    void* p = n->payload;
    delete n;
    return p;
}
