#include "base/persist/BinOutStreamImpl.h"

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/KeptRecord.h"
#include "base/persist/PersistCodes.h"

namespace Kel {

namespace {

constexpr uint32_t kRecordWord = 0x80000001u;
constexpr uint32_t kInlineFamilyWord = 0x7FFF0000u;
constexpr uint32_t kWideStringTag = 0x80000001u;
constexpr uint32_t kTableMarker = 1;
constexpr uint32_t kOldestAppendable = 12;

uint32_t Negated(uint32_t n)
{
    return 0u - n;
}

} // namespace

BinOutStreamImpl::BinOutStreamImpl(std::streambuf* buffer, bool ownsBuffer, bool append,
                                   const PersistServices& services)
    : BinOStream(buffer, ownsBuffer), factory_(services.factory), dynamicIds_(services.dynamicIds)
{
    if (state_ != kGood)
        return;
    if (append)
        Append();
    else
        WriteHeader();
}

BinOutStreamImpl::~BinOutStreamImpl()
{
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
    return ++refs_;
}

ULONG BinOutStreamImpl::Release()
{
    return refs_ ? --refs_ : 0;
}

void BinOutStreamImpl::Append()
{
    unsigned char header[kHeaderSize];
    std::streamsize got = 0;
    if (buffer_->pubseekpos(0, std::ios_base::in) != std::streampos(-1))
        got = buffer_->sgetn(reinterpret_cast<char*>(header), kHeaderSize);
    if (got <= 0) {
        // Nothing there yet: a new stream.
        if (SeekTo(0))
            WriteHeader();
        else
            state_ = kNoBuffer;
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
        state_ = kNoBuffer;
        return;
    }
    const uint32_t classTable = word(2);
    const uint32_t objectTable = word(3);

    buffer_->pubseekpos(0, std::ios_base::in);
    BinInStreamImpl old(buffer_, false, PersistServices{factory_, dynamicIds_});
    if (old.OpenResult() != S_OK || old.State() == kNoBuffer) {
        state_ = kNoBuffer;
        return;
    }
    for (const ObjectMap::ObjectEntry& entry : old.Objects().objects) {
        ObjectMap::ObjectEntry& kept = map_.objects.emplace_back();
        kept.position = entry.position;
        kept.size = entry.size;
        kept.extension = entry.extension;
    }
    for (const ObjectMap::ExtensionEntry& entry : old.Objects().extensions)
        map_.extensions.push_back({entry.name, S_OK});

    bool placed;
    if (classTable != 0)
        placed = SeekTo(classTable);
    else if (objectTable != 0)
        placed = SeekTo(objectTable);
    else
        placed = buffer_->pubseekoff(0, std::ios_base::end, std::ios_base::out) != std::streampos(-1);
    if (!placed)
        state_ = kNoBuffer;
    numbering_ = false;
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
    auto it = families_.find(family);
    if (it != families_.end() && recordDepth_ == 0) {
        WriteU32(((it->second + 1) << 16) | number);
        return S_OK;
    }
    const GUID* guid = nullptr;
    HRESULT hr = S_OK;
    if (!dynamicIds_ || FAILED(dynamicIds_->GetGuid(family, &guid)) || !guid) {
        // Keeps the stream aligned; the caller learns that the identifier was not known.
        guid = &GUID_NULL;
        hr = E_INVALIDARG;
    } else if (recordDepth_ > 0) {
        numbering_ = false;
    } else if (numbering_ && familyOrder_.size() < kMaxFamilies) {
        families_.emplace(family, static_cast<uint32_t>(familyOrder_.size()));
        familyOrder_.push_back(family);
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
    if (!factory_ || FAILED(factory_->GetClassExtension(type, &index)))
        return ObjectMap::kNoExtension;
    auto& lookup = map_.extensionLookup;
    if (index >= lookup.size()) {
        size_t grown = std::max<size_t>(lookup.size() * 2, (size_t{index} + 8) & ~size_t{7});
        lookup.resize(grown, ObjectMap::kNoExtension);
    }
    if (lookup[index] != ObjectMap::kNoExtension)
        return lookup[index];
    Kel::String name;
    if (FAILED(factory_->GetExtensionName(index, name.OutArg())))
        return ObjectMap::kNoExtension;
    lookup[index] = ExtensionNamed(name);
    return lookup[index];
}

uint32_t BinOutStreamImpl::ExtensionNamed(const Kel::String& name)
{
    // An appended stream, or a kept record, may already have named this extension.
    for (size_t i = 0; i < map_.extensions.size(); ++i)
        if (map_.extensions[i].name == name)
            return static_cast<uint32_t>(i);
    map_.extensions.push_back({name, S_OK});
    return static_cast<uint32_t>(map_.extensions.size() - 1);
}

HRESULT BinOutStreamImpl::WriteRecord(IPersistObject* obj, IUnknown* identity)
{
    TQuonId type = 0;
    if (FAILED(obj->GetObjId(&type)))
        return E_FAIL;
    if (state_ != kGood)
        return E_FAIL;

    const uint32_t index = static_cast<uint32_t>(map_.objects.size());
    const size_t familiesBefore = familyOrder_.size();
    const bool numberingBefore = numbering_;
    // A kept record's bytes may hold inline families that a reader with its class appends.
    const Kel::String keptExtension = KeptRecordExtension(obj);
    const bool kept = IsKeptRecord(obj);
    if (kept)
        numbering_ = false;
    const uint64_t recordPosition = Position();
    ObjectMap::ObjectEntry& entry = map_.objects.emplace_back();
    entry.position = recordPosition;
    entry.object = obj;
    entry.extension = ExtensionOf(type);
    if (kept && entry.extension == ObjectMap::kNoExtension && !keptExtension.IsEmpty())
        entry.extension = ExtensionNamed(keptExtension);
    if (identity) {
        identity->AddRef();
        map_.identity.emplace(identity, index);
    }

    WriteU32(kRecordWord + index);
    const uint64_t start = Position();
    // The type identifier is read even when the record is skipped: it counts as lying
    // outside the record.
    WriteQuonId(type);
    ++recordDepth_;
    HRESULT hr = obj->Write(this);
    --recordDepth_;
    if (state_ != kGood)
        return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr)) {
        // Take the record back, with everything it added, and leave a null object in
        // its place so that the stream stays readable.
        while (map_.objects.size() > index)
            map_.objects.pop_back();
        std::erase_if(map_.identity, [&](const auto& item) {
            if (item.second < index)
                return false;
            item.first->Release();
            return true;
        });
        while (familyOrder_.size() > familiesBefore) {
            families_.erase(familyOrder_.back());
            familyOrder_.pop_back();
        }
        numbering_ = numberingBefore;
        if (SeekTo(recordPosition))
            WriteU32(0);
        else
            state_ = kShort;
        return hr;
    }
    WriteU32(static_cast<uint32_t>(start));
    map_.objects[index].size = static_cast<uint32_t>(Position() - start);
    return state_ == kGood ? hr : E_FAIL;
}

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
    auto it = map_.identity.find(identity);
    if (it != map_.identity.end()) {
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
    if (state_ != kGood || map_.objects.empty()) {
        SyncBuffer();
        return;
    }
    const uint64_t dataEnd = Position();
    const uint32_t count = static_cast<uint32_t>(map_.objects.size());
    WriteU32(kTableMarker);
    WriteU32(count);
    WriteU32(Negated(count));
    for (const ObjectMap::ObjectEntry& entry : map_.objects) {
        const bool known = entry.extension != ObjectMap::kNoExtension;
        // An entry of unknown extension takes the short form the format has for it.
        WriteU32(known ? 1 : 0);
        WriteU32(static_cast<uint32_t>(entry.position));
        WriteU32(entry.size);
        if (known)
            WriteU32(entry.extension);
    }
    const uint32_t names = static_cast<uint32_t>(map_.extensions.size());
    WriteU32(names);
    WriteU32(Negated(names));
    for (const ObjectMap::ExtensionEntry& entry : map_.extensions)
        WriteString(entry.name);
    if (state_ == kGood && SeekTo(8)) {
        WriteU32(0);
        WriteU32(static_cast<uint32_t>(dataEnd));
    }
    if (!SeekTo(dataEnd))
        state_ = kShort;
    SyncBuffer();
}

void BinOutStreamImpl::Restart()
{
    BinOStream::Restart();
    map_.ClearObjects();
    map_.extensions.clear();
    map_.extensionLookup.assign(32, ObjectMap::kNoExtension);
    families_.clear();
    familyOrder_.clear();
    numbering_ = true;
    recordDepth_ = 0;
    WriteHeader();
}

HRESULT BinOutStreamImpl::Reset()
{
    Restart();
    return Result();
}

} // namespace Kel
