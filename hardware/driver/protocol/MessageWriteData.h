#pragma once
// Payload records: the bytes a driver object puts into a request, big-endian as the unit
// reads them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class MessageBlock;
struct ResourceRecord;

class MessageWriteData {
public:
    virtual ~MessageWriteData() = default;
    virtual const uint8_t* Data() const = 0;
    virtual uint32_t Size() const = 0;
};

// An owned array of bytes: code and configuration images, filter coefficients.
class DataBlock : public MessageWriteData {
public:
    explicit DataBlock(uint32_t size);
    DataBlock(const uint8_t* bytes, uint32_t size);
    const uint8_t* Data() const override { return m_bytes.get(); }
    uint32_t Size() const override { return m_size; }
    uint8_t* Bytes() { return m_bytes.get(); }

private:
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

// A fixed-point value: x × 65535 + 0.5 truncated toward zero.
class Fixed32 : public MessageWriteData {
public:
    explicit Fixed32(double value);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 4; }

private:
    std::array<uint8_t, 4> m_bytes{};
};

class TwoInt : public MessageWriteData {
public:
    TwoInt(uint16_t first, uint16_t second);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 4; }

private:
    std::array<uint8_t, 4> m_bytes{};
};

// Two four-character codes, byte for byte.
class TwoDescriptorEnums : public MessageWriteData {
public:
    TwoDescriptorEnums(uint32_t first, uint32_t second);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 8; }

private:
    std::array<uint8_t, 8> m_bytes{};
};

// A long value for a list of channels: the value, the count, then the channels.
class LongAndChanList : public MessageWriteData {
public:
    static constexpr int kMaxChannels = 32;

    explicit LongAndChanList(int32_t value);
    // False when the list is full.
    bool AddChannel(uint16_t channel);
    int Count() const;
    int32_t Value() const;
    void SetValue(int32_t value);
    uint16_t Channel(int index) const;
    // No channels; the value is kept.
    void ClearChannels();

    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 6 + 2 * uint32_t(Count()); }

private:
    std::array<uint8_t, 6 + 2 * kMaxChannels> m_bytes{};
};

// Pairs of a channel and its long value, after their count.
class ChanLongPairList : public MessageWriteData {
public:
    static constexpr int kMaxPairs = 32;

    ChanLongPairList() = default;
    // Every channel of the list with the list's value.
    explicit ChanLongPairList(const LongAndChanList& list);
    // False when the list is full.
    bool AddPair(uint16_t channel, int32_t value);
    void SetAllValues(int32_t value);
    int Count() const;
    uint16_t Channel(int index) const;
    int32_t Value(int index) const;
    void SetValue(int index, int32_t value);
    void Clear();

    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 2 + 6 * uint32_t(Count()); }

private:
    std::array<uint8_t, 2 + 6 * kMaxPairs> m_bytes{};
};

// Two channel lists in one payload; the second only when it has channels.
class DualLongAndChanList : public MessageWriteData {
public:
    static constexpr uint32_t kRoom = 140;

    DualLongAndChanList(const LongAndChanList& first, const LongAndChanList& second);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return m_size; }

private:
    std::array<uint8_t, kRoom> m_bytes{};
    uint32_t m_size = 0;
};

// The instances of an sListOfInsts reply: the count, then each id and class code as the
// unit sent them.
class InstanceList : public MessageWriteData {
public:
    // A count the payload cannot hold raises SError CommsError.
    explicit InstanceList(const MessageBlock& reply);
    struct Entry {
        uint16_t id = 0;
        uint32_t classCode = 0;
    };
    // A list the driver sends: the targets of a fan-out node.
    explicit InstanceList(const std::vector<Entry>& entries);
    int Count() const { return m_count; }
    uint16_t Id(int index) const;
    uint32_t ClassCode(int index) const;

    const uint8_t* Data() const override { return m_bytes.get(); }
    uint32_t Size() const override { return 2 + 6 * uint32_t(m_count); }

private:
    int m_count = 0;
    std::unique_ptr<uint8_t[]> m_bytes;
};

// The data of a loaded resource; the record outlives the wrapper.
class ResourceWrapper : public MessageWriteData {
public:
    explicit ResourceWrapper(const ResourceRecord& record);
    const uint8_t* Data() const override { return m_data; }
    uint32_t Size() const override { return m_size; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
};

// The unit's debug-log control: two longs, a selector word and a word, then zeros.
class BlueLogControl : public MessageWriteData {
public:
    BlueLogControl(uint32_t first, uint32_t second, uint16_t selector, uint16_t fourth);
    const uint8_t* Data() const override { return m_bytes.data(); }
    uint32_t Size() const override { return 24; }

private:
    std::array<uint8_t, 24> m_bytes{};
};

// A real-time digital-output record of 52 bytes in a block the caller owns.
class RTDigitalOutSetMessage : public MessageWriteData {
public:
    static constexpr uint32_t kSize = 52;
    explicit RTDigitalOutSetMessage(const uint8_t* block) : m_block(block) {}
    const uint8_t* Data() const override { return m_block; }
    uint32_t Size() const override { return kSize; }

private:
    const uint8_t* m_block;
};


