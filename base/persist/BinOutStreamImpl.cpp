/*
 * Saves persistable objects as a 16-byte header, the data with its object records, and tables of
 * objects and extensions behind it. Records pass through WriteRecord, which enters each one in
 * m_map before calling the object's own Write; nested objects come back into this writer during
 * that call, so indexes follow the order in which records begin. Flush turns m_map into the tables
 * and stores their offset in the header. Family numbers, extension indexes and identities hold for
 * one stream only, and Restart drops them together.
 */
#include "base/persist/BinOutStreamImpl.h"

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/KeptRecord.h"
#include "base/persist/PersistCodes.h"

namespace Kel {

namespace {

constexpr uint32_t kRecordWord = 0x80000001u;
// Numbered families put their number plus one in the upper half. With at most kMaxFamilies of them
// that half ends at 32766, or 0x7FFE, so 0x7FFF is free to announce an inline GUID.
constexpr uint32_t kInlineFamilyWord = 0x7FFF0000u;
constexpr uint32_t kWideStringTag = 0x80000001u;
constexpr uint32_t kTableMarker = 1;
constexpr uint32_t kOldestAppendable = 12;

// Check word for a count: the two add up to 0 in 32-bit arithmetic, so 3 goes with 0xFFFFFFFD and
// 0 with 0.
uint32_t Negated(uint32_t n)
{
    return 0u - n;
}

} // namespace

BinOutStreamImpl::BinOutStreamImpl(std::streambuf* buffer, bool ownsBuffer, bool append,
                                   const PersistServices& services)
    : BinOStream(buffer, ownsBuffer), m_factory(services.factory), m_dynamicIds(services.dynamicIds)
{
    if (m_state != kGood)
        return;
    if (append)
        Append();
    else
        WriteHeader();
}

BinOutStreamImpl::~BinOutStreamImpl()
{
    // Has to run here, while the buffer still exists: the base destructor deletes an owned buffer,
    // and one that is not owned must outlive this object.
    Flush();
}

HRESULT BinOutStreamImpl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IBinOutStream::iid) {
        *ppv = static_cast<IBinOutStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG BinOutStreamImpl::AddRef()
{
    return ++m_refs;
}

ULONG BinOutStreamImpl::Release()
{
    return m_refs ? --m_refs : 0;
}

void BinOutStreamImpl::Append()
{
    unsigned char header[kHeaderSize];
    std::streamsize got = 0;
    if (m_buffer->pubseekpos(0, std::ios_base::in) != std::streampos(-1))
        got = m_buffer->sgetn(reinterpret_cast<char*>(header), kHeaderSize);
    if (got <= 0) {
        // Nothing there yet: a new stream.
        if (SeekTo(0))
            WriteHeader();
        else
            m_state = kNoBuffer;
        return;
    }
    auto word = [&](int i) {
        return static_cast<uint32_t>(header[4 * i]) | static_cast<uint32_t>(header[4 * i + 1]) << 8 |
               static_cast<uint32_t>(header[4 * i + 2]) << 16 | static_cast<uint32_t>(header[4 * i + 3]) << 24;
    };
    const uint32_t version = (word(0) >> 16) & 0xFF;
    // Older layouts read identifiers differently: new data must not be appended to them.
    if (got != static_cast<std::streamsize>(kHeaderSize) || (word(0) & kHeaderMask) != kHeaderBase ||
        version < kOldestAppendable || version > kWrittenVersion) {
        // With this state no later write reaches the buffer and Flush writes no tables, so a
        // refused stream keeps its bytes.
        m_state = kNoBuffer;
        return;
    }
    const uint32_t classTable = word(2);
    const uint32_t objectTable = word(3);

    m_buffer->pubseekpos(0, std::ios_base::in);
    BinInStreamImpl old(m_buffer, false, PersistServices{m_factory, m_dynamicIds});
    if (old.OpenResult() != S_OK || old.State() == kNoBuffer) {
        m_state = kNoBuffer;
        return;
    }
    // Old entries keep their places, so new indexes continue behind them: after 5 old records the
    // next one starts with 0x80000006. No identities are carried over, so a shared object from the
    // old part gets a new record when it is written again.
    for (const ObjectMap::ObjectEntry& entry : old.Objects().objects) {
        ObjectMap::ObjectEntry& kept = m_map.objects.emplace_back();
        kept.position = entry.position;
        kept.size = entry.size;
        kept.extension = entry.extension;
    }
    for (const ObjectMap::ExtensionEntry& entry : old.Objects().extensions)
        m_map.extensions.push_back({entry.name, S_OK});

    bool placed;
    if (classTable != 0)
        placed = SeekTo(classTable);
    else if (objectTable != 0)
        placed = SeekTo(objectTable);
    else
        placed = m_buffer->pubseekoff(0, std::ios_base::end, std::ios_base::out) != std::streampos(-1);
    if (!placed)
        m_state = kNoBuffer;
    m_numbering = false;
}

void BinOutStreamImpl::WriteGuid(const GUID& g)
{
    unsigned char b[16];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(g.Data1 >> (8 * i));
    b[4] = static_cast<unsigned char>(g.Data2);
    b[5] = static_cast<unsigned char>(g.Data2 >> 8);
    b[6] = static_cast<unsigned char>(g.Data3);
    b[7] = static_cast<unsigned char>(g.Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = g.Data4[i];
    WriteRaw(b, sizeof b);
}

// Writes one of three forms: the plain word for 0 and fixed identifiers, a family number with the
// identifier's number, or the number followed by the family's GUID. If the family is stored as 2,
// number 5 gives (2 + 1) << 16 | 5 = 0x00030005.
HRESULT BinOutStreamImpl::WriteQuonId(TQuonId id)
{
    if (id == 0 || Quon::IsFixed(id)) {
        WriteU32(id);
        return S_OK;
    }
    const DynId family = Quon::FamilyOf(id);
    const uint32_t number = Quon::NumberOf(id);
    // Inside a record every family is written inline: a record whose class is missing
    // when the stream is read is kept as bytes and written into other streams, where
    // this stream's family numbers would mean other families.
    auto it = m_families.find(family);
    if (it != m_families.end() && m_recordDepth == 0) {
        WriteU32(((it->second + 1) << 16) | number);
        return S_OK;
    }
    const GUID* guid = nullptr;
    HRESULT hr = S_OK;
    if (!m_dynamicIds || FAILED(m_dynamicIds->GetGuid(family, &guid)) || !guid) {
        // Keeps the stream aligned; the caller learns that the identifier was not known.
        guid = &GUID_NULL;
        hr = E_INVALIDARG;
    } else if (m_recordDepth > 0) {
        m_numbering = false;
    } else if (m_numbering && m_familyOrder.size() < kMaxFamilies) {
        m_families.emplace(family, static_cast<uint32_t>(m_familyOrder.size()));
        m_familyOrder.push_back(family);
    }
    WriteU32(kInlineFamilyWord | number);
    WriteGuid(*guid);
    return hr;
}

HRESULT BinOutStreamImpl::WriteDynId(unsigned short id)
{
    return WriteQuonId(Quon::FromDynId(id));
}

uint32_t BinOutStreamImpl::ExtensionOf(TQuonId type)
{
    ULONG index = 0;
    if (!m_factory || FAILED(m_factory->GetClassExtension(type, &index)))
        return ObjectMap::kNoExtension;
    auto& lookup = m_map.extensionLookup;
    if (index >= lookup.size()) {
        // Doubles the table, or goes further when the index needs it: with 32 slots, index 100
        // gives max(64, 104) = 104. Rounding index + 8 down to a multiple of 8 still lands above
        // index.
        size_t grown = std::max<size_t>(lookup.size() * 2, (size_t{index} + 8) & ~size_t{7});
        lookup.resize(grown, ObjectMap::kNoExtension);
    }
    if (lookup[index] != ObjectMap::kNoExtension)
        return lookup[index];
    Kel::String name;
    if (FAILED(m_factory->GetExtensionName(index, name.OutArg())))
        return ObjectMap::kNoExtension;
    lookup[index] = ExtensionNamed(name);
    return lookup[index];
}

uint32_t BinOutStreamImpl::ExtensionNamed(const Kel::String& name)
{
    // An appended stream, or a kept record, may already have named this extension.
    for (size_t i = 0; i < m_map.extensions.size(); ++i)
        if (m_map.extensions[i].name == name)
            return static_cast<uint32_t>(i);
    m_map.extensions.push_back({name, S_OK});
    return static_cast<uint32_t>(m_map.extensions.size() - 1);
}

// Layout: record word, type identifier, the object's own data, then the position just behind the
// record word as a check. The size in the object table runs from that position to the end of the
// check. A record at 16 with a 4-byte identifier and 10 bytes of data ends with the word 20 and
// has size 18.
HRESULT BinOutStreamImpl::WriteRecord(IPersistObject* obj, IUnknown* identity)
{
    TQuonId type = 0;
    if (FAILED(obj->GetObjId(&type)))
        return E_FAIL;
    if (m_state != kGood)
        return E_FAIL;

    const uint32_t index = static_cast<uint32_t>(m_map.objects.size());
    const size_t familiesBefore = m_familyOrder.size();
    const bool numberingBefore = m_numbering;
    // A kept record's bytes may hold inline families that a reader with its class appends.
    const Kel::String keptExtension = KeptRecordExtension(obj);
    const bool kept = IsKeptRecord(obj);
    if (kept)
        m_numbering = false;
    const uint64_t recordPosition = Position();
    ObjectMap::ObjectEntry& entry = m_map.objects.emplace_back();
    entry.position = recordPosition;
    entry.object = obj;
    entry.extension = ExtensionOf(type);
    if (kept && entry.extension == ObjectMap::kNoExtension && !keptExtension.IsEmpty())
        entry.extension = ExtensionNamed(keptExtension);
    // Entered before Write runs, so an object that reaches itself through its members gets a
    // reference instead of endless recursion. The count taken here keeps the address from passing
    // to another object while it serves as a key.
    if (identity) {
        identity->AddRef();
        m_map.identity.emplace(identity, index);
    }

    WriteU32(kRecordWord + index);
    const uint64_t start = Position();
    // The type identifier is read even when the record is skipped: it counts as lying
    // outside the record.
    WriteQuonId(type);
    ++m_recordDepth;
    HRESULT hr = obj->Write(this);
    --m_recordDepth;
    if (m_state != kGood)
        return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr)) {
        // Take the record back, with everything it added, and leave a null object in
        // its place so that the stream stays readable.
        while (m_map.objects.size() > index)
            m_map.objects.pop_back();
        std::erase_if(m_map.identity, [&](const auto& item) {
            if (item.second < index)
                return false;
            item.first->Release();
            return true;
        });
        // At most one family goes, that of an outermost record's type identifier, since nothing is
        // numbered inside a record. Its GUID lies in the part being taken back, so later uses must
        // write it again.
        while (m_familyOrder.size() > familiesBefore) {
            m_families.erase(m_familyOrder.back());
            m_familyOrder.pop_back();
        }
        m_numbering = numberingBefore;
        if (SeekTo(recordPosition))
            WriteU32(0);
        else
            m_state = kShort;
        return hr;
    }
    WriteU32(static_cast<uint32_t>(start));
    // Looked up by index again, because nested records have possibly added entries since the
    // reference was bound.
    m_map.objects[index].size = static_cast<uint32_t>(Position() - start);
    return m_state == kGood ? hr : E_FAIL;
}

