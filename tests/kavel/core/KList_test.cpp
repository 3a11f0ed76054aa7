/*
 * Checks the intrusive list both through its calls and on its raw links. A node's next holds the
 * address of the following node, its previous holds the address of the preceding link, and the
 * last next holds the bitwise not of the head's address, so the ring closes through the head.
 * Nodes made by the fixture belong to it and are only linked and unlinked. Nodes from NewNode go
 * with Clear or DeleteNode once they are on a list.
 */
#include "kavel/core/KList.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Item {
    TKLink link;
    int32_t value = 0;
};

// A node that owns a list of its own, as sessions own their users.
struct Group {
    TKLink link;
    TKExplicitList<Item> members;
};

// A node whose link is not its first member.
struct Tail {
    int64_t payload = 0;
    TKLink link;
};

std::vector<int32_t> Values(const TKExplicitList<Item>& list) {
    std::vector<int32_t> values;
    for (Item* item = list.First(); item; item = list.Next(item))
        values.push_back(item->value);
    return values;
}

// Tests the exact head fields rather than IsEmpty(): an empty head points back to itself and
// carries its own end marker. An all-zero head, as Detach leaves it, is not this state.
bool IsEmptyState(const TKListBase& list) {
    return list.head.previous == &list.head && list.head.next == ~intptr_t(&list.head);
}

class KListTest : public ::testing::Test {
  protected:
    Item& Make(int32_t value) {
        items.push_back(std::make_unique<Item>());
        items.back()->value = value;
        return *items.back();
    }
    // Held by pointer because the list stores node addresses: when the vector grows, the pointers
    // move and the nodes do not. The fixture also outlives a list local to the test body, so no
    // node dies while linked.
    std::vector<std::unique_ptr<Item>> items;
};

TEST_F(KListTest, EmptyListEndsAtTheNotOfItsHead) {
    TKExplicitList<Item> list;
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_FALSE(TKListIsNode(list.FirstValue()));
    EXPECT_EQ(list.NextValue(nullptr), list.FirstValue());
    EXPECT_EQ(list.FirstValue(), TKListEndMarker(&list.head));
    EXPECT_EQ(list.First(), nullptr);
    list.Clear();
    EXPECT_TRUE(IsEmptyState(list));
}

TEST_F(KListTest, LastNodeCarriesTheEndMarker) {
    TKExplicitList<Item> list;
    Item& a = Make(1);
    Item& b = Make(2);
    list.PushBack(&a);
    list.PushBack(&b);
    // Item's link is its first member, so node address and link address are the same number here;
    // the Tail nodes further down tell them apart.
    EXPECT_EQ(list.head.next, intptr_t(&a));
    EXPECT_EQ(a.link.next, intptr_t(&b));
    EXPECT_EQ(b.link.next, ~intptr_t(&list.head));
    EXPECT_EQ(list.head.previous, &b.link);
    EXPECT_EQ(b.link.previous, &a.link);
    EXPECT_EQ(a.link.previous, &list.head);
    // From any link the walk finds the head again.
    EXPECT_EQ(TKListNextLink(&b.link, 0), &list.head);
}

TEST_F(KListTest, UnlinkingTheOnlyNodeRestoresTheEmptyState) {
    TKExplicitList<Item> list;
    Item& a = Make(1);
    list.PushFront(&a);
    EXPECT_FALSE(list.IsEmpty());
    list.Unlink(&a);
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_EQ(a.link.previous, nullptr);
    EXPECT_EQ(a.link.next, 0);
    // A second unlink changes nothing, and so does unlinking without a list.
    list.Unlink(&a);
    TKListUnlinkLink(&a.link, 0);
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_EQ(a.link.previous, nullptr);
}

