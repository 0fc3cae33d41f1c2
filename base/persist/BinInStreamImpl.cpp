/*
 * Turns a binary stream of numbered records back into COM objects. Construction loads the class-id
 * and object tables; after that, each object read takes one word that means null, a record that
 * follows, or a reference to a record elsewhere. The factory is handed this stream to build a
 * record's object, so record reads can nest. The object map remembers the object or error of a
 * record for later references, and its sizes let reading skip a failed record. A record whose
 * class is missing can still be taken as raw bytes, but only before the next object read.
 */
#include "base/persist/BinInStreamImpl.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/errors/Errors.h"
#include "base/persist/PersistCodes.h"
#include "platform/com/LittleEndian.h"

namespace Kel {

namespace {

// Has two uses: in a type identifier it marks a value that is taken whole, and in an object word,
// after 1 is subtracted, it marks a record that follows at once rather than a back reference.
constexpr uint32_t kRecordBit = 0x80000000u;
// From version 11 on, this class index means that the class GUID follows in the stream instead of
// standing in the class-id table.
constexpr uint32_t kInlineFamily = 0x7FFF;
// The high bit of a string's tag marks UTF-16 text.
constexpr uint32_t kWideStringFlag = 0x80000000u;
// Lengths before version 10 carry no check word, so this limit takes its place.
constexpr uint32_t kMaxOldStringLength = 64000;
constexpr uint32_t kGuidSize = 16;
// The least an object entry takes: three words. An entry with a nonzero flag has a fourth, so this
// serves only to refuse counts that cannot fit.
constexpr uint32_t kShortEntrySize = 12;
constexpr uint32_t kMinStringSize = 4;
// Text is read in pieces so that a damaged length never allocates more than the data holds.
constexpr size_t kTextChunk = 4096;

} // namespace

BinInStreamImpl::BinInStreamImpl(std::streambuf* buffer, bool ownsBuffer, const PersistServices& services)
    : BinIStream(buffer, ownsBuffer), m_factory(services.factory), m_dynamicIds(services.dynamicIds)
{
    if (m_state == kGood)
        Open();
}

BinInStreamImpl::~BinInStreamImpl() = default;

HRESULT BinInStreamImpl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered through IBinInStream because the class has two interface bases; COM
    // identity needs the same pointer for every such query.
    if (riid == IUnknown::iid || riid == IBinInStream::iid) {
        *ppv = static_cast<IBinInStream*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IKeptRecordSource::iid) {
        *ppv = static_cast<IKeptRecordSource*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG BinInStreamImpl::AddRef()
{
    return ++m_refs;
}

ULONG BinInStreamImpl::Release()
{
    ULONG before = m_refs;
    // The count stays at 0 on a surplus call instead of wrapping round.
    if (m_refs)
        --m_refs;
    return before;
}

// Records the first cause and stops further reading. A stream without a buffer keeps that state,
// and a later code is returned to the caller but does not replace the one kept.
HRESULT BinInStreamImpl::Damage(HRESULT code)
{
    if (m_state == kGood)
        m_state = kShort;
    if (m_damage == S_OK)
        m_damage = code;
    return code;
}

uint64_t BinInStreamImpl::Remaining()
{
    // An unknown size counts as unlimited, so the length checks built on this let every count pass
    // and the reads themselves must find the end.
    if (m_size == UINT64_MAX)
        return UINT64_MAX;
    const uint64_t at = Position();
    return at < m_size ? m_size - at : 0;
}

// Measures the stream, reads the header, then the class ids, then the object tables, and finally
// returns to the first byte behind the header, where the data begins. The tables are reached by
// offset, so reading them moves the position away.
void BinInStreamImpl::Open()
{
    const uint64_t start = Position();
    auto end = m_buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end != std::streampos(-1))
        m_size = static_cast<uint64_t>(std::streamoff(end));
    SeekTo(start);

    ReadHeaderWord();
    ReadTableHeader();
    if (m_state != kGood) {
        if (m_state == kNoBuffer)
            m_openResult = kPersistNotValid;
        return;
    }
    m_dataStart = Position();
    // From version 12 on, index 0 is taken by an empty entry, so the first GUID of the class-id
    // table gets index 1.
    if (m_version >= 12)
        m_dynIds.push_back(0);
    if (m_classTableOffset != 0)
        ReadClassIdTable();
    if (m_objectTableOffset != 0 && m_state == kGood)
        ReadObjectTables();
    if (m_state != kGood) {
        // Damaged tables refuse the whole stream.
        m_openResult = m_damage != S_OK ? m_damage : kPersistArraySize;
        m_state = kNoBuffer;
        return;
    }
    if (m_classTableOffset != 0 || m_objectTableOffset != 0)
        SeekTo(m_dataStart);
}

void BinInStreamImpl::ReadClassIdTable()
{
    if (!SeekTo(m_classTableOffset)) {
        Damage(kPersistArraySize);
        return;
    }
    uint32_t count = 0, check = 0;
    if (!ReadU32(count) || !ReadU32(check))
        return;
    // The check word is the negated count, so the 32-bit sum wraps to 0: a count of 3 needs
    // 0xFFFFFFFD. The product is made in 64 bits, since 0x10000000 entries of 16 bytes would wrap
    // to 0 in 32.
    if (count + check != 0 || uint64_t{count} * kGuidSize > Remaining()) {
        Damage(kPersistArraySize);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        GUID guid;
        if (!ReadGuid(guid))
            return;
        unsigned short id = 0;
        // The GUID is mapped to an id of the running process. One that cannot be mapped makes Open
        // refuse the whole stream.
        if (!m_dynamicIds || FAILED(m_dynamicIds->GetDynamicId(&guid, &id))) {
            Damage(E_UNEXPECTED);
            return;
        }
        // Type identifiers in the stream name a class by its place in this list, so the table's
        // order must be kept.
        m_dynIds.push_back(id);
    }
}

void BinInStreamImpl::ReadObjectTables()
{
    uint32_t marker = 0, count = 0, check = 0;
    if (!SeekTo(m_objectTableOffset)) {
        Damage(kPersistArraySize);
        return;
    }
    if (!ReadU32(marker) || !ReadU32(count) || !ReadU32(check))
        return;
    // This test comes before the reserve, so that with a known stream size a damaged count cannot
    // ask for more entries than the data could hold.
    if (count + check != 0 || uint64_t{count} * kShortEntrySize > Remaining()) {
        Damage(kPersistArraySize);
        return;
    }
    m_map.objects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flag = 0, position = 0, size = 0, extension = ObjectMap::kNoExtension;
        if (!ReadU32(flag) || !ReadU32(position) || !ReadU32(size))
            return;
        // The extension index is present only behind a nonzero flag; reading it regardless would
        // shift all later entries.
        if (flag != 0 && !ReadU32(extension))
            return;
        ObjectMap::ObjectEntry& entry = m_map.objects.emplace_back();
        entry.position = position;
        entry.size = size;
        entry.extension = extension;
    }
    uint32_t names = 0;
    if (!ReadU32(names) || !ReadU32(check))
        return;
    if (names + check != 0 || uint64_t{names} * kMinStringSize > Remaining()) {
        Damage(kPersistArraySize);
        return;
    }
    // ReadString returns S_OK on a short read too, so the loop watches the stream state instead of
    // the result.
    for (uint32_t i = 0; i < names && m_state == kGood; ++i) {
        ObjectMap::ExtensionEntry& entry = m_map.extensions.emplace_back();
        ReadString(entry.name);
    }
}