// Each call writes a full record and enters no identity, so writing an object twice gives two
// copies, and a later WriteSharedObject does not find it.
HRESULT BinOutStreamImpl::WriteObject(IPersistObject* obj)
{
    if (!obj) {
        WriteU32(0);
        return Result();
    }
    return WriteRecord(obj, nullptr);
}

HRESULT BinOutStreamImpl::WriteSharedObject(IPersistObject* obj)
{
    if (!obj) {
        WriteU32(0);
        return Result();
    }
    COMPtr<IUnknown> identity;
    if (FAILED(obj->QueryInterface(IUnknown::iid, identity.ClearForOutputVoid())) || !identity)
        return E_FAIL;
    auto it = m_map.identity.find(identity);
    if (it != m_map.identity.end()) {
        // One is added because 0 stands for null. Record 0 is referred to as 1, while the record
        // itself began with 0x80000001; the top bit tells the two apart.
        WriteU32(it->second + 1);
        return Result();
    }
    return WriteRecord(obj, identity);
}

HRESULT BinOutStreamImpl::QueryWriteObject(IUnknown* obj)
{
    COMPtr<IPersistObject> persist;
    if (obj)
        obj->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
    return WriteObject(persist);
}

HRESULT BinOutStreamImpl::QueryWriteSharedObject(IUnknown* obj)
{
    COMPtr<IPersistObject> persist;
    if (obj)
        obj->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid());
    return WriteSharedObject(persist);
}