TEST_F(KListTest, LinkModesAtTheHeadAndAtANode) {
    TKExplicitList<Item> list;
    Item& a = Make(1);
    Item& b = Make(2);
    Item& x = Make(9);
    list.PushBack(&a);
    list.PushBack(&b);
    // A null link means the head: after it is the front, before it is the back. x is not unlinked
    // by hand between the calls, since linking takes it out of its old place: {1, 2} becomes {9,
    // 1, 2}, then {1, 2, 9}.
    list.LinkNode(nullptr, &x, TKLIST_AFTER);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{9, 1, 2}));
    list.LinkNode(nullptr, &x, TKLIST_BEFORE);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 2, 9}));
    list.LinkNode(&a.link, &x, TKLIST_AFTER);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 9, 2}));
    list.LinkNode(&a.link, &x, TKLIST_BEFORE);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{9, 1, 2}));
    // Before mode returns the node's link, after mode the node: typed and untyped alike.
    EXPECT_EQ(list.LinkNode(&b.link, &x, TKLIST_BEFORE), &x.link);
    EXPECT_EQ(list.LinkNode(nullptr, &x, TKLIST_AFTER), &x);
    EXPECT_EQ(TKListLinkNode(&list, &b.link, &x, TKLIST_BEFORE), &x.link);
    EXPECT_EQ(TKListLinkNode(&list, nullptr, &x, TKLIST_AFTER), &x);
}

TEST_F(KListTest, LinkingANodeOfAnotherListMovesIt) {
    TKExplicitList<Item> first;
    TKExplicitList<Item> second;
    Item& a = Make(1);
    Item& b = Make(2);
    first.PushBack(&a);
    first.PushBack(&b);
    second.PushBack(&a);
    EXPECT_EQ(Values(first), (std::vector<int32_t>{2}));
    EXPECT_EQ(Values(second), (std::vector<int32_t>{1}));
    first.Unlink(&b);
    EXPECT_TRUE(IsEmptyState(first));
}

TEST_F(KListTest, UnlinkAllAndDetach) {
    TKExplicitList<Item> list;
    Item& a = Make(1);
    Item& b = Make(2);
    list.PushBack(&a);
    list.PushBack(&b);
    list.UnlinkAll();
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_EQ(a.link.previous, nullptr);
    EXPECT_EQ(b.link.previous, nullptr);

    list.PushBack(&a);
    // UnlinkAll leaves a head that can be linked to again; Detach zeroes the head as well.
    list.Detach();
    EXPECT_EQ(list.head.previous, nullptr);
    EXPECT_EQ(list.head.next, 0);
    EXPECT_EQ(a.link.previous, nullptr);
    list.Detach(); // a detached list stays detached
    EXPECT_EQ(list.head.previous, nullptr);
}

