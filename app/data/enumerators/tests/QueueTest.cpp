// The ring of interface pointers behind the queue enumerators.
#include <gtest/gtest.h>

#include <vector>

#include "app/data/enumerators/QueueIUnknown.h"

namespace {

using Kymar::QueueIUnknown;

// Counts its references; never deleted by them.
struct Counted final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

std::vector<IUnknown*> Contents(const QueueIUnknown& queue)
{
    std::vector<IUnknown*> entries;
    for (size_t i = 0; i < queue.Count(); ++i)
        entries.push_back(queue.At(i));
    return entries;
}

TEST(QueueIUnknownTest, GrowsBeforeItFillsAndKeepsTheOrder)
{
    Counted items[9];
    QueueIUnknown queue;
    EXPECT_EQ(queue.Capacity(), 0u);
    EXPECT_EQ(queue.Head(), nullptr);
    queue.Pop(); // nothing to release
    // Wrap the ring first, so the growth has to unroll it.
    queue.Push(&items[0]);
    queue.Push(&items[1]);
    queue.Pop();
    queue.Push(&items[2]);
    queue.Push(&items[3]);
    ASSERT_EQ(queue.Capacity(), 4u);
    ASSERT_EQ(queue.Count(), 3u);
    queue.Push(&items[4]);
    EXPECT_EQ(queue.Capacity(), 8u);
    EXPECT_EQ(Contents(queue), (std::vector<IUnknown*>{&items[1], &items[2], &items[3], &items[4]}));
    for (int i = 5; i < 9; ++i)
        queue.Push(&items[i]);
    EXPECT_EQ(queue.Capacity(), 16u);
    EXPECT_EQ(queue.Count(), 8u);
    // Push took the callers' references; Pop gave one back.
    EXPECT_EQ(items[0].refs, 0u);
    EXPECT_EQ(items[1].refs, 1u);
}

TEST(QueueIUnknownTest, CopiesAddAndClearReleasesReferences)
{
    Counted items[3];
    {
        QueueIUnknown queue;
        for (Counted& item : items)
            queue.Push(&item);
        queue.Pop();
        {
            QueueIUnknown copy(queue);
            EXPECT_EQ(Contents(copy), Contents(queue));
            EXPECT_EQ(copy.Capacity(), queue.Capacity());
            EXPECT_EQ(items[1].refs, 2u);
        }
        EXPECT_EQ(items[1].refs, 1u);
        EXPECT_EQ(items[0].refs, 0u);
    }
    EXPECT_EQ(items[1].refs, 0u);
    EXPECT_EQ(items[2].refs, 0u);
}

} // namespace
