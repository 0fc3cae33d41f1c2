/*
 * Implements the storage and stream objects that callers hold, as views over the nodes of one
 * CompoundFile. MakeRootStorage makes the root object; others come from a storage's create and
 * open calls or from a stream's Clone, and share the file, its mutex and its nodes. Stream data
 * passes through the file's Read and Write, while changes to names, classes and times edit the
 * nodes and mark the file dirty for a later commit. An object counts itself in its node's
 * openCount while it lives. Once the root object goes the file is closed, and checked calls on
 * objects that remain return STG_E_REVERTED.
 */
#include <new>

#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/storage/internal/Common.h"
#include "platform/storage/internal/Objects.h"

namespace storage_detail {
namespace {

constexpr size_t kCopyChunk = 64 * 1024;
// The mode of elements that a copy creates.
constexpr DWORD kCopyMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The STATSTG of an element, without its name.
STATSTG StatOf(const Node& node, DWORD mode)
{
    STATSTG s{};
    s.type = node.type;
    // Only stream nodes get a StreamData when they are created, so data must not be followed for a
    // storage, whose size stays 0.
    if (node.type == STGTY_STREAM)
        s.cbSize.QuadPart = node.data->size;
    s.mtime = node.modified;
    s.ctime = node.created;
    s.grfMode = mode;
    s.clsid = node.clsid;
    s.grfStateBits = node.stateBits;
    return s;
}

// Runs inside a final Release, where nothing may be thrown.
void ReportLostChanges(CompoundFile& file, HRESULT hr) noexcept
{
    STATSTG stat{};
    // Without a name the text speaks of a storage in memory, and the free at the end gets a null
    // pointer, which it ignores.
    if (FAILED(file.LockBytes()->Stat(&stat, STATFLAG_DEFAULT)))
        stat.pwcsName = nullptr;
    // Building the text allocates. An exception leaving this noexcept function would end the
    // program, so when memory runs out the report is dropped.
    try {
        const std::u16string name = stat.pwcsName ? u"\"" + std::u16string(stat.pwcsName) + u"\"" : u"a storage in memory";
        ReportStorageFailure(u"The last changes to " + name + u" could not be written (error " + HResultText(hr) +
                             u"); the file keeps its state before them.");
    } catch (const std::bad_alloc&) {
    }
    // Outside the try block, so the name is freed even when building the text failed.
    CoTaskMemFree(stat.pwcsName);
}

// A null list excludes nothing; otherwise the walk ends at the list's closing null pointer.
bool IsExcluded(SNB names, const std::u16string& name)
{
    for (OLECHAR** p = names; p && *p; ++p)
        if (CompareNames(*p, name) == 0)
            return true;
    return false;
}

// Copies from offset 0 to the end, whatever the positions of open stream objects. A stream of
// 200,000 bytes takes three pieces of 65,536 and one of 3,392; a fifth read then returns 0 and
// ends the loop.
HRESULT CopyStreamData(CompoundFile& file, StreamData& data, IStream* destination)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!buffer)
        return STG_E_INSUFFICIENTMEMORY;
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        if (HRESULT hr = file.Read(data, offset, buffer.get(), kCopyChunk, got); FAILED(hr))
            return hr;
        if (got == 0)
            return S_OK;
        ULONG put = 0;
        if (HRESULT hr = destination->Write(buffer.get(), static_cast<ULONG>(got), &put); FAILED(hr))
            return hr;
        // A destination that reports success but takes fewer bytes would leave a hole in the copy,
        // so the copy stops here.
        if (put != got)
            return STG_E_MEDIUMFULL;
        offset += got;
    }
}

// Declared ahead because the two functions call each other: CopyNodeTo copies each child through
// CopyElementTo, which comes back here for a child storage.
HRESULT CopyNodeTo(CompoundFile& file, const Node& source, IStorage* destination, bool streams, bool storages,
                   SNB exclude);