bool BinInStreamImpl::ReadGuid(GUID& guid)
{
    unsigned char bytes[kGuidSize];
    if (!ReadRaw(bytes, kGuidSize))
        return false;
    guid = le::LoadGuid(bytes);
    return true;
}

HRESULT BinInStreamImpl::Reset()
{
    m_map.ClearObjects();
    m_lastUnknown = kNoRecord;
    // Emptied because KeepParts rebuilds this index only when its size differs from that of the
    // object table.
    m_byPosition.clear();
    ClearTables();
    m_state = m_buffer ? kGood : kNoBuffer;
    m_damage = S_OK;
    SeekTo(0);
    return Result();
}

// Splits a plain value into a class index in the high 16 bits and a number in the low 16:
// 0x00020005 gives number 5 of the class at m_dynIds[2]. Public callers check the state first;
// ReadRecord calls this directly.
HRESULT BinInStreamImpl::ReadQuonIdValue(TQuonId* id)
{
    *id = 0;
    uint32_t value = 0;
    if (!ReadU32(value))
        return E_FAIL;
    if (value & kRecordBit) {
        *id = value;
        return S_OK;
    }
    // This must come before the index lookup, which would otherwise take 0 as number 0 of the
    // class at index 0.
    if (m_version >= 11 && value == 0)
        return S_OK;
    const uint32_t index = value >> 16;
    const uint32_t number = value & 0xFFFF;
    if (m_version >= 11 && index == kInlineFamily) {
        GUID guid;
        if (!ReadGuid(guid))
            return E_FAIL;
        unsigned short dynId = 0;
        if (!m_dynamicIds || FAILED(m_dynamicIds->GetDynamicId(&guid, &dynId)))
            return Damage(E_UNEXPECTED);
        // A class given inline joins the list, so later values can name it by index: with four
        // entries present, it becomes index 4.
        m_dynIds.push_back(dynId);
        *id = Quon::MakeQuonId(dynId, static_cast<uint16_t>(number));
        return S_OK;
    }
    if (index >= m_dynIds.size())
        return Damage(kPersistBadReference);
    *id = Quon::MakeQuonId(m_dynIds[index], static_cast<uint16_t>(number));
    return S_OK;
}

