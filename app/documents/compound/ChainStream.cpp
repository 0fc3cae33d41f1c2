/*
 * Moves a position through one element's cluster chain and leaves the cluster work to the
 * allocator. Several streams may share an element, so reading, writing, seeking and resizing call
 * Sync before they use the position; it compares generation numbers and looks the position up
 * again if they differ. Code here that gives clusters back raises the element's chainGeneration
 * and takes over the new number, so its own position is not looked up again. Plain growth raises
 * nothing, because clusters already held stay valid.
 */
#include "app/documents/compound/ChainStream.h"

#include <algorithm>
#include <vector>

namespace Kel {

using namespace compound;

namespace {

constexpr uint64_t kTokenHighNone = 0;
constexpr uint64_t kTokenHighNegative = 0xFFFFFFFFu;

} // namespace

ChainStream::ChainStream(StorageAllocator* allocator, Element* element)
    : m_allocator(allocator), m_element(element), m_position(element->start), m_generation(element->chainGeneration)
{
}

void ChainStream::Sync()
{
    if (m_generation == m_element->chainGeneration)
        return;
    // The remembered cluster may have been given back, so only the offset is kept, cut to the
    // present size.
    m_position = m_allocator->PositionOf(std::min(m_position.offset, m_element->Size()), m_element->start);
    m_generation = m_element->chainGeneration;
}

HRESULT ChainStream::Read(void* buffer, uint32_t count, uint32_t& read)
{
    read = 0;
    Sync();
    const int64_t left = int64_t{m_element->Size()} - m_position.offset;
    // Behind the end the remainder is negative and clamps to 0. With size 100, position 80 and
    // count 50 the read takes 20 bytes; at position 120 it takes none and still succeeds.
    const uint32_t wanted = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, count));
    if (wanted == 0)
        return S_OK;
    return m_allocator->ReadAt(m_position, buffer, wanted, read);
}

HRESULT ChainStream::Write(const void* buffer, uint32_t count, uint32_t& written, bool& grew)
{
    written = 0;
    grew = false;
    Sync();
    // Only behind the end of a file opened for reading: a write there would lengthen it.
    if (m_position.offset > m_element->Size())
        return STG_E_ACCESSDENIED;
    // Offsets must stay within 31 bits. Ten bytes below the limit, a write of 16 is cut to 10 and
    // ends in STG_E_MEDIUMFULL, with those 10 reported as written.
    const uint32_t room = static_cast<uint32_t>(kMaxStreamSize - m_position.offset);
    const uint32_t wanted = std::min(count, room);
    HRESULT hr = m_allocator->WriteAt(m_position, buffer, wanted, written);
    Element& element = *m_element;
    // WriteAt moves the position past what it wrote, so bytes that got through before a failure
    // still count towards the size.
    if (m_position.offset > element.end.offset) {
        element.end = m_position;
        grew = true;
    }
    if (FAILED(hr)) {
        // Clusters chained for bytes that were not written go back.
        m_allocator->TrimAfter(element.end);
        m_generation = ++element.chainGeneration;
        return hr;
    }
    return wanted < count ? STG_E_MEDIUMFULL : S_OK;
}

