// Reading the committed image: header, FAT, directory, mini FAT and the tree of elements.
#include <algorithm>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Format.h"

namespace storage_detail {
namespace {

using namespace format;

// A directory entry as the file states it. Nothing is checked here: links may be out of range and
// the type may be unknown until BuildTree looks at them.
struct RawEntry {
    std::u16string name;
    uint8_t type = 0;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME created{};
    FILETIME modified{};
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
};

RawEntry ParseEntry(const uint8_t* p, uint16_t major)
{
    RawEntry e;
    uint16_t nameBytes = LoadU16(p + entry::kNameBytes);
    // The stated length can be anything up to 65535, so it is limited to the 32 units in front of
    // the length field.
    size_t units = std::min<size_t>(nameBytes / 2, entry::kNameBytes / 2);
    for (size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(LoadU16(p + entry::kName + 2 * i));
        // The stored length includes the terminating zero, which must not become part of the name.
        if (c == 0)
            break;
        e.name.push_back(c);
    }
    e.type = p[entry::kType];
    e.left = LoadU32(p + entry::kLeft);
    e.right = LoadU32(p + entry::kRight);
    e.child = LoadU32(p + entry::kChild);
    e.clsid = LoadGuid(p + entry::kClassId);
    e.stateBits = LoadU32(p + entry::kStateBits);
    e.created = LoadFileTime(p + entry::kCreated);
    e.modified = LoadFileTime(p + entry::kModified);
    e.start = LoadU32(p + entry::kStart);
    // Version 3 files may leave junk in the high half of the size.
    e.size = major == kMajorVersion3 ? LoadU32(p + entry::kStreamSize) : LoadU64(p + entry::kStreamSize);
    return e;
}

// Anything that is not a stream becomes a storage, the root included. A stream's data is left for
// the caller to attach.
std::shared_ptr<Node> MakeNode(const RawEntry& e)
{
    auto node = std::make_shared<Node>();
    node->name = e.name;
    node->type = e.type == entry::kTypeStream ? STGTY_STREAM : STGTY_STORAGE;
    node->clsid = e.clsid;
    node->stateBits = e.stateBits;
    node->created = e.created;
    node->modified = e.modified;
    return node;
}

} // namespace

HRESULT CompoundFile::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    // ReadAt of the lock bytes takes a 32-bit count, so larger reads are split into pieces of 1
    // GiB.
    constexpr size_t kMaxPiece = size_t{1} << 30;
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ULONG piece = static_cast<ULONG>(std::min(count, kMaxPiece));
        ULONG got = 0;
        ULARGE_INTEGER at;
        at.QuadPart = offset;
        HRESULT hr = m_lockBytes->ReadAt(at, p, piece, &got);
        if (FAILED(hr))
            return hr;
        // A read that returns nothing is taken as the end of the file and still succeeds, so
        // callers always get a full buffer. A short read that returned something is continued
        // behind it.
        if (got == 0) {
            // The last sector of a file may be cut short; the rest reads as zeros.
            std::memset(p, 0, count);
            return S_OK;
        }
        p += got;
        offset += got;
        count -= got;
    }
    return S_OK;
}

HRESULT CompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& table, uint32_t limit, uint64_t needed,
                            std::vector<uint32_t>& out)
{
    // Works for the FAT and the mini FAT alike. With needed at 0 the chain is followed to its end
    // mark; otherwise exactly that many sectors are collected and links behind them are ignored. A
    // stream of 5000 bytes in 512-byte sectors needs 10: a chain of 9 is an error, one of 12 is
    // cut at 10.
    out.clear();
    // The limit also has to lie within the table, which is indexed with each sector number below.
    limit = static_cast<uint32_t>(std::min<uint64_t>(limit, table.size()));
    // An impossible size is turned down before any work is done for it.
    if (needed > limit)
        return STG_E_DOCFILECORRUPT;
    if (m_stamps.size() < limit)
        m_stamps.resize(limit);
    // Each call has its own stamp, so the marks of earlier calls need no clearing. Only when the
    // counter wraps to 0 could old marks be mistaken for new ones, and then all are reset.
    if (++m_stamp == 0) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0);
        m_stamp = 1;
    }
    uint32_t current = start;
    while (needed == 0 || out.size() < needed) {
        if (current == kEndOfChain)
            return needed == 0 ? S_OK : STG_E_DOCFILECORRUPT;
        // Marks such as free or FAT sector lie above the limit too, so a chain that runs into one
        // is rejected here.
        if (current >= limit)
            return STG_E_DOCFILECORRUPT;
        // A chain that comes back to one of its sectors is a loop.
        if (m_stamps[current] == m_stamp)
            return STG_E_DOCFILECORRUPT;
        m_stamps[current] = m_stamp;
        out.push_back(current);
        current = table[current];
    }
    return S_OK;
}