HRESULT BinInStreamImpl::ReadQuonId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    if (m_state != kGood) {
        *id = 0;
        return E_FAIL;
    }
    return ReadQuonIdValue(id);
}

HRESULT BinInStreamImpl::ReadDynId(unsigned short* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    if (m_state != kGood)
        return E_FAIL;
    // From version 11 on, a class is stored as a full identifier, of which only the family is
    // handed out. Older streams hold one word: either the id itself in the low 16 bits, marked by
    // the high bit, or an index into m_dynIds.
    if (m_version >= 11) {
        TQuonId full = 0;
        HRESULT hr = ReadQuonIdValue(&full);
        *id = Quon::FamilyOf(full);
        return hr;
    }
    uint32_t word = 0;
    if (!ReadU32(word))
        return E_FAIL;
    if (word & kRecordBit) {
        *id = static_cast<unsigned short>(word & 0xFFFF);
        return S_OK;
    }
    if (word >= m_dynIds.size())
        return Damage(kPersistBadReference);
    *id = m_dynIds[word];
    return S_OK;
}

// Streams from version 10 on store a tag, a length and its negated check word; older ones store
// the length alone. A short read leaves the text empty and still returns S_OK, so a caller must
// look at the stream state to notice it.
HRESULT BinInStreamImpl::ReadString(Kel::String& text)
{
    text = Kel::String();
    if (m_state == kNoBuffer)
        return E_FAIL;
    uint32_t length = 0;
    bool wide = false;
    if (m_version >= 10) {
        uint32_t tag = 0, check = 0;
        if (!ReadU32(tag) || !ReadU32(length) || !ReadU32(check))
            return S_OK;
        if (length + check != 0)
            return Damage(kPersistArraySize);
        wide = (tag & kWideStringFlag) != 0;
    } else {
        if (!ReadU32(length))
            return S_OK;
        if (length > kMaxOldStringLength)
            return Damage(kPersistArraySize);
    }
    // The length counts UTF-16 units in wide text and bytes otherwise. It is widened first,
    // because doubling 0x80000000 in 32 bits would give 0.
    const uint64_t bytes = wide ? uint64_t{length} * 2 : length;
    if (bytes > Remaining())
        return Damage(kPersistArraySize);

    std::u16string units;
    if (wide) {
        std::string raw;
        // The buffer grows only as pieces arrive: 10000 bytes come as 4096, 4096 and 1808.
        for (uint64_t done = 0; done < bytes && m_state == kGood;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kTextChunk, bytes - done));
            const size_t at = raw.size();
            raw.resize(at + piece);
            if (!ReadRaw(raw.data() + at, piece))
                break;
            done += piece;
        }
        if (m_state != kGood)
            return S_OK;
        units.resize(length);
        // Units are stored low byte first. The casts to unsigned char keep a byte such as 0xE9
        // from being sign-extended into the high half.
        for (uint32_t i = 0; i < length; ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                             static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    } else {
        std::string narrow;
        for (uint64_t done = 0; done < bytes && m_state == kGood;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kTextChunk, bytes - done));
            const size_t at = narrow.size();
            narrow.resize(at + piece);
            if (!ReadRaw(narrow.data() + at, piece))
                break;
            done += piece;
        }
        if (m_state != kGood)
            return S_OK;
        while (!narrow.empty() && narrow.back() == '\0')
            narrow.pop_back();
        units = Utf8ToUtf16(narrow);
    }
    // The text ends at its first NUL; a missing terminator is supplied.
    const size_t end = units.find(u'\0');
    // Without a NUL, find returns npos and substr takes the whole text.
    text = Kel::String(std::u16string_view(units).substr(0, end));
    return S_OK;
}

