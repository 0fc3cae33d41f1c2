/*
 * Implements a storage as a table of elements over a shared cluster allocator: the root owns the
 * allocator, children borrow it and keep their parent alive by a reference. Elements are shared
 * between the table and the objects opened on them, so marking one destroyed makes an open storage
 * answer STG_E_REVERTED. Changes set two flags, one for the directory and one for data, and Commit
 * uses them to decide what to write and passes them up to the parent. Letting go of the last
 * reference commits first, then deletes the object, then releases the parent.
 */
#include "app/documents/compound/KelStorage.h"

#include <algorithm>

#include "app/documents/compound/KelStream.h"
#include "app/documents/compound/internal/LockBytesFile.h"
#include "base/errors/Errors.h"
#include "platform/com/Enumerator.h"

namespace Kel {

using namespace compound;

namespace {

// A storage nested deeper than this in a file being destroyed keeps its clusters.
constexpr int kMaxDestroyDepth = 64;
// The modes in which CopyTo makes the destination's elements.
constexpr DWORD kCopyStreamMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE;
// Without STGM_CREATE, unlike the mode for streams: a storage that already exists in the
// destination is kept and merged into, while a stream of the same name is replaced.
constexpr DWORD kCopyStorageMode = STGM_SHARE_EXCLUSIVE | STGM_WRITE;

constexpr int32_t kStreamType = static_cast<int32_t>(STGTY_STREAM);
constexpr int32_t kStorageType = static_cast<int32_t>(STGTY_STORAGE);
// No STGTY value is 0, so it can stand for a lookup that takes streams and storages alike.
constexpr int32_t kAnyType = 0;

// A copy of what an enumerator reports, taken when it is made, so that later changes to the table
// do not reach it.
struct EntryStat {
    std::u16string name;
    int32_t type = 0;
    int32_t size = 0;
    DWORD mode = 0;
};

struct EntryStatCopy {
    using Element = STATSTG;
    static HRESULT Copy(STATSTG& out, const EntryStat& item)
    {
        // A bare temporary element is filled so that Describe, which also answers Stat, builds the
        // STATSTG. With the start left at its default, the end offset carries the size.
        Kel::Element entry;
        entry.name = item.name;
        entry.type = item.type;
        entry.end.offset = item.size;
        entry.mode = item.mode;
        return entry.Describe(out, STATFLAG_DEFAULT);
    }
    static void Destroy(STATSTG& out)
    {
        CoTaskMemFree(out.pwcsName);
        // With the pointer cleared, a second Destroy on the same STATSTG does nothing, as
        // CoTaskMemFree accepts null.
        out.pwcsName = nullptr;
    }
    static constexpr HRESULT kBadPointer = STG_E_INVALIDPOINTER;
    static constexpr HRESULT kNoMemory = STG_E_INSUFFICIENTMEMORY;
};

using EntryEnumerator = Enumerator<IEnumSTATSTG, EntryStat, EntryStatCopy>;

// The list ends with a null pointer, and a null list excludes nothing. Names are compared unit by
// unit, so upper and lower case differ here.
bool Excluded(SNB names, const std::u16string& name)
{
    for (OLECHAR** at = names; at && *at; ++at)
        if (name == std::u16string_view(*at))
            return true;
    return false;
}

} // namespace

// The root comes with an allocator and no parent, a child with a parent and no allocator. The
// child's reference to its parent keeps the borrowed allocator alive, through the chain of parents
// up to the root.
KelStorage::KelStorage(std::unique_ptr<StorageAllocator> allocator, KelStorage* parent,
                       std::shared_ptr<Element> element)
    : m_ownAllocator(std::move(allocator)),
      m_allocator(m_ownAllocator ? m_ownAllocator.get() : &parent->Allocator()),
      m_parent(parent),
      m_element(std::move(element)),
      m_table(m_allocator, m_element.get())
{
    if (m_parent)
        m_parent->AddRef();
    // Lets OpenStorage find this object again and lets FreeElement reach its table in memory.
    m_element->liveStorage = this;
    ++m_element->openCount;
}

KelStorage::~KelStorage()
{
    // Streams hold a plain pointer to their storage and no reference, so one may outlive it.
    // Clearing that pointer here keeps such a stream from calling into a deleted object.
    for (KelStream* stream : m_streams)
        stream->Detach();
    if (m_element->liveStorage == this)
        m_element->liveStorage = nullptr;
    if (m_element->openCount > 0)
        --m_element->openCount;
}

void KelStorage::FinalRelease()
{
    // A destroyed storage must not commit, since its clusters are back in the allocator and may
    // belong to another element. The result of the commit is dropped: a caller who needs to know
    // of failure has to call Commit before the last Release.
    if (Usable())
        Commit(STGC_OVERWRITE);
    // The parent is read before the delete and released after it, because the destructor still
    // works with members that point into the parent's allocator. That release may be the parent's
    // last and so run this same path one level up.
    KelStorage* parent = m_parent;
    delete this;
    if (parent)
        parent->Release();
}

KelStorage* KelStorage::CreateRoot(ILockBytes* lockBytes, DWORD mode, uint32_t shift)
{
    if (!lockBytes)
        throw XKel(STG_E_INVALIDPOINTER);
    // Until the storage takes it over, the unique_ptr frees the allocator if CreateNew throws.
    auto allocator = std::make_unique<StorageAllocator>(lockBytes);
    allocator->CreateNew(shift ? shift : kDefaultShift);
    std::shared_ptr<Element> root = allocator->RootElement();
    root->mode = mode;
    return new KelStorage(std::move(allocator), nullptr, std::move(root));
}

KelStorage* KelStorage::OpenRoot(ILockBytes* lockBytes, DWORD mode)
{
    if (!lockBytes)
        throw XKel(STG_E_INVALIDPOINTER);
    auto allocator = std::make_unique<StorageAllocator>(lockBytes);
    allocator->ReadExisting();
    // The check reads the root's directory and walks every chain: its entries are the table.
    ElementTable::Entries entries = ElementTable::CheckTree(*allocator, *allocator->RootElement());
    allocator->DropClaims();
    // Set after the tree has been read and checked, from the mode of this opening alone: the
    // file's content has no say in it.
    allocator->SetReadOnly(!IsWritableMode(mode));
    std::shared_ptr<Element> root = allocator->RootElement();
    root->mode = mode;
    auto* storage = new KelStorage(std::move(allocator), nullptr, std::move(root));
    // Adopting the entries saves the second read of the root directory that a Load would cost;
    // child storages do use Load when they are opened.
    storage->m_table.Adopt(std::move(entries));
    return storage;
}

void KelStorage::AddStream(KelStream* stream)
{
    m_streams.push_back(stream);
}

void KelStorage::RemoveStream(KelStream* stream)
{
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
}

// Bytes overwritten in place need only a flush at commit. A changed size also changes the stream's
// entry, so the directory must be written again.
void KelStorage::NoteWrite(bool sizeChanged)
{
    m_dataChanged = true;
    if (sizeChanged)
        m_directoryChanged = true;
}

// Gives a new element its first cluster and enters it in the table. Even an empty stream owns one
// cluster, and its end equals its start, which makes its size 0. The element is handed out only on
// success.
HRESULT KelStorage::MakeEntry(const OLECHAR* name, DWORD mode, int32_t type, std::shared_ptr<Element>& made)
{
    if (m_table.Count() >= kMaxEntries)
        return STG_E_INSUFFICIENTMEMORY;
    const uint32_t first = m_allocator->AllocateNear(0);
    // Cluster 0 means that none could be had, so it can also serve as the end mark when a chain is
    // followed.
    if (first == 0)
        return STG_E_INSUFFICIENTMEMORY;
    auto element = std::make_shared<Element>();
    element->name = EntryName(name);
    element->type = type;
    element->start = StreamPosition::At(0, first, false);
    element->end = element->start;
    element->mode = mode;
    element->changed = true;
    if (HRESULT hr = m_table.Append(element); FAILED(hr)) {
        // Nothing refers to the cluster when the append fails, so it would stay marked as used if
        // it were not given back.
        m_allocator->FreeCluster(first);
        return hr;
    }
    m_directoryChanged = true;
    made = std::move(element);
    return S_OK;
}

void KelStorage::FreeElement(Element& element, int depth)
{
    // An open storage may hold entries not yet written to the file, so its table in memory comes
    // before the directory on disk. The depth limit guards just the branch that reads the disk.
    if (element.liveStorage) {
        const ElementTable::Entries inside = element.liveStorage->m_table.All();
        for (const auto& entry : inside)
            FreeElement(*entry, depth + 1);
    } else if (element.type == kStorageType && depth < kMaxDestroyDepth) {
        // The children are read out of this element's own chain, so they must be dealt with before
        // that chain is freed below. If the directory cannot be read, they keep their clusters.
        ElementTable::Entries inside;
        if (ElementTable::ReadEntries(*m_allocator, element, inside, nullptr))
            for (const auto& entry : inside)
                FreeElement(*entry, depth + 1);
    }
    m_allocator->FreeChain(element.start);
    // Objects still open on the element share it and see this flag.
    element.destroyed = true;
    ++element.chainGeneration;
}

HRESULT KelStorage::DestroyEntry(size_t index)
{
    // The local shared pointer keeps the element alive through the removal from the table. The
    // index is valid only until Remove, so callers must look it up again afterwards.
    std::shared_ptr<Element> element = m_table.At(index);
    FreeElement(*element, 0);
    m_table.Remove(index);
    m_directoryChanged = true;
    return S_OK;
}

HRESULT KelStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream)
{
    if (!stream)
        return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    return GuardedCall([&]() -> HRESULT {
        const std::u16string entryName = EntryName(name);
        if (int index = m_table.Find(entryName, kStreamType); index >= 0) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            // Replacing makes a new element and does not empty the old one: a stream still open on
            // the old one does not turn into a view of the new content.
            DestroyEntry(static_cast<size_t>(index));
        }
        std::shared_ptr<Element> element;
        if (HRESULT hr = MakeEntry(name, mode, kStreamType, element); FAILED(hr))
            return hr;
        *stream = new KelStream(this, std::move(element));
        return S_OK;
    });
}

