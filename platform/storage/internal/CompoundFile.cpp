/*
 * Keeps the bookkeeping and life cycle of an open compound file: which sectors written through are
 * spoken for, the tree of named nodes, and the steps of create, open, commit, revert and close.
 * Create and Open take a reference on the lock bytes, then fill the object through Commit or Load,
 * and hand it out only on success. Streams share one PendingSectors with the file, so dropping a
 * stream's data or marking a subtree reverted frees its runs for later writes. Revert and Close
 * mark the old tree before anything else, because open elements may still hold its nodes.
 */
#include "platform/storage/internal/CompoundFile.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/crt/WideChar.h"
#include "platform/storage/internal/Format.h"

namespace storage_detail {

using namespace format;

uint32_t PendingSectors::TakeRun(const std::vector<uint8_t>& used)
{
    // Sectors beyond the end of either table count as free, which is how the file grows.
    auto isFree = [&](uint32_t sector) { return !(sector < used.size() && used[sector]) && !Taken(sector); };
    uint32_t first = m_hint;
    for (uint32_t length = 0; length < m_run;) {
        if (first + length >= kMaxRegSect)
            return kNoSector;
        if (isFree(first + length)) {
            ++length;
            continue;
        }
        // A taken sector rules out every start up to and including itself. With runs of 8 from
        // sector 0 and sector 3 taken, the search resumes at 4.
        first += length + 1;
        length = 0;
    }
    const size_t end = size_t{first} + m_run;
    // At least doubling the table keeps repeated growth cheap, so its size says nothing about the
    // highest sector taken.
    if (end > m_taken.size())
        m_taken.resize(std::max(end, m_taken.size() * 2), 0);
    std::fill_n(m_taken.begin() + first, m_run, 1);
    // Holes too short for a run stay behind the hint until a run given back lowers it.
    m_hint = first + m_run;
    return first;
}

void PendingSectors::GiveRun(uint32_t first, uint64_t round)
{
    // After a commit the same sector numbers may belong to the image or to another stream, so a
    // run from an older round must not clear marks.
    if (round != m_round || !Taken(first))
        return;
    std::fill_n(m_taken.begin() + first, std::min<size_t>(m_run, m_taken.size() - first), 0);
    m_hint = std::min(m_hint, first);
}

void PendingSectors::StartRound()
{
    ++m_round;
    std::fill(m_taken.begin(), m_taken.end(), 0);
    // Sectors of the replaced image may be free now, so the search starts from the bottom again.
    m_hint = 0;
}

uint32_t PendingSectors::End() const
{
    for (size_t k = m_taken.size(); k > 0; --k)
        if (m_taken[k - 1])
            return static_cast<uint32_t>(k);
    return 0;
}

void StreamData::ForgetWritten()
{
    // Entries of kNoSector own nothing. Clearing the list afterwards keeps a second call, such as
    // the one from the destructor, from giving runs back twice.
    if (pending)
        for (uint32_t first : written)
            if (first != kNoSector)
                pending->GiveRun(first, writtenRound);
    written.clear();
}

Node::~Node()
{
    // Deep trees are taken apart without recursion.
    std::vector<std::shared_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means this loop holds the last reference. Its children move to the list
        // first, so the node's own destructor finds none and does not recurse. A node held
        // elsewhere keeps its subtree.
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

// Keeps the order that the binary search in Find relies on. Duplicates are not refused: an equal
// name would go in front of the existing one.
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
        if (n->data)
            n->data->ForgetWritten();
        for (auto& c : n->children)
            pending.push_back(c.get());
    }
}

// Counts the node itself as well as its descendants, and stops at the first one open.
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
    // Length decides before any letter is compared, so "b" sorts before "aa".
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
    // Counting stops at 32 units, enough to know that the name is too long without measuring the
    // rest.
    while (name[length] && length <= entry::kMaxNameUnits)
        ++length;
    if (length == 0 || length > entry::kMaxNameUnits)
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
    if (m_lockBytes)
        m_lockBytes->Release();
    // The null pointer keeps a second Close, such as the destructor's after an explicit one, from
    // releasing the reference again.
    m_lockBytes = nullptr;
    closed = true;
}

HRESULT CompoundFile::Create(ILockBytes* lockBytes, std::shared_ptr<CompoundFile>& out, uint16_t major)
{
    try {
        // From here each early return or exception destroys the object, and its Close releases the
        // reference taken below.
        std::shared_ptr<CompoundFile> file(new CompoundFile);
        file->m_lockBytes = lockBytes;
        lockBytes->AddRef();
        if (major == kMajorVersion4) {
            file->m_major = kMajorVersion4;
            file->m_shift = kSectorShift4;
            file->m_sectorSize = 1u << kSectorShift4;
        }
        // A run must hold one page, so this follows the choice of sector size: 4096 >> 9 gives 8
        // sectors.
        file->m_pending->SetRunLength(kPageSize >> file->m_shift);
        file->root = std::make_shared<Node>();
        file->root->name = u"Root Entry";
        file->root->modified = CurrentFileTime();
        // Commit does nothing on a clean file, so without this the empty image would never be
        // written.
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
        file->m_lockBytes = lockBytes;
        lockBytes->AddRef();
        if (HRESULT hr = file->Load(); FAILED(hr))
            return hr;
        out = std::move(file);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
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
    // Set beforehand so that an allocation failure, which leaves the handler empty, is still
    // reported and still reaches CutBack.
    HRESULT hr = STG_E_INSUFFICIENTMEMORY;
    try {
        hr = WriteImage();
    } catch (const std::bad_alloc&) {
    }
    // Sectors written for an image that never came into force would only take up room.
    if (FAILED(hr))
        CutBack();
    return hr;
}

void CompoundFile::CutBack()
{
    if (!m_lockBytes)
        return;
    STATSTG stat;
    if (FAILED(m_lockBytes->Stat(&stat, STATFLAG_NONAME)))
        return;
    ULARGE_INTEGER end;
    end.QuadPart = m_committedFileSize;
    // Written-through sectors stay, since streams still read from them. End is one past the last,
    // so its offset is where that last sector stops: with 512-byte sectors and 15 the highest
    // taken, (16 + 1) * 512 = 8704.
    if (uint32_t pendingEnd = m_pending->End(); pendingEnd > 0)
        end.QuadPart = std::max(end.QuadPart, SectorOffset(pendingEnd));
    // Only ever shrinks the file; a shorter one is left as it is.
    if (stat.cbSize.QuadPart > end.QuadPart)
        m_lockBytes->SetSize(end);
}

} // namespace storage_detail