HRESULT CopyElementTo(CompoundFile& file, const Node& child, IStorage* destination, const OLECHAR* name)
{
    if (child.type == STGTY_STREAM) {
        IStream* target = nullptr;
        // STGM_CREATE makes a stream replace an element that already has the name. Storages are
        // treated differently below: an existing one is kept and merged into.
        if (HRESULT hr = destination->CreateStream(name, kCopyMode | STGM_CREATE, 0, 0, &target); FAILED(hr))
            return hr;
        HRESULT hr = CopyStreamData(file, *child.data, target);
        target->Release();
        return hr;
    }
    IStorage* target = nullptr;
    HRESULT hr = destination->OpenStorage(name, nullptr, kCopyMode, nullptr, 0, &target);
    // Only a missing storage is created. Where the destination is a StorageObject, a stream of
    // that name also counts as missing; CreateStorage then fails with STG_E_FILEALREADYEXISTS,
    // because STGM_CREATE is not given.
    if (hr == STG_E_FILENOTFOUND)
        hr = destination->CreateStorage(name, kCopyMode, 0, 0, &target);
    if (FAILED(hr))
        return hr;
    // The exclusions of a CopyTo call hold for its top level only; below it everything is copied.
    hr = CopyNodeTo(file, child, target, true, true, nullptr);
    target->Release();
    return hr;
}

