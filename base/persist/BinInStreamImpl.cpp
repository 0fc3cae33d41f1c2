#include "base/persist/BinInStreamImpl.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/errors/Errors.h"
#include "base/persist/PersistCodes.h"
#include "platform/com/LittleEndian.h"

namespace Kel {

namespace {

constexpr uint32_t kRecordBit = 0x80000000u;
constexpr uint32_t kInlineFamily = 0x7FFF;
// The high bit of a string's tag marks UTF-16 text.
constexpr uint32_t kWideStringFlag = 0x80000000u;
constexpr uint32_t kMaxOldStringLength = 64000;
constexpr uint32_t kGuidSize = 16;
constexpr uint32_t kShortEntrySize = 12;
constexpr uint32_t kMinStringSize = 4;
// Text is read in pieces so that a damaged length never allocates more than the data holds.
constexpr size_t kTextChunk = 4096;

} // namespace

BinInStreamImpl::BinInStreamImpl(std::streambuf* buffer, bool ownsBuffer, const PersistServices& services)
    : BinIStream(buffer, ownsBuffer), factory_(services.factory), dynamicIds_(services.dynamicIds)
{
    if (state_ == kGood)
        Open();
}

BinInStreamImpl::~BinInStreamImpl() = default;

HRESULT BinInStreamImpl::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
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
    return ++refs_;
}

ULONG BinInStreamImpl::Release()
{
    ULONG before = refs_;
    if (refs_)
        --refs_;
    return before;
}

HRESULT BinInStreamImpl::Damage(HRESULT code)
{
    if (state_ == kGood)
        state_ = kShort;
    if (damage_ == S_OK)
        damage_ = code;
    return code;
}

uint64_t BinInStreamImpl::Remaining()
{
    if (size_ == UINT64_MAX)
        return UINT64_MAX;
    const uint64_t at = Position();
    return at < size_ ? size_ - at : 0;
}

void BinInStreamImpl::Open()
{
    const uint64_t start = Position();
    auto end = buffer_->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end != std::streampos(-1))
        size_ = static_cast<uint64_t>(std::streamoff(end));
    SeekTo(start);

    ReadHeaderWord();
    ReadTableHeader();
    if (state_ != kGood) {
        if (state_ == kNoBuffer)
            openResult_ = kPersistNotValid;
        return;
    }
    dataStart_ = Position();
    if (version_ >= 12)
        dynIds_.push_back(0);
    if (classTableOffset_ != 0)
        ReadClassIdTable();
    if (objectTableOffset_ != 0 && state_ == kGood)
        ReadObjectTables();
    if (state_ != kGood) {
        // Damaged tables refuse the whole stream.
        openResult_ = damage_ != S_OK ? damage_ : kPersistArraySize;
        state_ = kNoBuffer;
        return;
    }
    if (classTableOffset_ != 0 || objectTableOffset_ != 0)
        SeekTo(dataStart_);
}

void BinInStreamImpl::ReadClassIdTable()
{
    if (!SeekTo(classTableOffset_)) {
        Damage(kPersistArraySize);
        return;
    }
    uint32_t count = 0, check = 0;
    if (!ReadU32(count) || !ReadU32(check))
        return;
    if (count + check != 0 || uint64_t{count} * kGuidSize > Remaining()) {
        Damage(kPersistArraySize);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        GUID guid;
        if (!ReadGuid(guid))
            return;
        unsigned short id = 0;
        if (!dynamicIds_ || FAILED(dynamicIds_->GetDynamicId(&guid, &id))) {
            Damage(E_UNEXPECTED);
            return;
        }
        dynIds_.push_back(id);
    }
}