TEST(KList, NewNodeIsZeroedAndLinkedByMode) {
    TKExplicitList<Item> list;
    Item* a = list.NewNode(0, TKLIST_BEFORE, 0);
    // The third argument asks for extra bytes past the node; they begin at b + 1 and must be zero
    // too.
    Item* b = list.NewNode(0, TKLIST_BEFORE, 16);
    Item* c = list.NewNode(0, TKLIST_AFTER, 0);
    // Mode 0 links the node nowhere, so Clear cannot reach it and it has to be freed by hand
    // below, under the list's type name.
    Item* loose = list.NewNode(0, 0, 0);
    ASSERT_TRUE(a && b && c && loose);
    EXPECT_EQ(loose->link.previous, nullptr);
    a->value = 1;
    b->value = 2;
    c->value = 3;
    EXPECT_EQ(Values(list), (std::vector<int32_t>{3, 1, 2}));
    const auto* extra = reinterpret_cast<const uint8_t*>(b + 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(extra[i], 0) << i;
    list.Clear();
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_EQ(KMemFree(loose, TKExplicitList<Item>::TypeName(), -2, 0), 1u);
}

TEST(KList, DeleteNodeReturnsTheFollowingNode) {
    TKExplicitList<Item> list;
    Item* a = list.NewNode(0, TKLIST_BEFORE, 0);
    Item* b = list.NewNode(0, TKLIST_BEFORE, 0);
    EXPECT_EQ(list.DeleteNode(a), b);
    EXPECT_EQ(list.First(), b);
    EXPECT_EQ(list.DeleteNode(b), nullptr);
    EXPECT_TRUE(IsEmptyState(list));
    EXPECT_EQ(list.DeleteNode(nullptr), nullptr);

    // A null node deletes the first.
    Item* c = list.NewNode(0, TKLIST_BEFORE, 0);
    Item* d = list.NewNode(0, TKLIST_BEFORE, 0);
    EXPECT_EQ(list.DeleteNode(nullptr), d);
    EXPECT_EQ(list.First(), d);
    (void)c;
    list.Clear();
}

TEST(KList, NodesThatOwnAListStartWithItEmpty) {
    TKExplicitList<Group> groups;
    Group* group = groups.NewNode(0, TKLIST_BEFORE, 0);
    ASSERT_NE(group, nullptr);
    // Zeroed memory alone would not pass: an empty head holds its own address, so the member list
    // has to be constructed at its final place.
    EXPECT_TRUE(IsEmptyState(group->members));
    group->members.NewNode(0, TKLIST_BEFORE, 0);
    group->members.NewNode(0, TKLIST_BEFORE, 0);
    group->members.Clear();
    groups.Clear();
    EXPECT_TRUE(IsEmptyState(groups));
}

TEST(KList, TypeNamesAreTheRunTimeTypeNames) {
    EXPECT_STREQ(TKExplicitList<Item>::TypeName(), typeid(Item).name());
    EXPECT_STRNE(TKExplicitList<Item>::TypeName(), TKExplicitList<Group>::TypeName());
}

TEST(KList, LinkOffsetKnownOrFoundFromANeighbour) {
    for (const int32_t offset : {int32_t(offsetof(Tail, link)), int32_t(-1)}) {
        // Nodes are linked where the link is known; the walks below then
        // measure an unknown offset at the nodes themselves.
        TKExplicitList<Tail> list(offsetof(Tail, link));
        Tail a, b, c;
        a.payload = 1;
        b.payload = 2;
        c.payload = 3;
        list.PushBack(&a);
        list.PushBack(&b);
        list.PushBack(&c);
        // -1 stands for an unknown offset. It can be measured as a node's link address less the
        // node address held by the link before it: &a.link less list.head.next is 8 here, the size
        // of the payload.
        list.linkOffset = offset;
        EXPECT_EQ(TKListNodeOffset(&list), intptr_t(offsetof(Tail, link))) << offset;
        std::vector<int64_t> seen;
        for (Tail* t = list.First(); t; t = list.Next(t))
            seen.push_back(t->payload);
        EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3})) << offset;
        EXPECT_EQ(TKListNextLink(&a.link, offset), &b.link) << offset;
        EXPECT_EQ(TKListNextLink(&list.head, offset), &a.link) << offset;
        list.Unlink(&b);
        EXPECT_EQ(a.link.next, intptr_t(&c)) << offset;
        EXPECT_EQ(c.link.previous, &a.link) << offset;
        // The nodes are declared after the list and die before it, so they have to be off it by
        // the end of the loop body.
        list.UnlinkAll();
        EXPECT_TRUE(IsEmptyState(list)) << offset;
    }
}

TEST(KList, DestroyFreesAListObjectWhenAsked) {
    void* memory = KMemAlloc(sizeof(TKExplicitList<Item>), "list", 1, KMEM_ZERO);
    auto* list = ::new (memory) TKExplicitList<Item>();
    Item loose;
    list->PushBack(&loose);
    // Passing 1 also frees the block, which suits memory from KMemAlloc. The list named kept is a
    // local, so it passes 0, and its destructor still runs on the detached list at the end of the
    // scope.
    TKExplicitList<Item>::Destroy(list, 1);
    EXPECT_EQ(loose.link.previous, nullptr);

    TKExplicitList<Item> kept;
    kept.PushBack(&loose);
    TKExplicitList<Item>::Destroy(&kept, 0);
    EXPECT_EQ(kept.head.previous, nullptr);
    EXPECT_EQ(loose.link.previous, nullptr);
}

} // namespace
