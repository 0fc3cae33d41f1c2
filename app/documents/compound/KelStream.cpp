/*
 * Presents one element of a storage as a stream: reading, writing and seeking go to a cluster
 * chain object, and the stream reports to its storage what changed so that a later commit writes
 * it. The storage is held without a reference and detaches its streams when it goes. Besides the
 * IStream calls there are two faster ways to read, a pointer straight into a mapped file and a
 * batch of pieces gathered in one walk along the chain. Both work out where clusters lie next to
 * each other in the file.
 */
#include "app/documents/compound/KelStream.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "app/documents/compound/FileLockBytes.h"
#include "app/documents/compound/KelStorage.h"
#include "app/documents/compound/internal/MappedView.h"

namespace Kel {

using namespace compound;

namespace {

// The mapping of the file, when its lock bytes have one.
bool MappedView(StorageAllocator& allocator, const uint8_t*& base, uint64_t& size)
{
    COMPtr<IKelMappedView> view;
    void* address = nullptr;
    if (SUCCEEDED(allocator.LockBytes()->QueryInterface(view.ClearForOutput())) && view) {
        ULONGLONG length = 0;
        // Lock bytes that offer this interface but have no view end the search here; the second
        // way is for those without the interface.
        if (FAILED(view->GetView(&address, &length)) || !address)
            return false;
        base = static_cast<const uint8_t*>(address);
        size = length;
        return true;
    }
    // Lock bytes of another kind: trust their size as the view's.
    IKelLockBytes* kel = allocator.KelLockBytes();
    STATSTG stat;
    if (!kel || FAILED(kel->GetMappedAddress(&address)) || !address ||
        FAILED(allocator.LockBytes()->Stat(&stat, STATFLAG_NONAME)))
        return false;
    base = static_cast<const uint8_t*>(address);
    size = stat.cbSize.QuadPart;
    return true;
}

} // namespace

KelStream::KelStream(KelStorage* owner, std::shared_ptr<Element> element)
    : m_owner(owner), m_element(std::move(element)), m_chain(&owner->Allocator(), m_element.get())
{
    ++m_element->openCount;
    // Registering lets the storage's destructor find this stream and detach it.
    m_owner->AddStream(this);
}

KelStream::~KelStream()
{
    if (m_owner)
        m_owner->RemoveStream(this);
    if (m_element->openCount > 0)
        --m_element->openCount;
}

// Called while the storage's destructor goes through its list. The null owner then keeps this
// stream's own destructor from calling RemoveStream on a storage that no longer exists.
void KelStream::Detach()
{
    m_owner = nullptr;
}

HRESULT KelStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!Usable())
        return STG_E_REVERTED;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    HRESULT hr = m_chain.Read(buffer, count, done);
    // The count is passed on for a failed read too, so the caller can tell how much of the buffer
    // was filled.
    if (read)
        *read = done;
    return hr;
}

HRESULT KelStream::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!Usable())
        return STG_E_REVERTED;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    bool grew = false;
    HRESULT hr = m_chain.Write(buffer, count, done, grew);
    // Tested without regard to the result: a write that fails partway has already changed bytes or
    // size, and the commit must not miss that.
    if (done > 0 || grew)
        m_owner->NoteWrite(grew);
    if (written)
        *written = done;
    return hr;
}

HRESULT KelStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    if (!Usable())
        return STG_E_REVERTED;
    uint64_t position = 0;
    bool grew = false;
    HRESULT hr = m_chain.Seek(move.QuadPart, origin, position, grew);
    // Seeking can lengthen the stream, which changes its entry though no data was written. This
    // too is noted even if the seek fails.
    if (grew)
        m_owner->NoteSizeChange();
    if (SUCCEEDED(hr) && newPosition)
        newPosition->QuadPart = position;
    return hr;
}

HRESULT KelStream::SetSize(ULARGE_INTEGER newSize)
{
    if (!Usable())
        return STG_E_REVERTED;
    bool changed = false;
    HRESULT hr = m_chain.SetSize(newSize.QuadPart, changed);
    if (changed)
        m_owner->NoteSizeChange();
    return hr;
}

