/*
 * Keeps every cluster on either the free list headed by entry 0 or a chain, telling them apart by
 * bit 31 of the previous link. AllocateNear takes a cluster off the list, LinkAfter puts it on a
 * chain and FreeCluster returns it. When the list is empty the map grows, and the growth itself
 * may use up a cluster to store the new entries. The entries live in chunks that a process-wide,
 * locked pool passes from one map to the next.
 */
#include "app/documents/compound/ClusterMap.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace Kel {

using namespace compound;

namespace {

constexpr uint32_t kNearWindow = 8;

// Bit 31 marks the entry free even when the index is 0: FreeLink(0) is 0x80000000.
int32_t FreeLink(uint32_t previous)
{
    return static_cast<int32_t>(previous | kFreeBit);
}

// 16 MiB of chunks at most wait for the next map.
constexpr size_t kMaxKeptChunks = 256;

class ChunkPool {
public:
    static ChunkPool& Instance()
    {
        static ChunkPool* pool = new ChunkPool;
        return *pool;
    }
    ClusterEntries::Chunk Take(uint32_t size)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_kept.empty()) {
                ClusterEntries::Chunk chunk = std::move(m_kept.back());
                m_kept.pop_back();
                // A kept chunk still holds the links of its former map, while callers count on
                // zeros.
                std::fill_n(chunk.get(), size, ClusterEntry());
                return chunk;
            }
        }
        return std::make_unique<ClusterEntry[]>(size);
    }
    void Keep(ClusterEntries::Chunk chunk)
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < kMaxKeptChunks)
            m_kept.push_back(std::move(chunk));
    }

private:
    // Reserving the full bound means Keep never reallocates, which matters because destructors
    // call it.
    ChunkPool() { m_kept.reserve(kMaxKeptChunks); }

    std::mutex m_mutex;
    std::vector<ClusterEntries::Chunk> m_kept;
};

} // namespace

ClusterEntries::~ClusterEntries()
{
    Release();
}

void ClusterEntries::Release()
{
    for (Chunk& chunk : m_chunks)
        ChunkPool::Instance().Keep(std::move(chunk));
    m_chunks.clear();
    m_size = 0;
}

void ClusterEntries::resize(uint32_t count)
{
    // The map only grows; chunks come zeroed and nothing past the size is ever written.
    const size_t chunks = (size_t{count} + kChunkMask) >> kChunkShift;
    // Rounds up: 10000 entries need two chunks of 8192. If Take throws, m_size is still the old
    // one, and chunks already added serve the next call.
    while (m_chunks.size() < chunks)
        m_chunks.push_back(ChunkPool::Instance().Take(kChunkSize));
    m_size = std::max(m_size, count);
}

void ClusterEntries::assign(uint32_t count, const ClusterEntry& value)
{
    Release();
    resize(count);
    for (uint32_t i = 0; i < count; ++i)
        (*this)[i] = value;
}

void ClusterMap::SetShift(uint32_t shift)
{
    m_shift = shift;
    m_clusterSize = 1u << shift;
    m_perCluster = m_clusterSize / kLinkSize;
    m_mask = m_clusterSize - 1;
}

void ClusterMap::InitNew(uint32_t shift)
{
    SetShift(shift);
    m_entries.assign(2, ClusterEntry());
    // The list starts empty, and entry 1 with two zero links is in use as the map's only cluster.
    // With shift 10, growing to 128 entries then makes clusters 2 to 127 free.
    m_entries[0] = {0, FreeLink(0)};
    m_entries[1] = {0, 0};
    m_mapLast = kMapStartCluster;
    if (m_perCluster > Count())
        Grow(m_perCluster);
    m_changed = true;
}

void ClusterMap::UnlinkFree(uint32_t cluster)
{
    ClusterEntry& entry = m_entries[cluster];
    // A first free cluster has previous index 0, so this updates the list head without a special
    // case.
    m_entries[entry.Previous()].next = entry.next;
    if (entry.next != 0)
        m_entries[entry.Next()].previous = entry.previous;
    // Zero links clear the free bit, so the cluster counts as in use before it joins a chain.
    entry = ClusterEntry();
}

