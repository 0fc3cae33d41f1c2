// Stream contents: reading through the layers (pages in memory, sectors written through,
// the committed image), writing and resizing, and the direct mode's writing through.
#include <algorithm>
#include <new>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Format.h"

namespace storage_detail {
namespace {

using namespace format;

// Whole pages written through by one lock-bytes write at most.
constexpr uint64_t kMaxPagesPerStore = 256;
// Zeros for growing a stream, written through this many pages at a time.
constexpr uint64_t kZeroPages = 16;
constexpr uint8_t kZeros[kZeroPages * kPageSize] = {};

uint32_t WrittenRun(const StreamData& s, uint64_t page) { return page < s.written.size() ? s.written[page] : kNoSector; }

} // namespace

HRESULT CompoundFile::ReadBase(const StreamData& s, uint64_t offset, uint8_t* buffer, size_t count)
{
    const uint64_t mask = m_sectorSize - 1;
    while (count > 0) {
        if (s.baseMini) {
            uint64_t index = offset >> kMiniShift;
            if (index >= s.baseChain.size())
                return STG_E_DOCFILECORRUPT;
            size_t n = std::min<size_t>(count, kMiniSize - (offset & (kMiniSize - 1)));
            uint64_t at = static_cast<uint64_t>(s.baseChain[index]) * kMiniSize + (offset & (kMiniSize - 1));
            uint64_t container = at >> m_shift;
            if (container >= m_miniStream.size())
                return STG_E_DOCFILECORRUPT;
            if (HRESULT hr = ReadAt(SectorOffset(m_miniStream[container]) + (at & mask), buffer, n); FAILED(hr))
                return hr;
            buffer += n;
            offset += n;
            count -= n;
            continue;
        }
        uint64_t index = offset >> m_shift;
        if (index >= s.baseChain.size())
            return STG_E_DOCFILECORRUPT;
        uint32_t first = s.baseChain[index];
        size_t run = m_sectorSize - (offset & mask);
        // Physically consecutive sectors are read in one go.
        for (uint64_t k = 1; run < count && index + k < s.baseChain.size() && s.baseChain[index + k] == first + k; ++k)
            run += m_sectorSize;
        size_t n = std::min(run, count);
        if (HRESULT hr = ReadAt(SectorOffset(first) + (offset & mask), buffer, n); FAILED(hr))
            return hr;
        buffer += n;
        offset += n;
        count -= n;
    }
    return S_OK;
}

// Committed bytes below baseSize, zeros above.
HRESULT CompoundFile::ReadBaseOrZeros(const StreamData& s, uint64_t offset, uint8_t* buffer, size_t count)
{
    uint64_t baseEnd = std::min<uint64_t>(offset + count, s.baseSize);
    size_t fromBase = offset < baseEnd ? static_cast<size_t>(baseEnd - offset) : 0;
    if (fromBase > 0)
        if (HRESULT hr = ReadBase(s, offset, buffer, fromBase); FAILED(hr))
            return hr;
    std::memset(buffer + fromBase, 0, count - fromBase);
    return S_OK;
}

// The bytes as they stand outside the pages in memory.
HRESULT CompoundFile::ReadStored(const StreamData& s, uint64_t offset, uint8_t* buffer, size_t count)
{
    if (s.written.empty())
        return ReadBaseOrZeros(s, offset, buffer, count);
    const uint32_t perPage = kPageSize >> m_shift;
    while (count > 0) {
        const uint64_t page = offset / kPageSize;
        const size_t within = static_cast<size_t>(offset % kPageSize);
        size_t run = kPageSize - within;
        const uint32_t first = WrittenRun(s, page);
        if (first == kNoSector) {
            for (uint64_t k = 1; run < count && WrittenRun(s, page + k) == kNoSector; ++k)
                run += kPageSize;
            size_t n = std::min(run, count);
            if (HRESULT hr = ReadBaseOrZeros(s, offset, buffer, n); FAILED(hr))
                return hr;
            buffer += n;
            offset += n;
            count -= n;
            continue;
        }
        // Pages written to consecutive runs are read in one go.
        for (uint64_t k = 1; run < count && WrittenRun(s, page + k) == first + k * perPage; ++k)
            run += kPageSize;
        size_t n = std::min(run, count);
        if (HRESULT hr = ReadAt(SectorOffset(first) + within, buffer, n); FAILED(hr))
            return hr;
        buffer += n;
        offset += n;
        count -= n;
    }
    return S_OK;
}

// A whole page as it stands, zeros past the end of the stream.
HRESULT CompoundFile::LoadPage(const StreamData& s, uint64_t page, uint8_t* buffer)
{
    if (!PageClean(s, page)) {
        std::memcpy(buffer, s.pages[page].get(), kPageSize);
        return S_OK;
    }
    const uint64_t start = page * kPageSize;
    const size_t valid = start < s.size ? static_cast<size_t>(std::min<uint64_t>(kPageSize, s.size - start)) : 0;
    if (valid > 0)
        if (HRESULT hr = ReadStored(s, start, buffer, valid); FAILED(hr))
            return hr;
    std::memset(buffer + valid, 0, kPageSize - valid);
    return S_OK;
}

HRESULT CompoundFile::Read(StreamData& s, uint64_t offset, void* buffer, size_t count, size_t& done)
{
    done = 0;
    if (s.corrupt)
        return STG_E_DOCFILECORRUPT;
    if (offset >= s.size)
        return S_OK;
    count = static_cast<size_t>(std::min<uint64_t>(count, s.size - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        uint64_t page = offset / kPageSize;
        size_t within = static_cast<size_t>(offset % kPageSize);
        size_t n = std::min<size_t>(count - done, kPageSize - within);
        if (!PageClean(s, page)) {
            std::memcpy(out, s.pages[page].get() + within, n);
        } else {
            // Extend over following clean pages to read stored bytes in one piece.
            while (done + n < count && PageClean(s, (offset + n) / kPageSize))
                n += std::min<size_t>(count - done - n, kPageSize);
            if (HRESULT hr = ReadStored(s, offset, out, n); FAILED(hr))
                return hr;
        }
        out += n;
        offset += n;
        done += n;
    }
    return S_OK;
}

std::unique_ptr<uint8_t[]> CompoundFile::NewPage()
{
    if (m_sparePage)
        return std::move(m_sparePage);
    return std::unique_ptr<uint8_t[]>(new uint8_t[kPageSize]);
}

void CompoundFile::RecyclePage(std::unique_ptr<uint8_t[]> page)
{
    if (page && !m_sparePage)
        m_sparePage = std::move(page);
}

HRESULT CompoundFile::WriteToMemory(StreamData& s, uint64_t offset, const uint8_t* in, size_t count)
{
    uint64_t pageCount = CeilDiv(offset + count, kPageSize);
    if (s.pages.size() < pageCount)
        s.pages.resize(pageCount);
    while (count > 0) {
        uint64_t page = offset / kPageSize;
        size_t within = static_cast<size_t>(offset % kPageSize);
        size_t n = std::min<size_t>(count, kPageSize - within);
        if (!s.pages[page]) {
            std::unique_ptr<uint8_t[]> fresh = NewPage();
            // A partly written page keeps the bytes around the write.
            if (n < kPageSize) {
                if (HRESULT hr = LoadPage(s, page, fresh.get()); FAILED(hr)) {
                    RecyclePage(std::move(fresh));
                    return hr;
                }
            }
            s.pages[page] = std::move(fresh);
        }
        std::memcpy(s.pages[page].get() + within, in, n);
        in += n;
        offset += n;
        count -= n;
        s.size = std::max(s.size, offset);
    }
    return S_OK;
}

// Writes pages to sectors that neither the committed image nor another stream uses, and
// only then lets them stand for the pages, so a failed write changes nothing.
HRESULT CompoundFile::StorePages(StreamData& s, uint64_t firstPage, uint64_t pageCount, const uint8_t* data)
{
    const uint32_t perPage = kPageSize >> m_shift;
    m_targets.clear();
    auto giveBack = [&] {
        for (uint32_t t : m_targets)
            m_pending->GiveRun(t, m_pending->Round());
    };
    for (uint64_t i = 0; i < pageCount; ++i) {
        uint32_t first = m_pending->TakeRun(m_used);
        if (first == kNoSector) {
            giveBack();
            return STG_E_MEDIUMFULL;
        }
        m_targets.push_back(first);
    }
    for (size_t i = 0; i < m_targets.size();) {
        size_t run = 1;
        while (i + run < m_targets.size() && m_targets[i + run] == m_targets[i] + run * perPage)
            ++run;
        ULARGE_INTEGER at;
        at.QuadPart = SectorOffset(m_targets[i]);
        const ULONG bytes = static_cast<ULONG>(run * kPageSize);
        ULONG put = 0;
        HRESULT hr = m_lockBytes->WriteAt(at, data + i * kPageSize, bytes, &put);
        if (SUCCEEDED(hr) && put != bytes)
            hr = STG_E_MEDIUMFULL;
        if (FAILED(hr)) {
            giveBack();
            return hr;
        }
        i += run;
    }
    if (s.pending != m_pending || s.writtenRound != m_pending->Round()) {
        s.ForgetWritten();
        s.pending = m_pending;
        s.writtenRound = m_pending->Round();
    }
    if (s.written.size() < firstPage + pageCount)
        s.written.resize(firstPage + pageCount, kNoSector);
    for (uint64_t i = 0; i < pageCount; ++i) {
        uint32_t& slot = s.written[firstPage + i];
        if (slot != kNoSector)
            m_pending->GiveRun(slot, s.writtenRound);
        slot = m_targets[i];
    }
    for (uint64_t page = firstPage; page < firstPage + pageCount && page < s.pages.size(); ++page)
        RecyclePage(std::move(s.pages[page]));
    return S_OK;
}

HRESULT CompoundFile::StoreZeroPages(StreamData& s, uint64_t firstPage, uint64_t endPage)
{
    for (uint64_t page = firstPage; page < endPage;) {
        uint64_t count = std::min(kZeroPages, endPage - page);
        if (HRESULT hr = StorePages(s, page, count, kZeros); FAILED(hr))
            return hr;
        page += count;
    }
    return S_OK;
}

HRESULT CompoundFile::WriteThrough(StreamData& s, uint64_t offset, const uint8_t* in, size_t count, size_t& done)
{
    if (!m_scratch)
        m_scratch.reset(new uint8_t[kPageSize]);
    // A write past the stream's last page makes that page whole without touching it: it
    // leaves memory first, or writes far apart would pile up pages there.
    if (const uint64_t last = s.size / kPageSize; offset >= (last + 1) * kPageSize && !PageClean(s, last))
        if (HRESULT hr = StorePages(s, last, 1, s.pages[last].get()); FAILED(hr))
            return hr;
    while (count > 0) {
        uint64_t page = offset / kPageSize;
        size_t within = static_cast<size_t>(offset % kPageSize);
        size_t n = std::min<size_t>(count, kPageSize - within);
        HRESULT hr = S_OK;
        if (within == 0 && n == kPageSize) {
            // Whole pages go straight from the caller's buffer.
            uint64_t pages = std::min<uint64_t>(count / kPageSize, kMaxPagesPerStore);
            n = static_cast<size_t>(pages * kPageSize);
            hr = StorePages(s, page, pages, in);
        } else if ((page + 1) * kPageSize <= std::max<uint64_t>(s.size, offset + n)) {
            // The page is whole after this write: made up beside the stream, then stored.
            hr = LoadPage(s, page, m_scratch.get());
            if (SUCCEEDED(hr)) {
                std::memcpy(m_scratch.get() + within, in, n);
                hr = StorePages(s, page, 1, m_scratch.get());
            }
        } else {
            // The stream's last page waits in memory until it fills.
            hr = WriteToMemory(s, offset, in, n);
        }
        if (FAILED(hr))
            return hr;
        in += n;
        offset += n;
        count -= n;
        done += n;
        s.size = std::max(s.size, offset);
    }
    return S_OK;
}

HRESULT CompoundFile::Write(StreamData& s, uint64_t offset, const void* buffer, size_t count, size_t& done)
{
    done = 0;
    if (s.corrupt)
        return STG_E_DOCFILECORRUPT;
    if (count == 0)
        return S_OK;
    if (offset > kMaxStorageStreamSize || count > kMaxStorageStreamSize - offset)
        return STG_E_DOCFILETOOLARGE;
    const auto* in = static_cast<const uint8_t*>(buffer);
    try {
        if (!WritesThrough()) {
            HRESULT hr = WriteToMemory(s, offset, in, count);
            dirty = true;
            if (SUCCEEDED(hr))
                done = count;
            return hr;
        }
        HRESULT hr = WriteThrough(s, offset, in, count, done);
        if (done > 0)
            dirty = true;
        if (FAILED(hr))
            CutBack();
        return hr;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// Sectors written through past a new end go back.
void CompoundFile::DropWrittenFrom(StreamData& s, uint64_t size)
{
    const uint64_t keep = CeilDiv(size, kPageSize);
    for (uint64_t i = keep; i < s.written.size(); ++i)
        if (s.written[i] != kNoSector)
            m_pending->GiveRun(s.written[i], s.writtenRound);
    if (s.written.size() > keep)
        s.written.resize(keep);
}

HRESULT CompoundFile::Resize(StreamData& s, uint64_t size)
{
    if (s.corrupt)
        return STG_E_DOCFILECORRUPT;
    if (size > kMaxStorageStreamSize)
        return STG_E_DOCFILETOOLARGE;
    if (size == s.size)
        return S_OK;
    try {
        const uint64_t oldSize = s.size;
        if (size < oldSize) {
            uint64_t pageCount = CeilDiv(size, kPageSize);
            size_t within = static_cast<size_t>(size % kPageSize);
            // The page across the new end comes into memory when sectors written through
            // may hold it, so that the bytes cut off read as zeros should the stream grow.
            if (within != 0 && PageClean(s, pageCount - 1) && !s.written.empty()) {
                std::unique_ptr<uint8_t[]> page = NewPage();
                if (HRESULT hr = LoadPage(s, pageCount - 1, page.get()); FAILED(hr)) {
                    RecyclePage(std::move(page));
                    return hr;
                }
                if (s.pages.size() < pageCount)
                    s.pages.resize(pageCount);
                s.pages[pageCount - 1] = std::move(page);
            }
            // Bytes past the new end must read as zeros if the stream grows again.
            s.baseSize = std::min(s.baseSize, size);
            if (s.pages.size() > pageCount)
                s.pages.resize(pageCount);
            if (within != 0 && !PageClean(s, pageCount - 1))
                std::memset(s.pages[pageCount - 1].get() + within, 0, kPageSize - within);
            DropWrittenFrom(s, size);
            s.size = size;
            dirty = true;
            return S_OK;
        }
        s.size = size;
        dirty = true;
        if (!WritesThrough())
            return S_OK;
        // Growing in direct mode claims the room now: the page across the old end and
        // the new whole pages are written, so a full disk fails here.
        uint64_t firstPage = oldSize / kPageSize;
        const uint64_t endPage = size / kPageSize;
        HRESULT hr = S_OK;
        if (oldSize % kPageSize != 0 && firstPage < endPage) {
            if (!m_scratch)
                m_scratch.reset(new uint8_t[kPageSize]);
            s.size = oldSize;
            hr = LoadPage(s, firstPage, m_scratch.get());
            s.size = size;
            if (SUCCEEDED(hr))
                hr = StorePages(s, firstPage, 1, m_scratch.get());
            ++firstPage;
        }
        if (SUCCEEDED(hr))
            hr = StoreZeroPages(s, firstPage, endPage);
        if (FAILED(hr)) {
            DropWrittenFrom(s, oldSize);
            s.size = oldSize;
            CutBack();
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

} // namespace storage_detail
