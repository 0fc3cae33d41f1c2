#pragma once
// What the unit states about itself at start-up, read from its payloads with every count and
// length checked against the bytes that came: the system information record, and the lists
// of instances and of classes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SystemInfo {
    static constexpr size_t kRecordSize = 104;
    static constexpr size_t kCpuTypeField = 8;
    static constexpr size_t kCpuTypeEnd = 18;
    static constexpr size_t kUnitNameField = 30;
    static constexpr size_t kUnitNameLongest = 15;
    static constexpr size_t kThirdTextField = 46;
    static constexpr size_t kThirdTextLongest = 31;

    uint16_t romMajor = 0;
    // The minor version in the high nibble of the low byte, the third number in the low one.
    uint16_t romMinorWord = 0;
    uint32_t totalMemory = 0;
    std::string cpuType;
    std::string unitName;
    std::string thirdText;
    // The record with its words and longs in host order and its counted strings turned into
    // terminated texts in place, as the rest of the driver reads it.
    std::vector<uint8_t> record;

    bool IsOlderUnit() const { return cpuType == "MC68340"; }
};

// The record of an sSysInfo payload; TorvelError 19789 for one shorter than the record.
SystemInfo ReadSystemInfoPayload(std::span<const uint8_t> payload);

// The ids of an sListOfInsts payload: a count, then the ids; a count past the payload lists
// only the ids that came.
std::vector<uint16_t> ReadInstanceList(std::span<const uint8_t> payload);
// The entries of an sListOfInsts payload answering sGetDInstances: a count, then for each
// instance its id and its class's four-character code.
struct ListedInstance {
    uint16_t id = 0;
    uint32_t classCode = 0;
};
std::vector<ListedInstance> ReadDescendantList(std::span<const uint8_t> payload);
// The four-character codes of an sListOfClasses payload: a count, then the codes.
std::vector<uint32_t> ReadClassList(std::span<const uint8_t> payload);