HRESULT BinInStreamImpl::ReadKelString(IAutoKelString** str)
{
    if (!str)
        return E_POINTER;
    *str = nullptr;
    if (m_state == kNoBuffer)
        return E_FAIL;
    Kel::String text;
    // The string is handed out even when the result is a failure, and is empty then. It needs its
    // own reference because the local text goes away on return.
    HRESULT hr = ReadString(text);
    *str = text.Interface();
    (*str)->AddRef();
    return hr;
}

// Expects the position just behind the record's leading word. From there follow the type
// identifier, the object's data and a check word, and the entry's size covers all three. On
// failure the record is skipped and the error returned, so the caller can go on with the next
// value.
HRESULT BinInStreamImpl::ReadRecord(uint32_t index, IPersistObject** object)
{
    const uint64_t start = Position();
    if (index >= m_map.objects.size())
        return Damage(kPersistMapRead);
    // A record met again inside itself, or nesting beyond reason, is damage.
    if (m_map.objects[index].reading || m_depth >= kMaxRecordDepth)
        return Damage(kPersistBadReference);

    m_map.objects[index].reading = true;
    ++m_depth;
    COMPtr<IPersistObject> loaded;
    TQuonId type = 0;
    HRESULT hr = ReadQuonIdValue(&type);
    const uint64_t dataStart = Position();
    if (SUCCEEDED(hr)) {
        if (!m_factory) {
            hr = kPersistNoClass;
        } else {
            // An exception must not leave through the COM interface, nor pass over the code below
            // that resets the depth and the reading mark.
            try {
                hr = m_factory->ReadObject(type, this, loaded.ClearForOutput());
            } catch (const XKel& error) {
                hr = FAILED(error.Code()) ? error.Code() : E_FAIL;
            } catch (const std::exception&) {
                hr = E_FAIL;
            } catch (...) {
                hr = E_FAIL;
            }
        }
    }
    uint32_t check = 0;
    const bool checked = m_state == kGood && ReadU32(check);
    // The check word repeats the low 32 bits of the start: a record whose leading word lies at 100
    // starts at 104 and must end with 104. A factory that read too much or too little is noticed
    // here.
    if (hr == S_OK && (!checked || check != static_cast<uint32_t>(start)))
        hr = kPersistBadReference;
    // The recorded damage explains more than a success or a bare E_FAIL; a specific code from the
    // factory is kept.
    if (m_damage != S_OK && (SUCCEEDED(hr) || hr == E_FAIL))
        hr = m_damage;
    if (SUCCEEDED(hr) && m_state != kGood)
        hr = E_FAIL;
    --m_depth;

    ObjectMap::ObjectEntry& entry = m_map.objects[index];
    entry.reading = false;
    if (FAILED(hr)) {
        if (entry.error == S_OK)
            entry.error = hr;
        if (entry.extension < m_map.extensions.size() && m_map.extensions[entry.extension].firstError == S_OK)
            m_map.extensions[entry.extension].firstError = hr;
        ++m_map.failedCount;
        // KeepRecord later needs the type and the start of the data to copy the record. A start of
        // 0 means that they have not been noted yet.
        if (hr == kPersistNoClass && entry.dataStart == 0) {
            entry.unknownType = type;
            entry.dataStart = dataStart;
        }
        m_lastUnknown = hr == kPersistNoClass ? index : kNoRecord;
        // Skip the bad record and go on with the next value.
        m_state = kGood;
        m_damage = S_OK;
        // With start 104 and size 40, reading goes on at 144, wherever the factory stopped. A
        // target beyond the stream leaves the failed state, since there is no next value to go to.
        const uint64_t next = start + entry.size;
        if (next > m_size || !SeekTo(next))
            m_state = kShort;
        return hr;
    }
    // The first object loaded stays the one that back references return, even if the record is
    // read again.
    if (!entry.object)
        entry.object = loaded;
    m_lastUnknown = kNoRecord;
    *object = loaded.Detach();
    return hr;
}