// Stores the tag, the length in UTF-16 units with the terminator, its check word and the units low
// byte first. The text "ab" has length 3, check 0xFFFFFFFD and the bytes 61 00 62 00 00 00.
HRESULT BinOutStreamImpl::WriteString(const Kel::String& text)
{
    const uint32_t length = static_cast<uint32_t>(text.Length()) + 1;
    WriteU32(kWideStringTag);
    WriteU32(length);
    WriteU32(Negated(length));
    std::string bytes(size_t{length} * 2, '\0');
    const char16_t* units = text.c_str();
    for (uint32_t i = 0; i + 1 < length; ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    WriteRaw(bytes.data(), bytes.size());
    return Result();
}

HRESULT BinOutStreamImpl::WriteKelString(IAutoKelString* str)
{
    WriteString(Kel::String(str));
    return S_OK;
}

void BinOutStreamImpl::Flush()
{
    if (m_state != kGood || m_map.objects.empty()) {
        SyncBuffer();
        return;
    }
    const uint64_t dataEnd = Position();
    const uint32_t count = static_cast<uint32_t>(m_map.objects.size());
    WriteU32(kTableMarker);
    WriteU32(count);
    WriteU32(Negated(count));
    for (const ObjectMap::ObjectEntry& entry : m_map.objects) {
        const bool known = entry.extension != ObjectMap::kNoExtension;
        // An entry of unknown extension takes the short form the format has for it.
        WriteU32(known ? 1 : 0);
        WriteU32(static_cast<uint32_t>(entry.position));
        WriteU32(entry.size);
        if (known)
            WriteU32(entry.extension);
    }
    const uint32_t names = static_cast<uint32_t>(m_map.extensions.size());
    WriteU32(names);
    WriteU32(Negated(names));
    for (const ObjectMap::ExtensionEntry& entry : m_map.extensions)
        WriteString(entry.name);
    // Offset 8 holds the class table word and 12 the object table word. They are set only after
    // the tables went out in full, so the header is not pointed at half a table. The 0 also clears
    // the offset of an old class table that appended data has replaced.
    if (m_state == kGood && SeekTo(8)) {
        WriteU32(0);
        WriteU32(static_cast<uint32_t>(dataEnd));
    }
    if (!SeekTo(dataEnd))
        m_state = kShort;
    SyncBuffer();
}

void BinOutStreamImpl::Restart()
{
    // The state is not reset: after a failure the header write below does nothing and the stream
    // stays failed.
    BinOStream::Restart();
    m_map.ClearObjects();
    m_map.extensions.clear();
    m_map.extensionLookup.assign(32, ObjectMap::kNoExtension);
    m_families.clear();
    m_familyOrder.clear();
    m_numbering = true;
    m_recordDepth = 0;
    WriteHeader();
}

HRESULT BinOutStreamImpl::Reset()
{
    Restart();
    return Result();
}

} // namespace Kel
