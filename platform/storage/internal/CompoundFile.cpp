#include "platform/storage/internal/CompoundFile.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/crt/WideChar.h"

namespace storage_detail {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMiniShift = 6;
constexpr uint32_t kMiniSize = 1u << kMiniShift;
constexpr uint64_t kMiniCutoff = 4096;
constexpr uint16_t kMinorVersion = 0x3E;
constexpr uint16_t kByteOrder = 0xFFFE;
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;
constexpr uint32_t kMaxNameUnits = 31;
// Coalesced sector writes are sent in chunks of at most this size.
constexpr size_t kWriteBatch = 1 << 20;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

GUID GetGuid(const uint8_t* p)
{
    GUID g;
    g.Data1 = Get32(p);
    g.Data2 = Get16(p + 4);
    g.Data3 = Get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
void PutGuid(uint8_t* p, const GUID& g)
{
    Put32(p, g.Data1);
    Put16(p + 4, g.Data2);
    Put16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
FILETIME GetTime(const uint8_t* p) { return FILETIME{Get32(p), Get32(p + 4)}; }
void PutTime(uint8_t* p, const FILETIME& t)
{
    Put32(p, t.dwLowDateTime);
    Put32(p + 4, t.dwHighDateTime);
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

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
    uint16_t nameBytes = Get16(p + 64);
    size_t units = std::min<size_t>(nameBytes / 2, 32);
    for (size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(Get16(p + 2 * i));
        if (c == 0)
            break;
        e.name.push_back(c);
    }
    e.type = p[66];
    e.left = Get32(p + 68);
    e.right = Get32(p + 72);
    e.child = Get32(p + 76);
    e.clsid = GetGuid(p + 80);
    e.stateBits = Get32(p + 96);
    e.created = GetTime(p + 100);
    e.modified = GetTime(p + 108);
    e.start = Get32(p + 116);
    // Version 3 files may leave junk in the high half of the size.
    e.size = major == 3 ? Get32(p + 120) : Get64(p + 120);
    return e;
}

bool PageClean(const StreamData& s, uint64_t page) { return page >= s.pages.size() || !s.pages[page]; }

// Batches writes of consecutive sectors into single lock-bytes writes.
class SectorWriter {
public:
    SectorWriter(ILockBytes* lockBytes, uint32_t shift) : lockBytes_(lockBytes), shift_(shift) {}

    HRESULT Put(uint32_t sector, const uint8_t* data)
    {
        size_t size = size_t{1} << shift_;
        if (!buffer_.empty() && (sector != first_ + count_ || buffer_.size() >= kWriteBatch)) {
            if (HRESULT hr = Flush(); FAILED(hr))
                return hr;
        }
        if (buffer_.empty())
            first_ = sector;
        buffer_.insert(buffer_.end(), data, data + size);
        ++count_;
        return S_OK;
    }

    HRESULT Flush()
    {
        if (buffer_.empty())
            return S_OK;
        ULARGE_INTEGER at;
        at.QuadPart = (static_cast<uint64_t>(first_) + 1) << shift_;
        ULONG written = 0;
        HRESULT hr = lockBytes_->WriteAt(at, buffer_.data(), static_cast<ULONG>(buffer_.size()), &written);
        if (SUCCEEDED(hr) && written != buffer_.size())
            hr = STG_E_WRITEFAULT;
        buffer_.clear();
        count_ = 0;
        return hr;
    }

private:
    ILockBytes* lockBytes_;
    uint32_t shift_;
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    std::vector<uint8_t> buffer_;
};

struct OutEntry {
    Node* node = nullptr;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    uint8_t color = kBlack;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
    std::vector<uint32_t> chain; // the stream's new place
};

// Links entries [lo, hi) of one directory (in name order) as a balanced tree whose
// deepest level is red, which keeps the red-black rules; returns the subtree root.
uint32_t Balance(std::vector<OutEntry>& out, uint32_t base, uint32_t lo, uint32_t hi, int depth, int maxDepth)
{
    uint32_t mid = lo + (hi - lo) / 2;
    OutEntry& e = out[base + mid];
    e.color = (depth == maxDepth && depth > 0) ? kRed : kBlack;
    uint32_t left = lo < mid ? Balance(out, base, lo, mid, depth + 1, maxDepth) : kNoStream;
    uint32_t right = mid + 1 < hi ? Balance(out, base, mid + 1, hi, depth + 1, maxDepth) : kNoStream;
    out[base + mid].left = left;
    out[base + mid].right = right;
    return base + mid;
}

} // namespace

Node::~Node()
{
    // Deep trees are taken apart without recursion.
    std::vector<std::shared_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        if (n.use_count() == 1) {
            for (auto& c : n->children)
                pending.push_back(std::move(c));
            n->children.clear();
        }
    }
}

int Node::Find(std::u16string_view childName) const
{
    auto it = std::lower_bound(children.begin(), children.end(), childName,
                               [](const std::shared_ptr<Node>& n, std::u16string_view name) {
                                   return CompareNames(n->name, name) < 0;
                               });
    if (it == children.end() || CompareNames((*it)->name, childName) != 0)
        return -1;
    return static_cast<int>(it - children.begin());
}

void Node::Insert(std::shared_ptr<Node> child)
{
    auto it = std::lower_bound(children.begin(), children.end(), child->name,
                               [](const std::shared_ptr<Node>& n, const std::u16string& name) {
                                   return CompareNames(n->name, name) < 0;
                               });
    children.insert(it, std::move(child));
}

void Node::MarkReverted()
{
    std::vector<Node*> pending{this};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        n->reverted = true;
        for (auto& c : n->children)
            pending.push_back(c.get());
    }
}

