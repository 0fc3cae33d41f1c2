#include "base/resfile/ResourceSource.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets in the fork header and the map header.
constexpr size_t kForkDataOffset = 0;
constexpr size_t kForkMapOffset = 4;
constexpr size_t kMapTypeListOffset = 24;
constexpr size_t kMapNameListOffset = 26;
constexpr size_t kMapTypeCount = 28;
constexpr uint16_t kNoTypes = 0xFFFF;
constexpr uint16_t kNoName = 0xFFFF;
// Data area and map lie after the fork header.
constexpr size_t kForkHeaderSize = 16;

// The type list starts with its count; entries follow.
constexpr size_t kTypeListEntries = 2;
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kReferenceEntrySize = 12;
// Of a reference entry we read id, name offset, attributes and the 3-byte data offset.
constexpr size_t kReferenceEntryRead = 8;

} // namespace

ResourceSource::ResourceSource(const uint8_t* fork, size_t size)
{
    SetData(fork && size ? std::vector<uint8_t>(fork, fork + size) : std::vector<uint8_t>());
}

ResourceSource::ResourceSource(std::vector<uint8_t> fork)
{
    SetData(std::move(fork));
}

void ResourceSource::SetData(std::vector<uint8_t> fork)
{
    data_ = std::move(fork);
    size_ = data_.size();
    Begin();
}

bool ResourceSource::InRange(size_t offset, size_t length) const
{
    return offset <= size_ && length <= size_ - offset;
}

bool ResourceSource::ReadU8(size_t offset, uint8_t& value) const
{
    if (!InRange(offset, 1))
        return false;
    value = data_[offset];
    return true;
}

bool ResourceSource::ReadU16(size_t offset, uint16_t& value) const
{
    if (!InRange(offset, 2))
        return false;
    value = static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]);
    return true;
}

bool ResourceSource::ReadU32(size_t offset, uint32_t& value) const
{
    if (!InRange(offset, 4))
        return false;
    value = (static_cast<uint32_t>(data_[offset]) << 24) | (static_cast<uint32_t>(data_[offset + 1]) << 16) |
            (static_cast<uint32_t>(data_[offset + 2]) << 8) | data_[offset + 3];
    return true;
}

void ResourceSource::EndWalk()
{
    typesLeft_ = 0;
    resourcesLeft_ = 0;
    typeCount_ = 0;
    currentType_ = ResType();
}

bool ResourceSource::Begin()
{
    EndWalk();
    valid_ = false;
    uint32_t dataArea = 0;
    uint32_t map = 0;
    uint16_t typeList = 0;
    uint16_t nameList = 0;
    uint16_t typesMinusOne = 0;
    if (!ReadU32(kForkDataOffset, dataArea) || !ReadU32(kForkMapOffset, map) ||
        !ReadU16(size_t{map} + kMapTypeListOffset, typeList) || !ReadU16(size_t{map} + kMapNameListOffset, nameList) ||
        !ReadU16(size_t{map} + kMapTypeCount, typesMinusOne) || map < kForkHeaderSize ||
        dataArea < kForkHeaderSize)
        return false;
    dataArea_ = dataArea;
    map_ = map;
    typeList_ = map_ + typeList;
    nameList_ = map_ + nameList;
    valid_ = true;
    if (typesMinusOne == kNoTypes)
        return true;
    typesLeft_ = uint32_t{typesMinusOne} + 1;
    typeEntry_ = typeList_ + kTypeListEntries;
    EnterType();
    return true;
}

bool ResourceSource::IsValid()
{
    if (!valid_)
        Begin();
    return valid_;
}

bool ResourceSource::HasMore() const
{
    return valid_ && typesLeft_ > 0 && resourcesLeft_ > 0;
}

bool ResourceSource::EnterType()
{
    uint16_t countMinusOne = 0;
    uint16_t referenceList = 0;
    if (!InRange(typeEntry_, kTypeEntrySize) || !ReadU16(typeEntry_ + 4, countMinusOne) ||
        !ReadU16(typeEntry_ + 6, referenceList)) {
        EndWalk();
        return false;
    }
    std::copy_n(data_.begin() + static_cast<ptrdiff_t>(typeEntry_), 4, currentType_.bytes.begin());
    typeCount_ = uint32_t{countMinusOne} + 1;
    resourcesLeft_ = typeCount_;
    referenceList_ = typeList_ + referenceList;
    referenceEntry_ = referenceList_;
    return true;
}

void ResourceSource::NextType()
{
    if (typesLeft_ <= 1) {
        EndWalk();
        return;
    }
    --typesLeft_;
    typeEntry_ += kTypeEntrySize;
    EnterType();
}

void ResourceSource::Advance()
{
    if (resourcesLeft_ > 1) {
        --resourcesLeft_;
        referenceEntry_ += kReferenceEntrySize;
        return;
    }
    NextType();
}

bool ResourceSource::ReadReference(size_t reference, ResourceRecord* record, int16_t& id) const
{
    if (!InRange(reference, kReferenceEntryRead))
        return false;
    uint16_t rawId = 0;
    uint16_t nameOffset = 0;
    uint32_t attributesAndData = 0;
    ReadU16(reference, rawId);
    ReadU16(reference + 2, nameOffset);
    ReadU32(reference + 4, attributesAndData);
    id = static_cast<int16_t>(rawId);
    if (!record)
        return true;

    ResourceRecord result;
    result.type = currentType_;
    result.id = id;
    if (nameOffset != kNoName) {
        size_t at = nameList_ + nameOffset;
        uint8_t length = 0;
        if (!ReadU8(at, length) || !InRange(at + 1, length))
            return false;
        std::memcpy(result.name.data(), data_.data() + at + 1, length);
        result.name[length] = '\0';
    }
    size_t at = dataArea_ + (attributesAndData & 0x00FFFFFF);
    uint32_t length = 0;
    if (!ReadU32(at, length) || !InRange(at + 4, length))
        return false;
    auto first = data_.begin() + static_cast<ptrdiff_t>(at + 4);
    result.data.assign(first, first + length);
    *record = std::move(result);
    return true;
}

bool ResourceSource::NextResource(ResourceRecord& record)
{
    record.Clear();
    if (!HasMore())
        return false;
    int16_t id = 0;
    if (!ReadReference(referenceEntry_, &record, id)) {
        EndWalk();
        return false;
    }
    Advance();
    return true;
}

bool ResourceSource::GetResource(uint32_t index, ResourceRecord& record)
{
    record.Clear();
    if (!valid_ || typesLeft_ == 0 || index >= typeCount_)
        return false;
    int16_t id = 0;
    return ReadReference(referenceList_ + size_t{index} * kReferenceEntrySize, &record, id);
}

void ResourceSource::SkipType(const ResType& type)
{
    if (typesLeft_ > 0 && currentType_ == type)
        NextType();
}

bool ResourceSource::FindResource(const ResType& type, int16_t id, ResourceRecord& record)
{
    record.Clear();
    Begin();
    while (HasMore()) {
        if (currentType_ != type) {
            NextType();
            continue;
        }
        int16_t found = 0;
        if (!ReadReference(referenceEntry_, nullptr, found)) {
            EndWalk();
            return false;
        }
        if (found == id)
            return NextResource(record);
        Advance();
    }
    return false;
}

bool ResourceSource::FindFirst(const ResType& type, ResourceRecord& record)
{
    record.Clear();
    Begin();
    while (HasMore() && currentType_ != type)
        NextType();
    return NextResource(record);
}
