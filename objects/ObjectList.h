// The object pools' intrusive lists: doubly linked through `prev` and `next`,
// with a head and a tail. A record is never appended: it goes right after the
// head (or becomes head and tail of an empty list), so a walk from the head
// meets the oldest record still there first, then the rest newest first.
#pragma once

template <typename Node>
struct ObjectList {
    Node* head = nullptr;
    Node* tail = nullptr;

    bool Empty() const { return head == nullptr; }

    void InsertAfterHead(Node* node) {
        if (!head) {
            node->prev = nullptr;
            node->next = nullptr;
            head = node;
            tail = node;
            return;
        }
        node->prev = head;
        node->next = head->next;
        if (head->next)
            head->next->prev = node;
        head->next = node;
        if (tail == head)
            tail = node;
    }

    // Puts the record at the tail: lists rebuilt after a load run in
    // ascending index order.
    void Append(Node* node) {
        node->prev = tail;
        node->next = nullptr;
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
    }

    // Unlinks a record of this list; its links become null.
    void Unlink(Node* node) {
        if (head == node)
            head = static_cast<Node*>(node->next);
        if (tail == node)
            tail = static_cast<Node*>(node->prev);
        if (node->prev)
            node->prev->next = node->next;
        if (node->next)
            node->next->prev = node->prev;
        node->prev = nullptr;
        node->next = nullptr;
    }
};

// Links `node` in front of `before` in a doubly linked list whose first
// element is kept in `head` (the order queues keep their head in the unit).
template <typename Node>
void InsertNodeBefore(Node* node, Node*& head, Node* before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
        before->prev->next = node;
    before->prev = node;
    if (head == before)
        head = node;
}