// Returns the object if the record was loaded, its earlier error if it failed, and otherwise jumps
// to the record, reads it and comes back. References may therefore point forward as well.
HRESULT BinInStreamImpl::ReadBackReference(uint32_t index, IPersistObject** object)
{
    if (index >= m_map.objects.size())
        return Damage(kPersistMapRead);
    ObjectMap::ObjectEntry& entry = m_map.objects[index];
    if (entry.object) {
        *object = entry.object;
        (*object)->AddRef();
        return S_OK;
    }
    if (FAILED(entry.error)) {
        // Set again for a repeated failure, so that TakeUnknownRecord works after each reference
        // to the record, not just the first.
        m_lastUnknown = entry.error == kPersistNoClass ? index : kNoRecord;
        return entry.error;
    }
    // An object that refers to itself is refused, not followed.
    if (entry.reading)
        return kPersistBadReference;

    const uint64_t saved = Position();
    uint32_t word = 0;
    HRESULT hr;
    // The word at the entry's position must name this very record: index 2 is stored as
    // 0x80000003. A mismatch fails only this entry, so the state is made good again.
    if (!SeekTo(entry.position) || !ReadU32(word) || word != (kRecordBit | index) + 1) {
        m_state = kGood;
        hr = kPersistBadReference;
        m_map.objects[index].error = hr;
    } else {
        hr = ReadRecord(index, object);
    }
    if (!SeekTo(saved))
        m_state = kShort;
    return hr;
}

HRESULT BinInStreamImpl::ReadAnyObject(bool shared, IPersistObject** object)
{
    *object = nullptr;
    m_lastUnknown = kNoRecord;
    if (m_state == kNoBuffer)
        return E_FAIL;
    uint32_t word = 0;
    if (!ReadU32(word))
        return E_FAIL;
    if (word == 0)
        return S_OK;
    // Words are stored one higher so that 0 can mean null: 0x80000001 is record 0 following here,
    // and 1 is a back reference to record 0.
    const uint32_t reference = word - 1;
    if (reference & kRecordBit)
        return ReadRecord(reference & ~kRecordBit, object);
    if (!shared)
        return kPersistBadReference;
    return ReadBackReference(reference, object);
}

