#pragma once
// The directory of one storage: its entries in order of creation, read from and written
// to the storage's own chain.
#include <memory>
#include <string_view>
#include <vector>

#include "app/documents/compound/ChainStream.h"

namespace Kel {

class ElementTable {
public:
    using Entries = std::vector<std::shared_ptr<Element>>;

    ElementTable(StorageAllocator* allocator, Element* own);

    // Reads the directory; a damaged one raises XKel 0x80048210 with the text given.
    void Load(const char16_t* errorText);
    // Reads the directory held in a storage element's chain and checks every entry's chain
    // (claiming its clusters when claims are given). False when anything is damaged: a
    // directory of more than 1024 entries, a short read, or a chain that does not fit.
    static bool ReadEntries(StorageAllocator& allocator, Element& storage, Entries& entries,
                            std::vector<uint8_t>* claims);
    // Reads every directory below the root once, claiming every chain, so that no two
    // chains of the file share a cluster; raises XKel 0x80048210 otherwise. The root's
    // entries, checked, come back for its table.
    static Entries CheckTree(StorageAllocator& allocator, Element& root);
    // Takes entries read and checked already (the root's from CheckTree).
    void Adopt(Entries entries) { m_entries = std::move(entries); }

    // The first entry of that name and type (0: any type), or -1.
    int Find(std::u16string_view name, int32_t type) const;
    size_t Count() const { return m_entries.size(); }
    const std::shared_ptr<Element>& At(size_t index) const { return m_entries[index]; }
    const Entries& All() const { return m_entries; }

    // STG_E_INSUFFICIENTMEMORY when the directory is full.
    HRESULT Append(std::shared_ptr<Element> element);
    void Remove(size_t index);

    // Sizes the directory's chain to the entries and writes them all from offset 0.
    HRESULT WriteAll();
    // Rewrites one entry where it stands.
    HRESULT WriteEntry(size_t index);

private:
    Entries m_entries;
    ChainStream m_stream;
};

} // namespace Kel
