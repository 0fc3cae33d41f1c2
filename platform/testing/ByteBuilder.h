#pragma once
// ByteBuilder: the one way tests write little-endian records and file images by hand.
//
//   ByteBuilder b;
//   b.U16(3).U32(0x12345678).Text16(u"Kelvane").Zeros(4);
//   std::vector<uint8_t> bytes = b.Bytes();
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class ByteBuilder {
public:
    ByteBuilder() = default;
    // Starts from bytes made elsewhere, to patch an image that a writer made.
    explicit ByteBuilder(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    ByteBuilder& U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    ByteBuilder& U16(uint16_t v) { return Little(v, 2); }
    ByteBuilder& U32(uint32_t v) { return Little(v, 4); }
    ByteBuilder& U64(uint64_t v) { return Little(v, 8); }
    ByteBuilder& I16(int16_t v) { return U16(uint16_t(v)); }
    ByteBuilder& I32(int32_t v) { return U32(uint32_t(v)); }
    ByteBuilder& I64(int64_t v) { return U64(uint64_t(v)); }
    ByteBuilder& F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    ByteBuilder& F64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return U64(bits);
    }
    // UTF-16LE code units, without a terminator.
    ByteBuilder& Text16(const std::u16string& text)
    {
        for (char16_t c : text)
            U16(uint16_t(c));
        return *this;
    }
    ByteBuilder& Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
        return *this;
    }
    ByteBuilder& Raw(const std::vector<uint8_t>& bytes) { return Raw(bytes.data(), bytes.size()); }
    ByteBuilder& Zeros(size_t count) { return Fill(0, count); }
    ByteBuilder& Fill(uint8_t value, size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, value);
        return *this;
    }
    // Pads with zeros up to an absolute size.
    ByteBuilder& PadTo(size_t size)
    {
        if (m_bytes.size() < size)
            m_bytes.resize(size, 0);
        return *this;
    }
    // Overwrites bytes already written, at an absolute offset.
    ByteBuilder& PutU8At(size_t offset, uint8_t v) { return PutAt(offset, v, 1); }
    ByteBuilder& PutU16At(size_t offset, uint16_t v) { return PutAt(offset, v, 2); }
    ByteBuilder& PutU32At(size_t offset, uint32_t v) { return PutAt(offset, v, 4); }

    // Reads back a little-endian value at an absolute offset (zero past the end).
    uint32_t U32At(size_t offset) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            if (offset + i < m_bytes.size())
                v |= uint32_t(m_bytes[offset + i]) << (8 * i);
        return v;
    }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    ByteBuilder& Little(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& PutAt(size_t offset, uint64_t v, int size)
    {
        if (m_bytes.size() < offset + size)
            PadTo(offset + size);
        for (int i = 0; i < size; ++i)
            m_bytes[offset + i] = uint8_t(v >> (8 * i));
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};
