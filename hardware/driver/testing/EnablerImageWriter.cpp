/*
 * Assembles an enabler image as big-endian bytes. The setters store header fields, text and the
 * image's condition, while Block and Extra append to one body, so the order of those calls is the
 * order in the image. Bytes joins the parts, adds a trailer and fills in the check value last,
 * because that value covers all the rest; it changes no state and can be called again after
 * further additions.
 */
#include "hardware/driver/testing/EnablerImageWriter.h"

#include "hardware/driver/protocol/ByteOrder.h"
#include "platform/testing/ForkBuilder.h"

namespace {

void PutWord(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutLong(std::vector<uint8_t>& out, uint32_t value)
{
    PutWord(out, static_cast<uint16_t>(value >> 16));
    PutWord(out, static_cast<uint16_t>(value));
}

// The opcode is followed by the four key characters, without the literal's closing zero, and a
// 32-bit value if there is one: Equals("bUpd", 1) gives 02 62 55 70 64 00 00 00 01.
EnablerImageWriter::Condition Keyed(uint8_t opcode, const char (&key)[5], std::optional<uint32_t> value)
{
    EnablerImageWriter::Condition condition;
    condition.bytes = {opcode, uint8_t(key[0]), uint8_t(key[1]), uint8_t(key[2]), uint8_t(key[3])};
    if (value)
        PutLong(condition.bytes, *value);
    return condition;
}

// The member count takes one byte, so a group can state at most 255 members, whose bytes follow
// without separators. All of two Always conditions is 07 02 00 00.
EnablerImageWriter::Condition Group(uint8_t opcode, std::initializer_list<EnablerImageWriter::Condition> members)
{
    EnablerImageWriter::Condition condition;
    condition.bytes = {opcode, static_cast<uint8_t>(members.size())};
    for (const auto& member : members)
        condition.bytes.insert(condition.bytes.end(), member.bytes.begin(), member.bytes.end());
    return condition;
}

// The check value as the unit computes it: reflected IEEE CRC-32 from all ones, no final
// complement, bytes 8-11 as zero. Written out bit by bit, apart from the driver's table.
uint32_t ImageCrc(const std::vector<uint8_t>& image)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < image.size(); ++i) {
        // Reading the check field as zero makes the result independent of what it holds, so
        // FillCrc can run again on a finished image.
        crc ^= (i >= 8 && i < 12) ? 0 : image[i];
        // The mask is all ones when the lowest bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

} // namespace

using Condition = EnablerImageWriter::Condition;

Condition Condition::Always() { return Raw({0}); }
Condition Condition::Answers(const char (&key)[5]) { return Keyed(1, key, std::nullopt); }
Condition Condition::Equals(const char (&key)[5], uint32_t value) { return Keyed(2, key, value); }
Condition Condition::Differs(const char (&key)[5], uint32_t value) { return Keyed(3, key, value); }
Condition Condition::BelowUnit(const char (&key)[5], int32_t value) { return Keyed(4, key, static_cast<uint32_t>(value)); }
Condition Condition::UnitBelow(const char (&key)[5], int32_t value) { return Keyed(5, key, static_cast<uint32_t>(value)); }
Condition Condition::Not(const Condition& inner)
{
    Condition condition;
    condition.bytes.reserve(1 + inner.bytes.size());
    condition.bytes.push_back(6);
    for (uint8_t byte : inner.bytes)
        condition.bytes.push_back(byte);
    return condition;
}
Condition Condition::All(std::initializer_list<Condition> members) { return Group(7, members); }
Condition Condition::Any(std::initializer_list<Condition> members) { return Group(8, members); }
Condition Condition::Raw(std::vector<uint8_t> bytes)
{
    Condition condition;
    condition.bytes = std::move(bytes);
    return condition;
}

EnablerImageWriter& EnablerImageWriter::Version(uint32_t version)
{
    m_version = version;
    return *this;
}

EnablerImageWriter& EnablerImageWriter::VersionKey(uint32_t key)
{
    m_key = key;
    return *this;
}

EnablerImageWriter& EnablerImageWriter::Format(uint8_t format)
{
    m_format = format;
    return *this;
}

EnablerImageWriter& EnablerImageWriter::Text(std::string text)
{
    m_text = std::move(text);
    return *this;
}

EnablerImageWriter& EnablerImageWriter::ImageCondition(Condition condition)
{
    m_imageCondition = std::move(condition);
    return *this;
}

EnablerImageWriter& EnablerImageWriter::Block(Condition condition, std::vector<Record> records,
                                              std::optional<int16_t> count)
{
    m_body.insert(m_body.end(), condition.bytes.begin(), condition.bytes.end());
    // An explicit count is written as given, -1 as FF FF, and does not change how many records
    // follow.
    PutWord(m_body, static_cast<uint16_t>(count ? *count : static_cast<int16_t>(records.size())));
    for (const Record& record : records) {
        // Five words make a 10-byte record header, so a record with 3 payload bytes takes 13
        // bytes.
        PutWord(m_body, record.delay);
        PutWord(m_body, record.target);
        PutWord(m_body, record.sender);
        PutWord(m_body, record.lengthField ? *record.lengthField : static_cast<uint16_t>(record.payload.size()));
        PutWord(m_body, record.selector);
        m_body.insert(m_body.end(), record.payload.begin(), record.payload.end());
    }
    return *this;
}

EnablerImageWriter& EnablerImageWriter::Extra(std::vector<uint8_t> bytes)
{
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> EnablerImageWriter::Bytes() const
{
    std::vector<uint8_t> image;
    PutLong(image, m_version);
    PutLong(image, m_key);
    // Keeps the place of the check value at offset 8 until FillCrc writes it.
    PutLong(image, 0);
    image.push_back(m_format);
    image.insert(image.end(), {0, 0, 0});
    // The text starts at offset 16 and ends with a zero byte. The default text has 17 characters,
    // so its zero is at 33 and the image's condition starts at 34.
    image.insert(image.end(), m_text.begin(), m_text.end());
    image.push_back(0);
    image.insert(image.end(), m_imageCondition.bytes.begin(), m_imageCondition.bytes.end());
    image.insert(image.end(), m_body.begin(), m_body.end());
    image.insert(image.end(), 8, 0xEE);
    FillCrc(image);
    return image;
}

std::vector<uint8_t> EnablerImageWriter::WrappedBytes() const { return forkbuilder::WrapInImage(Bytes()); }

void EnablerImageWriter::FillCrc(std::vector<uint8_t>& image)
{
    // An image too short to hold the check field is left unchanged.
    if (image.size() >= 12)
        DeviceBytes::WriteBE32(image.data() + 8, ImageCrc(image));
}