HRESULT KelStream::CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    if (!Usable())
        return STG_E_REVERTED;
    if (!destination)
        return STG_E_INVALIDPOINTER;
    // One cluster at a time: with clusters of 1024 bytes, a count of 2500 goes over in pieces of
    // 1024, 1024 and 452.
    std::vector<uint8_t> buffer(m_chain.Allocator().ClusterSize());
    uint64_t left = count.QuadPart;
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
        uint32_t got = 0;
        hr = m_chain.Read(buffer.data(), piece, got);
        // Reading nothing ends the loop, so a count beyond the end of the stream copies what there
        // is. The result is then that of this last read.
        if (got == 0)
            break;
        totalRead += got;
        ULONG put = 0;
        hr = destination->Write(buffer.data(), got, &put);
        totalWritten += put;
        if (FAILED(hr))
            break;
        left -= got;
    }
    if (read)
        read->QuadPart = totalRead;
    if (written)
        written->QuadPart = totalWritten;
    return hr;
}

HRESULT KelStream::Commit(DWORD)
{
    // The stream's bytes live in its storage, which commits them: nothing is held here.
    return Usable() ? S_OK : STG_E_REVERTED;
}

HRESULT KelStream::Revert()
{
    return E_NOTIMPL;
}

HRESULT KelStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT KelStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT KelStream::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    return m_element->Describe(*stat, flags);
}

HRESULT KelStream::Clone(IStream** stream)
{
    if (stream)
        *stream = nullptr;
    return E_NOTIMPL;
}

// Gives a pointer to the bytes inside the mapping, without copying, if the whole range lies in one
// unbroken stretch of it. S_FALSE means that this cannot be done here and the caller has to read
// in the usual way.
HRESULT KelStream::GetDirectPointer(ULARGE_INTEGER position, ULONG length, const void** pointer)
{
    if (!pointer)
        return E_POINTER;
    *pointer = nullptr;
    if (!Usable())
        return S_FALSE;
    StorageAllocator& allocator = m_chain.Allocator();
    const uint8_t* base = nullptr;
    uint64_t viewSize = 0;
    if (!MappedView(allocator, base, viewSize))
        return S_FALSE;

    const Element& element = *m_element;
    // A byte offset only: a seek position names its cluster, and a damaged one any cluster of
    // the file, another stream's too.
    if (position.QuadPart > static_cast<uint64_t>(element.Size()))
        return S_FALSE;
    // The check above bounds the position by the element's size, so narrowing it to 32 bits loses
    // nothing.
    const StreamPosition at = allocator.PositionOf(static_cast<int32_t>(position.QuadPart), element.start);
    // Added in 64 bits, so that a large length cannot wrap around and pass the test.
    if (uint64_t{static_cast<uint32_t>(at.offset)} + length > static_cast<uint64_t>(element.Size()))
        return S_FALSE;
    uint32_t cluster = at.Cluster();
    uint32_t within = allocator.Within(at);
    // A position on a cluster boundary can be given as the end of the cluster before. It is moved
    // to the start of the next one, and if the chain has none, there is no byte to point to.
    if (within == allocator.ClusterSize()) {
        cluster = allocator.Next(cluster);
        within = 0;
        if (cluster == 0)
            return S_FALSE;
    }
    // Every cluster the range touches must follow the one before it physically.
    const uint64_t reach = uint64_t{within} + length;
    // Rounds up to whole clusters. With a shift of 10, starting 1000 bytes into a cluster with
    // length 100 gives a reach of 1100 and so 2 clusters. An empty range at a cluster's start
    // counts as 1.
    const uint64_t clusters = reach == 0 ? 1 : (reach + allocator.ClusterSize() - 1) >> allocator.Shift();
    uint32_t last = cluster;
    for (uint64_t i = 1; i < clusters; ++i) {
        if (allocator.Next(last) != last + 1)
            return S_FALSE;
        ++last;
    }
    const uint64_t start = allocator.FileOffset(cluster, within);
    // The view may be shorter than the chain suggests, so the range is checked against it before a
    // pointer is formed.
    if (start + length > viewSize)
        return S_FALSE;
    *pointer = base + start;
    return S_OK;
}

HRESULT KelStream::GetFormatClassId(TQuonId* formatClass)
{
    if (!formatClass)
        return E_POINTER;
    *formatClass = 0;
    // The allocator belongs to the root storage, so once the owner is gone it must not be touched.
    if (!m_owner)
        return S_FALSE;
    IKelLockBytes* kel = m_chain.Allocator().KelLockBytes();
    return kel ? kel->GetFormatClassId(formatClass) : S_FALSE;
}

HRESULT KelStream::GetLockBytes(ILockBytes** lockBytes)
{
    if (!lockBytes)
        return E_POINTER;
    *lockBytes = m_owner ? m_chain.Allocator().LockBytes() : nullptr;
    if (!*lockBytes)
        return S_FALSE;
    (*lockBytes)->AddRef();
    return S_OK;
}