// The numbers must be below m_used.size(). Chains collected with m_sectorCount as the limit
// satisfy this.
void CompoundFile::MarkUsed(const std::vector<uint32_t>& chain)
{
    for (uint32_t s : chain)
        m_used[s] = 1;
}

HRESULT CompoundFile::ReadHeader(uint8_t* header, uint64_t& fileSize)
{
    STATSTG stat;
    if (HRESULT hr = m_lockBytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr))
        return hr;
    fileSize = stat.cbSize.QuadPart;
    ULONG got = 0;
    ULARGE_INTEGER zero{};
    if (HRESULT hr = m_lockBytes->ReadAt(zero, header, header::kSize, &got); FAILED(hr))
        return hr;
    if (got < header::kSize || std::memcmp(header + header::kSignature, kSignature, sizeof kSignature) != 0)
        return STG_E_INVALIDHEADER;
    const uint16_t major = LoadU16(header + header::kMajorVersion);
    const uint16_t shift = LoadU16(header + header::kSectorShift);
    // The mini sector size and the cutoff are constants in this code, so a header that states
    // other values cannot be read.
    if (LoadU16(header + header::kByteOrder) != kByteOrderMark || LoadU16(header + header::kMiniSectorShift) != kMiniShift ||
        LoadU32(header + header::kMiniCutoff) != kMiniCutoff)
        return STG_E_INVALIDHEADER;
    if (!((major == kMajorVersion3 && shift == kSectorShift3) || (major == kMajorVersion4 && shift == kSectorShift4)))
        return STG_E_INVALIDHEADER;
    // The members are set only after the checks above have passed. The later steps depend on them,
    // above all on the sector size.
    m_major = major;
    m_shift = shift;
    m_sectorSize = 1u << shift;
    m_pending->SetRunLength(kPageSize >> m_shift);
    m_transaction = LoadU32(header + header::kTransaction);
    // The first sector-sized block of the file holds the header.
    uint64_t sectors = fileSize > m_sectorSize ? CeilDiv(fileSize - m_sectorSize, m_sectorSize) : 0;
    // A partial sector at the end counts as one: 1300 bytes with 512-byte sectors leave 788 behind
    // the header, which makes 2. The cap keeps the count within valid sector numbers.
    m_sectorCount = static_cast<uint32_t>(std::min<uint64_t>(sectors, kMaxRegSect));
    return S_OK;
}

// FAT sectors: the first 109 are listed in the header, the rest along the DIFAT chain.
HRESULT CompoundFile::ReadFat(const uint8_t* header, std::vector<uint8_t>& sector)
{
    const uint32_t perSector = m_sectorSize / 4;
    const uint32_t fatCount = LoadU32(header + header::kFatSectors);
    // Checked before memory is reserved for the lists, whose size comes from the file.
    if (fatCount > m_sectorCount)
        return STG_E_DOCFILECORRUPT;
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    fatSectors.reserve(fatCount);
    for (uint32_t i = 0; i < std::min(fatCount, header::kDifatEntries); ++i)
        fatSectors.push_back(LoadU32(header + header::kDifat + 4 * i));
    uint32_t difat = LoadU32(header + header::kFirstDifatSector);
    // Runs only if the header's table does not hold all FAT sectors; otherwise the start of the
    // DIFAT chain is not looked at.
    while (fatSectors.size() < fatCount) {
        if (difat >= m_sectorCount || difatSectors.size() >= m_sectorCount)
            return STG_E_DOCFILECORRUPT;
        // A DIFAT sector met twice means that the chain loops.
        if (std::find(difatSectors.begin(), difatSectors.end(), difat) != difatSectors.end())
            return STG_E_DOCFILECORRUPT;
        difatSectors.push_back(difat);
        if (HRESULT hr = ReadAt(SectorOffset(difat), sector.data(), m_sectorSize); FAILED(hr))
            return hr;
        // The last value is left out because it is the link to the next DIFAT sector.
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(LoadU32(sector.data() + 4 * i));
        difat = LoadU32(sector.data() + 4 * (perSector - 1));
    }
    // Use is recorded from the structures that loading reaches, not from the FAT entries. A sector
    // that the FAT calls occupied but that belongs to no chain can thus be given out again.
    m_used.assign(m_sectorCount, 0);
    m_fat.clear();
    m_fat.reserve(static_cast<size_t>(fatCount) * perSector);
    // The order must be kept: the FAT sector at position k supplies the links of sectors from k *
    // perSector on.
    for (uint32_t s : fatSectors) {
        if (s >= m_sectorCount)
            return STG_E_DOCFILECORRUPT;
        m_used[s] = 1;
        if (HRESULT hr = ReadAt(SectorOffset(s), sector.data(), m_sectorSize); FAILED(hr))
            return hr;
        for (uint32_t i = 0; i < perSector; ++i)
            m_fat.push_back(LoadU32(sector.data() + 4 * i));
    }
    MarkUsed(difatSectors);
    return S_OK;
}

