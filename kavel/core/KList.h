// Intrusive doubly linked lists: the links live inside the records, so linking
// and unlinking never allocate. The last node's next value is not null but the
// bitwise NOT of the list head link's address, so a node can be unlinked
// without knowing its list and a walk recognises the end from any node.
#pragma once
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"

#include <cstdint>
#include <new>
#include <typeinfo>

// A link: the previous link's address (null while not in a list), then the
// next node's address or the end marker. Node addresses are positive as
// pointer-width signed numbers and end markers are not.
struct TKLink {
    TKLink* previous = nullptr;
    intptr_t next = 0;
};

inline bool TKListIsNode(intptr_t next) {
    return next > 0;
}
inline intptr_t TKListEndMarker(const TKLink* head) {
    return ~intptr_t(head);
}

// The untyped part of every list: where the link lies inside a node (negative:
// unknown, found from a neighbour), then the head link. The head's previous is
// the last node's link (the head itself when empty), its next the first node
// (the end marker when empty).
struct TKListBase {
    int32_t linkOffset = 0;
    TKLink head;
};

enum : uint32_t {
    TKLIST_AFTER = 1,  // after the position (with the head: at the front)
    TKLIST_BEFORE = 2, // before the position (with the head: at the end)
};

// The library's own list operations, shared by every module's lists.
void TKListInitHead(TKListBase* list);
// Unlinks a link from whatever list holds it; a link not in a list is left alone.
void TKListUnlinkLink(TKLink* link, int32_t linkOffset);
// Unlinks the node if it is linked, then links it beside the position link
// (null: the head). Returns the node (after) or its link (before).
void* TKListLinkNode(TKListBase* list, TKLink* position, void* node, uint32_t mode);
// Unlinks every node, first to last, freeing none.
void TKListUnlinkAll(TKListBase* list);
// Where the link lies in the list's nodes; an unknown offset is measured at
// the list's nodes (0 while the list is empty, the place every list uses).
intptr_t TKListNodeOffset(const TKListBase* list);
// The link that follows `link`, the head when it is the last.
TKLink* TKListNextLink(const TKLink* link, int32_t linkOffset);

// A list of nodes of type T. Nodes made by NewNode and freed by Clear or
// DeleteNode go through the memory module tagged with T's type name, line -2.
template <typename T>
class TKExplicitList : public TKListBase {
  public:
    explicit TKExplicitList(int32_t offset = 0) {
        linkOffset = offset;
        TKListInitHead(this);
    }
    ~TKExplicitList() { Detach(); }
    TKExplicitList(const TKExplicitList&) = delete;
    TKExplicitList& operator=(const TKExplicitList&) = delete;

    // The tag of T's allocations: its name as the run-time type information gives it.
    static const char* TypeName() { return typeid(T).name(); }

    TKLink* LinkOf(T* node) const {
        return reinterpret_cast<TKLink*>(reinterpret_cast<char*>(node) + TKListNodeOffset(this));
    }
    static T* NodeAt(intptr_t next) { return TKListIsNode(next) ? reinterpret_cast<T*>(next) : nullptr; }

    bool IsEmpty() const { return !TKListIsNode(head.next); }
    // The first node's next value, or this list's end marker.
    intptr_t FirstValue() const { return head.next; }
    // The next value of the node, or of the head for a null node.
    intptr_t NextValue(T* node) const { return node ? LinkOf(node)->next : head.next; }
    T* First() const { return NodeAt(head.next); }
    // The node after `node` (the first for null), or null at the end.
    T* Next(T* node) const { return NodeAt(NextValue(node)); }

    // Unlinks a node's link; null means this list's own head link.
    void UnlinkNode(TKLink* link) { TKListUnlinkLink(link ? link : &head, linkOffset); }
    void Unlink(T* node) { UnlinkNode(LinkOf(node)); }
    // Links the node beside the position (as TKListLinkNode); returns the
    // node for TKLIST_AFTER and its link for TKLIST_BEFORE.
    void* LinkNode(TKLink* position, T* node, uint32_t mode) {
        return TKListLinkNode(this, position, node, mode);
    }
    // Link the node at the front or the end; both return the node.
    T* PushFront(T* node) {
        LinkNode(nullptr, node, TKLIST_AFTER);
        return node;
    }
    T* PushBack(T* node) {
        LinkNode(nullptr, node, TKLIST_BEFORE);
        return node;
    }

    void UnlinkAll() { TKListUnlinkAll(this); }

    // Unlinks and frees every node.
    void Clear() {
        while (T* node = First())
            FreeNode(node);
    }

    // Unlinks and frees the node (the first for null); returns the node that
    // followed it, or null when it was the last.
    T* DeleteNode(T* node) {
        T* target = node ? node : First();
        if (!target)
            return nullptr;
        T* following = NodeAt(LinkOf(target)->next);
        FreeNode(target);
        return following;
    }

    // A zero-filled node of T's size plus extra bytes, its own members set up
    // by T's constructor; linked at the head with the mode when it is nonzero.
    T* NewNode(uint32_t flags, uint32_t mode, uint32_t extraBytes) {
        void* memory =
            KMemAlloc(uint32_t(sizeof(T)) + extraBytes, TypeName(), KERR_LINE_OBJECT, flags | KMEM_ZERO);
        if (!memory)
            return nullptr;
        T* node = ::new (memory) T();
        if (mode)
            LinkNode(nullptr, node, mode);
        return node;
    }

    // Unlinks every node and then the head link itself (head becomes {null, 0}).
    void Detach() {
        UnlinkAll();
        UnlinkNode(nullptr);
    }

    // Detaches a list object and frees it with KMemDelete when flag bit 0 is set.
    static void Destroy(TKExplicitList* list, uint32_t flags) {
        if (!list)
            return;
        list->Detach();
        if (flags & 1) {
            list->~TKExplicitList();
            KMemDelete(list);
        }
    }

    // Unlinks a node from its list and frees it with KMemDelete when flag bit 0 is set.
    void DeleteLinkedNode(T* node, uint32_t flags) {
        Unlink(node);
        if (flags & 1) {
            node->~T();
            KMemDelete(node);
        }
    }

  private:
    void FreeNode(T* node) {
        Unlink(node);
        node->~T();
        KMemFree(node, TypeName(), KERR_LINE_OBJECT, 0);
    }
};