HRESULT KelStream::ReadPieces(ULONG count, const uint64_t* offsets, const ULONG* lengths, uint8_t* const* outs,
                              ULONG* got)
{
    if ((!offsets || !lengths || !outs || !got) && count)
        return E_POINTER;
    if (!Usable())
        return STG_E_REVERTED;
    // Pieces skipped below, or never reached, keep this 0 as their answer.
    std::fill(got, got + count, ULONG{0});
    StorageAllocator& allocator = m_chain.Allocator();
    const uint64_t size = static_cast<uint64_t>(m_element->Size());
    // One walk along the chain, the pieces taken in the order of their offsets; each becomes
    // the runs of the file it lies in (one, unless it crosses into a cluster that does not
    // follow its own).
    std::vector<uint32_t> order(count);
    // The indices are sorted, not the caller's arrays, so buffers and counts still match by their
    // original place.
    std::iota(order.begin(), order.end(), 0u);
    if (!std::is_sorted(offsets, offsets + count))
        std::stable_sort(order.begin(), order.end(), [offsets](uint32_t a, uint32_t b) { return offsets[a] < offsets[b]; });
    std::vector<kernel::ReadPiece> runs;
    // Runs beside it: owners[r] is the piece that runs[r] belongs to, as a piece may need several
    // runs.
    std::vector<uint32_t> owners;
    runs.reserve(count);
    owners.reserve(count);
    uint32_t cluster = m_element->start.Cluster();
    uint64_t clusterIndex = 0;
    const uint32_t shift = allocator.Shift();
    const uint32_t clusterSize = allocator.ClusterSize();
    for (const uint32_t piece : order) {
        const uint64_t offset = offsets[piece];
        if (offset >= size || lengths[piece] == 0)
            continue;
        // The cluster only moves forward, which is why the offsets must be in rising order; pieces
        // in the same cluster do not move it at all.
        for (; clusterIndex < (offset >> shift) && cluster != 0; ++clusterIndex)
            cluster = allocator.Next(cluster);
        // The chain ended before this offset. The remaining offsets are no smaller, so none of
        // them can be reached either.
        if (cluster == 0)
            break;
        uint32_t at = cluster;
        uint32_t within = static_cast<uint32_t>(offset & allocator.Mask());
        uint8_t* to = outs[piece];
        // With 1024-byte clusters and the chain 5, 6, 9, a piece of 1100 bytes at offset 1000
        // starts 1000 bytes into cluster 5. That leaves 24 bytes there; cluster 6 joins for a
        // reach of 1048, and 9 does not follow 6. The result is a run of 1048 bytes and one of 52
        // at the start of cluster 9.
        for (uint64_t left = std::min<uint64_t>(lengths[piece], size - offset); left > 0 && at != 0;) {
            // The clusters that follow this one in the file join its run.
            uint64_t reach = clusterSize - within;
            uint32_t last = at;
            while (reach < left && allocator.Next(last) == last + 1) {
                ++last;
                reach += clusterSize;
            }
            const auto take = static_cast<uint32_t>(std::min(left, reach));
            runs.push_back({allocator.FileOffset(at, within), to, take, 0});
            owners.push_back(piece);
            to += take;
            left -= take;
            // Goes on from the last joined cluster, while the outer cluster stays where the piece
            // began, because the next piece may start there too.
            at = left > 0 ? allocator.Next(last) : 0;
            within = 0;
        }
    }
    auto* file = dynamic_cast<FileLockBytes*>(allocator.LockBytes());
    // Plain files take the whole batch in one call. Other lock bytes, or a batch that failed, are
    // read run by run, which sets the count of each run afresh.
    if (!file || FAILED(file->ReadPieces(runs.data(), runs.size()))) {
        for (kernel::ReadPiece& run : runs) {
            ULARGE_INTEGER at;
            at.QuadPart = run.offset;
            ULONG read = 0;
            run.read = SUCCEEDED(allocator.LockBytes()->ReadAt(at, run.buffer, run.count, &read)) ? read : 0;
        }
    }
    // A piece's runs lie in order: it holds what they read up to the first that fell short.
    std::vector<uint8_t> stopped(count, 0);
    for (size_t r = 0; r < runs.size(); ++r) {
        const uint32_t piece = owners[r];
        if (stopped[piece])
            continue;
        got[piece] += runs[r].read;
        // Bytes after a gap do not count, even if their run was read in full, so got is the length
        // of an unbroken beginning of the piece.
        if (runs[r].read != runs[r].count)
            stopped[piece] = 1;
    }
    // Short or failed reads still end in S_OK; the caller has to compare got with the lengths
    // asked for.
    return S_OK;
}

} // namespace Kel
