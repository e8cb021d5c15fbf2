#pragma once
#include <coroutine>

namespace engine::detail {

class WaitList;

// One suspended coroutine waiting for something. A node unlinks itself when it is
// destroyed, so a coroutine frame that is destroyed while it waits is never resumed.
class WaitNode {
public:
    WaitNode() = default;
    WaitNode(const WaitNode&) = delete;
    WaitNode& operator=(const WaitNode&) = delete;
    ~WaitNode() { Unlink(); }

    bool Linked() const { return list_ != nullptr; }
    void Unlink();

    std::coroutine_handle<> waiter;

private:
    friend class WaitList;
    WaitList* list_ = nullptr;
    WaitNode* prev_ = nullptr;
    WaitNode* next_ = nullptr;
};

// Intrusive list of waiting coroutines, in the order they started waiting.
class WaitList {
public:
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    ~WaitList() {
        while (head_) head_->Unlink();
    }

    bool Empty() const { return head_ == nullptr; }
    void PushBack(WaitNode& node);

    // Moves the nodes for which ready(node) holds to the end of out, keeping their order.
    template <class Ready>
    void MoveIf(WaitList& out, Ready ready) {
        for (WaitNode* node = head_; node;) {
            WaitNode* next = node->next_;
            if (ready(*node)) {
                node->Unlink();
                out.PushBack(*node);
            }
            node = next;
        }
    }

    // Unlinks and answers the first node, or null when empty.
    WaitNode* PopFront() {
        WaitNode* node = head_;
        if (node) node->Unlink();
        return node;
    }

    // Resumes the nodes one at a time, each unlinked first. A node that is destroyed or
    // unlinked by an earlier resumption is simply no longer in the list.
    void ResumeAll();

private:
    friend class WaitNode;
    WaitNode* head_ = nullptr;
    WaitNode* tail_ = nullptr;
};

inline void WaitNode::Unlink() {
    if (!list_) return;
    (prev_ ? prev_->next_ : list_->head_) = next_;
    (next_ ? next_->prev_ : list_->tail_) = prev_;
    list_ = nullptr;
    prev_ = next_ = nullptr;
}

inline void WaitList::PushBack(WaitNode& node) {
    node.Unlink();
    node.list_ = this;
    node.prev_ = tail_;
    node.next_ = nullptr;
    (tail_ ? tail_->next_ : head_) = &node;
    tail_ = &node;
}

inline void WaitList::ResumeAll() {
    // A resumed waiter may destroy the list's owner: take every node off it first. A
    // waiter destroyed by an earlier one unlinks itself from the pending list.
    WaitList pending;
    MoveIf(pending, [](const WaitNode&) { return true; });
    while (WaitNode* node = pending.head_) {
        node->Unlink();
        node->waiter.resume();
    }
}

}  // namespace engine::detail
