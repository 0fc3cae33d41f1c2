// Writing a new image: stream sectors, mini stream, mini FAT, directory, FAT and DIFAT go
// to sectors that the committed image does not use; the header, written last, puts the
// new image in force.
#include <algorithm>
#include <bit>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Format.h"

namespace storage_detail {
namespace {

using namespace format;

// Coalesced sector writes are sent in chunks of at most this size.
constexpr size_t kWriteBatch = 1 << 20;

// Batches writes of consecutive sectors into single lock-bytes writes.
class SectorWriter {
public:
    SectorWriter(ILockBytes* lockBytes, uint32_t shift) : m_lockBytes(lockBytes), m_shift(shift) {}

    // The bytes are copied into the batch, so the caller may reuse its buffer as soon as this
    // returns. They can stay in memory until a later Put or Flush, so a success here does not mean
    // the sector has been written, and the last batch needs an explicit Flush.
    HRESULT Put(uint32_t sector, const uint8_t* data)
    {
        size_t size = size_t{1} << m_shift;
        // Only the sector right behind the batch can join it. After 5, 6 and 7 (m_first 5, m_count
        // 3) sector 8 is appended, while sector 9 first sends the batch and starts a new one.
        if (!m_buffer.empty() && (sector != m_first + m_count || m_buffer.size() >= kWriteBatch)) {
            if (HRESULT hr = Flush(); FAILED(hr))
                return hr;
        }
        if (m_buffer.empty())
            m_first = sector;
        m_buffer.insert(m_buffer.end(), data, data + size);
        ++m_count;
        return S_OK;
    }

    HRESULT Flush()
    {
        if (m_buffer.empty())
            return S_OK;
        ULARGE_INTEGER at;
        // The header takes the first sector-sized block, so sector s begins at (s + 1) << shift:
        // with a shift of 9, sector 3 is at 2048. The cast comes first so that the sum and the
        // shift are done in 64 bits.
        at.QuadPart = (static_cast<uint64_t>(m_first) + 1) << m_shift;
        ULONG written = 0;
        HRESULT hr = m_lockBytes->WriteAt(at, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &written);
        // A short write is treated as a failure, since part of the batch would be absent from the
        // file.
        if (SUCCEEDED(hr) && written != m_buffer.size())
            hr = STG_E_WRITEFAULT;
        // The batch is dropped even when the write failed. It cannot be sent again, so the error
        // has to end the commit.
        m_buffer.clear();
        m_count = 0;
        return hr;
    }

private:
    ILockBytes* m_lockBytes;
    uint32_t m_shift;
    // m_first has a meaning only while m_buffer is not empty.
    uint32_t m_first = 0;
    uint32_t m_count = 0;
    std::vector<uint8_t> m_buffer;
};

// One directory entry of the new image. Its index in m_out is its number in the directory, so
// left, right and child are indexes into m_out. The defaults describe an entry with no links and
// no data.
struct OutEntry {
    Node* node = nullptr;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    uint8_t color = entry::kBlack;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
    // Holds sector numbers for a regular stream but mini sector numbers for a small one. Adopt
    // moves it into the stream's baseChain.
    std::vector<uint32_t> chain; // the stream's new place
};

// Links entries [lo, hi) of one directory (in name order) as a balanced tree whose
// deepest level is red, which keeps the red-black rules; returns the subtree root.
uint32_t Balance(std::vector<OutEntry>& out, uint32_t base, uint32_t lo, uint32_t hi, int depth, int maxDepth)
{
    // The middle entry becomes the subtree root, so names before it fall to the left and names
    // after it to the right. For five entries the root is 2, its children are 1 and 4, and 0 and 3
    // lie below those at depth 2.
    uint32_t mid = lo + (hi - lo) / 2;
    OutEntry& e = out[base + mid];
    // The depth > 0 test keeps the root black when it is the only entry, where depth and maxDepth
    // are both 0.
    e.color = (depth == maxDepth && depth > 0) ? entry::kRed : entry::kBlack;
    uint32_t left = lo < mid ? Balance(out, base, lo, mid, depth + 1, maxDepth) : kNoStream;
    uint32_t right = mid + 1 < hi ? Balance(out, base, mid + 1, hi, depth + 1, maxDepth) : kNoStream;
    out[base + mid].left = left;
    out[base + mid].right = right;
    return base + mid;
}

// Expects p to point at zeroed bytes: the end of the name field and the fields skipped for streams
// and for the root are left as they are.
void PutEntry(uint8_t* p, const OutEntry& e, bool isRoot)
{
    const Node& n = *e.node;
    const size_t units = std::min<size_t>(n.name.size(), entry::kMaxNameUnits);
    for (size_t k = 0; k < units; ++k)
        StoreU16(p + entry::kName + 2 * k, n.name[k]);
    // The stored length is in bytes and counts the terminating zero, so a name of 4 units is
    // stored as 10.
    StoreU16(p + entry::kNameBytes, static_cast<uint16_t>((units + 1) * 2));
    p[entry::kType] = isRoot ? entry::kTypeRoot : (n.type == STGTY_STREAM ? entry::kTypeStream : entry::kTypeStorage);
    p[entry::kColor] = e.color;
    StoreU32(p + entry::kLeft, e.left);
    StoreU32(p + entry::kRight, e.right);
    StoreU32(p + entry::kChild, e.child);
    // Streams carry no class id or times, and the root carries no creation time; those fields stay
    // zero.
    if (n.type != STGTY_STREAM) {
        StoreGuid(p + entry::kClassId, n.clsid);
        if (!isRoot)
            StoreFileTime(p + entry::kCreated, n.created);
        StoreFileTime(p + entry::kModified, n.modified);
    }
    StoreU32(p + entry::kStateBits, n.stateBits);
    StoreU32(p + entry::kStart, e.start);
    StoreU64(p + entry::kStreamSize, e.size);
}

} // namespace

// Builds one image and is then spent, because Adopt moves its maps into the file object. Until
// Adopt runs, the file's own maps still describe the committed image, so a step that fails leaves
// them valid.
class CompoundFile::ImageWriter {
public:
    explicit ImageWriter(CompoundFile& file)
        : m_file(file), m_sectorSize(file.m_sectorSize), m_perSector(file.m_sectorSize / 4),
          m_writer(file.m_lockBytes, file.m_shift), m_buffer(file.m_sectorSize)
    {
    }