// Swaps the reference from the read for one to the requested interface, so the object is released
// even when the query fails. A null object passes through with the read's result.
HRESULT BinInStreamImpl::Query(HRESULT hr, IPersistObject* object, const GUID* riid, void** obj)
{
    if (FAILED(hr) || !object)
        return hr;
    hr = object->QueryInterface(riid ? *riid : IUnknown::iid, obj);
    object->Release();
    return hr;
}

HRESULT BinInStreamImpl::ReadObject(IUnknown** obj)
{
    return ReadObjectAndQuery(&IUnknown::iid, reinterpret_cast<void**>(obj));
}

HRESULT BinInStreamImpl::ReadObjectAndQuery(const GUID* riid, void** obj)
{
    if (!obj)
        return E_POINTER;
    *obj = nullptr;
    IPersistObject* object = nullptr;
    HRESULT hr = ReadAnyObject(false, &object);
    return Query(hr, object, riid, obj);
}

HRESULT BinInStreamImpl::ReadSharedObject(IUnknown** obj)
{
    return ReadSharedObjectAndQuery(&IUnknown::iid, reinterpret_cast<void**>(obj));
}

HRESULT BinInStreamImpl::ReadSharedObjectAndQuery(const GUID* riid, void** obj)
{
    if (!obj)
        return E_POINTER;
    *obj = nullptr;
    IPersistObject* object = nullptr;
    HRESULT hr = ReadAnyObject(true, &object);
    return Query(hr, object, riid, obj);
}

HRESULT BinInStreamImpl::TakeUnknownRecord(IPersistObject** record)
{
    if (!record)
        return E_POINTER;
    *record = nullptr;
    if (m_lastUnknown == kNoRecord || m_state == kNoBuffer)
        return E_FAIL;
    // Keeping seeks about the stream and clears its state and damage, so all three are put back
    // and the caller's reading goes on undisturbed.
    const uint64_t saved = Position();
    const int savedState = m_state;
    const HRESULT savedDamage = m_damage;
    HRESULT hr = KeepRecord(m_lastUnknown, record);
    m_state = savedState;
    m_damage = savedDamage;
    if (!SeekTo(saved))
        m_state = kShort;
    return hr;
}

HRESULT BinInStreamImpl::KeepRecord(uint32_t index, IPersistObject** record)
{
    ObjectMap::ObjectEntry& entry = m_map.objects[index];
    if (!entry.kept) {
        // Only a record that failed for want of its class can be kept. The reading mark and the
        // depth limit stop records that contain one another from recursing without end.
        if (entry.error != kPersistNoClass || entry.dataStart == 0 || entry.reading || m_depth >= kMaxRecordDepth)
            return E_FAIL;
        std::vector<KeptRecordPart> parts;
        entry.reading = true;
        ++m_depth;
        HRESULT hr = KeepParts(index, parts);
        --m_depth;
        m_map.objects[index].reading = false;
        m_state = kGood;
        m_damage = S_OK;
        if (FAILED(hr))
            return hr;
        // An extension index outside the table leaves the name empty.
        Kel::String extension;
        if (entry.extension < m_map.extensions.size())
            extension = m_map.extensions[entry.extension].name;
        m_map.objects[index].kept.Attach(NewKeptRecord(entry.unknownType, std::move(parts), extension));
    }
    *record = m_map.objects[index].kept;
    (*record)->AddRef();
    return S_OK;
}

