/*
 * Turns positions in cluster chains into reads and writes of one file, and keeps the links between
 * clusters in memory. CreateNew or ReadExisting must succeed first, since every offset calculation
 * rests on the cluster size they set. Stream data goes to the lock bytes at once, while changes to
 * the map and the header wait for Flush. Cluster 0 means "none" in links and in allocation
 * results. A position on a cluster boundary is normally kept as the end of the earlier cluster,
 * not the start of the next, and the step counts below depend on that.
 */
#include "app/documents/compound/StorageAllocator.h"

#include <algorithm>
#include <new>

#include "app/documents/compound/internal/Bytes.h"
#include "base/errors/Errors.h"

namespace Kel {

using namespace compound;

namespace {

[[noreturn]] void ThrowDamage(const char16_t* text)
{
    throw XKel(String(text), KEL_E_DAMAGED);
}

// Offset at the start of a cluster's data, and floor division for negative amounts.
int64_t FloorDivide(int64_t value, uint32_t shift)
{
    // With a shift of 9, -1 gives -1, where -1 / 512 would give 0. ResizeChain and MovePosition
    // need this to step back a cluster when the result lies before the current one.
    return value >> shift; // arithmetic: rounds towards minus infinity
}

} // namespace

StorageAllocator::StorageAllocator(ILockBytes* lockBytes) : m_lockBytes(lockBytes)
{
    // The result is not checked because the interface is optional: users of KelLockBytes() must
    // expect null.
    if (lockBytes)
        lockBytes->QueryInterface(m_kelLockBytes.ClearForOutput());
}

void StorageAllocator::CreateNew(uint32_t shift)
{
    if (shift < kMinCreateShift || shift > kMaxShift)
        throw XKel(STG_E_INVALIDPARAMETER);
    InitHeader(shift);
    InitNew(shift);
    m_count = Count();
    // The map must exist before this call, which takes the root directory's cluster from it. Even
    // an empty chain owns one cluster, so start and end are both offset 0 in it.
    const uint32_t first = AllocateNear(0);
    if (first == 0)
        throw XKel(STG_E_INSUFFICIENTMEMORY);
    m_root->start = StreamPosition::At(0, first, false);
    m_root->end = m_root->start;
}

void StorageAllocator::ReadExisting()
{
    Bytes bytes{};
    ULONG got = 0;
    HRESULT hr = m_lockBytes->ReadAt(ULARGE_INTEGER{}, bytes.data(), kHeaderSize, &got);
    if (FAILED(hr) || got < kHeaderSize)
        throw XKel(STG_E_OLDFORMAT);
    Decode(bytes);
    // The shift must be set before EntriesPerCluster() is used, as that number follows from the
    // cluster size. The map fills whole clusters, so a count with a remainder is refused.
    SetShift(m_headerShift);
    if (m_count % EntriesPerCluster() != 0)
        ThrowDamage(kTextCountNotMultiple);
    ReadMap();
}

// Loads the map by following its own chain, whose links are stored in the map itself. Each map
// cluster is therefore read before its link is looked up. The free list is checked last, when all
// links are known to be in range.
void StorageAllocator::ReadMap()
{
    // The map lies in clusters of the file: no more entries than the file can hold.
    STATSTG stat;
    if (FAILED(m_lockBytes->Stat(&stat, STATFLAG_NONAME)))
        ThrowDamage(kTextMapRead);
    const uint64_t dataBytes = stat.cbSize.QuadPart > kHeaderSize ? stat.cbSize.QuadPart - kHeaderSize : 0;
    const uint32_t perCluster = EntriesPerCluster();
    // Checked before anything is allocated, so that a damaged count cannot ask for huge vectors.
    // The product is taken in 64 bits because a 32-bit one could wrap and pass.
    if (m_count < 2 || m_count < perCluster || uint64_t{m_count} * kLinkSize > dataBytes)
        ThrowDamage(kTextMapRead);
    try {
        m_entries.assign(m_count, ClusterEntry());
        // One mark per cluster. The map's own clusters are marked first, so a later CheckChain
        // with these claims refuses a stream that runs into the map.
        m_claims = std::make_unique<std::vector<uint8_t>>(m_count, 0);
    } catch (const std::bad_alloc&) {
        ThrowDamage(kTextMapRead);
    }
    std::vector<uint8_t>& claims = *m_claims;
    std::vector<uint8_t> buffer(ClusterSize());
    const uint32_t clusters = m_count / perCluster;
    uint32_t cluster = kMapStartCluster;
    uint32_t last = 0;
    for (uint32_t i = 0; i < clusters; ++i) {
        // A cluster already claimed means that the map's chain loops.
        if (cluster == 0 || cluster >= m_count || claims[cluster])
            ThrowDamage(kTextMapRead);
        claims[cluster] = 1;
        ULARGE_INTEGER at;
        at.QuadPart = FileOffset(cluster, 0);
        ULONG got = 0;
        if (FAILED(m_lockBytes->ReadAt(at, buffer.data(), ClusterSize(), &got)) || got < ClusterSize())
            ThrowDamage(kTextMapRead);
        for (uint32_t k = 0; k < perCluster; ++k) {
            ClusterEntry& entry = m_entries[i * perCluster + k];
            entry.next = LoadI32(buffer.data() + k * kLinkSize);
            entry.previous = LoadI32(buffer.data() + k * kLinkSize + 4);
        }
        // The link to the map's next cluster lies in what has been read so far.
        const ClusterEntry& own = m_entries[cluster];
        // With 64 entries per cluster, the second map cluster (i = 1) must have a number below
        // 128, or its entry would not be loaded yet. The back link is compared from the second
        // cluster on, when last holds a real cluster.
        if (cluster >= (i + 1) * perCluster || own.IsFree() || (i > 0 && own.Previous() != last))
            ThrowDamage(kTextMapRead);
        last = cluster;
        cluster = own.Next();
    }
    m_mapLast = last;
    for (uint32_t c = 0; c < m_count; ++c) {
        const ClusterEntry& entry = m_entries[c];
        // Entry 0 is the head of the free list: its next link is followed below and must be in
        // range, but its previous link is not tested as one.
        if (entry.Next() >= m_count || (c > 0 && entry.Previous() >= m_count))
            ThrowDamage(kTextMapRead);
    }

    // The free list must hold free clusters linked both ways. Free clusters it does not
    // reach are put at its end, so that taking one cannot unlink anything else.
    std::vector<uint8_t> listed(m_count, 0);
    uint32_t tail = 0;
    for (uint32_t c = m_entries[0].Next(), steps = 0; c != 0; c = m_entries[c].Next(), ++steps) {
        // The first free cluster must link back to entry 0, hence tail starts at 0. The listed
        // mark ends a walk that comes round to a cluster again.
        if (steps >= m_count || listed[c] || !m_entries[c].IsFree() || m_entries[c].Previous() != tail)
            ThrowDamage(kTextMapRead);
        listed[c] = 1;
        tail = c;
    }
    for (uint32_t c = 1; c < m_count; ++c) {
        if (!m_entries[c].IsFree() || listed[c])
            continue;
        // With an empty list and unlisted free clusters 5 and 7, the links become 0 to 5 and 5 to
        // 7, with 7 last. When tail is 0 this line sets the head of the list.
        m_entries[tail].next = static_cast<int32_t>(c);
        m_entries[c] = {0, static_cast<int32_t>(tail | kFreeBit)};
        tail = c;
    }
}

// Reads to the end of the chain, not of the stream: the stream's size is unknown here, so a caller
// must limit count to it. Running out of chain gives S_OK with done below count.
HRESULT StorageAllocator::ReadAt(StreamPosition& position, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t size = ClusterSize();
    while (done < count) {
        uint32_t cluster = position.Cluster();
        uint32_t within = Within(position);
        // At a cluster's end the next byte lies at the start of the following cluster. Without a
        // following one the position stays where it is.
        if (within == size) {
            cluster = Next(cluster);
            if (cluster == 0)
                break;
            within = 0;
        }
        const uint32_t wanted = count - done;
        uint32_t run = std::min(wanted, size - within);
        uint32_t last = cluster;
        // The last cluster has a next link of 0, which never equals last + 1, so the run ends
        // there too.
        while (run < wanted && Next(last) == last + 1) {
            ++last;
            run += std::min(wanted - run, size);
        }
        ULARGE_INTEGER at;
        at.QuadPart = FileOffset(cluster, within);
        ULONG got = 0;
        HRESULT hr = m_lockBytes->ReadAt(at, bytes + done, run, &got);
        // Limits the reported amount to what was asked for, so the position cannot pass the run.
        got = std::min<ULONG>(got, run);
        if (got > 0) {
            // With 512-byte clusters, 524 bytes read from byte 500 of cluster 5 reach 1024: steps
            // is 2 and atEnd is true, so the position is the end of cluster 6. The plain sum works
            // because the run is consecutive.
            const uint64_t reached = uint64_t{within} + got;
            const uint32_t steps = static_cast<uint32_t>(reached >> Shift());
            const bool atEnd = (reached & Mask()) == 0;
            position = StreamPosition::At(position.offset + static_cast<int32_t>(got),
                                          cluster + steps - (atEnd ? 1 : 0), atEnd);
            done += got;
        }
        // Tested after the position has moved, so bytes that arrived before the error are counted
        // in done.
        if (FAILED(hr))
            return hr;
        if (got < run)
            return E_FAIL;
    }
    return S_OK;
}

// Works like ReadAt, but lengthens the chain where it ends. It does not know the stream's end, so
// the caller must move that when position passes it. Clusters chained by a write that then fails
// stay linked until TrimAfter frees them.
HRESULT StorageAllocator::WriteAt(StreamPosition& position, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t size = ClusterSize();
    while (done < count) {
        uint32_t cluster = position.Cluster();
        uint32_t within = Within(position);
        if (within == size) {
            uint32_t next = Next(cluster);
            if (next == 0) {
                next = AllocateNear(cluster);
                if (next == 0)
                    return STG_E_MEDIUMFULL;
                LinkAfter(cluster, next);
            }
            cluster = next;
            within = 0;
        }
        // Gather the clusters that follow physically, chaining new ones as needed: a chain
        // written in one go is consecutive, and so is written in one piece.
        const uint32_t wanted = count - done;
        uint32_t run = std::min(wanted, size - within);
        uint32_t last = cluster;
        while (run < wanted) {
            uint32_t next = Next(last);
            if (next == 0) {
                next = AllocateNear(last);
                // What fits in the clusters found so far is still written. The next round then
                // stands at the end of the chain, fails to allocate and returns STG_E_MEDIUMFULL.
                if (next == 0)
                    break;
                LinkAfter(last, next);
            }
            // The cluster is already linked, so the next round finds it through Next() and starts
            // a new run there.
            if (next != last + 1)
                break;
            last = next;
            run += std::min(wanted - run, size);
        }
        ULARGE_INTEGER at;
        at.QuadPart = FileOffset(cluster, within);
        ULONG put = 0;
        HRESULT hr = m_lockBytes->WriteAt(at, bytes + done, run, &put);
        put = std::min<ULONG>(put, run);
        if (put > 0) {
            const uint64_t reached = uint64_t{within} + put;
            const uint32_t steps = static_cast<uint32_t>(reached >> Shift());
            const bool atEnd = (reached & Mask()) == 0;
            position = StreamPosition::At(position.offset + static_cast<int32_t>(put),
                                          cluster + steps - (atEnd ? 1 : 0), atEnd);
            done += put;
        }
        if (FAILED(hr))
            return hr;
        if (put < run)
            return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

// Only links and frees clusters; no data is written. end is assigned on success alone, so after a
// failure it still describes the old chain.
HRESULT StorageAllocator::ResizeChain(StreamPosition& end, int64_t change)
{
    if (change == 0)
        return S_OK;
    const int64_t newSize = int64_t{end.offset} + change;
    if (newSize < 0 || newSize > kMaxStreamSize)
        return STG_E_INVALIDFUNCTION;
    // The -1 keeps a boundary in the earlier cluster. With 512-byte clusters, growing by 1 from a
    // full cluster gives 512 >> 9 = 1, one more cluster. Shrinking from 522 to 512 gives (10 - 10
    // - 1) >> 9 = -1, and the end moves back to the cluster before.
    const int64_t steps = FloorDivide(int64_t{Within(end)} + change - 1, Shift());
    uint32_t last = end.Cluster();
    if (steps < 0) {
        MarkFreed();
        for (int64_t i = 0; i < -steps; ++i) {
            const uint32_t previous = Previous(last);
            // Shrinking to size 0 asks for one step more than the chain has, and stopping here
            // keeps its first cluster.
            if (previous == 0)
                break;
            FreeCluster(last);
            last = previous;
        }
    } else if (steps > 0) {
        int64_t added = 0;
        for (int64_t i = 0; i < steps; ++i) {
            uint32_t next = Next(last);
            if (next == 0) {
                next = AllocateNear(last);
                if (next == 0) {
                    // Once the chain has run out, each further cluster is a new one, so walking
                    // back by added removes just those and spares clusters that were linked
                    // before. The previous link is read before the cluster is freed.
                    for (; added > 0; --added) {
                        const uint32_t previous = Previous(last);
                        FreeCluster(last);
                        last = previous;
                    }
                    return STG_E_MEDIUMFULL;
                }
                LinkAfter(last, next);
                ++added;
            }
            last = next;
        }
    }
    const int32_t size = static_cast<int32_t>(newSize);
    end = StreamPosition::At(size, last, size > 0 && (static_cast<uint32_t>(size) & Mask()) == 0);
    return S_OK;
}

// Walks from the current position, forwards or backwards, so a short move is cheap. position and
// end change only on success.
HRESULT StorageAllocator::MovePosition(StreamPosition& position, int64_t move, const StreamPosition& start,
                                       StreamPosition& end)
{
    const int64_t target = int64_t{position.offset} + move;
    if (target < 0)
        return STG_E_INVALIDPOINTER;
    if (target > kMaxStreamSize)
        return STG_E_INVALIDFUNCTION;
    // The start and the end are known without a walk. This also covers an empty stream, where both
    // are offset 0.
    if (target == end.offset) {
        position = end;
        return S_OK;
    }
    if (target == 0) {
        position = start;
        return S_OK;
    }
    const int64_t reached = int64_t{Within(position)} + move;
    int64_t steps = FloorDivide(reached, Shift());
    // A target on a cluster boundary lies at the end of the cluster before it.
    const bool atEnd = (reached & Mask()) == 0;
    // With 512-byte clusters, moving -512 from offset 1024 starts at byte 512 of the second
    // cluster and reaches 0. steps goes from 0 to -1, which gives the end of the first cluster,
    // offset 512.
    if (atEnd)
        --steps;
    uint32_t cluster = position.Cluster();
    if (steps < 0) {
        for (int64_t i = 0; i < -steps; ++i) {
            cluster = Previous(cluster);
            if (cluster == 0)
                return E_FAIL;
        }
    } else {
        int64_t added = 0;
        for (int64_t i = 0; i < steps; ++i) {
            uint32_t next = Next(cluster);
            // The chain may already be longer than the stream, so existing clusters are used
            // before new ones are taken.
            if (next == 0) {
                next = AllocateNear(cluster);
                if (next == 0) {
                    for (; added > 0; --added) {
                        const uint32_t previous = Previous(cluster);
                        FreeCluster(cluster);
                        cluster = previous;
                    }
                    return STG_E_MEDIUMFULL;
                }
                LinkAfter(cluster, next);
                ++added;
            }
            cluster = next;
        }
    }
    position = StreamPosition::At(static_cast<int32_t>(target), cluster, atEnd);
    if (target > end.offset)
        end = position;
    return S_OK;
}

bool StorageAllocator::ResolveToken(uint64_t token, const StreamPosition& start, int32_t size,
                                    StreamPosition& position) const
{
    const StreamPosition given = StreamPosition::FromToken(token);
    if (given.offset < 0 || given.offset > size || !InUse(given.Cluster()))
        return false;
    const auto offset = static_cast<uint32_t>(given.offset);
    // The end form fits only a nonzero multiple of the cluster size. Offset 0 always lies at the
    // start of the first cluster.
    if (given.AtClusterEnd() && (offset == 0 || (offset & Mask()) != 0))
        return false;
    // The cluster must be the one of this chain that holds the offset: a damaged token names
    // any cluster of the file.
    uint32_t cluster = given.Cluster();
    // Going back by the number of clusters before the offset must land on the chain's first.
    // Offset 512 with 512-byte clusters takes 0 steps as the end of the first cluster, but 1 step
    // as the start of the second.
    for (uint32_t steps = (offset >> Shift()) - (given.AtClusterEnd() ? 1 : 0); steps > 0 && cluster != 0; --steps)
        cluster = Previous(cluster);
    if (cluster == 0 || cluster != start.Cluster())
        return false;
    position = given;
    return true;
}

StreamPosition StorageAllocator::PositionOf(int32_t offset, const StreamPosition& start) const
{
    if (offset <= 0)
        return start;
    const bool atEnd = (static_cast<uint32_t>(offset) & Mask()) == 0;
    // Offset 1024 with 512-byte clusters takes 2 - 1 = 1 step and gives the end of the second
    // cluster.
    uint32_t steps = (static_cast<uint32_t>(offset) >> Shift()) - (atEnd ? 1 : 0);
    uint32_t cluster = start.Cluster();
    for (; steps > 0; --steps) {
        const uint32_t next = Next(cluster);
        if (next == 0)
            break;
        cluster = next;
    }
    return StreamPosition::At(offset, cluster, atEnd);
}

bool StorageAllocator::CheckChain(const StreamPosition& start, int32_t size, std::vector<uint8_t>* claims,
                                  StreamPosition& end) const
{
    if (size < 0)
        return false;
    // Rounds up: 513 bytes need (513 + 511) >> 9 = 2 clusters of 512. A size of 0 still needs one.
    const uint64_t needed = size == 0 ? 1 : (uint64_t(size) + ClusterSize() - 1) >> Shift();
    uint32_t cluster = start.Cluster();
    if (!InUse(cluster) || Previous(cluster) != 0)
        return false;
    uint64_t steps = 0;
    uint32_t endCluster = 0;
    for (;;) {
        if (claims) {
            if ((*claims)[cluster])
                return false;
            (*claims)[cluster] = 1;
        }
        // The walk goes on behind the end, so surplus clusters are checked and claimed as well.
        // Marks made before a failure are not taken back.
        if (++steps == needed)
            endCluster = cluster;
        const uint32_t next = Next(cluster);
        if (next == 0)
            break;
        if (!InUse(next) || Previous(next) != cluster || steps >= Count())
            return false;
        cluster = next;
    }
    if (steps < needed)
        return false;
    end = StreamPosition::At(size, endCluster, size > 0 && (static_cast<uint32_t>(size) & Mask()) == 0);
    return true;
}

void StorageAllocator::FreeChain(const StreamPosition& start)
{
    // The chain is noted down before anything is freed, because freeing changes the links this
    // walk follows. The size limit ends a walk over looping links.
    std::vector<uint32_t> chain;
    for (uint32_t c = start.Cluster(); InUse(c) && chain.size() < Count(); c = Next(c))
        chain.push_back(c);
    MarkFreed();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        FreeCluster(*it);
}

void StorageAllocator::TrimAfter(const StreamPosition& end)
{
    const uint32_t last = end.Cluster();
    for (uint32_t steps = 0; Next(last) != 0 && steps < Count(); ++steps)
        FreeCluster(Next(last));
    MarkFreed();
}

// Writes the file's length first, then the map, then the header. It can be called again after a
// failure, since each change mark is cleared only when its part is written.
HRESULT StorageAllocator::Flush()
{
    if (MapChanged()) {
        if (ClustersFreed()) {
            ULARGE_INTEGER size;
            // The file then ends with the highest cluster in use: for cluster 7, that is the
            // header plus 7 cluster sizes.
            size.QuadPart = FileOffset(HighestInUse(), 0) + ClusterSize();
            if (HRESULT hr = m_lockBytes->SetSize(size); FAILED(hr))
                return hr;
        }
        // The map may have grown since it was read or made, and the loop below must cover its
        // present number of entries.
        m_count = Count();
        const uint32_t perCluster = EntriesPerCluster();
        std::vector<uint8_t> buffer(ClusterSize());
        uint32_t cluster = kMapStartCluster;
        for (uint32_t i = 0; i < m_count / perCluster; ++i) {
            if (cluster == 0)
                return E_FAIL;
            for (uint32_t k = 0; k < perCluster; ++k) {
                const ClusterEntry& entry = m_entries[i * perCluster + k];
                StoreI32(buffer.data() + k * kLinkSize, entry.next);
                StoreI32(buffer.data() + k * kLinkSize + 4, entry.previous);
            }
            ULARGE_INTEGER at;
            at.QuadPart = FileOffset(cluster, 0);
            ULONG put = 0;
            if (FAILED(m_lockBytes->WriteAt(at, buffer.data(), ClusterSize(), &put)) || put < ClusterSize())
                return E_FAIL;
            cluster = Next(cluster);
        }
        // Reached only when the whole map is written. A failure above leaves the changes marked,
        // so the next Flush writes the map again from its first cluster.
        ClearChanges();
    }
    const Bytes header = Encode();
    // An unchanged header is not written again, unless none has been written or read yet.
    if (m_headerOnDisk && header == m_onDisk)
        return S_OK;
    ULONG put = 0;
    if (HRESULT hr = m_lockBytes->WriteAt(ULARGE_INTEGER{}, header.data(), kHeaderSize, &put); FAILED(hr))
        return hr;
    if (put < kHeaderSize)
        return STG_E_WRITEFAULT;
    m_onDisk = header;
    m_headerOnDisk = true;
    m_root->changed = false;
    return S_OK;
}

} // namespace Kel