    HRESULT Write()
    {
        if (HRESULT hr = ListEntries(); FAILED(hr))
            return hr;
        ReserveMaps();
        // The order matters. Placing streams fills m_mini and m_miniFat, which the next two steps
        // write; the directory needs the start and size of the mini stream for its root entry; the
        // FAT can be sized only when the other chains have their sectors; the header refers to all
        // of them.
        for (HRESULT (ImageWriter::*step)() :
             {&ImageWriter::PlaceStreams, &ImageWriter::WriteMiniStream, &ImageWriter::WriteMiniFat,
              &ImageWriter::WriteDirectory, &ImageWriter::PlaceFat, &ImageWriter::WriteFat,
              &ImageWriter::WriteHeader})
            if (HRESULT hr = (this->*step)(); FAILED(hr))
                return hr;
        Adopt();
        return S_OK;
    }

private:
    // Directory entries in breadth-first order, each directory a balanced tree.
    HRESULT ListEntries()
    {
        m_out.resize(1);
        m_out[0].node = m_file.root.get();
        // The list grows while it is walked, which gives the breadth-first order. Access is by
        // index because push_back may move the entries.
        for (size_t i = 0; i < m_out.size(); ++i) {
            Node* n = m_out[i].node;
            if (n->type == STGTY_STREAM) {
                // A damaged stream has no bytes to carry over, so the commit stops here, before a
                // sector is written.
                if (n->data->corrupt)
                    return STG_E_DOCFILECORRUPT;
                continue;
            }
            if (n->children.empty())
                continue;
            uint32_t base = static_cast<uint32_t>(m_out.size());
            uint32_t count = static_cast<uint32_t>(n->children.size());
            // Entry numbers must stay below kNoStream, which stands for a missing link.
            if (m_out.size() + count >= kNoStream)
                return STG_E_INSUFFICIENTMEMORY;
            // The children go into one contiguous run from base on, in their stored order. Balance
            // takes that order to be the name order.
            for (auto& c : n->children) {
                OutEntry e;
                e.node = c.get();
                m_out.push_back(std::move(e));
            }
            // Depth of the deepest level when the range is halved each time: 1 child gives 0, 5
            // children give bit_width 3 and so 2.
            int maxDepth = std::bit_width(count) - 1;
            m_out[i].child = Balance(m_out, base, 0, count, 0, maxDepth);
        }
        return S_OK;
    }

