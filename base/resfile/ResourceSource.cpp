/*
 * Parses a resource fork held in memory and hands out its resources one at a time, by index or by
 * type and id. Begin reads the headers and enters the first type; from there the walk state names
 * a current type and a current reference entry, which NextResource reads and then steps past. The
 * lookups by type restart that same walk, so they lose the caller's position and leave it just
 * after what they found. Offsets become absolute positions in the data and pass through InRange
 * before bytes are read.
 */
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
// Counts are stored minus one, so 0xFFFF stands for minus one: no types at all.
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
    // A null pointer or zero size becomes an empty vector, which Begin then finds to have no map.
    SetData(fork && size ? std::vector<uint8_t>(fork, fork + size) : std::vector<uint8_t>());
}

ResourceSource::ResourceSource(std::vector<uint8_t> fork)
{
    SetData(std::move(fork));
}

void ResourceSource::SetData(std::vector<uint8_t> fork)
{
    m_data = std::move(fork);
    m_size = m_data.size();
    // The old walk positions refer to the replaced data, so the walk must restart once m_size
    // matches the new vector.
    Begin();
}

bool ResourceSource::InRange(size_t offset, size_t length) const
{
    // Written as a subtraction because offset + length could wrap for large values; the first test
    // keeps m_size - offset from wrapping. An empty range at the very end passes.
    return offset <= m_size && length <= m_size - offset;
}

bool ResourceSource::ReadU8(size_t offset, uint8_t& value) const
{
    if (!InRange(offset, 1))
        return false;
    value = m_data[offset];
    return true;
}

bool ResourceSource::ReadU16(size_t offset, uint16_t& value) const
{
    if (!InRange(offset, 2))
        return false;
    value = static_cast<uint16_t>((m_data[offset] << 8) | m_data[offset + 1]);
    return true;
}

bool ResourceSource::ReadU32(size_t offset, uint32_t& value) const
{
    if (!InRange(offset, 4))
        return false;
    // The casts come before the shifts because a byte promotes to signed int, where a value of
    // 0x80 or more shifted by 24 would reach the sign bit.
    value = (static_cast<uint32_t>(m_data[offset]) << 24) | (static_cast<uint32_t>(m_data[offset + 1]) << 16) |
            (static_cast<uint32_t>(m_data[offset + 2]) << 8) | m_data[offset + 3];
    return true;
}

// Leaves m_valid alone, so a finished walk differs from an unreadable map and Begin can start
// again. Zero counts make HasMore and GetResource answer false.
void ResourceSource::EndWalk()
{
    m_typesLeft = 0;
    m_resourcesLeft = 0;
    m_typeCount = 0;
    m_currentType = ResType();
}

bool ResourceSource::Begin()
{
    EndWalk();
    m_valid = false;
    uint32_t dataArea = 0;
    uint32_t map = 0;
    uint16_t typeList = 0;
    uint16_t nameList = 0;
    uint16_t typesMinusOne = 0;
    // Map fields are relative to the map, so its offset is read first. Neither area may overlap
    // the 16-byte fork header.
    if (!ReadU32(kForkDataOffset, dataArea) || !ReadU32(kForkMapOffset, map) ||
        !ReadU16(size_t{map} + kMapTypeListOffset, typeList) || !ReadU16(size_t{map} + kMapNameListOffset, nameList) ||
        !ReadU16(size_t{map} + kMapTypeCount, typesMinusOne) || map < kForkHeaderSize ||
        dataArea < kForkHeaderSize)
        return false;
    m_dataArea = dataArea;
    m_map = map;
    m_typeList = m_map + typeList;
    m_nameList = m_map + nameList;
    m_valid = true;
    // A map without types is still valid; there is just nothing to walk.
    if (typesMinusOne == kNoTypes)
        return true;
    m_typesLeft = uint32_t{typesMinusOne} + 1;
    m_typeEntry = m_typeList + kTypeListEntries;
    // The result is ignored on purpose of validity: a bad first type entry ends the walk but the
    // map still counts as readable.
    EnterType();
    return true;
}

// Tries Begin again only when the source is not valid, so asking a valid source does not rewind
// its walk.
bool ResourceSource::IsValid()
{
    if (!m_valid)
        Begin();
    return m_valid;
}

bool ResourceSource::HasMore() const
{
    return m_valid && m_typesLeft > 0 && m_resourcesLeft > 0;
}

