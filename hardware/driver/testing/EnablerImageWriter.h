#pragma once
// Builds enabler images for the tests and the fuzz seeds: header, text, the image's condition
// and {condition, record block} pairs, with the check value filled in, optionally wrapped in
// a one-section resource-only program file.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class EnablerImageWriter {
public:
    // A condition in its byte code.
    struct Condition {
        std::vector<uint8_t> bytes;

        static Condition Always();
        static Condition Answers(const char (&key)[5]);
        static Condition Equals(const char (&key)[5], uint32_t value);
        static Condition Differs(const char (&key)[5], uint32_t value);
        // The value is less than the unit's.
        static Condition BelowUnit(const char (&key)[5], int32_t value);
        // The unit's value is less than the value.
        static Condition UnitBelow(const char (&key)[5], int32_t value);
        static Condition Not(const Condition& inner);
        static Condition All(std::initializer_list<Condition> members);
        static Condition Any(std::initializer_list<Condition> members);
        // An opcode and whatever bytes follow, as they are.
        static Condition Raw(std::vector<uint8_t> bytes);
    };
    // One record: a delay, then a device message; the length field is the payload's unless set.
    struct Record {
        uint16_t delay = 0;
        uint16_t selector = 0;
        std::vector<uint8_t> payload;
        uint16_t target = 1;
        uint16_t sender = 1;
        std::optional<uint16_t> lengthField;
    };

    EnablerImageWriter& Version(uint32_t version);
    EnablerImageWriter& VersionKey(uint32_t key);
    EnablerImageWriter& Format(uint8_t format);
    EnablerImageWriter& Text(std::string text);
    EnablerImageWriter& ImageCondition(Condition condition);
    // A block; its count is the number of records unless given.
    EnablerImageWriter& Block(Condition condition, std::vector<Record> records, std::optional<int16_t> count = {});
    // Bytes as they stand after the blocks, before the trailer.
    EnablerImageWriter& Extra(std::vector<uint8_t> bytes);

    // The image with its check value.
    std::vector<uint8_t> Bytes() const;
    // The image inside a program file.
    std::vector<uint8_t> WrappedBytes() const;

    // Sets the check value of an image in place (after a test changed it).
    static void FillCrc(std::vector<uint8_t>& image);

private:
    uint32_t m_version = 0x01100000;
    uint32_t m_key = 0x07FF64DA;
    uint8_t m_format = 2;
    std::string m_text = "Simulated enabler";
    Condition m_imageCondition = Condition::Always();
    std::vector<uint8_t> m_body;
};
