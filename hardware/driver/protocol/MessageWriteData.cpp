/*
 * Builds request payloads as byte arrays already in the unit's order, so that a sender needs only
 * Data and Size. The channel and pair lists keep their count inside the bytes themselves and
 * derive Size from it, which means that changing the count word changes what is sent. InstanceList
 * works both ways, checking a received reply or encoding entries to send, while ResourceWrapper
 * only points at bytes held elsewhere.
 */
#include "hardware/driver/protocol/MessageWriteData.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/resfile/ResourceSource.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/unit/SError.h"

using namespace DeviceBytes;

DataBlock::DataBlock(uint32_t size) : m_size(size), m_bytes(new uint8_t[size]()) {}

DataBlock::DataBlock(const uint8_t* bytes, uint32_t size) : DataBlock(size)
{
    // With no bytes to copy, memcpy is skipped, so the source pointer may then be null.
    if (size)
        std::memcpy(m_bytes.get(), bytes, size);
}

Fixed32::Fixed32(double value)
{
    constexpr double kOne = 65535.0;
    // 1.0 becomes 65535.5 and is sent as 65535; -1.0 becomes -65534.5 and is sent as -65534.
    const double scaled = std::trunc(value * kOne + 0.5);
    // Out of the 32-bit range the nearest end is sent; nothing is not a number.
    int32_t fixed = 0;
    // The range is tested before the cast, because converting an out-of-range double to an integer
    // is undefined. NaN fails both comparisons and stays 0.
    if (scaled >= double(std::numeric_limits<int32_t>::max()))
        fixed = std::numeric_limits<int32_t>::max();
    else if (scaled <= double(std::numeric_limits<int32_t>::min()))
        fixed = std::numeric_limits<int32_t>::min();
    else if (!std::isnan(scaled))
        fixed = static_cast<int32_t>(scaled);
    WriteBE32(m_bytes.data(), static_cast<uint32_t>(fixed));
}

TwoInt::TwoInt(uint16_t first, uint16_t second)
{
    WriteBE16(m_bytes.data(), first);
    WriteBE16(m_bytes.data() + 2, second);
}

TwoDescriptorEnums::TwoDescriptorEnums(uint32_t first, uint32_t second)
{
    WriteCode(m_bytes.data(), first);
    WriteCode(m_bytes.data() + 4, second);
}

LongAndChanList::LongAndChanList(int32_t value) { WriteBE32(m_bytes.data(), static_cast<uint32_t>(value)); }

bool LongAndChanList::AddChannel(uint16_t channel)
{
    const int count = Count();
    if (count >= kMaxChannels)
        return false;
    // Channels start at offset 6, after the 4-byte value and the 2-byte count: with two present,
    // the third goes to offset 10 and Size grows to 12.
    WriteBE16(m_bytes.data() + 6 + 2 * count, channel);
    WriteBE16(m_bytes.data() + 4, static_cast<uint16_t>(count + 1));
    return true;
}

int LongAndChanList::Count() const { return ReadBE16(m_bytes.data() + 4); }

int32_t LongAndChanList::Value() const { return static_cast<int32_t>(ReadBE32(m_bytes.data())); }

void LongAndChanList::SetValue(int32_t value) { WriteBE32(m_bytes.data(), static_cast<uint32_t>(value)); }

// The index is not compared with the count, so callers must keep it from 0 to Count() - 1.
uint16_t LongAndChanList::Channel(int index) const { return ReadBE16(m_bytes.data() + 6 + 2 * index); }

// Only the count is reset; old channel bytes remain in the array, but Size no longer covers them.
void LongAndChanList::ClearChannels() { WriteBE16(m_bytes.data() + 4, 0); }

ChanLongPairList::ChanLongPairList(const LongAndChanList& list)
{
    // AddPair's result can be ignored, since both lists hold at most 32 entries and this one
    // starts empty.
    for (int i = 0; i < list.Count(); ++i)
        AddPair(list.Channel(i), list.Value());
}

bool ChanLongPairList::AddPair(uint16_t channel, int32_t value)
{
    const int count = Count();
    if (count >= kMaxPairs)
        return false;
    // Each pair takes 6 bytes after the count word: pair 2 has its channel at offset 14 and its
    // value at 16.
    uint8_t* pair = m_bytes.data() + 2 + 6 * count;
    WriteBE16(pair, channel);
    WriteBE32(pair + 2, static_cast<uint32_t>(value));
    WriteBE16(m_bytes.data(), static_cast<uint16_t>(count + 1));
    return true;
}