HRESULT KelStorage::OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** stream)
{
    if (!stream)
        return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    return GuardedCall([&]() -> HRESULT {
        const int index = m_table.Find(EntryName(name), kStreamType);
        if (index < 0)
            return STG_E_FILENOTFOUND;
        const std::shared_ptr<Element>& element = m_table.At(static_cast<size_t>(index));
        // The mode is kept on the shared element, so Stat and EnumElements report that of the
        // latest opener, for earlier openers too.
        element->mode = mode;
        *stream = new KelStream(this, element);
        return S_OK;
    });
}

HRESULT KelStorage::CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    try {
        const std::u16string entryName = EntryName(name);
        if (int index = m_table.Find(entryName, kStorageType); index >= 0) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            // Everything inside the old storage is freed with it, and storages still open below it
            // become unusable as well.
            DestroyEntry(static_cast<size_t>(index));
        }
        std::shared_ptr<Element> element;
        if (HRESULT hr = MakeEntry(name, mode, kStorageType, element); FAILED(hr))
            return hr;
        *storage = new KelStorage(nullptr, this, std::move(element));
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT KelStorage::OpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    // Files of the oldest version did not tell storages by their type.
    const int32_t type = m_allocator->Version() == kOldestVersion ? kAnyType : kStorageType;
    const int index = m_table.Find(EntryName(name), type);
    if (index < 0)
        return STG_E_FILENOTFOUND;
    const std::shared_ptr<Element>& element = m_table.At(static_cast<size_t>(index));
    element->mode = mode;
    // One storage object per element, so that two openers never keep two directories.
    if (KelStorage* open = element->liveStorage) {
        // The caller gets the existing object with one more reference and no new load, so changes
        // not yet committed are visible to both openers.
        open->AddRef();
        *storage = open;
        return S_OK;
    }
    KelStorage* child = nullptr;
    try {
        child = new KelStorage(nullptr, this, element);
        child->m_table.Load(kTextChildTable);
    } catch (const XKel& error) {
        // A plain delete skips FinalRelease, which would commit the half-loaded table. It also
        // skips the release of the parent, so the reference taken by the constructor is given back
        // by hand, and only if the constructor finished; the null test on child tells that.
        delete child;
        if (child)
            Release();
        // An error that carries a success code is replaced, so that the caller never sees success
        // together with a null storage.
        return FAILED(error.Code()) ? error.Code() : STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        delete child;
        if (child)
            Release();
        return STG_E_INSUFFICIENTMEMORY;
    }
    *storage = child;
    return S_OK;
}

