#include "base/containers/DList.h"
#include "base/containers/NodePool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Entry : Item {
    explicit Entry(int v) : value(v) {}
    int value;
};

std::vector<int> Values(const DListNode<Entry>& list)
{
    std::vector<int> v;
    for (Entry* e = list.First(); e; e = DListNode<Entry>::Next(e))
        v.push_back(e->value);
    return v;
}

TEST(DList, ItemUnlinksItselfWhenDestroyed)
{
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

TEST(DList, DeleteAllFreesHeapItems)
{
    DListNode<Entry> list;
    for (int i = 0; i < 3; ++i)
        list.Append(new Entry(i));
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
}

TEST(NodePool, GrowsByOneBlockWhenEmptyAndReusesFreedNodes)
{
    NodePool pool(24, 4);
    std::vector<void*> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), 2);
    pool.Free(nodes[2]);
    EXPECT_EQ(pool.Allocate(), nodes[2]);
    EXPECT_EQ(pool.BlockCount(), 2);
}

TEST(PtrHashMap, SetLookupRemove)
{
    PtrHashMap map(3, 2);
    int keys[50];
    for (int i = 0; i < 50; ++i)
        map.Set(&keys[i], &keys[49 - i]);
    EXPECT_EQ(map.Count(), 50);
    map.Set(&keys[0], nullptr);
    EXPECT_EQ(map.Count(), 50);
    bool found = false;
    EXPECT_EQ(map.Lookup(&keys[0], &found), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(map.Lookup(&keys[7]), &keys[42]);
    EXPECT_TRUE(map.Remove(&keys[7]));
    EXPECT_FALSE(map.Remove(&keys[7]));
    map.Lookup(&keys[7], &found);
    EXPECT_FALSE(found);
    int seen = 0;
    map.ForEach([&](const void*, void*) { ++seen; });
    EXPECT_EQ(seen, 49);
    map.RemoveAll();
    EXPECT_EQ(map.Count(), 0);
}

} // namespace
