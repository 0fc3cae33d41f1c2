#pragma once
// A storage of the program's own compound file behind IStorage. The root storage owns the
// file's allocator and its lock bytes; a child holds a reference to its parent. Nothing is
// written to the directories, the map or the header before a commit (or the last release,
// which commits), and then only what changed: children before their parent, the header last.
#include <memory>
#include <vector>

#include "app/documents/compound/ElementTable.h"
#include "app/documents/compound/KelInterfaces.h"
#include "platform/com/ComObject.h"

namespace Kel {

class KelStream;

class KelStorage final : public ComObject<IStorage, IKelStorage> {
public:
    // A new file on the lock bytes with the cluster shift (0: the default), or the file the
    // lock bytes hold; one reference. Throw XKel when the file is damaged or foreign.
    static KelStorage* CreateRoot(ILockBytes* lockBytes, DWORD mode, uint32_t shift);
    static KelStorage* OpenRoot(ILockBytes* lockBytes, DWORD mode);

    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                         IStream** stream) override;
    HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override;
    HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStorage** storage) override;
    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                        IStorage** storage) override;
    HRESULT CopyTo(DWORD excludeCount, const IID* excludeIids, SNB excludeNames, IStorage* destination) override;
    HRESULT MoveElementTo(const OLECHAR* name, IStorage* destination, const OLECHAR* newName, DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) override;
    HRESULT DestroyElement(const OLECHAR* name) override;
    HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override;
    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
                            const FILETIME* modified) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD bits, DWORD mask) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    HRESULT GetFormatClassId(TQuonId* formatClass) override;
    HRESULT GetLockBytes(ILockBytes** lockBytes) override;
    HRESULT ReservedNotify(LONG value) override;

    StorageAllocator& Allocator() const { return *m_allocator; }
    // What a stream of this storage changed.
    void NoteWrite(bool sizeChanged);
    void NoteSizeChange() { m_directoryChanged = true; }
    void AddStream(KelStream* stream);
    void RemoveStream(KelStream* stream);

private:
    KelStorage(std::unique_ptr<StorageAllocator> allocator, KelStorage* parent, std::shared_ptr<Element> element);
    ~KelStorage() override;
    void FinalRelease() override;

    bool Usable() const { return !m_element->destroyed; }
    HRESULT MakeEntry(const OLECHAR* name, DWORD mode, int32_t type, std::shared_ptr<Element>& made);
    HRESULT DestroyEntry(size_t index);
    // Frees the chains of an element and, for a storage, of everything inside it.
    void FreeElement(Element& element, int depth);
    bool Contains(const KelStorage* other) const;
    HRESULT CopyElementTo(const Element& element, IStorage* destination);

    std::unique_ptr<StorageAllocator> m_ownAllocator;
    StorageAllocator* m_allocator;
    KelStorage* m_parent;
    std::shared_ptr<Element> m_element;
    ElementTable m_table;
    std::vector<KelStream*> m_streams;
    bool m_directoryChanged = false;
    bool m_dataChanged = false;
};

} // namespace Kel