// Walks from the other storage up through its parents. A storage counts as containing itself, and
// one from another file ends at its own root without a match.
bool KelStorage::Contains(const KelStorage* other) const
{
    for (const KelStorage* at = other; at; at = at->m_parent)
        if (at == this)
            return true;
    return false;
}

// Copies one element through the public interfaces alone, so the destination may be any
// implementation of IStorage. Elements that are neither stream nor storage are passed over with
// success.
HRESULT KelStorage::CopyElementTo(const Element& element, IStorage* destination)
{
    const OLECHAR* name = element.name.c_str();
    if (element.type == kStreamType) {
        COMPtr<IStream> source;
        if (HRESULT hr = OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE, 0, source.ClearForOutput()); FAILED(hr))
            return hr;
        COMPtr<IStream> target;
        if (HRESULT hr = destination->CreateStream(name, kCopyStreamMode, 0, 0, target.ClearForOutput()); FAILED(hr))
            return hr;
        ULARGE_INTEGER all;
        // The size is fixed before copying starts, so the copy stops there.
        all.QuadPart = static_cast<uint64_t>(element.Size());
        return source->CopyTo(target.get(), all, nullptr, nullptr);
    }
    if (element.type != kStorageType)
        return S_OK;
    COMPtr<IStorage> source;
    if (HRESULT hr = OpenStorage(name, nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, source.ClearForOutput()); FAILED(hr))
        return hr;
    COMPtr<IStorage> target;
    HRESULT hr = destination->CreateStorage(name, kCopyStorageMode, 0, 0, target.ClearForOutput());
    if (hr == STG_E_FILEALREADYEXISTS)
        hr = destination->OpenStorage(name, nullptr, kCopyStorageMode, nullptr, 0, target.ClearForOutput());
    if (FAILED(hr))
        return hr;
    // The excluded names are not passed down: they apply to the top level of a copy, and an
    // element of the same name deeper inside is copied.
    return source->CopyTo(0, nullptr, nullptr, target.get());
}