void BinInStreamImpl::ReadObjectTables()
{
    uint32_t marker = 0, count = 0, check = 0;
    if (!SeekTo(objectTableOffset_)) {
        Damage(kPersistArraySize);
        return;
    }
    if (!ReadU32(marker) || !ReadU32(count) || !ReadU32(check))
        return;
    if (count + check != 0 || uint64_t{count} * kShortEntrySize > Remaining()) {
        Damage(kPersistArraySize);
        return;
    }
    map_.objects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flag = 0, position = 0, size = 0, extension = ObjectMap::kNoExtension;
        if (!ReadU32(flag) || !ReadU32(position) || !ReadU32(size))
            return;
        if (flag != 0 && !ReadU32(extension))
            return;
        ObjectMap::ObjectEntry& entry = map_.objects.emplace_back();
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
    for (uint32_t i = 0; i < names && state_ == kGood; ++i) {
        ObjectMap::ExtensionEntry& entry = map_.extensions.emplace_back();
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
    map_.ClearObjects();
    lastUnknown_ = kNoRecord;
    byPosition_.clear();
    ClearTables();
    state_ = buffer_ ? kGood : kNoBuffer;
    damage_ = S_OK;
    SeekTo(0);
    return Result();
}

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
    if (version_ >= 11 && value == 0)
        return S_OK;
    const uint32_t index = value >> 16;
    const uint32_t number = value & 0xFFFF;
    if (version_ >= 11 && index == kInlineFamily) {
        GUID guid;
        if (!ReadGuid(guid))
            return E_FAIL;
        unsigned short dynId = 0;
        if (!dynamicIds_ || FAILED(dynamicIds_->GetDynamicId(&guid, &dynId)))
            return Damage(E_UNEXPECTED);
        dynIds_.push_back(dynId);
        *id = Quon::MakeQuonId(dynId, static_cast<uint16_t>(number));
        return S_OK;
    }
    if (index >= dynIds_.size())
        return Damage(kPersistBadReference);
    *id = Quon::MakeQuonId(dynIds_[index], static_cast<uint16_t>(number));
    return S_OK;
}

HRESULT BinInStreamImpl::ReadQuonId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    if (state_ != kGood) {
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
    if (state_ != kGood)
        return E_FAIL;
    if (version_ >= 11) {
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
    if (word >= dynIds_.size())
        return Damage(kPersistBadReference);
    *id = dynIds_[word];
    return S_OK;
}

HRESULT BinInStreamImpl::ReadString(Kel::String& text)
{
    text = Kel::String();
    if (state_ == kNoBuffer)
        return E_FAIL;
    uint32_t length = 0;
    bool wide = false;
    if (version_ >= 10) {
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
    const uint64_t bytes = wide ? uint64_t{length} * 2 : length;
    if (bytes > Remaining())
        return Damage(kPersistArraySize);

    std::u16string units;
    if (wide) {
        std::string raw;
        for (uint64_t done = 0; done < bytes && state_ == kGood;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kTextChunk, bytes - done));
            const size_t at = raw.size();
            raw.resize(at + piece);
            if (!ReadRaw(raw.data() + at, piece))
                break;
            done += piece;
        }
        if (state_ != kGood)
            return S_OK;
        units.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                             static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    } else {
        std::string narrow;
        for (uint64_t done = 0; done < bytes && state_ == kGood;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kTextChunk, bytes - done));
            const size_t at = narrow.size();
            narrow.resize(at + piece);
            if (!ReadRaw(narrow.data() + at, piece))
                break;
            done += piece;
        }
        if (state_ != kGood)
            return S_OK;
        while (!narrow.empty() && narrow.back() == '\0')
            narrow.pop_back();
        units = Utf8ToUtf16(narrow);
    }
    // The text ends at its first NUL; a missing terminator is supplied.
    const size_t end = units.find(u'\0');
    text = Kel::String(std::u16string_view(units).substr(0, end));
    return S_OK;
}

HRESULT BinInStreamImpl::ReadKelString(IAutoKelString** str)
{
    if (!str)
        return E_POINTER;
    *str = nullptr;
    if (state_ == kNoBuffer)
        return E_FAIL;
    Kel::String text;
    HRESULT hr = ReadString(text);
    *str = text.Interface();
    (*str)->AddRef();
    return hr;
}

