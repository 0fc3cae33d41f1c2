#pragma once
// The cluster map: one link pair per cluster, entry 0 the head of the free list.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/documents/compound/CompoundFormat.h"

namespace Kel {

// The map's entries in chunks of fixed size: a map that grows never moves what it holds, so
// growing a large file does not copy its whole map again and again. Chunks of maps that went
// are kept (up to a bound) for the next map, which then needs no fresh memory.
class ClusterEntries {
public:
    ClusterEntries() = default;
    ClusterEntries(const ClusterEntries&) = delete;
    ClusterEntries& operator=(const ClusterEntries&) = delete;
    ~ClusterEntries();

    uint32_t size() const { return m_size; }
    ClusterEntry& operator[](uint32_t index) { return m_chunks[index >> kChunkShift][index & kChunkMask]; }
    const ClusterEntry& operator[](uint32_t index) const { return m_chunks[index >> kChunkShift][index & kChunkMask]; }
    // Grows only; new entries are zero. Throws std::bad_alloc.
    void resize(uint32_t count);
    void assign(uint32_t count, const ClusterEntry& value);

    using Chunk = std::unique_ptr<ClusterEntry[]>;

private:
    void Release();

    static constexpr uint32_t kChunkShift = 13;
    static constexpr uint32_t kChunkSize = 1u << kChunkShift;
    static constexpr uint32_t kChunkMask = kChunkSize - 1;

    std::vector<Chunk> m_chunks;
    uint32_t m_size = 0;
};

class ClusterMap {
public:
    // A new map for a new file: entry 0, the map's own cluster 1, and free clusters up to
    // one map cluster's worth of entries.
    void InitNew(uint32_t shift);
    void SetShift(uint32_t shift);

    uint32_t Shift() const { return m_shift; }
    uint32_t ClusterSize() const { return m_clusterSize; }
    uint32_t EntriesPerCluster() const { return m_perCluster; }
    uint32_t Mask() const { return m_mask; }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    const ClusterEntry& Entry(uint32_t cluster) const { return m_entries[cluster]; }
    bool InUse(uint32_t cluster) const
    {
        return cluster > 0 && cluster < Count() && !m_entries[cluster].IsFree();
    }
    uint32_t Next(uint32_t cluster) const { return m_entries[cluster].Next(); }
    uint32_t Previous(uint32_t cluster) const { return m_entries[cluster].Previous(); }

    // A free cluster, unlinked from the free list with zero links: cluster hint + 1 when it
    // is free, else the first free one within 8 of the hint, else the head of the free list
    // (growing the map when the list is empty). 0 when none can be had.
    uint32_t AllocateNear(uint32_t hint);
    // Links a cluster with zero links behind the last cluster of a chain.
    void LinkAfter(uint32_t last, uint32_t cluster);
    // Unlinks a cluster from its chain and pushes it on the free list.
    void FreeCluster(uint32_t cluster);
    // Adds free entries up to count (a multiple of the entries per cluster); from the second
    // map cluster on, the first of them becomes the map's next cluster. False when the
    // count would pass the format's limit or memory runs out.
    bool Grow(uint32_t count);
    // The highest cluster in use (at least 1, the map's own).
    uint32_t HighestInUse() const;


    bool MapChanged() const { return m_changed; }
    bool ClustersFreed() const { return m_freed; }
    void MarkFreed() { m_freed = true; }
    void ClearChanges()
    {
        m_changed = false;
        m_freed = false;
    }

protected:
    void UnlinkFree(uint32_t cluster);

    ClusterEntries m_entries;
    uint32_t m_shift = 0;
    uint32_t m_clusterSize = 0;
    uint32_t m_perCluster = 0;
    uint32_t m_mask = 0;
    // The last cluster of the map's own chain.
    uint32_t m_mapLast = compound::kMapStartCluster;
    bool m_changed = false;
    bool m_freed = false;
};

} // namespace Kel