// A type entry holds the four type bytes, the resource count minus one, and the reference list's
// offset from the type list. The list itself is not checked here; ReadReference checks each entry
// as it is read.
bool ResourceSource::EnterType()
{
    uint16_t countMinusOne = 0;
    uint16_t referenceList = 0;
    if (!InRange(m_typeEntry, kTypeEntrySize) || !ReadU16(m_typeEntry + 4, countMinusOne) ||
        !ReadU16(m_typeEntry + 6, referenceList)) {
        EndWalk();
        return false;
    }
    std::copy_n(m_data.begin() + static_cast<ptrdiff_t>(m_typeEntry), 4, m_currentType.bytes.begin());
    // Widened before adding, so a stored 0xFFFF gives 65536 instead of 0.
    m_typeCount = uint32_t{countMinusOne} + 1;
    m_resourcesLeft = m_typeCount;
    m_referenceList = m_typeList + referenceList;
    m_referenceEntry = m_referenceList;
    return true;
}

void ResourceSource::NextType()
{
    // m_typesLeft includes the current type, so 1 means this was the last.
    if (m_typesLeft <= 1) {
        EndWalk();
        return;
    }
    --m_typesLeft;
    m_typeEntry += kTypeEntrySize;
    EnterType();
}

void ResourceSource::Advance()
{
    if (m_resourcesLeft > 1) {
        --m_resourcesLeft;
        m_referenceEntry += kReferenceEntrySize;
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
    // The results need no test: the range check above covers all eight bytes.
    ReadU16(reference, rawId);
    ReadU16(reference + 2, nameOffset);
    ReadU32(reference + 4, attributesAndData);
    id = static_cast<int16_t>(rawId);
    // Without a record only the id is wanted, which lets FindResource compare ids without copying
    // names and data.
    if (!record)
        return true;

    // Filled locally, so a bad name or data offset leaves the caller's record untouched.
    ResourceRecord result;
    result.type = m_currentType;
    result.id = id;
    if (nameOffset != kNoName) {
        size_t at = m_nameList + nameOffset;
        uint8_t length = 0;
        if (!ReadU8(at, length) || !InRange(at + 1, length))
            return false;
        // The length is one byte, at most 255, so the name and its NUL fit the 256-byte array.
        std::memcpy(result.name.data(), m_data.data() + at + 1, length);
        result.name[length] = '\0';
    }
    // The top byte holds attributes and the low 24 bits the offset in the data area: 0x20000100
    // gives 0x100. A 4-byte length stands there, before the data.
    size_t at = m_dataArea + (attributesAndData & 0x00FFFFFF);
    uint32_t length = 0;
    if (!ReadU32(at, length) || !InRange(at + 4, length))
        return false;
    auto first = m_data.begin() + static_cast<ptrdiff_t>(at + 4);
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
    // The read must precede Advance, which may change the current type the record is given. A
    // failed read ends the walk, so loops on this method stop.
    if (!ReadReference(m_referenceEntry, &record, id)) {
        EndWalk();
        return false;
    }
    Advance();
    return true;
}

bool ResourceSource::GetResource(uint32_t index, ResourceRecord& record)
{
    record.Clear();
    if (!m_valid || m_typesLeft == 0 || index >= m_typeCount)
        return false;
    int16_t id = 0;
    // The index counts from the start of the type's list, not from the walk's position, and a
    // failed read does not end the walk.
    return ReadReference(m_referenceList + size_t{index} * kReferenceEntrySize, &record, id);
}

void ResourceSource::SkipType(const ResType& type)
{
    // After a type's last resource the walk has already entered the next type; the comparison
    // keeps a different next type from being skipped.
    if (m_typesLeft > 0 && m_currentType == type)
        NextType();
}

bool ResourceSource::FindResource(const ResType& type, int16_t id, ResourceRecord& record)
{
    record.Clear();
    Begin();
    while (HasMore()) {
        if (m_currentType != type) {
            NextType();
            continue;
        }
        int16_t found = 0;
        if (!ReadReference(m_referenceEntry, nullptr, found)) {
            EndWalk();
            return false;
        }
        // The walk still stands on the matching entry, so NextResource reads it in full and steps
        // past it. With duplicate ids the first one wins.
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
    // Stops at the type or at the end of the walk; NextResource then gives its first resource or
    // answers false.
    while (HasMore() && m_currentType != type)
        NextType();
    return NextResource(record);
}
