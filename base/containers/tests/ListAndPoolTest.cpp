/*
 * Exercises the intrusive list, the node pool and the pointer map. List items carry their own
 * links and owner, so the tests check both ends: what the list reports and what an item says after
 * it is unlinked, moved or destroyed. A death counter separates unlinking from deleting. The pool
 * tests count blocks to see where nodes come from, and the map test tells a stored null from a
 * missing key.
 */
#include "base/containers/DList.h"
#include "base/containers/NodePool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Entry : Item {
    explicit Entry(int v) : value(v) {}
    int value;
};

// Follows the links from First until Next gives null, so a wrongly joined neighbour shows up as a
// missing or misplaced value.
std::vector<int> Values(const DListNode<Entry>& list)
{
    std::vector<int> v;
    for (Entry* e = list.First(); e; e = DListNode<Entry>::Next(e))
        v.push_back(e->value);
    return v;
}

TEST(DList, ItemUnlinksItselfWhenDestroyed)
{
    // Declared before the items, so it is destroyed after them and is still there when they unlink
    // themselves.
    DListNode<Entry> list;
    Entry a(1), c(3);
    list.Append(&a);
    list.Append(&c);
    {
        Entry b(2);
        list.InsertBefore(&b, &c);
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.Count(), 2);
    list.Prepend(&c); // moving an item relinks it
    EXPECT_EQ(Values(list), (std::vector<int>{3, 1}));
}

TEST(DList, InsertBeforeNullLinksAtTheHead)
{
    DListNode<Entry> list;
    Entry a(1), b(2), c(3);
    list.InsertBefore(&a, nullptr); // empty list
    list.Append(&b);
    // A null position means the head, not the tail, so 3 goes in front of 1.
    list.InsertBefore(&c, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(list.First(), &c);
    EXPECT_EQ(list.Last(), &b);
    EXPECT_EQ(c.Previous(), nullptr);
    EXPECT_EQ(a.Previous(), &c);

    list.InsertBefore(&b, nullptr); // the tail item moves to the head
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(list.Last(), &a);
    list.InsertBefore(&b, nullptr); // the head stays where it is
    list.InsertBefore(&a, &a);      // before itself: nothing changes
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(list.Count(), 3);
}

TEST(DList, DeleteAllFreesHeapItems)
{
    DListNode<Entry> list;
    for (int i = 0; i < 3; ++i)
        list.Append(new Entry(i));
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
}

// Counts destructor runs through a reference, so the counter must outlive each item.
struct TrackedItem : Item {
    explicit TrackedItem(int& deaths) : deaths(deaths) {}
    ~TrackedItem() override { ++deaths; }
    int& deaths;
};

TEST(DList, OwningListsDeleteTheirItemsOthersOnlyUnlinkThem)
{
    int deaths = 0;
    {
        // The argument makes the list the owner: Clear and the destructor then delete the items,
        // which must come from new.
        DListNode<TrackedItem> owning(true);
        for (int i = 0; i < 3; ++i)
            owning.Append(new TrackedItem(deaths));
        // A null item is ignored and does not count.
        owning.Append(nullptr);
        EXPECT_EQ(owning.Count(), 3);
        owning.Clear();
        EXPECT_EQ(deaths, 3);
        EXPECT_TRUE(owning.IsEmpty());
        // Left in the list on purpose, so that the fourth death can only come from the list's
        // destructor.
        owning.Append(new TrackedItem(deaths));
    }
    EXPECT_EQ(deaths, 4); // the destructor of an owning list

    // These live on the stack, so only a list that does not own its items may hold them.
    TrackedItem a(deaths), b(deaths);
    {
        DListNode<TrackedItem> plain;
        plain.Append(&a);
        plain.Append(&b);
        plain.Clear();
        EXPECT_TRUE(plain.IsEmpty());
        EXPECT_EQ(a.Owner(), nullptr);
        EXPECT_EQ(a.Next(), nullptr);
        // Clear left the item free to be linked again; this time the list's destructor has to let
        // it go.
        plain.Append(&a);
    }
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(a.Owner(), nullptr); // a plain list lets go of its items when it goes
}

TEST(DList, RemoveItemUnlinksAndDeletesOnlyWhenAsked)
{
    int deaths = 0;
    DListNode<TrackedItem> list;
    auto* first = new TrackedItem(deaths);
    auto* middle = new TrackedItem(deaths);
    auto* last = new TrackedItem(deaths);
    list.Append(first), list.Append(middle), list.Append(last);

    // With false the item is only unlinked and still belongs to the caller, who deletes it at the
    // end of the test.
    list.RemoveItem(middle, false);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(middle->Owner(), nullptr);
    EXPECT_EQ(middle->Previous(), nullptr);
    EXPECT_EQ(DListNode<TrackedItem>::Next(first), last);
    EXPECT_EQ(last->Previous(), first);

    DListNode<TrackedItem> other;
    // The delete flag has no effect when the item belongs to another list; otherwise first would
    // die while still linked in its own.
    other.RemoveItem(first, true); // not its item
    EXPECT_EQ(deaths, 0);
    list.RemoveItem(last, true);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.Last(), first);
    list.RemoveItem(first, true);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    delete middle;
}

TEST(NodePool, GrowMakesAWholeBlockFreeAndClearGivesEveryBlockBack)
{
    NodePool pool(16, 3);
    pool.Grow();
    EXPECT_EQ(pool.BlockCount(), 1);
    std::vector<void*> nodes;
    for (int i = 0; i < 3; ++i)
        nodes.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 1); // the three came from the grown block
    // The second constructor argument is the nodes per block, so the fourth node needs a second
    // block.
    pool.Allocate();
    EXPECT_EQ(pool.BlockCount(), 2);

    // Every pointer handed out so far dangles from here on, so none of them is used again.
    pool.Clear();
    EXPECT_EQ(pool.BlockCount(), 0);
    void* fresh = pool.Allocate(); // from a new block, not from the freed ones' list
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(pool.BlockCount(), 1);
}

TEST(NodePool, GrowsByOneBlockWhenEmptyAndReusesFreedNodes)
{
    NodePool pool(24, 4);
    std::vector<void*> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 2);
    // The second block still has three unused nodes, yet the freed one is handed out first.
    pool.Free(nodes[2]);
    EXPECT_EQ(pool.Allocate(), nodes[2]);
    EXPECT_EQ(pool.BlockCount(), 2);
}

TEST(PtrHashMap, SetLookupRemove)
{
    PtrHashMap map(3, 2);
    int keys[50];
    // Values mirror the keys: key i maps to the address of keys[49 - i], so key 7 gives 42.
    for (int i = 0; i < 50; ++i)
        map.Set(&keys[i], &keys[49 - i]);
    EXPECT_EQ(map.Count(), 50);
    // Null is a valid value, and setting an existing key replaces its value without raising the
    // count. Only the found flag tells this entry from an absent one.
    map.Set(&keys[0], nullptr);
    EXPECT_EQ(map.Count(), 50);
    bool found = false;
    EXPECT_EQ(map.Lookup(&keys[0], &found), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(map.Lookup(&keys[7]), &keys[42]);
    EXPECT_TRUE(map.Remove(&keys[7]));
    EXPECT_FALSE(map.Remove(&keys[7]));
    // The flag is still true from the earlier lookup, so this also proves that a miss writes
    // false.
    map.Lookup(&keys[7], &found);
    EXPECT_FALSE(found);
    int seen = 0;
    map.ForEach([&](const void*, void*) { ++seen; });
    EXPECT_EQ(seen, 49);
    map.RemoveAll();
    EXPECT_EQ(map.Count(), 0);
}

} // namespace