uint32_t ClusterMap::AllocateNear(uint32_t hint)
{
    const uint32_t count = Count();
    uint32_t chosen = 0;
    if (hint > 0 && hint + 1 < count) {
        if (m_entries[hint + 1].IsFree()) {
            chosen = hint + 1;
        } else {
            // Starts at 1 at the lowest, because entry 0 carries the free bit itself. For hint 20
            // the search covers 12 to 27.
            const uint32_t from = hint > kNearWindow ? hint - kNearWindow : 1;
            const uint32_t to = std::min(count, hint + kNearWindow);
            for (uint32_t c = from; c < to && chosen == 0; ++c)
                if (m_entries[c].IsFree())
                    chosen = c;
        }
    }
    if (chosen == 0) {
        // Comparing by subtraction keeps count + m_perCluster from passing the limit or wrapping.
        if (m_entries[0].next == 0 && (count > kMaxMapCount - m_perCluster || !Grow(count + m_perCluster)))
            return 0;
        chosen = m_entries[0].Next();
        // The list can be empty even after growing: with 8-byte clusters a map cluster holds one
        // entry, and the map takes that new cluster for itself.
        if (chosen == 0)
            return 0;
    }
    UnlinkFree(chosen);
    m_changed = true;
    return chosen;
}

void ClusterMap::LinkAfter(uint32_t last, uint32_t cluster)
{
    m_entries[last].next = static_cast<int32_t>(cluster);
    m_entries[cluster].previous = static_cast<int32_t>(last);
    m_entries[cluster].next = 0;
    m_changed = true;
}

void ClusterMap::FreeCluster(uint32_t cluster)
{
    // The cluster must be in use, and its neighbours are joined before its links are overwritten.
    // Freeing 5 from chain 3, 5, 9 with 7 heading the list leaves chain 3, 9 and list 5, 7.
    ClusterEntry& entry = m_entries[cluster];
    // Entry 0 is the free list's head, not part of any chain: a chain's ends leave it be.
    if (entry.previous != 0)
        m_entries[entry.Previous()].next = entry.next;
    if (entry.next != 0)
        m_entries[entry.Next()].previous = entry.previous;
    const uint32_t head = m_entries[0].Next();
    m_entries[head].previous = FreeLink(cluster);
    entry.next = static_cast<int32_t>(head);
    entry.previous = FreeLink(0);
    m_entries[0].next = static_cast<int32_t>(cluster);
    m_changed = true;
}

bool ClusterMap::Grow(uint32_t count)
{
    const uint32_t old = Count();
    if (count <= old)
        return true;
    if (count > kMaxMapCount)
        return false;
    try {
        // Done before any link changes, so running out of memory leaves the lists as they were.
        m_entries.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t c = old; c < count; ++c) {
        m_entries[c].next = c + 1 < count ? static_cast<int32_t>(c + 1) : 0;
        m_entries[c].previous = FreeLink(c == old ? 0 : c - 1);
    }
    // The new run goes in front of whatever the free list holds (it is empty whenever the
    // map grows for want of a cluster, so the run follows entry 0 directly).
    const uint32_t head = m_entries[0].Next();
    if (head != 0) {
        m_entries[count - 1].next = static_cast<int32_t>(head);
        m_entries[head].previous = FreeLink(count - 1);
    }
    m_entries[0].next = static_cast<int32_t>(old);
    m_changed = true;
    // The first map cluster's worth of entries fits in cluster 1. Growing from 128 to 256 at shift
    // 10 needs another, so 128 joins the map's chain and the free run starts at 129.
    if (old >= m_perCluster) {
        UnlinkFree(old);
        LinkAfter(m_mapLast, old);
        m_mapLast = old;
    }
    return true;
}

uint32_t ClusterMap::HighestInUse() const
{
    // The test comes before the decrement, so c runs from Count() - 1 down to 1 and entry 0 is
    // left out.
    for (uint32_t c = Count(); c-- > 1;)
        if (!m_entries[c].IsFree())
            return c;
    return kMapStartCluster;
}

} // namespace Kel