bool Node::AnyOpen() const
{
    std::vector<const Node*> pending{this};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        if (n->openCount > 0)
            return true;
        for (auto& c : n->children)
            pending.push_back(c.get());
    }
    return false;
}

int CompareNames(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = crt::towupper(a[i]);
        char16_t y = crt::towupper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

HRESULT CheckElementName(const OLECHAR* name, std::u16string& out)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    size_t length = 0;
    while (name[length] && length <= kMaxNameUnits)
        ++length;
    if (length == 0 || length > kMaxNameUnits)
        return STG_E_INVALIDNAME;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':' || name[i] == u'!')
            return STG_E_INVALIDNAME;
    out.assign(name, length);
    return S_OK;
}

FILETIME CurrentFileTime()
{
    // 100-ns units since 1601-01-01.
    constexpr uint64_t kUnixEpochIn1601 = 116444736000000000ull;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    uint64_t t = kUnixEpochIn1601 + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

CompoundFile::~CompoundFile() { Close(); }

void CompoundFile::Close()
{
    if (root)
        root->MarkReverted();
    if (lockBytes_)
        lockBytes_->Release();
    lockBytes_ = nullptr;
    closed = true;
}

HRESULT CompoundFile::Create(ILockBytes* lockBytes, std::shared_ptr<CompoundFile>& out, uint16_t major)
{
    try {
        std::shared_ptr<CompoundFile> file(new CompoundFile);
        file->lockBytes_ = lockBytes;
        lockBytes->AddRef();
        if (major == 4) {
            file->major_ = 4;
            file->shift_ = 12;
            file->sectorSize_ = 4096;
        }
        file->root = std::make_shared<Node>();
        file->root->name = u"Root Entry";
        file->root->modified = CurrentFileTime();
        file->dirty = true;
        if (HRESULT hr = file->Commit(); FAILED(hr))
            return hr;
        out = std::move(file);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::Open(ILockBytes* lockBytes, std::shared_ptr<CompoundFile>& out)
{
    try {
        std::shared_ptr<CompoundFile> file(new CompoundFile);
        file->lockBytes_ = lockBytes;
        lockBytes->AddRef();
        if (HRESULT hr = file->Load(); FAILED(hr))
            return hr;
        out = std::move(file);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ULONG piece = static_cast<ULONG>(std::min<size_t>(count, 1u << 30));
        ULONG got = 0;
        ULARGE_INTEGER at;
        at.QuadPart = offset;
        HRESULT hr = lockBytes_->ReadAt(at, p, piece, &got);
        if (FAILED(hr))
            return hr;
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
    out.clear();
    limit = static_cast<uint32_t>(std::min<uint64_t>(limit, table.size()));
    if (needed > limit)
        return STG_E_DOCFILECORRUPT;
    if (stamps_.size() < limit)
        stamps_.resize(limit);
    if (++stamp_ == 0) {
        std::fill(stamps_.begin(), stamps_.end(), 0);
        stamp_ = 1;
    }
    uint32_t current = start;
    while (needed == 0 || out.size() < needed) {
        if (current == kEndOfChain)
            return needed == 0 ? S_OK : STG_E_DOCFILECORRUPT;
        if (current >= limit)
            return STG_E_DOCFILECORRUPT;
        // A chain that comes back to one of its sectors is a loop.
        if (stamps_[current] == stamp_)
            return STG_E_DOCFILECORRUPT;
        stamps_[current] = stamp_;
        out.push_back(current);
        current = table[current];
    }
    return S_OK;
}

HRESULT CompoundFile::Load()
{
    STATSTG stat;
    if (HRESULT hr = lockBytes_->Stat(&stat, STATFLAG_NONAME); FAILED(hr))
        return hr;
    uint64_t fileSize = stat.cbSize.QuadPart;

    uint8_t header[kHeaderSize];
    ULONG got = 0;
    ULARGE_INTEGER zero{};
    if (HRESULT hr = lockBytes_->ReadAt(zero, header, kHeaderSize, &got); FAILED(hr))
        return hr;
    if (got < kHeaderSize || std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return STG_E_INVALIDHEADER;
    uint16_t major = Get16(header + 26);
    uint16_t shift = Get16(header + 30);
    if (Get16(header + 28) != kByteOrder || Get16(header + 32) != kMiniShift || Get32(header + 56) != kMiniCutoff)
        return STG_E_INVALIDHEADER;
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
        return STG_E_INVALIDHEADER;
    major_ = major;
    shift_ = shift;
    sectorSize_ = 1u << shift;
    const uint32_t perSector = sectorSize_ / 4;
    transaction_ = Get32(header + 52);

    // The first sector-sized block of the file holds the header.
    uint64_t sectors = fileSize > sectorSize_ ? CeilDiv(fileSize - sectorSize_, sectorSize_) : 0;
    sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>(sectors, kMaxRegSect));

    // FAT sectors: the first 109 in the header, the rest along the DIFAT chain.
    uint32_t fatCount = Get32(header + 44);
    if (fatCount > sectorCount_)
        return STG_E_DOCFILECORRUPT;
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    fatSectors.reserve(fatCount);
    for (uint32_t i = 0; i < std::min(fatCount, kHeaderDifat); ++i)
        fatSectors.push_back(Get32(header + 76 + 4 * i));
    std::vector<uint8_t> sector(sectorSize_);
    uint32_t difat = Get32(header + 68);
    while (fatSectors.size() < fatCount) {
        if (difat >= sectorCount_ || difatSectors.size() >= sectorCount_)
            return STG_E_DOCFILECORRUPT;
        if (std::find(difatSectors.begin(), difatSectors.end(), difat) != difatSectors.end())
            return STG_E_DOCFILECORRUPT;
        difatSectors.push_back(difat);
        if (HRESULT hr = ReadAt(SectorOffset(difat), sector.data(), sectorSize_); FAILED(hr))
            return hr;
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(sector.data() + 4 * i));
        difat = Get32(sector.data() + 4 * (perSector - 1));
    }
    used_.assign(sectorCount_, 0);
    fat_.clear();
    fat_.reserve(static_cast<size_t>(fatCount) * perSector);
    for (uint32_t s : fatSectors) {
        if (s >= sectorCount_)
            return STG_E_DOCFILECORRUPT;
        used_[s] = 1;
        if (HRESULT hr = ReadAt(SectorOffset(s), sector.data(), sectorSize_); FAILED(hr))
            return hr;
        for (uint32_t i = 0; i < perSector; ++i)
            fat_.push_back(Get32(sector.data() + 4 * i));
    }
    for (uint32_t s : difatSectors)
        used_[s] = 1;

    auto markUsed = [&](const std::vector<uint32_t>& chain) {
        for (uint32_t s : chain)
            used_[s] = 1;
    };

    // Directory.
    std::vector<uint32_t> dirChain;
    if (HRESULT hr = Chain(Get32(header + 48), fat_, sectorCount_, 0, dirChain); FAILED(hr))
        return hr;
    if (dirChain.empty())
        return STG_E_DOCFILECORRUPT;
    markUsed(dirChain);
    std::vector<uint8_t> dir(dirChain.size() * sectorSize_);
    for (size_t i = 0; i < dirChain.size(); ++i)
        if (HRESULT hr = ReadAt(SectorOffset(dirChain[i]), dir.data() + i * sectorSize_, sectorSize_); FAILED(hr))
            return hr;
    const uint32_t entryCount = static_cast<uint32_t>(dir.size() / kEntrySize);
    std::vector<RawEntry> entries(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
        entries[i] = ParseEntry(dir.data() + i * kEntrySize, major_);
    if (entries[0].type != kTypeRoot)
        return STG_E_DOCFILECORRUPT;

    // Mini stream (the root's data) and mini FAT.
    miniStreamSize_ = entries[0].size;
    if (HRESULT hr = Chain(entries[0].start, fat_, sectorCount_, CeilDiv(miniStreamSize_, sectorSize_), miniStream_);
        FAILED(hr))
        return hr;
    markUsed(miniStream_);
    std::vector<uint32_t> miniFat;
    uint32_t miniFatStart = Get32(header + 60);
    if (miniFatStart != kEndOfChain && miniFatStart != kFreeSect) {
        std::vector<uint32_t> miniFatChain;
        if (HRESULT hr = Chain(miniFatStart, fat_, sectorCount_, 0, miniFatChain); FAILED(hr))
            return hr;
        markUsed(miniFatChain);
        for (uint32_t s : miniFatChain) {
            if (HRESULT hr = ReadAt(SectorOffset(s), sector.data(), sectorSize_); FAILED(hr))
                return hr;
            for (uint32_t i = 0; i < perSector; ++i)
                miniFat.push_back(Get32(sector.data() + 4 * i));
        }
    }
    const uint32_t miniLimit = static_cast<uint32_t>(std::min<uint64_t>(miniStreamSize_ / kMiniSize, kMaxRegSect));

    // The tree of elements, walked without recursion; an entry met twice is a loop.
    auto makeNode = [](const RawEntry& e) {
        auto node = std::make_shared<Node>();
        node->name = e.name;
        node->type = e.type == kTypeStream ? STGTY_STREAM : STGTY_STORAGE;
        node->clsid = e.clsid;
        node->stateBits = e.stateBits;
        node->created = e.created;
        node->modified = e.modified;
        return node;
    };
    root = makeNode(entries[0]);
    std::vector<uint8_t> visited(entryCount);
    visited[0] = 1;
    std::vector<Node*> storages{root.get()};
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
            if (id >= entryCount || visited[id])
                return STG_E_DOCFILECORRUPT;
            visited[id] = 1;
            const RawEntry& e = entries[id];
            if ((e.type != kTypeStorage && e.type != kTypeStream) || e.name.empty())
                return STG_E_DOCFILECORRUPT;
            auto node = makeNode(e);
            if (e.type == kTypeStream) {
                auto data = std::make_shared<StreamData>();
                data->size = data->baseSize = e.size;
                HRESULT hr = S_OK;
                if (e.size >= kMiniCutoff) {
                    hr = Chain(e.start, fat_, sectorCount_, CeilDiv(e.size, sectorSize_), data->baseChain);
                    if (SUCCEEDED(hr))
                        markUsed(data->baseChain);
                } else if (e.size > 0) {
                    data->baseMini = true;
                    hr = Chain(e.start, miniFat, miniLimit, CeilDiv(e.size, kMiniSize), data->baseChain);
                }
                // A damaged stream fails on its own; the rest of the file stays readable.
                if (FAILED(hr)) {
                    data->corrupt = true;
                    data->baseChain.clear();
                    data->baseSize = 0;
                }
                node->data = std::move(data);
            } else {
                storages.push_back(node.get());
                work.emplace_back(e.child, node.get());
            }
            parent->children.push_back(std::move(node));
            siblings.push_back(e.left);
            siblings.push_back(e.right);
        }
    }
    for (Node* s : storages) {
        std::sort(s->children.begin(), s->children.end(),
                  [](const auto& a, const auto& b) { return CompareNames(a->name, b->name) < 0; });
        for (size_t i = 1; i < s->children.size(); ++i)
            if (CompareNames(s->children[i - 1]->name, s->children[i]->name) == 0)
                return STG_E_DOCFILECORRUPT;
    }
    dirty = false;
    return S_OK;
}

HRESULT CompoundFile::ReadBase(const StreamData& s, uint64_t offset, uint8_t* buffer, size_t count)
{
    const uint64_t mask = sectorSize_ - 1;
    while (count > 0) {
        if (s.baseMini) {
            uint64_t index = offset >> kMiniShift;
            if (index >= s.baseChain.size())
                return STG_E_DOCFILECORRUPT;
            size_t n = std::min<size_t>(count, kMiniSize - (offset & (kMiniSize - 1)));
            uint64_t at = static_cast<uint64_t>(s.baseChain[index]) * kMiniSize + (offset & (kMiniSize - 1));
            uint64_t container = at >> shift_;
            if (container >= miniStream_.size())
                return STG_E_DOCFILECORRUPT;
            if (HRESULT hr = ReadAt(SectorOffset(miniStream_[container]) + (at & mask), buffer, n); FAILED(hr))
                return hr;
            buffer += n;
            offset += n;
            count -= n;
            continue;
        }
        uint64_t index = offset >> shift_;
        if (index >= s.baseChain.size())
            return STG_E_DOCFILECORRUPT;
        uint32_t first = s.baseChain[index];
        size_t run = sectorSize_ - (offset & mask);
        // Physically consecutive sectors are read in one go.
        for (uint64_t k = 1; run < count && index + k < s.baseChain.size() && s.baseChain[index + k] == first + k; ++k)
            run += sectorSize_;
        size_t n = std::min(run, count);
        if (HRESULT hr = ReadAt(SectorOffset(first) + (offset & mask), buffer, n); FAILED(hr))
            return hr;
        buffer += n;
        offset += n;
        count -= n;
    }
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
            // Extend over following clean pages to read committed bytes in one piece.
            while (done + n < count && PageClean(s, (offset + n) / kPageSize))
                n += std::min<size_t>(count - done - n, kPageSize);
            uint64_t baseEnd = std::min<uint64_t>(offset + n, s.baseSize);
            size_t fromBase = offset < baseEnd ? static_cast<size_t>(baseEnd - offset) : 0;
            if (fromBase > 0)
                if (HRESULT hr = ReadBase(s, offset, out, fromBase); FAILED(hr))
                    return hr;
            std::memset(out + fromBase, 0, n - fromBase);
        }
        out += n;
        offset += n;
        done += n;
    }
    return S_OK;
}