    // The maps of the new image are sized once: a large file would otherwise hold two
    // copies of them while they grow.
    void ReserveMaps()
    {
        // Counts the sectors the new image needs at most, as if no stream could keep its old ones:
        // first the directory, then the regular streams, then the mini stream and its FAT.
        uint64_t sectors = CeilDiv(m_out.size() * entry::kSize, m_sectorSize);
        uint64_t miniBytes = 0;
        for (const OutEntry& e : m_out) {
            if (e.node->type != STGTY_STREAM)
                continue;
            uint64_t size = e.node->data->size;
            if (size < kMiniCutoff)
                miniBytes += CeilDiv(size, kMiniSize) * kMiniSize;
            else
                sectors += CeilDiv(size, m_sectorSize);
        }
        // Each mini sector costs one 4-byte entry in the mini FAT.
        sectors += CeilDiv(miniBytes, m_sectorSize) + CeilDiv(miniBytes / kMiniSize * 4, m_sectorSize);
        // In the worst case there are no gaps to fill, and the new sectors all go behind the
        // highest one in use.
        uint64_t bound = std::max<uint64_t>(m_file.m_used.size(), m_file.m_pending->End()) + sectors;
        // Adds room for the FAT sectors and for the DIFAT sectors, each of which lists m_perSector
        // - 1 FAT sectors. The result is only a reservation; Take still grows the maps when
        // needed.
        bound += CeilDiv(bound, m_perSector) + CeilDiv(bound, m_perSector * (m_perSector - 1)) + 2;
        bound = std::min<uint64_t>(bound, kMaxRegSect);
        m_fresh.reserve(bound);
        // Rounded up to whole FAT sectors, because WriteFat pads m_links to that length.
        m_links.reserve(CeilDiv(bound, m_perSector) * m_perSector);
    }