HRESULT CopyNodeTo(CompoundFile& file, const Node& source, IStorage* destination, bool streams, bool storages,
                   SNB exclude)
{
    // A source without a class leaves the destination's class as it is, and the same goes for
    // state bits of 0 below.
    if (source.clsid != CLSID_NULL)
        if (HRESULT hr = destination->SetClass(source.clsid); FAILED(hr))
            return hr;
    if (source.stateBits)
        destination->SetStateBits(source.stateBits, 0xFFFFFFFF);
    // A copy into the storage itself must not meet its own new elements.
    std::vector<std::shared_ptr<Node>> children = source.children;
    for (const auto& child : children) {
        if ((child->type == STGTY_STREAM && !streams) || (child->type == STGTY_STORAGE && !storages))
            continue;
        if (IsExcluded(exclude, child->name))
            continue;
        // Stops at the first failure; the elements copied before it stay in the destination.
        if (HRESULT hr = CopyElementTo(file, *child, destination, child->name.c_str()); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// An element as the enumerator hands it out: its STATSTG and its name, which each
// element handed out gets a copy of in task memory.
struct ElementItem {
    std::u16string name;
    STATSTG stat;
};

// The policy by which Enumerator copies an item out to its caller and undoes such a copy.
struct ElementCopy {
    using Element = STATSTG;
    static HRESULT Copy(STATSTG& out, const ElementItem& item)
    {
        out = item.stat;
        // The STATSTG from StatOf has a null name, so the name made here is the only memory the
        // copy owns. If it cannot be made, the field is null and Destroy has nothing to free.
        out.pwcsName = CopyName(item.name);
        return out.pwcsName ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }
    static void Destroy(STATSTG& out)
    {
        CoTaskMemFree(out.pwcsName);
        out.pwcsName = nullptr;
    }
    static constexpr HRESULT kBadPointer = STG_E_INVALIDPOINTER;
    static constexpr HRESULT kNoMemory = STG_E_INSUFFICIENTMEMORY;
};

using ElementEnumerator = Enumerator<IEnumSTATSTG, ElementItem, ElementCopy>;

// What a stream and a storage object share: the file, the element they stand for and the
// mode they opened it in. Every call runs under the file's lock, and so does the last Release.
template <typename Entry>
class ElementObject : public ComObject<Entry> {
protected:
    // Raises openCount, on which OpenElement bases its refusal. The caller has to hold the file's
    // mutex, except in MakeRootStorage, where no other object shares the file yet.
    ElementObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode)
        : m_file(std::move(file)), m_node(std::move(node)), m_mode(mode)
    {
        ++m_node->openCount;
    }
    // Runs inside FinalRelease with the mutex held. The body comes before the members are
    // destroyed, so m_node is still valid.
    ~ElementObject() override { --m_node->openCount; }

    // What the last Release does to the file before the object goes.
    virtual void Closing() {}

    // The file is closed by the root's last Release or by a failed Revert; a node is marked
    // reverted when its element is destroyed or replaced. The object stays valid memory in both
    // cases, but no longer has anything to work on.
    HRESULT Check() const { return m_file->closed || m_node->reverted ? STG_E_REVERTED : S_OK; }
    HRESULT CheckWritable() const
    {
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        return Writes(m_mode) ? S_OK : STG_E_ACCESSDENIED;
    }

    // The same thread can take this file's mutex again while it holds it: MoveElementTo calls
    // DestroyElement under the lock, and a copy within one file calls back into its objects. The
    // mutex has to allow that.
    std::shared_ptr<CompoundFile> m_file;
    std::shared_ptr<Node> m_node;
    // Belongs to this object alone. The file's own writable and transacted flags come from the
    // mode of the root.
    DWORD m_mode;

private:
    void FinalRelease() override
    {
        // The local reference keeps the file, and with it the mutex, alive after the object's own
        // reference is gone. It is declared before the lock so that the unlock happens first.
        auto file = m_file;
        std::lock_guard lock(file->mutex);
        // Called before the delete, because in the base destructor a virtual call would no longer
        // reach StorageObject's version.
        Closing();
        delete this;
    }
};

class StreamObject final : public ElementObject<ComInterface<IStream, ISequentialStream>> {
public:
    StreamObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode, uint64_t position = 0)
        : ElementObject(std::move(file), std::move(node), mode), m_position(position)
    {
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = StartTransfer(buffer, count, read, Reads(m_mode)); FAILED(hr))
            return hr;
        size_t done = 0;
        HRESULT hr = m_file->Read(*m_node->data, m_position, buffer, count, done);
        // Advances by what was really read, also when the call fails partway, so that position and
        // reported count agree.
        m_position += done;
        if (read)
            *read = static_cast<ULONG>(done);
        return hr;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = StartTransfer(buffer, count, written, Writes(m_mode)); FAILED(hr))
            return hr;
        size_t done = 0;
        HRESULT hr = m_file->Write(*m_node->data, m_position, buffer, count, done);
        m_position += done;
        if (written)
            *written = static_cast<ULONG>(done);
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(m_position);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(m_node->data->size);
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        int64_t target = 0;
        // The sum is checked for overflow as well as for sign. From position 100 a move of -101
        // gives -1 and is refused; from position 1 a move of INT64_MAX overflows and is refused.
        // The position then stays as it was.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<uint64_t>(target);
        if (newPosition)
            newPosition->QuadPart = m_position;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = CheckWritable(); FAILED(hr))
            return hr;
        // The position is left alone, even when the new size is below it.
        return m_file->Resize(*m_node->data, newSize.QuadPart);
    }

    HRESULT CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override
    {
        std::lock_guard lock(m_file->mutex);
        // Cleared before the checks, so that each early return below reports 0 bytes.
        if (read)
            read->QuadPart = 0;
        if (written)
            written->QuadPart = 0;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (!destination)
            return STG_E_INVALIDPOINTER;
        if (!Reads(m_mode))
            return STG_E_ACCESSDENIED;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
        if (!buffer)
            return STG_E_INSUFFICIENTMEMORY;
        uint64_t totalRead = 0;
        uint64_t totalWritten = 0;
        HRESULT hr = S_OK;
        while (totalRead < count.QuadPart) {
            // The minimum is taken in 64 bits before narrowing, so a caller may pass a huge count
            // to mean the rest of the stream.
            size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, count.QuadPart - totalRead));
            size_t got = 0;
            hr = m_file->Read(*m_node->data, m_position, buffer.get(), want, got);
            // Reading 0 bytes means the end of the stream. hr is still a success then, so asking
            // for more than there is does not fail.
            if (FAILED(hr) || got == 0)
                break;
            // Moves by the bytes read, before the write is tried. If 65,536 bytes are read and the
            // destination takes 10,000, the position has advanced by 65,536, the counts say 65,536
            // and 10,000, and the result is STG_E_MEDIUMFULL.
            m_position += got;
            totalRead += got;
            ULONG put = 0;
            hr = destination->Write(buffer.get(), static_cast<ULONG>(got), &put);
            totalWritten += put;
            if (FAILED(hr))
                break;
            if (put < got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
        }
        if (read)
            read->QuadPart = totalRead;
        if (written)
            written->QuadPart = totalWritten;
        return hr;
    }

    HRESULT Commit(DWORD) override
    {
        // In direct mode this commits the whole file and not just this stream, since the file has
        // a single commit.
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        // A direct file takes the stream's bytes now; a transacted one at its own Commit.
        if (!m_file->transacted && m_file->writable && Writes(m_mode))
            return m_file->Commit();
        return S_OK;
    }
    // A stream has no transaction of its own; changes are undone through the Revert of a
    // transacted root.
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        std::lock_guard lock(m_file->mutex);
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        *stat = StatOf(*m_node, m_mode);
        if (!(flags & STATFLAG_NONAME)) {
            stat->pwcsName = CopyName(m_node->name);
            if (!stat->pwcsName)
                return STG_E_INSUFFICIENTMEMORY;
        }
        return S_OK;
    }

    // The clone shares the node and its data but keeps its own position. It also raises openCount,
    // so the element counts as open until the original and all clones are released.
    HRESULT Clone(IStream** stream) override
    {
        std::lock_guard lock(m_file->mutex);
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        *stream = new (std::nothrow) StreamObject(m_file, m_node, m_mode, m_position);
        return *stream ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

private:
    ~StreamObject() override = default;

    // What a read or a write of count bytes checks first; the count done starts at 0.
    HRESULT StartTransfer(const void* buffer, ULONG count, ULONG* done, bool allowed)
    {
        // Cleared before the checks, so a refused transfer reports 0 bytes.
        if (done)
            *done = 0;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        if (!allowed)
            return STG_E_ACCESSDENIED;
        return S_OK;
    }

    uint64_t m_position = 0;
};