void ChanLongPairList::SetAllValues(int32_t value)
{
    for (int i = 0; i < Count(); ++i)
        WriteBE32(m_bytes.data() + 2 + 6 * i + 2, static_cast<uint32_t>(value));
}

int ChanLongPairList::Count() const { return ReadBE16(m_bytes.data()); }

uint16_t ChanLongPairList::Channel(int index) const { return ReadBE16(m_bytes.data() + 2 + 6 * index); }

int32_t ChanLongPairList::Value(int index) const
{
    return static_cast<int32_t>(ReadBE32(m_bytes.data() + 2 + 6 * index + 2));
}

void ChanLongPairList::SetValue(int index, int32_t value)
{
    WriteBE32(m_bytes.data() + 2 + 6 * index + 2, static_cast<uint32_t>(value));
}

void ChanLongPairList::Clear() { WriteBE16(m_bytes.data(), 0); }

DualLongAndChanList::DualLongAndChanList(const LongAndChanList& first, const LongAndChanList& second)
{
    // The first list is copied even without channels. Two full lists of 6 + 64 bytes each fill the
    // 140 bytes of room exactly.
    std::memcpy(m_bytes.data(), first.Data(), first.Size());
    m_size = first.Size();
    if (second.Count() == 0)
        return;
    std::memcpy(m_bytes.data() + m_size, second.Data(), second.Size());
    m_size += second.Size();
}

InstanceList::InstanceList(const MessageBlock& reply)
{
    constexpr int kEntrySize = 6;
    const int32_t length = reply.PayloadLength();
    if (length < 2)
        throw SError(SError::CommsError, 0);
    const int count = ReadBE16(reply.Payload());
    // A payload of 20 bytes has room for (20 - 2) / 6 = 3 entries, so a count of 4 is rejected
    // before anything is allocated or copied.
    if (count > (length - 2) / kEntrySize)
        throw SError(SError::CommsError, 0);
    m_count = count;
    // Sized from the count rather than the payload length, so bytes after the last entry are
    // dropped.
    const size_t size = 2 + size_t(kEntrySize) * size_t(count);
    m_bytes.reset(new uint8_t[size]);
    std::memcpy(m_bytes.get(), reply.Payload(), size);
}

InstanceList::InstanceList(const std::vector<Entry>& entries)
{
    constexpr size_t kEntrySize = 6;
    // The limit is 65532 / 6 = 10922 entries, which together with the count word fill the longest
    // payload of 65534 bytes; it also keeps the count within 16 bits.
    if (entries.size() > size_t((MessageBlock::kMaxPayload - 2) / kEntrySize))
        throw SError(SError::CommsError, 0);
    m_count = static_cast<int>(entries.size());
    m_bytes.reset(new uint8_t[2 + kEntrySize * entries.size()]);
    WriteBE16(m_bytes.get(), static_cast<uint16_t>(m_count));
    uint8_t* at = m_bytes.get() + 2;
    for (const Entry& entry : entries) {
        WriteBE16(at, entry.id);
        WriteBE32(at + 2, entry.classCode);
        at += kEntrySize;
    }
}

uint16_t InstanceList::Id(int index) const { return ReadBE16(m_bytes.get() + 2 + 6 * index); }

uint32_t InstanceList::ClassCode(int index) const { return ReadCode(m_bytes.get() + 2 + 6 * index + 2); }

// Nothing is copied, so the record's data must not be resized or replaced while the wrapper is in
// use.
ResourceWrapper::ResourceWrapper(const ResourceRecord& record)
    : m_data(record.data.data()), m_size(static_cast<uint32_t>(record.data.size()))
{
}

BlueLogControl::BlueLogControl(uint32_t first, uint32_t second, uint16_t selector, uint16_t fourth)
{
    // The four fields fill the first 12 bytes; the other 12 keep the zeros of the array's
    // initialiser and are still sent.
    WriteBE32(m_bytes.data(), first);
    WriteBE32(m_bytes.data() + 4, second);
    WriteBE16(m_bytes.data() + 8, selector);
    WriteBE16(m_bytes.data() + 10, fourth);
}
