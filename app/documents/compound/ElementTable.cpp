/*
 * Keeps a storage's directory as a list of shared Elements and moves it to and from the storage's
 * chain in records of fixed size. ReadEntries decodes and checks for both ways in: Load for one
 * directory, CheckTree for the whole file, whose root entries can then go to Adopt. Append and
 * Remove change only the list, so WriteAll must follow them; WriteEntry suits a change that leaves
 * count and order alone.
 */
#include "app/documents/compound/ElementTable.h"

#include <new>

#include "base/errors/Errors.h"

namespace Kel {

using namespace compound;

namespace {

// An exclusive bound in bytes: 1025 entries of 128 bytes make 131200, so a size of 131199 still
// passes and divides down to 1024 entries.
constexpr int32_t kDirectoryLimit = (kMaxEntries + 1) * kEntrySize;

} // namespace

ElementTable::ElementTable(StorageAllocator* allocator, Element* own) : m_stream(allocator, own) {}

bool ElementTable::ReadEntries(StorageAllocator& allocator, Element& storage, Entries& entries,
                               std::vector<uint8_t>* claims)
{
    entries.clear();
    const int32_t size = storage.Size();
    if (size < 0 || size >= kDirectoryLimit)
        return false;
    // Bytes behind the last whole entry are ignored: a size of 300 gives 2 entries.
    const uint32_t count = static_cast<uint32_t>(size) / kEntrySize;
    std::vector<uint8_t> bytes(count * kEntrySize);
    ChainStream reader(&allocator, &storage);
    uint32_t read = 0;
    if (FAILED(reader.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), read)) || read < bytes.size())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto element = std::make_shared<Element>();
        element->Decode(bytes.data() + i * kEntrySize);
        // Only the cluster is taken from the disk; the offset of a chain's start is set to 0
        // whatever the entry says.
        element->start = StreamPosition::At(0, element->start.Cluster(), false);
        if (!allocator.CheckChain(element->start, element->end.offset, claims, element->end))
            return false;
        entries.push_back(std::move(element));
    }
    return true;
}

ElementTable::Entries ElementTable::CheckTree(StorageAllocator& allocator, Element& root)
{
    // ReadEntries claims the chains of the entries it finds, not the chain it reads them from, so
    // the root's own chain is claimed here first.
    std::vector<uint8_t>* claims = allocator.Claims();
    if (!allocator.CheckChain(root.start, root.end.offset, claims, root.end))
        throw XKel(String(kTextRootTable), KEL_E_DAMAGED);
    // Each directory is read once: the claims stop a chain from being met twice.
    std::vector<std::shared_ptr<Element>> pending;
    Entries rootEntries;
    if (!ReadEntries(allocator, root, rootEntries, claims))
        throw XKel(String(kTextRootTable), KEL_E_DAMAGED);
    for (auto& entry : rootEntries)
        if (entry->type == static_cast<int32_t>(STGTY_STORAGE))
            pending.push_back(entry);
    Entries entries;
    while (!pending.empty()) {
        // This pointer keeps the element alive when ReadEntries clears the list it came from. The
        // explicit stack also keeps deeply nested storages from using up the call stack.
        std::shared_ptr<Element> storage = std::move(pending.back());
        pending.pop_back();
        if (!ReadEntries(allocator, *storage, entries, claims))
            throw XKel(String(kTextChildTable), KEL_E_DAMAGED);
        for (auto& entry : entries)
            if (entry->type == static_cast<int32_t>(STGTY_STORAGE))
                pending.push_back(entry);
    }
    return rootEntries;
}

void ElementTable::Load(const char16_t* errorText)
{
    if (!ReadEntries(m_stream.Allocator(), m_stream.GetElement(), m_entries, nullptr))
        throw XKel(String(errorText), KEL_E_DAMAGED);
}

int ElementTable::Find(std::u16string_view name, int32_t type) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Element& element = *m_entries[i];
        if ((type == 0 || element.type == type) && CompareEntryNames(element.name, name))
            return static_cast<int>(i);
    }
    return -1;
}

HRESULT ElementTable::Append(std::shared_ptr<Element> element)
{
    if (m_entries.size() >= kMaxEntries)
        return STG_E_INSUFFICIENTMEMORY;
    try {
        m_entries.push_back(std::move(element));
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

// Later entries move down one place, so indexes taken from Find before are stale, and list and
// chain disagree until WriteAll.
void ElementTable::Remove(size_t index)
{
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

HRESULT ElementTable::WriteAll()
{
    bool changed = false;
    if (HRESULT hr = m_stream.SetSize(uint64_t{m_entries.size()} * kEntrySize, changed); FAILED(hr))
        return hr;
    // The storage's own entry is kept outside this directory, so a change to its chain is only
    // flagged here for whoever writes that entry.
    if (changed)
        m_stream.GetElement().changed = true;
    std::vector<uint8_t> bytes(m_entries.size() * kEntrySize);
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->Encode(bytes.data() + i * kEntrySize);
    uint64_t position = 0;
    bool grew = false;
    if (HRESULT hr = m_stream.Seek(0, STREAM_SEEK_SET, position, grew); FAILED(hr))
        return hr;
    uint32_t written = 0;
    HRESULT hr = m_stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written, grew);
    // After a failure the flags stay set, so the entries still count as unwritten.
    if (SUCCEEDED(hr))
        for (auto& entry : m_entries)
            entry->changed = false;
    return hr;
}

HRESULT ElementTable::WriteEntry(size_t index)
{
    uint8_t bytes[kEntrySize];
    m_entries[index]->Encode(bytes);
    uint64_t position = 0;
    bool grew = false;
    // The place follows from the index alone: entry 3 starts at byte 384.
    if (HRESULT hr = m_stream.Seek(static_cast<int64_t>(index * kEntrySize), STREAM_SEEK_SET, position, grew);
        FAILED(hr))
        return hr;
    uint32_t written = 0;
    return m_stream.Write(bytes, kEntrySize, written, grew);
}

} // namespace Kel