    // Sectors of the committed image count as occupied even if the new image drops them.
    // Overwriting one would destroy the old image before the header has switched over; they become
    // available after Adopt has replaced m_used.
    bool IsFree(uint32_t s) const
    {
        return (s >= m_file.m_used.size() || !m_file.m_used[s]) && (s >= m_fresh.size() || !m_fresh[s]) &&
               !m_file.m_pending->Taken(s);
    }
    void Take(uint32_t s)
    {
        // Both maps grow together, so a taken sector has a slot in m_links. Sectors skipped over
        // stay unmarked and are described as free in the FAT.
        if (s >= m_fresh.size()) {
            m_fresh.resize(s + 1);
            m_links.resize(s + 1, kFreeSect);
        }
        m_fresh[s] = 1;
    }
    // A sector for the new image; kNoSector when the file can hold no more.
    uint32_t Allocate()
    {
        // The cursor only moves forward, so the search over a whole commit is a single pass. Going
        // from the lowest number up fills gaps before the file is extended.
        while (!IsFree(m_cursor))
            ++m_cursor;
        if (m_cursor >= kMaxRegSect)
            return kNoSector;
        Take(m_cursor);
        return m_cursor++;
    }
    void Link(const std::vector<uint32_t>& chain)
    {
        // The sectors must have been taken already, or m_links may be too short. The chain {7, 3,
        // 9} sets link 7 to 3, link 3 to 9 and link 9 to the end mark. An empty chain changes
        // nothing.
        for (size_t i = 0; i < chain.size(); ++i)
            m_links[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
    }

    // Writes bytes into a new chain of fresh sectors.
    HRESULT WriteChain(const uint8_t* data, size_t size, std::vector<uint32_t>& chain)
    {
        chain.clear();
        // With a size of 0 the loop does not run, and the result is an empty chain and success.
        for (size_t at = 0; at < size; at += m_sectorSize) {
            uint32_t s = Allocate();
            if (s == kNoSector)
                return STG_E_MEDIUMFULL;
            size_t n = std::min<size_t>(m_sectorSize, size - at);
            std::memcpy(m_buffer.data(), data + at, n);
            // Clears what an earlier sector left in the shared buffer behind the last bytes of the
            // data.
            std::memset(m_buffer.data() + n, 0, m_sectorSize - n);
            if (HRESULT hr = m_writer.Put(s, m_buffer.data()); FAILED(hr))
                return hr;
            chain.push_back(s);
        }
        Link(chain);
        return S_OK;
    }

    HRESULT PlaceStreams()
    {
        for (OutEntry& e : m_out) {
            if (e.node->type != STGTY_STREAM)
                continue;
            StreamData& d = *e.node->data;
            e.size = d.size;
            // An empty stream takes no sector and keeps the default start, kEndOfChain.
            if (d.size == 0)
                continue;
            // A stream of exactly kMiniCutoff bytes is a regular one. BuildTree draws the line at
            // the same place, and the two must agree or a stream would be looked up in the wrong
            // FAT.
            HRESULT hr = d.size < kMiniCutoff ? PlaceMiniStream(e, d) : PlaceRegularStream(e, d);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    HRESULT PlaceMiniStream(OutEntry& e, StreamData& d)
    {
        // Small streams are packed one behind the other on each commit, so the new mini stream has
        // no gaps. With 64-byte mini sectors and first at 10, a stream of 130 bytes takes 10, 11
        // and 12, and the mini FAT receives 11, 12 and the end mark.
        uint32_t first = static_cast<uint32_t>(m_mini.size() / kMiniSize);
        uint32_t count = static_cast<uint32_t>(CeilDiv(d.size, kMiniSize));
        // Growing the buffer before the read also zeroes the unused end of the last mini sector.
        m_mini.resize(m_mini.size() + static_cast<size_t>(count) * kMiniSize);
        size_t done = 0;
        if (HRESULT hr = m_file.Read(d, 0, m_mini.data() + static_cast<size_t>(first) * kMiniSize, d.size, done);
            FAILED(hr))
            return hr;
        for (uint32_t k = 0; k < count; ++k) {
            e.chain.push_back(first + k);
            m_miniFat.push_back(k + 1 < count ? first + k + 1 : kEndOfChain);
        }
        e.start = first;
        return S_OK;
    }

    // Sectors whose bytes are already where they belong (committed and unchanged, or
    // written through) stay; the others are written anew.
    HRESULT PlaceRegularStream(OutEntry& e, StreamData& d)
    {
        const uint64_t count = CeilDiv(d.size, m_sectorSize);
        const uint64_t perPage = kPageSize / m_sectorSize;
        e.chain.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t from = i * m_sectorSize;
            const uint64_t page = from / kPageSize;
            const bool clean = PageClean(d, page);
            // d.written holds the first sector of a run that covers a whole page, so the position
            // within the page is added. With 8 sectors per page, sector 10 of the stream is at
            // d.written[1] + 2.
            const uint32_t written = page < d.written.size() && d.written[page] != kNoSector
                                         ? d.written[page] + static_cast<uint32_t>(i % perPage)
                                         : kNoSector;
            if (clean && written != kNoSector) {
                e.chain[i] = written;
                Take(written);
                continue;
            }
            // A baseChain of a stream from the mini stream holds mini sector numbers, which mean
            // nothing here. The last test rejects a sector whose needed bytes reach past the
            // committed size: with 512-byte sectors and growth from 5000 to 5100 bytes, sector 9
            // now ends at 5100 and is written again, while at an unchanged 5000 it stays.
            bool keep = clean && !d.baseMini && i < d.baseChain.size() &&
                        std::min<uint64_t>(from + m_sectorSize, d.size) <= d.baseSize;
            if (keep && d.baseChain[i] < m_fresh.size() && m_fresh[d.baseChain[i]])
                keep = false; // cross-linked in a damaged file: give this copy its own sector
            if (keep) {
                e.chain[i] = d.baseChain[i];
                // A sector that stays must be claimed too, so that it has a link slot and is
                // marked used after the commit.
                Take(e.chain[i]);
                continue;
            }
            // A changed page over a sector written through is written over it in place:
            // that sector belongs to no image yet.
            uint32_t s = written;
            if (s == kNoSector)
                s = Allocate();
            else
                Take(s);
            if (s == kNoSector)
                return STG_E_MEDIUMFULL;
            size_t n = static_cast<size_t>(std::min<uint64_t>(m_sectorSize, d.size - from));
            size_t done = 0;
            if (HRESULT hr = m_file.Read(d, from, m_buffer.data(), n, done); FAILED(hr))
                return hr;
            std::memset(m_buffer.data() + n, 0, m_sectorSize - n);
            if (HRESULT hr = m_writer.Put(s, m_buffer.data()); FAILED(hr))
                return hr;
            e.chain[i] = s;
        }
        // Old and new sectors may be mixed in the chain, so all of its links are set again.
        Link(e.chain);
        // The size is at least kMiniCutoff here, so the chain has a first sector.
        e.start = e.chain[0];
        return S_OK;
    }

    HRESULT WriteMiniStream()
    {
        if (HRESULT hr = WriteChain(m_mini.data(), m_mini.size(), m_miniStream); FAILED(hr))
            return hr;
        // The root entry describes the mini stream. It has to be filled in before WriteDirectory
        // turns the entries into bytes.
        m_out[0].start = m_miniStream.empty() ? kEndOfChain : m_miniStream[0];
        m_out[0].size = m_mini.size();
        return S_OK;
    }

    HRESULT WriteMiniFat()
    {
        // Filling with 0xFF marks the entries behind the last mini sector as free. With no small
        // streams the table is empty, and so is its chain.
        std::vector<uint8_t> table(CeilDiv(m_miniFat.size() * 4, m_sectorSize) * m_sectorSize, 0xFF);
        for (size_t i = 0; i < m_miniFat.size(); ++i)
            StoreU32(table.data() + 4 * i, m_miniFat[i]);
        return WriteChain(table.data(), table.size(), m_miniFatChain);
    }

    // Directory sectors; unused entries are empty with no links.
    HRESULT WriteDirectory()
    {
        const size_t perDirSector = m_sectorSize / entry::kSize;
        // Rounded up to whole sectors: with 4 entries to a sector, 5 entries give 8 slots, 3 of
        // them unused. The zero fill is what PutEntry relies on.
        std::vector<uint8_t> dir(CeilDiv(m_out.size(), perDirSector) * m_sectorSize, 0);
        for (size_t i = 0; i < dir.size() / entry::kSize; ++i) {
            uint8_t* p = dir.data() + i * entry::kSize;
            if (i < m_out.size()) {
                PutEntry(p, m_out[i], i == 0);
                continue;
            }
            // A link of zero would point at entry 0, the root, so unused entries need the explicit
            // mark.
            StoreU32(p + entry::kLeft, kNoStream);
            StoreU32(p + entry::kRight, kNoStream);
            StoreU32(p + entry::kChild, kNoStream);
        }
        return WriteChain(dir.data(), dir.size(), m_dirChain);
    }

    // FAT and DIFAT sectors, taken until they describe every sector including themselves.
    HRESULT PlaceFat()
    {
        // Taking a sector can lengthen the map and so raise the need, hence the repeated check.
        // With 128 entries per sector and sectors 0 to 127 taken, the first FAT sector is 128; now
        // 129 sectors need a second one, 129, and two FAT sectors cover all 130.
        for (;;) {
            uint64_t needFat = CeilDiv(m_fresh.size(), m_perSector);
            // The header lists the first 109 FAT sectors itself, so the 110th calls for a DIFAT
            // sector. The count is taken before this pass adds FAT sectors; the next pass catches
            // up with it.
            uint64_t needDifat = m_fatSectors.size() > header::kDifatEntries
                                     ? CeilDiv(m_fatSectors.size() - header::kDifatEntries, m_perSector - 1)
                                     : 0;
            if (m_fatSectors.size() >= needFat && m_difatSectors.size() >= needDifat)
                return S_OK;
            while (m_fatSectors.size() < needFat) {
                uint32_t s = Allocate();
                if (s == kNoSector)
                    return STG_E_MEDIUMFULL;
                m_fatSectors.push_back(s);
            }
            while (m_difatSectors.size() < needDifat) {
                uint32_t s = Allocate();
                if (s == kNoSector)
                    return STG_E_MEDIUMFULL;
                m_difatSectors.push_back(s);
            }
        }
    }

    HRESULT WriteFat()
    {
        // Fills the last FAT sector with free entries. PlaceFat has made sure that this length
        // covers every sector taken, so no link is cut off.
        m_links.resize(m_fatSectors.size() * m_perSector, kFreeSect);
        for (uint32_t s : m_fatSectors)
            m_links[s] = kFatSect;
        for (uint32_t s : m_difatSectors)
            m_links[s] = kDifatSect;
        // The position in m_fatSectors decides the meaning: FAT sector k holds the links of
        // sectors from k * m_perSector on.
        for (size_t k = 0; k < m_fatSectors.size(); ++k) {
            for (uint32_t i = 0; i < m_perSector; ++i)
                StoreU32(m_buffer.data() + 4 * i, m_links[k * m_perSector + i]);
            if (HRESULT hr = m_writer.Put(m_fatSectors[k], m_buffer.data()); FAILED(hr))
                return hr;
        }
        for (size_t k = 0; k < m_difatSectors.size(); ++k) {
            std::fill(m_buffer.begin(), m_buffer.end(), 0xFF);
            for (uint32_t i = 0; i + 1 < m_perSector; ++i) {
                // Entries continue where the header's table ends. With 128 values per sector, the
                // second DIFAT sector (k = 1) starts at index 109 + 127 = 236.
                size_t index = header::kDifatEntries + k * (m_perSector - 1) + i;
                if (index < m_fatSectors.size())
                    StoreU32(m_buffer.data() + 4 * i, m_fatSectors[index]);
            }
            // The last value of a DIFAT sector is not an entry but the number of the next DIFAT
            // sector.
            StoreU32(m_buffer.data() + 4 * (m_perSector - 1),
                  k + 1 < m_difatSectors.size() ? m_difatSectors[k + 1] : kEndOfChain);
            if (HRESULT hr = m_writer.Put(m_difatSectors[k], m_buffer.data()); FAILED(hr))
                return hr;
        }
        // Sends the last batch and then flushes the lock bytes, so that the sectors are stored
        // before a header refers to them. WriteHeader bypasses m_writer and depends on the batch
        // being empty.
        if (HRESULT hr = m_writer.Flush(); FAILED(hr))
            return hr;
        return m_file.m_lockBytes->Flush();
    }

    // The header switches the file to the new image in one sector write.
    HRESULT WriteHeader()
    {
        // Header fields that are not set below stay zero.
        uint8_t h[header::kSize] = {};
        std::memcpy(h + header::kSignature, kSignature, sizeof kSignature);
        StoreU16(h + header::kMinorVersion, kMinorVersion);
        StoreU16(h + header::kMajorVersion, m_file.m_major);
        StoreU16(h + header::kByteOrder, kByteOrderMark);
        StoreU16(h + header::kSectorShift, static_cast<uint16_t>(m_file.m_shift));
        StoreU16(h + header::kMiniSectorShift, kMiniShift);
        // Version 3 files store 0 here; only version 4 records the length of the directory.
        StoreU32(h + header::kDirectorySectors,
              m_file.m_major == kMajorVersion4 ? static_cast<uint32_t>(m_dirChain.size()) : 0);
        StoreU32(h + header::kFatSectors, static_cast<uint32_t>(m_fatSectors.size()));
        // The root entry is present in every image, so the directory has at least one sector.
        StoreU32(h + header::kFirstDirectorySector, m_dirChain[0]);
        // The file object's own counter moves on only in Adopt, after the header has been written.
        StoreU32(h + header::kTransaction, m_file.m_transaction + 1);
        StoreU32(h + header::kMiniCutoff, static_cast<uint32_t>(kMiniCutoff));
        StoreU32(h + header::kFirstMiniFatSector, m_miniFatChain.empty() ? kEndOfChain : m_miniFatChain[0]);
        StoreU32(h + header::kMiniFatSectors, static_cast<uint32_t>(m_miniFatChain.size()));
        StoreU32(h + header::kFirstDifatSector, m_difatSectors.empty() ? kEndOfChain : m_difatSectors[0]);
        StoreU32(h + header::kDifatSectors, static_cast<uint32_t>(m_difatSectors.size()));
        for (uint32_t i = 0; i < header::kDifatEntries; ++i)
            StoreU32(h + header::kDifat + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : kFreeSect);
        ULARGE_INTEGER zero{};
        ULONG written = 0;
        HRESULT hr = m_file.m_lockBytes->WriteAt(zero, h, header::kSize, &written);
        if (SUCCEEDED(hr) && written != header::kSize)
            hr = STG_E_WRITEFAULT;
        if (FAILED(hr))
            return hr;
        return m_file.m_lockBytes->Flush();
    }

    // The new image is in force: its sectors become the committed ones.
    void Adopt()
    {
        CompoundFile& f = m_file;
        f.m_transaction += 1;
        // m_fat is padded to whole FAT sectors while m_used ends at the last sector taken. The
        // sector count therefore comes from m_used.
        f.m_fat = std::move(m_links);
        f.m_used = std::move(m_fresh);
        f.m_sectorCount = static_cast<uint32_t>(f.m_used.size());
        f.m_miniStream = std::move(m_miniStream);
        f.m_miniStreamSize = m_mini.size();
        for (OutEntry& e : m_out) {
            if (e.node->type != STGTY_STREAM)
                continue;
            StreamData& d = *e.node->data;
            // From here on the streams are described by the new image: where their bytes are and
            // how many of them are committed. The next commit decides from these values what it
            // can keep.
            d.baseMini = d.size < kMiniCutoff;
            d.baseChain = std::move(e.chain);
            d.baseSize = d.size;
            // The new chain now locates the stream's bytes, so the pages in memory and the runs
            // written through are dropped.
            d.pages.clear();
            d.written.clear();
            // clear() keeps the capacity; this gives the memory back.
            d.written.shrink_to_fit();
        }
        f.m_pending->StartRound();
        f.dirty = false;

        // Sectors behind the last one in use are no longer needed.
        const uint64_t end = f.SectorOffset(f.m_sectorCount);
        f.m_committedFileSize = end;
        STATSTG stat;
        if (SUCCEEDED(f.m_lockBytes->Stat(&stat, STATFLAG_NONAME))) {
            // Cutting the file is optional: the image is already in force, so a failure here is
            // not reported, only recorded as the larger size.
            if (stat.cbSize.QuadPart > end) {
                ULARGE_INTEGER size;
                size.QuadPart = end;
                if (FAILED(f.m_lockBytes->SetSize(size)))
                    f.m_committedFileSize = stat.cbSize.QuadPart;
            } else {
                f.m_committedFileSize = stat.cbSize.QuadPart;
            }
        }
    }

    CompoundFile& m_file;
    const uint32_t m_sectorSize;
    const uint32_t m_perSector;
    SectorWriter m_writer;
    // Holds one sector and is shared by several steps. Each use fills it completely, and Put
    // copies it.
    std::vector<uint8_t> m_buffer;
    std::vector<OutEntry> m_out;
    // Sectors of the new image, and the FAT links among them.
    std::vector<uint8_t> m_fresh;
    std::vector<uint32_t> m_links;
    // The next sector Allocate will look at.
    uint32_t m_cursor = 0;
    std::vector<uint8_t> m_mini;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniStream;
    std::vector<uint32_t> m_miniFatChain;
    std::vector<uint32_t> m_dirChain;
    std::vector<uint32_t> m_fatSectors;
    std::vector<uint32_t> m_difatSectors;
};

HRESULT CompoundFile::WriteImage()
{
    // Each commit gets a new writer, because its maps must start out empty.
    ImageWriter writer(*this);
    return writer.Write();
}

} // namespace storage_detail
