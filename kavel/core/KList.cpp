// The untyped operations behind every intrusive list: walking from a link to
// the next one, linking and unlinking, and emptying a list.
#include "kavel/core/KList.h"

namespace {

TKLink* HeadOf(intptr_t endMarker) {
    return reinterpret_cast<TKLink*>(~endMarker);
}

// Where a link lies inside its node: the list's field when known, else the
// distance from the node address that the previous link stores to this link.
// A head link is measured at the last node instead (only asked when the list
// has one): a link is a head when its previous link ends with its marker.
intptr_t OffsetOf(const TKLink* link, int32_t linkOffset) {
    if (linkOffset >= 0)
        return linkOffset;
    const TKLink* nodeLink = link;
    if (link->previous->next == TKListEndMarker(link))
        nodeLink = link->previous;
    return intptr_t(nodeLink) - nodeLink->previous->next;
}

TKLink* LinkOfNode(void* node, intptr_t offset) {
    return reinterpret_cast<TKLink*>(static_cast<char*>(node) + offset);
}

} // namespace

intptr_t TKListNodeOffset(const TKListBase* list) {
    if (list->linkOffset >= 0)
        return list->linkOffset;
    if (!TKListIsNode(list->head.next))
        return 0;
    return OffsetOf(&list->head, list->linkOffset);
}

void TKListInitHead(TKListBase* list) {
    list->head.previous = &list->head;
    list->head.next = TKListEndMarker(&list->head);
}

TKLink* TKListNextLink(const TKLink* link, int32_t linkOffset) {
    const intptr_t next = link->next;
    if (!TKListIsNode(next))
        return HeadOf(next);
    return reinterpret_cast<TKLink*>(next + OffsetOf(link, linkOffset));
}

void TKListUnlinkLink(TKLink* link, int32_t linkOffset) {
    if (!link || !link->previous)
        return;
    TKLink* following = TKListNextLink(link, linkOffset);
    following->previous = link->previous;
    link->previous->next = link->next;
    link->previous = nullptr;
    link->next = 0;
}

void* TKListLinkNode(TKListBase* list, TKLink* position, void* node, uint32_t mode) {
    TKLink* at = position ? position : &list->head;
    TKLink* link = LinkOfNode(node, TKListNodeOffset(list));
    TKListUnlinkLink(link, list->linkOffset);
    if (mode == TKLIST_AFTER) {
        TKLink* following = TKListNextLink(at, list->linkOffset);
        link->previous = at;
        link->next = at->next;
        following->previous = link;
        at->next = intptr_t(node);
        return node;
    }
    TKLink* before = at->previous;
    link->previous = before;
    link->next = before->next;
    before->next = intptr_t(node);
    at->previous = link;
    return link;
}

void TKListUnlinkAll(TKListBase* list) {
    if (!list->head.previous)
        return; // already detached
    while (TKListIsNode(list->head.next)) {
        void* first = reinterpret_cast<void*>(list->head.next);
        TKListUnlinkLink(LinkOfNode(first, TKListNodeOffset(list)), list->linkOffset);
    }
}