HRESULT CompoundFile::Write(StreamData& s, uint64_t offset, const void* buffer, size_t count)
{
    if (s.corrupt)
        return STG_E_DOCFILECORRUPT;
    if (count == 0)
        return S_OK;
    if (offset > kMaxStorageStreamSize || count > kMaxStorageStreamSize - offset)
        return STG_E_DOCFILETOOLARGE;
    try {
        uint64_t end = offset + count;
        uint64_t pageCount = CeilDiv(end, kPageSize);
        if (s.pages.size() < pageCount)
            s.pages.resize(pageCount);
        auto* in = static_cast<const uint8_t*>(buffer);
        while (count > 0) {
            uint64_t page = offset / kPageSize;
            size_t within = static_cast<size_t>(offset % kPageSize);
            size_t n = std::min<size_t>(count, kPageSize - within);
            if (!s.pages[page]) {
                std::unique_ptr<uint8_t[]> fresh(new uint8_t[kPageSize]());
                // A partly written page keeps the committed bytes around the write.
                uint64_t pageStart = page * kPageSize;
                if (n < kPageSize && pageStart < s.baseSize) {
                    size_t keep = static_cast<size_t>(std::min<uint64_t>(kPageSize, s.baseSize - pageStart));
                    if (HRESULT hr = ReadBase(s, pageStart, fresh.get(), keep); FAILED(hr))
                        return hr;
                }
                s.pages[page] = std::move(fresh);
            }
            std::memcpy(s.pages[page].get() + within, in, n);
            in += n;
            offset += n;
            count -= n;
        }
        s.size = std::max(s.size, end);
        dirty = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::Resize(StreamData& s, uint64_t size)
{
    if (s.corrupt)
        return STG_E_DOCFILECORRUPT;
    if (size > kMaxStorageStreamSize)
        return STG_E_DOCFILETOOLARGE;
    if (size == s.size)
        return S_OK;
    if (size < s.size) {
        // Bytes past the new end must read as zeros if the stream grows again.
        s.baseSize = std::min(s.baseSize, size);
        uint64_t pageCount = CeilDiv(size, kPageSize);
        if (s.pages.size() > pageCount)
            s.pages.resize(pageCount);
        size_t within = static_cast<size_t>(size % kPageSize);
        if (within != 0 && !PageClean(s, pageCount - 1))
            std::memset(s.pages[pageCount - 1].get() + within, 0, kPageSize - within);
    }
    s.size = size;
    dirty = true;
    return S_OK;
}

HRESULT CompoundFile::Revert()
{
    if (closed)
        return STG_E_REVERTED;
    if (root)
        root->MarkReverted();
    try {
        return Load();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::Commit()
{
    if (closed)
        return STG_E_REVERTED;
    if (!dirty)
        return S_OK;
    try {
        const uint32_t sectorSize = sectorSize_;
        const uint32_t perSector = sectorSize / 4;

        // Directory entries in breadth-first order, each directory a balanced tree.
        std::vector<OutEntry> out(1);
        out[0].node = root.get();
        for (size_t i = 0; i < out.size(); ++i) {
            Node* n = out[i].node;
            if (n->type == STGTY_STREAM) {
                if (n->data->corrupt)
                    return STG_E_DOCFILECORRUPT;
                continue;
            }
            if (n->children.empty())
                continue;
            uint32_t base = static_cast<uint32_t>(out.size());
            uint32_t count = static_cast<uint32_t>(n->children.size());
            if (out.size() + count >= kNoStream)
                return STG_E_INSUFFICIENTMEMORY;
            for (auto& c : n->children) {
                OutEntry e;
                e.node = c.get();
                out.push_back(std::move(e));
            }
            int maxDepth = std::bit_width(count) - 1;
            uint32_t top = Balance(out, base, 0, count, 0, maxDepth);
            out[i].child = top;
        }

        // Sectors of the new image: any that the committed image does not use.
        std::vector<uint8_t> fresh;
        std::vector<uint32_t> links;
        uint32_t cursor = 0;
        auto isFree = [&](uint32_t s) {
            return (s >= used_.size() || !used_[s]) && (s >= fresh.size() || !fresh[s]);
        };
        auto take = [&](uint32_t s) {
            if (s >= fresh.size()) {
                fresh.resize(s + 1);
                links.resize(s + 1, kFreeSect);
            }
            fresh[s] = 1;
        };
        bool full = false;
        auto allocate = [&]() -> uint32_t {
            while (!isFree(cursor))
                ++cursor;
            if (cursor >= kMaxRegSect) {
                full = true;
                return 0;
            }
            take(cursor);
            return cursor++;
        };
        auto link = [&](const std::vector<uint32_t>& chain) {
            for (size_t i = 0; i < chain.size(); ++i)
                links[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
        };

        SectorWriter writer(lockBytes_, shift_);
        std::vector<uint8_t> buffer(sectorSize);
        // Writes bytes into a new chain of fresh sectors.
        auto writeChain = [&](const uint8_t* data, size_t size, std::vector<uint32_t>& chain) -> HRESULT {
            chain.clear();
            for (size_t at = 0; at < size; at += sectorSize) {
                uint32_t s = allocate();
                if (full)
                    return STG_E_MEDIUMFULL;
                size_t n = std::min<size_t>(sectorSize, size - at);
                std::memcpy(buffer.data(), data + at, n);
                std::memset(buffer.data() + n, 0, sectorSize - n);
                if (HRESULT hr = writer.Put(s, buffer.data()); FAILED(hr))
                    return hr;
                chain.push_back(s);
            }
            link(chain);
            return S_OK;
        };

        // Regular streams: committed sectors whose bytes are unchanged stay where they are.
        std::vector<uint8_t> mini;
        std::vector<uint32_t> miniFat;
        for (OutEntry& e : out) {
            if (e.node->type != STGTY_STREAM)
                continue;
            StreamData& d = *e.node->data;
            e.size = d.size;
            if (d.size < kMiniCutoff) {
                if (d.size == 0)
                    continue;
                uint32_t first = static_cast<uint32_t>(mini.size() / kMiniSize);
                uint32_t count = static_cast<uint32_t>(CeilDiv(d.size, kMiniSize));
                mini.resize(mini.size() + static_cast<size_t>(count) * kMiniSize);
                size_t done = 0;
                if (HRESULT hr = Read(d, 0, mini.data() + static_cast<size_t>(first) * kMiniSize, d.size, done);
                    FAILED(hr))
                    return hr;
                for (uint32_t k = 0; k < count; ++k) {
                    e.chain.push_back(first + k);
                    miniFat.push_back(k + 1 < count ? first + k + 1 : kEndOfChain);
                }
                e.start = first;
                continue;
            }
            uint64_t count = CeilDiv(d.size, sectorSize);
            e.chain.resize(count);
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t from = i * sectorSize;
                bool keep = !d.baseMini && i < d.baseChain.size() && PageClean(d, from / kPageSize) &&
                            std::min<uint64_t>(from + sectorSize, d.size) <= d.baseSize;
                if (keep && d.baseChain[i] < fresh.size() && fresh[d.baseChain[i]])
                    keep = false; // cross-linked in a damaged file: give this copy its own sector
                if (keep) {
                    e.chain[i] = d.baseChain[i];
                    take(e.chain[i]);
                    continue;
                }
                uint32_t s = allocate();
                if (full)
                    return STG_E_MEDIUMFULL;
                size_t n = static_cast<size_t>(std::min<uint64_t>(sectorSize, d.size - from));
                size_t done = 0;
                if (HRESULT hr = Read(d, from, buffer.data(), n, done); FAILED(hr))
                    return hr;
                std::memset(buffer.data() + n, 0, sectorSize - n);
                if (HRESULT hr = writer.Put(s, buffer.data()); FAILED(hr))
                    return hr;
                e.chain[i] = s;
            }
            link(e.chain);
            e.start = e.chain[0];
        }

        std::vector<uint32_t> miniStream;
        if (HRESULT hr = writeChain(mini.data(), mini.size(), miniStream); FAILED(hr))
            return hr;
        out[0].start = miniStream.empty() ? kEndOfChain : miniStream[0];
        out[0].size = mini.size();

        std::vector<uint8_t> table;
        auto serialise = [&](const std::vector<uint32_t>& values) {
            table.assign(CeilDiv(values.size() * 4, sectorSize) * sectorSize, 0xFF);
            for (size_t i = 0; i < values.size(); ++i)
                Put32(table.data() + 4 * i, values[i]);
        };
        serialise(miniFat);
        std::vector<uint32_t> miniFatChain;
        if (HRESULT hr = writeChain(table.data(), table.size(), miniFatChain); FAILED(hr))
            return hr;

        // Directory sectors; unused entries are empty with no links.
        size_t perDirSector = sectorSize / kEntrySize;
        std::vector<uint8_t> dir(CeilDiv(out.size(), perDirSector) * sectorSize, 0);
        for (size_t i = 0; i < dir.size() / kEntrySize; ++i) {
            uint8_t* p = dir.data() + i * kEntrySize;
            Put32(p + 68, kNoStream);
            Put32(p + 72, kNoStream);
            Put32(p + 76, kNoStream);
            if (i >= out.size())
                continue;
            const OutEntry& e = out[i];
            const Node& n = *e.node;
            for (size_t k = 0; k < n.name.size() && k < kMaxNameUnits; ++k)
                Put16(p + 2 * k, n.name[k]);
            Put16(p + 64, static_cast<uint16_t>((std::min<size_t>(n.name.size(), kMaxNameUnits) + 1) * 2));
            p[66] = i == 0 ? kTypeRoot : (n.type == STGTY_STREAM ? kTypeStream : kTypeStorage);
            p[67] = e.color;
            Put32(p + 68, e.left);
            Put32(p + 72, e.right);
            Put32(p + 76, e.child);
            if (n.type != STGTY_STREAM) {
                PutGuid(p + 80, n.clsid);
                if (i != 0)
                    PutTime(p + 100, n.created);
                PutTime(p + 108, n.modified);
            }
            Put32(p + 96, n.stateBits);
            Put32(p + 116, e.start);
            Put64(p + 120, e.size);
        }
        std::vector<uint32_t> dirChain;
        if (HRESULT hr = writeChain(dir.data(), dir.size(), dirChain); FAILED(hr))
            return hr;

        // FAT and DIFAT sectors, taken until they describe every sector including themselves.
        std::vector<uint32_t> fatSectors;
        std::vector<uint32_t> difatSectors;
        for (;;) {
            uint64_t total = fresh.size();
            uint64_t needFat = CeilDiv(total, perSector);
            uint64_t needDifat =
                fatSectors.size() > kHeaderDifat ? CeilDiv(fatSectors.size() - kHeaderDifat, perSector - 1) : 0;
            if (fatSectors.size() >= needFat && difatSectors.size() >= needDifat)
                break;
            while (fatSectors.size() < needFat) {
                fatSectors.push_back(allocate());
                if (full)
                    return STG_E_MEDIUMFULL;
            }
            while (difatSectors.size() < needDifat) {
                difatSectors.push_back(allocate());
                if (full)
                    return STG_E_MEDIUMFULL;
            }
        }
        std::vector<uint32_t> fat(fatSectors.size() * perSector, kFreeSect);
        std::copy(links.begin(), links.end(), fat.begin());
        for (uint32_t s : fatSectors)
            fat[s] = kFatSect;
        for (uint32_t s : difatSectors)
            fat[s] = kDifSect;
        for (size_t k = 0; k < fatSectors.size(); ++k) {
            for (uint32_t i = 0; i < perSector; ++i)
                Put32(buffer.data() + 4 * i, fat[k * perSector + i]);
            if (HRESULT hr = writer.Put(fatSectors[k], buffer.data()); FAILED(hr))
                return hr;
        }
        for (size_t k = 0; k < difatSectors.size(); ++k) {
            std::fill(buffer.begin(), buffer.end(), 0xFF);
            for (uint32_t i = 0; i + 1 < perSector; ++i) {
                size_t index = kHeaderDifat + k * (perSector - 1) + i;
                if (index < fatSectors.size())
                    Put32(buffer.data() + 4 * i, fatSectors[index]);
            }
            Put32(buffer.data() + 4 * (perSector - 1),
                  k + 1 < difatSectors.size() ? difatSectors[k + 1] : kEndOfChain);
            if (HRESULT hr = writer.Put(difatSectors[k], buffer.data()); FAILED(hr))
                return hr;
        }
        if (HRESULT hr = writer.Flush(); FAILED(hr))
            return hr;
        if (HRESULT hr = lockBytes_->Flush(); FAILED(hr))
            return hr;

        // The header switches the file to the new image in one sector write.
        uint8_t header[kHeaderSize] = {};
        std::memcpy(header, kSignature, sizeof kSignature);
        Put16(header + 24, kMinorVersion);
        Put16(header + 26, major_);
        Put16(header + 28, kByteOrder);
        Put16(header + 30, static_cast<uint16_t>(shift_));
        Put16(header + 32, kMiniShift);
        Put32(header + 40, major_ == 4 ? static_cast<uint32_t>(dirChain.size()) : 0);
        Put32(header + 44, static_cast<uint32_t>(fatSectors.size()));
        Put32(header + 48, dirChain[0]);
        Put32(header + 52, transaction_ + 1);
        Put32(header + 56, static_cast<uint32_t>(kMiniCutoff));
        Put32(header + 60, miniFatChain.empty() ? kEndOfChain : miniFatChain[0]);
        Put32(header + 64, static_cast<uint32_t>(miniFatChain.size()));
        Put32(header + 68, difatSectors.empty() ? kEndOfChain : difatSectors[0]);
        Put32(header + 72, static_cast<uint32_t>(difatSectors.size()));
        for (uint32_t i = 0; i < kHeaderDifat; ++i)
            Put32(header + 76 + 4 * i, i < fatSectors.size() ? fatSectors[i] : kFreeSect);
        ULARGE_INTEGER zero{};
        ULONG written = 0;
        HRESULT hr = lockBytes_->WriteAt(zero, header, kHeaderSize, &written);
        if (SUCCEEDED(hr) && written != kHeaderSize)
            hr = STG_E_WRITEFAULT;
        if (FAILED(hr))
            return hr;
        if (hr = lockBytes_->Flush(); FAILED(hr))
            return hr;

        // The new image is in force.
        transaction_ += 1;
        fat_ = std::move(fat);
        used_ = std::move(fresh);
        sectorCount_ = static_cast<uint32_t>(used_.size());
        miniStream_ = std::move(miniStream);
        miniStreamSize_ = mini.size();
        for (OutEntry& e : out) {
            if (e.node->type != STGTY_STREAM)
                continue;
            StreamData& d = *e.node->data;
            d.baseMini = d.size < kMiniCutoff;
            d.baseChain = std::move(e.chain);
            d.baseSize = d.size;
            d.pages.clear();
        }
        dirty = false;

        // Sectors behind the last one in use are no longer needed.
        STATSTG stat;
        if (SUCCEEDED(lockBytes_->Stat(&stat, STATFLAG_NONAME))) {
            ULARGE_INTEGER end;
            end.QuadPart = SectorOffset(sectorCount_);
            if (stat.cbSize.QuadPart > end.QuadPart)
                lockBytes_->SetSize(end);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

} // namespace storage_detail