HRESULT BinInStreamImpl::ReadRecord(uint32_t index, IPersistObject** object)
{
    const uint64_t start = Position();
    if (index >= map_.objects.size())
        return Damage(kPersistMapRead);
    // A record met again inside itself, or nesting beyond reason, is damage.
    if (map_.objects[index].reading || depth_ >= kMaxRecordDepth)
        return Damage(kPersistBadReference);

    map_.objects[index].reading = true;
    ++depth_;
    COMPtr<IPersistObject> loaded;
    TQuonId type = 0;
    HRESULT hr = ReadQuonIdValue(&type);
    const uint64_t dataStart = Position();
    if (SUCCEEDED(hr)) {
        if (!factory_) {
            hr = kPersistNoClass;
        } else {
            try {
                hr = factory_->ReadObject(type, this, loaded.ClearForOutput());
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
    const bool checked = state_ == kGood && ReadU32(check);
    if (hr == S_OK && (!checked || check != static_cast<uint32_t>(start)))
        hr = kPersistBadReference;
    if (damage_ != S_OK && (SUCCEEDED(hr) || hr == E_FAIL))
        hr = damage_;
    if (SUCCEEDED(hr) && state_ != kGood)
        hr = E_FAIL;
    --depth_;

    ObjectMap::ObjectEntry& entry = map_.objects[index];
    entry.reading = false;
    if (FAILED(hr)) {
        if (entry.error == S_OK)
            entry.error = hr;
        if (entry.extension < map_.extensions.size() && map_.extensions[entry.extension].firstError == S_OK)
            map_.extensions[entry.extension].firstError = hr;
        ++map_.failedCount;
        if (hr == kPersistNoClass && entry.dataStart == 0) {
            entry.unknownType = type;
            entry.dataStart = dataStart;
        }
        lastUnknown_ = hr == kPersistNoClass ? index : kNoRecord;
        // Skip the bad record and go on with the next value.
        state_ = kGood;
        damage_ = S_OK;
        const uint64_t next = start + entry.size;
        if (next > size_ || !SeekTo(next))
            state_ = kShort;
        return hr;
    }
    if (!entry.object)
        entry.object = loaded;
    lastUnknown_ = kNoRecord;
    *object = loaded.Detach();
    return hr;
}

HRESULT BinInStreamImpl::ReadBackReference(uint32_t index, IPersistObject** object)
{
    if (index >= map_.objects.size())
        return Damage(kPersistMapRead);
    ObjectMap::ObjectEntry& entry = map_.objects[index];
    if (entry.object) {
        *object = entry.object;
        (*object)->AddRef();
        return S_OK;
    }
    if (FAILED(entry.error)) {
        lastUnknown_ = entry.error == kPersistNoClass ? index : kNoRecord;
        return entry.error;
    }
    // An object that refers to itself is refused, not followed.
    if (entry.reading)
        return kPersistBadReference;

    const uint64_t saved = Position();
    uint32_t word = 0;
    HRESULT hr;
    if (!SeekTo(entry.position) || !ReadU32(word) || word != (kRecordBit | index) + 1) {
        state_ = kGood;
        hr = kPersistBadReference;
        map_.objects[index].error = hr;
    } else {
        hr = ReadRecord(index, object);
    }
    if (!SeekTo(saved))
        state_ = kShort;
    return hr;
}

HRESULT BinInStreamImpl::ReadAnyObject(bool shared, IPersistObject** object)
{
    *object = nullptr;
    lastUnknown_ = kNoRecord;
    if (state_ == kNoBuffer)
        return E_FAIL;
    uint32_t word = 0;
    if (!ReadU32(word))
        return E_FAIL;
    if (word == 0)
        return S_OK;
    const uint32_t reference = word - 1;
    if (reference & kRecordBit)
        return ReadRecord(reference & ~kRecordBit, object);
    if (!shared)
        return kPersistBadReference;
    return ReadBackReference(reference, object);
}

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
    if (lastUnknown_ == kNoRecord || state_ == kNoBuffer)
        return E_FAIL;
    const uint64_t saved = Position();
    const int savedState = state_;
    const HRESULT savedDamage = damage_;
    HRESULT hr = KeepRecord(lastUnknown_, record);
    state_ = savedState;
    damage_ = savedDamage;
    if (!SeekTo(saved))
        state_ = kShort;
    return hr;
}

HRESULT BinInStreamImpl::KeepRecord(uint32_t index, IPersistObject** record)
{
    ObjectMap::ObjectEntry& entry = map_.objects[index];
    if (!entry.kept) {
        if (entry.error != kPersistNoClass || entry.dataStart == 0 || entry.reading || depth_ >= kMaxRecordDepth)
            return E_FAIL;
        std::vector<KeptRecordPart> parts;
        entry.reading = true;
        ++depth_;
        HRESULT hr = KeepParts(index, parts);
        --depth_;
        map_.objects[index].reading = false;
        state_ = kGood;
        damage_ = S_OK;
        if (FAILED(hr))
            return hr;
        Kel::String extension;
        if (entry.extension < map_.extensions.size())
            extension = map_.extensions[entry.extension].name;
        map_.objects[index].kept.Attach(NewKeptRecord(entry.unknownType, std::move(parts), extension));
    }
    *record = map_.objects[index].kept;
    (*record)->AddRef();
    return S_OK;
}

// The bytes of the record between its type identifier and its check word, cut at the
// records nested in it. Anything that does not fit the object table refuses the keeping.
HRESULT BinInStreamImpl::KeepParts(uint32_t index, std::vector<KeptRecordPart>& parts)
{
    const ObjectMap::ObjectEntry& entry = map_.objects[index];
    const uint64_t start = entry.position + 4;
    const uint64_t end = start + entry.size;
    if (entry.size < 4 || end > size_ || entry.dataStart < start || entry.dataStart > end - 4)
        return kPersistBadReference;
    const uint64_t checkAt = end - 4;
    uint32_t check = 0;
    if (!SeekTo(checkAt) || !ReadU32(check) || check != static_cast<uint32_t>(start))
        return kPersistBadReference;

    // Nested records in position order; records inside those belong to them.
    if (byPosition_.size() != map_.objects.size()) {
        byPosition_.resize(map_.objects.size());
        for (uint32_t i = 0; i < byPosition_.size(); ++i)
            byPosition_[i] = i;
        std::stable_sort(byPosition_.begin(), byPosition_.end(),
                         [&](uint32_t a, uint32_t b) { return map_.objects[a].position < map_.objects[b].position; });
    }
    auto positionBelow = [&](uint32_t i, uint64_t at) { return map_.objects[i].position < at; };
    auto from = std::lower_bound(byPosition_.begin(), byPosition_.end(), entry.dataStart, positionBelow);
    auto to = std::lower_bound(from, byPosition_.end(), checkAt, positionBelow);
    std::vector<uint32_t> nested;
    for (auto it = from; it != to; ++it)
        if (*it != index)
            nested.push_back(*it);

    auto copy = [&](uint64_t from, uint64_t to, std::string& bytes) {
        bytes.resize(static_cast<size_t>(to - from));
        return bytes.empty() || (SeekTo(from) && ReadRaw(bytes.data(), bytes.size()));
    };
    uint64_t cursor = entry.dataStart;
    for (uint32_t child : nested) {
        const uint64_t at = map_.objects[child].position;
        if (at < cursor)
            continue; // inside the previous nested record
        const uint64_t childEnd = at + 4 + map_.objects[child].size;
        if (childEnd > checkAt)
            return kPersistBadReference;
        KeptRecordPart& part = parts.emplace_back();
        if (!copy(cursor, at, part.bytes))
            return kPersistBadReference;
        uint32_t word = 0;
        if (!SeekTo(at) || !ReadU32(word) || word != (kRecordBit | child) + 1)
            return kPersistBadReference;
        ObjectMap::ObjectEntry& nestedEntry = map_.objects[child];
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
        if (!part.child)
            return kPersistBadReference;
        cursor = childEnd;
    }
    KeptRecordPart& last = parts.emplace_back();
    if (!copy(cursor, checkAt, last.bytes))
        return kPersistBadReference;
    return S_OK;
}

} // namespace Kel
