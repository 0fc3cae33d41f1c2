/*
 * Gives each binary stream its own numbering table and checks the reference words read back
 * against it. Of finds or makes the table. A writer then calls Find and, on 0, Add; a reader calls
 * ReadHandleWord, then At for a known object or Add for a new one. Numbers are never stored with
 * the entries of the load array: they follow from the order of the Add calls, so reader and writer
 * must add in the same order.
 */
#include "framework/client/messages/SharedHandles.h"

#include "base/errors/ResultCodes.h"

namespace Kel {

namespace {

// Stream formats other than the first code "default" as 0 and count from 1.
constexpr ULONG kFirstFormat = 1;
// Only the addresses of these two serve as table keys; their equal values play no part.
const char kSaveKey = 0;
const char kLoadKey = 0;

template <typename Table, typename Stream>
Table* TableOf(Stream* stream, const void* key)
{
    auto* own = StreamCast<BinStream>(stream);
    if (!own)
        return nullptr;
    // The cast is unchecked, so a key must always go with the same Table type.
    if (auto* table = static_cast<Table*>(own->FindTable(key)))
        return table;
    return static_cast<Table*>(own->AddTable(key, std::make_unique<Table>()));
}

} // namespace

SaveHandleMap* SaveHandleMap::Of(IBinOutStream* stream) { return TableOf<SaveHandleMap>(stream, &kSaveKey); }

SaveHandleMap::~SaveHandleMap()
{
    for (auto& drop : m_drops)
        drop();
}

uint32_t SaveHandleMap::Find(const void* object) const
{
    const auto found = m_numbers.find(object);
    return found == m_numbers.end() ? 0 : found->second;
}

uint32_t SaveHandleMap::Add(const void* object, std::function<void()> drop)
{
    // Counting from size + 1 keeps 0 free as Find's "not written yet". Callers must try Find
    // first, since emplace keeps the old number of an address already present.
    const auto number = static_cast<uint32_t>(m_numbers.size()) + 1;
    m_numbers.emplace(object, number);
    if (drop)
        m_drops.push_back(std::move(drop));
    return number;
}

LoadHandleArray* LoadHandleArray::Of(IBinInStream* stream) { return TableOf<LoadHandleArray>(stream, &kLoadKey); }

LoadHandleArray::~LoadHandleArray()
{
    for (auto& entry : m_entries)
        if (entry.drop)
            entry.drop();
}

void* LoadHandleArray::At(size_t index, const void* kind) const
{
    if (index >= m_entries.size() || m_entries[index].kind != kind)
        return nullptr;
    return m_entries[index].object;
}

void LoadHandleArray::Add(void* object, const void* kind, std::function<void()> drop)
{
    m_entries.push_back(Entry{object, kind, std::move(drop)});
}

HRESULT ReadHandleWord(IBinInStream* stream, const LoadHandleArray& array, HandleWord& word)
{
    ULONG value = 0;
    if (FAILED(stream->ReadWord32(&value)))
        return KEL_E_MAPSTREAMREAD;
    ULONG version = 0;
    stream->GetVersion(&version);
    if (version != kFirstFormat) {
        if (value == 0) {
            word = HandleWord{HandleWord::kDefault, 0};
            return S_OK;
        }
        // With two entries loaded, a stored 0x80000003 becomes 0x80000002 and passes as the next
        // new object, while a stored 2 becomes index 1.
        --value;
    }
    if (value & kNewSharedObjectBit) {
        if ((value & ~kNewSharedObjectBit) != array.Count())
            return KEL_E_MAPSTREAMREAD;
        word = HandleWord{HandleWord::kNew, array.Count()};
        return S_OK;
    }
    if (value >= array.Count())
        return KEL_E_MAPSTREAMREAD;
    word = HandleWord{HandleWord::kExisting, value};
    return S_OK;
}

} // namespace Kel
