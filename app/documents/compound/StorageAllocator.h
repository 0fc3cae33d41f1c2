#pragma once
// The allocator of one compound file: its header, its cluster map, and reading, writing,
// resizing and seeking along chains through the file's lock bytes. One allocator serves a
// whole file and belongs to its root storage.
//
// Every link of a map read from a file is range-checked when the map is read, and every
// chain is checked (in range, in use, linked both ways, long enough for its size, used by
// no other chain) before it is used, so that walking the map afterwards cannot leave it.
#include <memory>
#include <vector>

#include "app/documents/compound/ClusterMap.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/RootStorageInfo.h"
#include "base/containers/SmartPtr.h"

namespace Kel {

class StorageAllocator : public RootStorageInfo, public ClusterMap {
public:
    explicit StorageAllocator(ILockBytes* lockBytes);

    // A new file with the given shift: header, map and the root directory's first cluster.
    // Nothing is written. Throws XKel for a shift the format cannot use.
    void CreateNew(uint32_t shift);
    // Reads and checks the header and the map; throws XKel when they are damaged.
    void ReadExisting();

    ILockBytes* LockBytes() const { return m_lockBytes.get(); }
    // A file opened for reading only: nothing lengthens its chains.
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }
    IKelLockBytes* KelLockBytes() const { return m_kelLockBytes.get(); }

    // Where a byte of a cluster lies in the file.
    uint64_t FileOffset(uint32_t cluster, uint32_t within) const
    {
        return compound::kHeaderSize + static_cast<uint64_t>(cluster - 1) * ClusterSize() + within;
    }
    // Offset of a position within its cluster: 0 .. S (S when it lies at the cluster's end).
    uint32_t Within(const StreamPosition& position) const
    {
        return position.AtClusterEnd() ? ClusterSize() : static_cast<uint32_t>(position.offset) & Mask();
    }

    // Transfers up to count bytes from the position on, a run of physically consecutive
    // clusters at a time, and moves the position behind them. Reading stops at the end of
    // the chain; writing there chains new clusters. done tells the bytes moved; a short
    // transfer with no error of the lock bytes gives E_FAIL (read) or STG_E_MEDIUMFULL.
    HRESULT ReadAt(StreamPosition& position, void* buffer, uint32_t count, uint32_t& done);
    HRESULT WriteAt(StreamPosition& position, const void* buffer, uint32_t count, uint32_t& done);

    // Changes a chain's length for a size change; end becomes the new end. Never frees the
    // first cluster. A growth that runs out of clusters gives the added ones back and fails
    // with STG_E_MEDIUMFULL.
    HRESULT ResizeChain(StreamPosition& end, int64_t change);
    // Moves a position by a relative amount within the chain from start; a target past end
    // lengthens the chain and becomes the new end.
    HRESULT MovePosition(StreamPosition& position, int64_t move, const StreamPosition& start, StreamPosition& end);
    // A seek position handed out earlier, taken back: its offset must lie within the size and
    // its cluster be the one of the chain from start that holds the offset; false otherwise.
    bool ResolveToken(uint64_t token, const StreamPosition& start, int32_t size, StreamPosition& position) const;
    // The position of a plain offset (at most size), walked from the start.
    StreamPosition PositionOf(int32_t offset, const StreamPosition& start) const;

    // Checks the chain of an element of the given size and finds its end. With claims, each
    // cluster is also marked, and one already marked (used by another chain) is refused.
    bool CheckChain(const StreamPosition& start, int32_t size, std::vector<uint8_t>* claims,
                    StreamPosition& end) const;
    // Frees every cluster of a chain, the last first, the first last.
    void FreeChain(const StreamPosition& start);
    // Frees the clusters linked behind a chain's end (left by a write that failed).
    void TrimAfter(const StreamPosition& end);

    // Writes what changed: the map along its chain (after cutting the file behind the last
    // cluster in use when clusters were freed), then the header.
    HRESULT Flush();

    // The clusters claimed by chains while a file is opened (null afterwards).
    std::vector<uint8_t>* Claims() { return m_claims.get(); }
    void DropClaims() { m_claims.reset(); }

private:
    void ReadMap();

    COMPtr<ILockBytes> m_lockBytes;
    COMPtr<IKelLockBytes> m_kelLockBytes;
    std::unique_ptr<std::vector<uint8_t>> m_claims;
    bool m_readOnly = false;
};

} // namespace Kel