HRESULT ChainStream::Seek(int64_t move, DWORD origin, uint64_t& newPosition, bool& grew)
{
    grew = false;
    Sync();
    Element& element = *m_element;
    const int32_t size = element.Size();
    const StreamPosition before = m_position;
    // A position behind the end (of a file opened for reading only) has no cluster to move
    // from: the end stands in for it.
    if (m_position.offset > size)
        m_position = element.end;
    int64_t relative = 0;
    switch (origin) {
    case STREAM_SEEK_SET: {
        // The high half tells two forms apart: 0 or all ones is a plain signed offset, anything
        // else a token. A move of -5 has high 0xFFFFFFFF; offset 1500 in cluster 3 has high 3 and
        // is resolved against the chain.
        const uint64_t high = static_cast<uint64_t>(move) >> 32;
        if (high != kTokenHighNone && high != kTokenHighNegative) {
            StreamPosition position;
            if (!m_allocator->ResolveToken(static_cast<uint64_t>(move), element.start, size, position))
                return E_FAIL;
            m_position = position;
            newPosition = m_position.Token();
            return S_OK;
        }
        if (move == 0)
            m_position = element.start;
        else
            relative = move - m_position.offset;
        break;
    }
    case STREAM_SEEK_CUR:
        // Counts from the position before it was pulled back to the end. With size 100, an old
        // position of 120 and a move of -30, relative is -10 and the target 90.
        relative = int64_t{before.offset} + move - m_position.offset;
        break;
    case STREAM_SEEK_END:
        if (move == 0)
            m_position = element.end;
        else
            relative = int64_t{size} + move - m_position.offset;
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    if (relative == 0) {
        newPosition = m_position.Token();
        return S_OK;
    }
    const int64_t target = int64_t{m_position.offset} + relative;
    if (target > size && target <= kMaxStreamSize && m_allocator->ReadOnly()) {
        // Nothing lengthens a file opened for reading: the position lies behind the end,
        // where reads find nothing.
        m_position = StreamPosition{static_cast<int32_t>(target), element.end.cluster};
        // Handed out with a zero high half, so seeking to it later is read as a plain offset and
        // not as a token.
        newPosition = static_cast<uint64_t>(target);
        return S_OK;
    }
    // Copied first because MovePosition can move element.end, and both the zeroing and its undoing
    // start from the old size.
    const StreamPosition oldEnd = element.end;
    if (HRESULT hr = m_allocator->MovePosition(m_position, relative, element.start, element.end); FAILED(hr)) {
        m_position = before;
        return hr;
    }
    if (element.Size() != size) {
        if (HRESULT hr = Clear(oldEnd, element.Size()); FAILED(hr)) {
            // Undoes the growth: from 1000 to 5000 bytes the change is -4000. Otherwise the
            // element would keep bytes that were never zeroed.
            m_allocator->ResizeChain(element.end, int64_t{size} - element.Size());
            m_position = before;
            m_generation = ++element.chainGeneration;
            return hr;
        }
        grew = true;
    }
    newPosition = m_position.Token();
    return S_OK;
}

HRESULT ChainStream::Clear(StreamPosition from, int32_t to)
{
    constexpr uint32_t kPiece = 64 * 1024;
    const std::vector<uint8_t> zeros(std::min<uint32_t>(kPiece, static_cast<uint32_t>(to - from.offset)));
    // WriteAt advances from, which is what ends the loop. A gap of 150000 bytes goes out as 65536,
    // 65536 and 18928.
    while (from.offset < to) {
        const uint32_t piece = std::min<uint32_t>(kPiece, static_cast<uint32_t>(to - from.offset));
        uint32_t done = 0;
        if (HRESULT hr = m_allocator->WriteAt(from, zeros.data(), piece, done); FAILED(hr))
            return hr;
        if (done < piece)
            return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

HRESULT ChainStream::SetSize(uint64_t size, bool& changed)
{
    changed = false;
    if (size > static_cast<uint64_t>(kMaxStreamSize))
        return STG_E_INVALIDFUNCTION;
    Sync();
    Element& element = *m_element;
    const int64_t change = static_cast<int64_t>(size) - element.Size();
    if (change == 0)
        return S_OK;
    if (change > 0 && m_allocator->ReadOnly())
        return STG_E_ACCESSDENIED;
    const StreamPosition oldEnd = element.end;
    if (HRESULT hr = m_allocator->ResizeChain(element.end, change); FAILED(hr))
        return hr;
    if (change > 0) {
        if (HRESULT hr = Clear(oldEnd, element.Size()); FAILED(hr)) {
            m_allocator->ResizeChain(element.end, -change);
            m_generation = ++element.chainGeneration;
            return hr;
        }
    }
    changed = true;
    if (change < 0)
        m_generation = ++element.chainGeneration;
    // Equality counts too: an offset on a cluster boundary may be held as the start of the next
    // cluster, which shrinking gives back.
    if (m_position.offset >= element.Size())
        m_position = element.end;
    return S_OK;
}

} // namespace Kel