HRESULT KelStorage::CopyTo(DWORD excludeCount, const IID*, SNB excludeNames, IStorage* destination)
{
    // Leaving out whole interfaces is not supported, and the call is refused before anything is
    // copied.
    if (excludeCount > 0)
        return STG_E_INVALIDPARAMETER;
    if (!destination)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    // Copying into itself or below itself would never end.
    if (const auto* target = dynamic_cast<const KelStorage*>(destination); target && Contains(target))
        return STG_E_ACCESSDENIED;
    return GuardedCall([&]() -> HRESULT {
        // The loop runs over its own list of shared elements, so a change to the table during
        // copying cannot upset it. The first failure ends the copy, and what was copied before it
        // stays in the destination.
        const ElementTable::Entries entries = m_table.All();
        for (const auto& entry : entries) {
            if (Excluded(excludeNames, entry->name))
                continue;
            if (HRESULT hr = CopyElementTo(*entry, destination); FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

HRESULT KelStorage::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT KelStorage::Commit(DWORD flags)
{
    if (!Usable())
        return STG_E_REVERTED;
    if (m_directoryChanged) {
        if (HRESULT hr = m_table.WriteAll(); FAILED(hr))
            return hr;
        if (m_parent) {
            // This storage's own entry, with its start, end and class, lies in the parent's
            // directory, so the parent has to write that again. Just one level is marked here; the
            // parent's own commit marks the next.
            m_parent->m_directoryChanged = true;
        } else if (HRESULT hr = m_allocator->Flush(); FAILED(hr)) {
            return hr;
        }
    } else if (!m_dataChanged) {
        return S_OK;
    }
    if (m_parent) {
        // What a storage inside the file holds is found only through the root's map and
        // header, which the root's commit writes: the root brings it all to the disk then.
        for (KelStorage* outer = m_parent; outer; outer = outer->m_parent)
            outer->m_dataChanged = true;
    } else if (!(flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE)) {
        if (HRESULT hr = m_allocator->LockBytes()->Flush(); FAILED(hr))
            return hr;
    }
    // The flags are cleared only after every step has succeeded, so a failed commit can be tried
    // again and repeats the work.
    m_directoryChanged = false;
    m_dataChanged = false;
    return S_OK;
}

HRESULT KelStorage::Revert()
{
    return E_NOTIMPL;
}

HRESULT KelStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** enumerator)
{
    if (!enumerator)
        return STG_E_INVALIDPOINTER;
    *enumerator = nullptr;
    if (!Usable())
        return STG_E_REVERTED;
    try {
        std::vector<EntryStat> items;
        items.reserve(m_table.Count());
        for (const auto& entry : m_table.All())
            items.push_back({entry->name, entry->type, entry->Size(), entry->mode});
        *enumerator = EntryEnumerator::Create(std::move(items));
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    // Create reports a failed allocation by null, which is turned into an error here.
    return *enumerator ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

HRESULT KelStorage::DestroyElement(const OLECHAR* name)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    const int index = m_table.Find(EntryName(name), kAnyType);
    if (index < 0)
        return STG_E_FILENOTFOUND;
    return GuardedCall([&] { return DestroyEntry(static_cast<size_t>(index)); });
}

HRESULT KelStorage::RenameElement(const OLECHAR* oldName, const OLECHAR* newName)
{
    if (!oldName || !newName)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    const std::u16string renamed = EntryName(newName);
    // The new name is looked up first, in both types. Renaming an element to its present name
    // therefore fails with STG_E_FILEALREADYEXISTS.
    if (m_table.Find(renamed, kAnyType) >= 0)
        return STG_E_FILEALREADYEXISTS;
    const int index = m_table.Find(EntryName(oldName), kAnyType);
    if (index < 0)
        return STG_E_FILENOTFOUND;
    // The element is shared, so an object already open on it reports the new name from its next
    // Stat on.
    m_table.At(static_cast<size_t>(index))->name = renamed;
    m_directoryChanged = true;
    return m_table.WriteEntry(static_cast<size_t>(index));
}

HRESULT KelStorage::SetElementTimes(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
                                    const FILETIME* modified)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    const int index = m_table.Find(EntryName(name), kAnyType);
    if (index < 0)
        return STG_E_FILENOTFOUND;
    // A null time leaves the stored one as it is.
    Element& element = *m_table.At(static_cast<size_t>(index));
    if (created)
        element.created = *created;
    if (accessed)
        element.accessed = *accessed;
    if (modified)
        element.modified = *modified;
    element.changed = true;
    m_directoryChanged = true;
    return S_OK;
}

HRESULT KelStorage::SetClass(REFCLSID clsid)
{
    if (!Usable())
        return STG_E_REVERTED;
    // The class belongs to the element, not to the table, so for a child it reaches the file
    // through the parent's directory.
    m_element->clsid = clsid;
    m_element->changed = true;
    m_directoryChanged = true;
    return S_OK;
}

HRESULT KelStorage::SetStateBits(DWORD, DWORD)
{
    // State bits are not kept; the call succeeds so that callers who set them as a matter of
    // course can go on.
    return S_OK;
}

HRESULT KelStorage::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    if (!Usable())
        return STG_E_REVERTED;
    // Only the lock bytes know the name of the file, so the root asks them when a name is wanted.
    // A child, or a call with STATFLAG_NONAME, is answered from the element.
    if (!m_parent && !(flags & STATFLAG_NONAME)) {
        HRESULT hr = m_allocator->LockBytes()->Stat(stat, flags);
        if (SUCCEEDED(hr)) {
            stat->type = STGTY_STORAGE;
            // The storage's own mode: lock bytes in memory know none.
            stat->grfMode = m_element->mode;
        }
        return hr;
    }
    return m_element->Describe(*stat, flags);
}

HRESULT KelStorage::GetFormatClassId(TQuonId* formatClass)
{
    if (!formatClass)
        return E_POINTER;
    *formatClass = 0;
    IKelLockBytes* kel = m_allocator->KelLockBytes();
    return kel ? kel->GetFormatClassId(formatClass) : S_FALSE;
}

HRESULT KelStorage::GetLockBytes(ILockBytes** lockBytes)
{
    if (!lockBytes)
        return E_POINTER;
    *lockBytes = m_allocator->LockBytes();
    // Success hands the caller a reference to release; S_FALSE comes with a null pointer and
    // nothing to release.
    if (!*lockBytes)
        return S_FALSE;
    (*lockBytes)->AddRef();
    return S_OK;
}

HRESULT KelStorage::ReservedNotify(LONG value)
{
    IKelLockBytes* kel = m_allocator->KelLockBytes();
    // Only the root passes the value on; a child answers S_OK without doing anything.
    return !m_parent && kel ? kel->ReservedNotify(value) : S_OK;
}

} // namespace Kel