class StorageObject final : public ElementObject<IStorage> {
public:
    StorageObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode, bool root)
        : ElementObject(std::move(file), std::move(node), mode), m_root(root)
    {
    }

    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override
    {
        // CreateElement finds or makes the node, and HandOutChild does the locking and wraps the
        // node in an object.
        return HandOutChild<StreamObject>(name, false, mode, STGTY_STREAM, &StorageObject::CreateElement, stream);
    }

    HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD, IStream** stream) override
    {
        return HandOutChild<StreamObject>(name, reserved1 != nullptr, mode, STGTY_STREAM,
                                          &StorageObject::OpenReadableStream, stream);
    }

    HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage) override
    {
        // The last argument goes to the new object's root flag, so a child storage neither closes
        // the file nor takes its name.
        return HandOutChild<StorageObject>(name, false, mode, STGTY_STORAGE, &StorageObject::CreateElement, storage,
                                           false);
    }

    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB, DWORD,
                        IStorage** storage) override
    {
        return HandOutChild<StorageObject>(name, priority != nullptr, mode, STGTY_STORAGE,
                                           &StorageObject::OpenElement, storage, false);
    }

    HRESULT CopyTo(DWORD excludeCount, const IID* excludeIids, SNB excludeNames, IStorage* destination) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (!destination)
            return STG_E_INVALIDPOINTER;
        if (excludeCount && !excludeIids)
            return STG_E_INVALIDPOINTER;
        bool streams = true;
        bool storages = true;
        // Only these two interfaces matter; other identifiers are ignored. With both listed, just
        // the class and the state bits are copied.
        for (DWORD i = 0; i < excludeCount; ++i) {
            if (excludeIids[i] == IID_IStream)
                streams = false;
            else if (excludeIids[i] == IID_IStorage)
                storages = false;
        }
        if (Contains(*m_node, destination))
            return STG_E_ACCESSDENIED;
        return CopyNodeTo(*m_file, *m_node, destination, streams, storages, excludeNames);
    }

    HRESULT MoveElementTo(const OLECHAR* name, IStorage* destination, const OLECHAR* newName, DWORD flags) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (!destination || !newName)
            return STG_E_INVALIDPOINTER;
        if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY)
            return STG_E_INVALIDFLAG;
        if (flags == STGMOVE_MOVE && !Writes(m_mode))
            return STG_E_ACCESSDENIED;
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        int index = m_node->Find(key);
        if (index < 0)
            return STG_E_FILENOTFOUND;
        std::shared_ptr<Node> child = m_node->children[index];
        // An element in use cannot be moved or copied this way, and a storage cannot go into its
        // own subtree.
        if (child->AnyOpen() || Contains(*child, destination))
            return STG_E_ACCESSDENIED;
        if (HRESULT hr = CopyElementTo(*m_file, *child, destination, newName); FAILED(hr))
            return hr;
        // A move is a copy followed by a removal. The source goes only after the whole copy
        // succeeded, so a failure before that leaves it in place.
        if (flags == STGMOVE_MOVE)
            return DestroyElement(name);
        return S_OK;
    }

    HRESULT Commit(DWORD) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (!m_file->writable)
            return S_OK;
        // Elements inside a transacted file are part of its transaction.
        if (!m_root && m_file->transacted)
            return S_OK;
        // Reached by the root, and in direct mode by an inner storage too; either way the whole
        // file is committed.
        return m_file->Commit();
    }

    HRESULT Revert() override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        // Only the root of a transacted file has changes of its own to drop; for other storages
        // the call succeeds without effect.
        if (!m_root || !m_file->transacted)
            return S_OK;
        --m_node->openCount;
        HRESULT hr = m_file->Revert();
        if (FAILED(hr)) {
            // Without a usable tree the file is closed, so that later calls on its objects fail in
            // Check.
            m_file->Close();
            return hr;
        }
        // The file's root may be another node after the Revert, so this object has to follow it
        // and count itself open there.
        m_node = m_file->root;
        ++m_node->openCount;
        return S_OK;
    }

    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** enumerator) override
    {
        std::lock_guard lock(m_file->mutex);
        if (!enumerator)
            return STG_E_INVALIDPOINTER;
        *enumerator = nullptr;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        try {
            // The enumerator gets a snapshot: elements created, renamed or destroyed later do not
            // change what it returns. The mode is 0 because listing opens nothing.
            ElementEnumerator::Items items;
            items.reserve(m_node->children.size());
            for (const auto& child : m_node->children)
                items.push_back({child->name, StatOf(*child, 0)});
            *enumerator = ElementEnumerator::Create(std::move(items));
        } catch (const std::bad_alloc&) {
            // Exceptions must not cross a COM call, so running out of memory becomes a result
            // code.
            return STG_E_INSUFFICIENTMEMORY;
        }
        return *enumerator ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

    HRESULT DestroyElement(const OLECHAR* name) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        if (!Writes(m_mode))
            return STG_E_ACCESSDENIED;
        int index = m_node->Find(key);
        if (index < 0)
            return STG_E_FILENOTFOUND;
        // Objects may still be open on the element and keep its node alive through their
        // shared_ptr. The mark makes their next checked call return STG_E_REVERTED.
        m_node->children[index]->MarkReverted();
        m_node->children.erase(m_node->children.begin() + index);
        Touch();
        return S_OK;
    }

    HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        std::u16string from;
        std::u16string to;
        if (HRESULT hr = CheckElementName(oldName, from); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckElementName(newName, to); FAILED(hr))
            return hr;
        if (!Writes(m_mode))
            return STG_E_ACCESSDENIED;
        int index = m_node->Find(from);
        if (index < 0)
            return STG_E_FILENOTFOUND;
        int clash = m_node->Find(to);
        // A clash with the element itself is allowed, so a new name that compares equal to the old
        // one goes through.
        if (clash >= 0 && clash != index)
            return STG_E_FILEALREADYEXISTS;
        std::shared_ptr<Node> child = m_node->children[index];
        if (child->AnyOpen())
            return STG_E_ACCESSDENIED;
        // Taken out, renamed and put back, so that Insert works with the new name. The local
        // shared_ptr keeps the node alive while it is out of the list.
        m_node->children.erase(m_node->children.begin() + index);
        child->name = to;
        m_node->Insert(std::move(child));
        Touch();
        return S_OK;
    }

    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* created, const FILETIME*,
                            const FILETIME* modified) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = CheckWritable(); FAILED(hr))
            return hr;
        // A null name means this storage itself.
        Node* target = m_node.get();
        if (name) {
            std::u16string key;
            if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
                return hr;
            int index = m_node->Find(key);
            if (index < 0)
                return STG_E_FILENOTFOUND;
            target = m_node->children[index].get();
        }
        // Null times are left unchanged, and the access time is ignored.
        if (created)
            target->created = *created;
        if (modified)
            target->modified = *modified;
        // Set directly and not through Touch, which would replace the modification time just given
        // with the current one.
        m_file->dirty = true;
        return S_OK;
    }

    HRESULT SetClass(REFCLSID clsid) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = CheckWritable(); FAILED(hr))
            return hr;
        m_node->clsid = clsid;
        m_file->dirty = true;
        return S_OK;
    }

    HRESULT SetStateBits(DWORD bits, DWORD mask) override
    {
        std::lock_guard lock(m_file->mutex);
        if (HRESULT hr = CheckWritable(); FAILED(hr))
            return hr;
        // Bits outside the mask are kept and those inside it are taken from the call. With state
        // 0xF0, bits 0x0F and mask 0x3C, 0xC0 is kept and 0x0C is added, giving 0xCC.
        m_node->stateBits = (m_node->stateBits & ~mask) | (bits & mask);
        m_file->dirty = true;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        std::lock_guard lock(m_file->mutex);
        if (!stat)
            return STG_E_INVALIDPOINTER;
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        *stat = StatOf(*m_node, m_mode);
        if (flags & STATFLAG_NONAME)
            return S_OK;
        if (m_root) {
            // The root is named by its file, when it has one.
            STATSTG file{};
            if (SUCCEEDED(m_file->LockBytes()->Stat(&file, STATFLAG_DEFAULT)) && file.pwcsName) {
                // The name from the lock bytes is already task memory, so it passes to the caller
                // without a copy.
                stat->pwcsName = file.pwcsName;
                return S_OK;
            }
        }
        stat->pwcsName = CopyName(m_node->name);
        return stat->pwcsName ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

private:
    ~StorageObject() override = default;
    void Closing() override
    {
        // Only the root ends the file; other storages just go. After a failed Revert the file is
        // closed already and must not be committed.
        if (!m_root || m_file->closed)
            return;
        // A direct file keeps what was done to it; a transacted one drops what was not
        // committed. Nobody is left to hear of a failure but the report.
        if (m_file->WritesThrough())
            if (HRESULT hr = m_file->Commit(); FAILED(hr))
                ReportLostChanges(*m_file, hr);
        // From here on, streams and storages that outlive the root fail in Check, though their
        // shared_ptr still keeps the file object in memory.
        m_file->Close();
    }

    // Whether the destination lies in the tree of that node (a copy there would never end).
    static bool Contains(const Node& tree, IStorage* destination)
    {
        // Another implementation's storage has no node to compare, so it counts as lying outside
        // the tree.
        auto* other = dynamic_cast<StorageObject*>(destination);
        if (!other)
            return false;
        // Walks the tree with its own stack, so deep nesting does not use up the call stack. Nodes
        // are compared by address, so any object open on a node in the tree is recognised.
        std::vector<const Node*> pending{&tree};
        while (!pending.empty()) {
            const Node* n = pending.back();
            pending.pop_back();
            if (n == other->m_node.get())
                return true;
            for (const auto& c : n->children)
                pending.push_back(c.get());
        }
        return false;
    }
    void Touch()
    {
        m_node->modified = CurrentFileTime();
        m_file->dirty = true;
    }

    // Adds a new node under the name. With STGM_CREATE an existing element gives way whatever its
    // type, so a stream can replace a storage, but not while it is open.
    HRESULT CreateElement(const OLECHAR* name, DWORD mode, DWORD type, std::shared_ptr<Node>& out)
    {
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckMode(mode); FAILED(hr))
            return hr;
        std::u16string key;
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr;
        if (!Writes(m_mode))
            return STG_E_ACCESSDENIED;
        int index = m_node->Find(key);
        if (index >= 0) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            std::shared_ptr<Node> old = m_node->children[index];
            if (old->AnyOpen())
                return STG_E_ACCESSDENIED;
            // Marked as in DestroyElement before it leaves the list; the local shared_ptr holds
            // the node until this block ends.
            old->MarkReverted();
            m_node->children.erase(m_node->children.begin() + index);
        }
        try {
            auto node = std::make_shared<Node>();
            node->name = key;
            node->type = type;
            // Streams get their data and keep zero times; storages get the current time and no
            // data.
            if (type == STGTY_STREAM) {
                node->data = std::make_shared<StreamData>();
            } else {
                node->created = node->modified = CurrentFileTime();
            }
            m_node->Insert(node);
            out = std::move(node);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        Touch();
        return S_OK;
    }

    // Finds an existing node without changing the tree. The open count is raised only later, by
    // the constructor of the object made over the node.
    HRESULT OpenElement(const OLECHAR* name, DWORD mode, DWORD type, std::shared_ptr<Node>& out)
    {
        if (HRESULT hr = Check(); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckMode(mode); FAILED(hr))
            return hr;
        if (mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE))
            return STG_E_INVALIDFLAG;
        std::u16string key;
        // No element can bear an invalid name, so opening one reports a missing element, while
        // creating one reports the bad name.
        if (HRESULT hr = CheckElementName(name, key); FAILED(hr))
            return hr == STG_E_INVALIDNAME ? STG_E_FILENOTFOUND : hr;
        int index = m_node->Find(key);
        // An element of the other type counts as missing too. CopyElementTo meets this when a
        // stream already has the name of the storage it wants to open.
        if (index < 0 || m_node->children[index]->type != type)
            return STG_E_FILENOTFOUND;
        // A child cannot gain write access through a parent that was opened only for reading.
        if (Writes(mode) && !Writes(m_mode))
            return STG_E_ACCESSDENIED;
        // Elements inside a file are always opened alone.
        if (m_node->children[index]->openCount > 0)
            return STG_E_ACCESSDENIED;
        out = m_node->children[index];
        return S_OK;
    }

    // A stream only opens when its bytes were read whole and fit in memory.
    HRESULT OpenReadableStream(const OLECHAR* name, DWORD mode, DWORD type, std::shared_ptr<Node>& out)
    {
        if (HRESULT hr = OpenElement(name, mode, type, out); FAILED(hr))
            return hr;
        if (out->data->corrupt)
            return STG_E_DOCFILECORRUPT;
        // The limit itself is allowed: a size of 0x7FFFFFFF opens and 0x80000000 is refused.
        if (out->data->size > kMaxStorageStreamSize)
            return STG_E_DOCFILETOOLARGE;
        return S_OK;
    }

    // A new Object over the element that find makes or opens, handed out through out; a
    // reserved argument given refuses the call.
    template <typename Object, typename Out, typename... Extra>
    HRESULT HandOutChild(const OLECHAR* name, bool reservedGiven, DWORD mode, DWORD type,
                         HRESULT (StorageObject::*find)(const OLECHAR*, DWORD, DWORD, std::shared_ptr<Node>&),
                         Out** out, Extra... extra)
    {
        // Held from the search until the object exists. Otherwise two threads could both find
        // openCount at 0 before either constructor raised it, and open the same element twice.
        std::lock_guard lock(m_file->mutex);
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (reservedGiven)
            return STG_E_INVALIDPARAMETER;
        std::shared_ptr<Node> node;
        if (HRESULT hr = (this->*find)(name, mode, type, node); FAILED(hr))
            return hr;
        *out = new (std::nothrow) Object(m_file, node, mode, extra...);
        return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

    // True only for the object from MakeRootStorage. It decides whether Revert acts, whether Stat
    // asks for the file's name and whether the last Release closes the file.
    bool m_root;
};

} // namespace

// Looks only at combinations that are wrong for any call; whether a mode suits creating or opening
// is up to the callers.
HRESULT CheckMode(DWORD mode)
{
    if ((mode & kAccessMask) == kAccessMask)
        return STG_E_INVALIDFLAG;
    // The share modes are values and not separate flags, running from 0x10 to 0x40 in steps of
    // 0x10. A greater one such as 0x50 names none of them, while 0 is accepted.
    if ((mode & kShareMask) > STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    if ((mode & STGM_CREATE) && (mode & STGM_CONVERT))
        return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT MakeRootStorage(std::shared_ptr<CompoundFile> file, DWORD mode, IStorage** out)
{
    try {
        // The flags are set before the root object exists, so its first call already finds them.
        file->transacted = (mode & STGM_TRANSACTED) != 0;
        file->writable = Writes(mode);
        // Copied out before the file pointer is moved into the constructor call, since arguments
        // may be evaluated in any order.
        auto root = file->root;
        *out = new StorageObject(std::move(file), std::move(root), mode, true);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

} // namespace storage_detail