// The bytes of the record between its type identifier and its check word, cut at the
// records nested in it. Anything that does not fit the object table refuses the keeping.
HRESULT BinInStreamImpl::KeepParts(uint32_t index, std::vector<KeptRecordPart>& parts)
{
    const ObjectMap::ObjectEntry& entry = m_map.objects[index];
    const uint64_t start = entry.position + 4;
    const uint64_t end = start + entry.size;
    // An entry at 100 with size 40 starts at 104, ends at 144 and has its check word at 140. The
    // size must be tested first, as a smaller one would put the check word before the start.
    if (entry.size < 4 || end > m_size || entry.dataStart < start || entry.dataStart > end - 4)
        return kPersistBadReference;
    const uint64_t checkAt = end - 4;
    uint32_t check = 0;
    if (!SeekTo(checkAt) || !ReadU32(check) || check != static_cast<uint32_t>(start))
        return kPersistBadReference;

    // Nested records in position order; records inside those belong to them.
    if (m_byPosition.size() != m_map.objects.size()) {
        m_byPosition.resize(m_map.objects.size());
        for (uint32_t i = 0; i < m_byPosition.size(); ++i)
            m_byPosition[i] = i;
        // One sorted index serves all kept records, so the nested ones are found by two binary
        // searches instead of a scan of the table.
        std::stable_sort(m_byPosition.begin(), m_byPosition.end(),
                         [&](uint32_t a, uint32_t b) { return m_map.objects[a].position < m_map.objects[b].position; });
    }
    auto positionBelow = [&](uint32_t i, uint64_t at) { return m_map.objects[i].position < at; };
    auto from = std::lower_bound(m_byPosition.begin(), m_byPosition.end(), entry.dataStart, positionBelow);
    auto to = std::lower_bound(from, m_byPosition.end(), checkAt, positionBelow);
    std::vector<uint32_t> nested;
    for (auto it = from; it != to; ++it)
        if (*it != index)
            nested.push_back(*it);

    auto copy = [&](uint64_t from, uint64_t to, std::string& bytes) {
        bytes.resize(static_cast<size_t>(to - from));
        return bytes.empty() || (SeekTo(from) && ReadRaw(bytes.data(), bytes.size()));
    };
    // Marks the end of what is already covered. With data from 108, a child at 112 of size 20 and
    // the check word at 140, the first part holds bytes 108 to 112 and the child, the last part
    // bytes 136 to 140.
    uint64_t cursor = entry.dataStart;
    for (uint32_t child : nested) {
        const uint64_t at = m_map.objects[child].position;
        if (at < cursor)
            continue; // inside the previous nested record
        const uint64_t childEnd = at + 4 + m_map.objects[child].size;
        if (childEnd > checkAt)
            return kPersistBadReference;
        KeptRecordPart& part = parts.emplace_back();
        if (!copy(cursor, at, part.bytes))
            return kPersistBadReference;
        uint32_t word = 0;
        // Besides checking the table, this leaves the position just behind the leading word, where
        // ReadRecord must begin.
        if (!SeekTo(at) || !ReadU32(word) || word != (kRecordBit | child) + 1)
            return kPersistBadReference;
        // A loaded child is shared, an untried one is read now, and one whose class is missing is
        // kept in turn. Any other failure refuses the enclosing record as well.
        ObjectMap::ObjectEntry& nestedEntry = m_map.objects[child];
        if (nestedEntry.object) {
            part.child = nestedEntry.object;
        } else if (nestedEntry.error == S_OK) {
            IPersistObject* loaded = nullptr;
            HRESULT hr = ReadRecord(child, &loaded);
            if (hr == kPersistNoClass) {
                hr = KeepRecord(child, &loaded);
            }
            if (FAILED(hr))
                return hr;
            part.child.Attach(loaded);
        } else {
            IPersistObject* kept = nullptr;
            HRESULT hr = KeepRecord(child, &kept);
            if (FAILED(hr))
                return hr;
            part.child.Attach(kept);
        }
        // A read can succeed without yielding an object, and a part in the middle must have its
        // child.
        if (!part.child)
            return kPersistBadReference;
        cursor = childEnd;
    }
    // The closing part has no child and may be empty, so a kept record has one part more than it
    // has direct children.
    KeptRecordPart& last = parts.emplace_back();
    if (!copy(cursor, checkAt, last.bytes))
        return kPersistBadReference;
    return S_OK;
}

} // namespace Kel