HRESULT CompoundFile::ReadDirectory(const uint8_t* header, std::vector<uint8_t>& dir)
{
    std::vector<uint32_t> dirChain;
    // The length is not known in advance, so the chain is followed to its end mark.
    if (HRESULT hr = Chain(LoadU32(header + header::kFirstDirectorySector), m_fat, m_sectorCount, 0, dirChain); FAILED(hr))
        return hr;
    // BuildTree reads entry 0 without a check, so there must be at least one sector of entries.
    if (dirChain.empty())
        return STG_E_DOCFILECORRUPT;
    MarkUsed(dirChain);
    dir.resize(dirChain.size() * m_sectorSize);
    for (size_t i = 0; i < dirChain.size(); ++i)
        if (HRESULT hr = ReadAt(SectorOffset(dirChain[i]), dir.data() + i * m_sectorSize, m_sectorSize); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT CompoundFile::ReadMiniFat(const uint8_t* header, std::vector<uint8_t>& sector, std::vector<uint32_t>& miniFat)
{
    const uint32_t perSector = m_sectorSize / 4;
    miniFat.clear();
    const uint32_t start = LoadU32(header + header::kFirstMiniFatSector);
    // Either mark means that there is no mini FAT. The table stays empty, and Chain then rejects
    // any stream that claims mini sectors.
    if (start == kEndOfChain || start == kFreeSect)
        return S_OK;
    std::vector<uint32_t> chain;
    if (HRESULT hr = Chain(start, m_fat, m_sectorCount, 0, chain); FAILED(hr))
        return hr;
    MarkUsed(chain);
    for (uint32_t s : chain) {
        if (HRESULT hr = ReadAt(SectorOffset(s), sector.data(), m_sectorSize); FAILED(hr))
            return hr;
        for (uint32_t i = 0; i < perSector; ++i)
            miniFat.push_back(LoadU32(sector.data() + 4 * i));
    }
    return S_OK;
}

// The tree of elements, walked without recursion; an entry met twice is a loop. The first
// entry is the root, whose stream is the mini stream.
HRESULT CompoundFile::BuildTree(const std::vector<uint8_t>& dir, const std::vector<uint32_t>& miniFat)
{
    const uint32_t entryCount = static_cast<uint32_t>(dir.size() / entry::kSize);
    std::vector<RawEntry> entries(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
        entries[i] = ParseEntry(dir.data() + i * entry::kSize, m_major);
    if (entries[0].type != entry::kTypeRoot)
        return STG_E_DOCFILECORRUPT;

    m_miniStreamSize = entries[0].size;
    // Unlike a damaged stream, a damaged mini stream makes the whole load fail.
    if (HRESULT hr = Chain(entries[0].start, m_fat, m_sectorCount, CeilDiv(m_miniStreamSize, m_sectorSize), m_miniStream);
        FAILED(hr))
        return hr;
    MarkUsed(m_miniStream);
    // Only mini sectors that lie completely inside the mini stream can be used: 1000 bytes at 64
    // each give 15.
    const uint32_t miniLimit = static_cast<uint32_t>(std::min<uint64_t>(m_miniStreamSize / kMiniSize, kMaxRegSect));

    root = MakeNode(entries[0]);
    std::vector<uint8_t> visited(entryCount);
    visited[0] = 1;
    // The plain pointers stay valid because the nodes are kept alive by their parents' lists, even
    // when those lists are reallocated.
    std::vector<Node*> storages{root.get()};
    // Each item is the top of one storage's sibling tree, together with the node that receives its
    // children.
    std::vector<std::pair<uint32_t, Node*>> work{{entries[0].child, root.get()}};
    std::vector<uint32_t> siblings;
    while (!work.empty()) {
        auto [top, parent] = work.back();
        work.pop_back();
        siblings.assign(1, top);
        while (!siblings.empty()) {
            uint32_t id = siblings.back();
            siblings.pop_back();
            if (id == kNoStream)
                continue;
            // visited covers the whole directory, so an entry can neither repeat in one sibling
            // tree nor belong to two storages.
            if (id >= entryCount || visited[id])
                return STG_E_DOCFILECORRUPT;
            visited[id] = 1;
            const RawEntry& e = entries[id];
            if ((e.type != entry::kTypeStorage && e.type != entry::kTypeStream) || e.name.empty())
                return STG_E_DOCFILECORRUPT;
            auto node = MakeNode(e);
            if (e.type == entry::kTypeStream) {
                auto data = std::make_shared<StreamData>();
                data->size = data->baseSize = e.size;
                HRESULT hr = S_OK;
                if (e.size >= kMiniCutoff) {
                    hr = Chain(e.start, m_fat, m_sectorCount, CeilDiv(e.size, m_sectorSize), data->baseChain);
                    if (SUCCEEDED(hr))
                        MarkUsed(data->baseChain);
                } else if (e.size > 0) {
                    data->baseMini = true;
                    // These are mini sector numbers, so they are not passed to MarkUsed. The
                    // sectors that hold them were marked with the mini stream.
                    hr = Chain(e.start, miniFat, miniLimit, CeilDiv(e.size, kMiniSize), data->baseChain);
                }
                // A damaged stream fails on its own; the rest of the file stays readable.
                if (FAILED(hr)) {
                    // The chain may be partly filled after a failure, so it is emptied. The flag
                    // also makes a later commit stop in ListEntries.
                    data->corrupt = true;
                    data->baseChain.clear();
                    data->baseSize = 0;
                }
                node->data = std::move(data);
            } else {
                // The pointer has to be taken here, before the node is moved into the parent's
                // list.
                storages.push_back(node.get());
                work.emplace_back(e.child, node.get());
            }
            parent->children.push_back(std::move(node));
            siblings.push_back(e.left);
            siblings.push_back(e.right);
        }
    }
    // The order and colors of the stored tree are not relied on: the children are sorted again,
    // and a later commit builds its directory from this order.
    for (Node* s : storages) {
        std::sort(s->children.begin(), s->children.end(),
                  [](const auto& a, const auto& b) { return CompareNames(a->name, b->name) < 0; });
        // After sorting, equal names are neighbors, so one pass finds duplicates.
        for (size_t i = 1; i < s->children.size(); ++i)
            if (CompareNames(s->children[i - 1]->name, s->children[i]->name) == 0)
                return STG_E_DOCFILECORRUPT;
    }
    return S_OK;
}

HRESULT CompoundFile::Load()
{
    uint8_t header[header::kSize];
    uint64_t fileSize = 0;
    if (HRESULT hr = ReadHeader(header, fileSize); FAILED(hr))
        return hr;
    // Can be sized only now, because ReadHeader sets m_sectorSize. ReadFat and ReadMiniFat share
    // it as a work buffer.
    std::vector<uint8_t> sector(m_sectorSize);
    if (HRESULT hr = ReadFat(header, sector); FAILED(hr))
        return hr;
    std::vector<uint8_t> dir;
    if (HRESULT hr = ReadDirectory(header, dir); FAILED(hr))
        return hr;
    // The mini FAT has to be complete before the tree is built, since the chains of small streams
    // are resolved there.
    std::vector<uint32_t> miniFat;
    if (HRESULT hr = ReadMiniFat(header, sector, miniFat); FAILED(hr))
        return hr;
    if (HRESULT hr = BuildTree(dir, miniFat); FAILED(hr))
        return hr;
    m_committedFileSize = fileSize;
    m_pending->StartRound();
    dirty = false;
    return S_OK;
}

} // namespace storage_detail
