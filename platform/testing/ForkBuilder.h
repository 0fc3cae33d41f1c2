/*
 * Lays out resource forks byte by byte from a list of resources and can place a finished fork
 * inside a small PE image. Fork fields are big-endian and go through PutBE, multi-byte image
 * fields are little-endian and go through PutLE; both grow the buffer when a field ends past it.
 * BuildFork writes the data first, then the map with its offsets into data and names, then the
 * names, and last the header, which needs the final lengths. VersData and Bytes make payloads, and
 * SampleResources combines them into a list ready for BuildFork.
 */
#pragma once
// Builds resource forks (and resource-only images that wrap them) for tests and seeds.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/ByteBuilder.h"

namespace forkbuilder {

// BuildFork groups by the whole type string but writes its first four characters, so a type must
// have exactly four. An absent name gets no entry in the name list, while an empty one gets an
// entry of length zero.
struct Resource {
    std::string type; // four characters
    int16_t id = 0;
    std::optional<std::string> name;
    std::vector<uint8_t> data;
};

// Writes the low width bytes, highest first, and drops the bits above them: 0x1234 at width 2
// becomes 12 34.
inline void PutBE(std::vector<uint8_t>& out, size_t at, uint32_t value, int width)
{
    if (out.size() < at + width)
        out.resize(at + width);
    for (int i = 0; i < width; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The buffer is moved into the builder and back, not copied. Width 2 writes two bytes, any other
// width four.
inline void PutLE(std::vector<uint8_t>& out, size_t at, uint32_t value, int width)
{
    ByteBuilder image(std::move(out));
    if (width == 2)
        image.PutU16At(at, static_cast<uint16_t>(value));
    else
        image.PutU32At(at, value);
    out = image.Take();
}

// The layout of a standard fork: header, data area at 256, the map after it.
inline std::vector<uint8_t> BuildFork(const std::vector<Resource>& resources)
{
    constexpr size_t kDataArea = 256;
    std::vector<uint8_t> fork(kDataArea, 0);

    // Types in order of first appearance.
    std::vector<std::string> types;
    // The pointers refer into resources itself, which lets the reference loop recover a resource's
    // input position from its address.
    std::map<std::string, std::vector<const Resource*>> byType;
    for (const Resource& r : resources) {
        // Must come before the operator[] below, which creates the entry.
        if (!byType.count(r.type))
            types.push_back(r.type);
        byType[r.type].push_back(&r);
    }

    // Kept in input order, counted from the data area and pointing at the length prefix. The first
    // sample record takes 4 + 36 bytes, so the second has offset 40.
    std::vector<uint32_t> dataOffsets;
    for (const Resource& r : resources) {
        dataOffsets.push_back(static_cast<uint32_t>(fork.size() - kDataArea));
        size_t at = fork.size();
        PutBE(fork, at, static_cast<uint32_t>(r.data.size()), 4);
        fork.insert(fork.end(), r.data.begin(), r.data.end());
    }
    size_t dataLength = fork.size() - kDataArea;

    size_t map = fork.size();
    constexpr size_t kTypeList = 28;
    // Offsets from here on count from the start of the map; the 2 is the type count. Three types
    // and five resources put the type entries at 30, the reference lists at 54 and the names at
    // 114.
    size_t typeEntries = kTypeList + 2;
    size_t referenceLists = typeEntries + 8 * types.size();
    size_t nameList = referenceLists + 12 * resources.size();
    fork.resize(map + nameList, 0);
    PutBE(fork, map + 24, kTypeList, 2);
    PutBE(fork, map + 26, static_cast<uint32_t>(nameList), 2);
    // Counts are stored minus one, so an empty list becomes 0xFFFF, which wraps to zero when one
    // is added in 16 bits.
    PutBE(fork, map + kTypeList, types.empty() ? 0xFFFF : static_cast<uint32_t>(types.size() - 1), 2);

    std::vector<uint8_t> names;
    size_t reference = referenceLists;
    for (size_t t = 0; t < types.size(); ++t) {
        size_t entry = map + typeEntries + 8 * t;
        for (int i = 0; i < 4; ++i)
            fork[entry + i] = static_cast<uint8_t>(types[t][i]);
        const auto& list = byType[types[t]];
        PutBE(fork, entry + 4, static_cast<uint32_t>(list.size() - 1), 2);
        // Counted from the type list, not the map: the first list at 54 is stored as 26, and after
        // two 12-byte references the next is 50.
        PutBE(fork, entry + 6, static_cast<uint32_t>(reference - kTypeList), 2);
        for (const Resource* r : list) {
            size_t at = map + reference;
            PutBE(fork, at, static_cast<uint16_t>(r->id), 2);
            if (r->name) {
                // Taken before the name is appended: "Version" gets 0 and fills eight bytes with
                // its length byte, so the next name gets 8. One length byte limits a name to 255
                // characters.
                PutBE(fork, at + 2, static_cast<uint32_t>(names.size()), 2);
                names.push_back(static_cast<uint8_t>(r->name->size()));
                names.insert(names.end(), r->name->begin(), r->name->end());
            } else {
                PutBE(fork, at + 2, 0xFFFF, 2);
            }
            fork[at + 4] = 0;
            // References are grouped by type but dataOffsets follows input order, hence the index
            // from the pointer difference. The field has three bytes, so offsets must stay below
            // 16 MiB.
            PutBE(fork, at + 5, dataOffsets[static_cast<size_t>(r - resources.data())], 3);
            reference += 12;
        }
    }
    fork.insert(fork.end(), names.begin(), names.end());
    PutBE(fork, 0, kDataArea, 4);
    PutBE(fork, 4, static_cast<uint32_t>(map), 4);
    PutBE(fork, 8, static_cast<uint32_t>(dataLength), 4);
    PutBE(fork, 12, static_cast<uint32_t>(fork.size() - map), 4);
    return fork;
}

// A resource-only image with one section that wraps the fork: the section's resource
// directory has one named and one numbered entry and the data entry at byte 128.
inline std::vector<uint8_t> WrapInImage(const std::vector<uint8_t>& fork, uint32_t virtualAddress = 0x1000)
{
    constexpr size_t kPe = 64;
    constexpr size_t kOptionalHeader = 224;
    // The 24 bytes are the four-byte PE signature and the 20-byte file header, which puts the
    // section header at 312.
    constexpr size_t kSection = kPe + 24 + kOptionalHeader;
    constexpr size_t kRawData = 512;
    constexpr size_t kForkInSection = 160;
    // Sized for the fork from the start: the fork is copied into place, not appended.
    std::vector<uint8_t> image(kRawData + kForkInSection + fork.size(), 0);
    image[0] = 'M';
    image[1] = 'Z';
    PutLE(image, 60, kPe, 4);
    image[kPe] = 'P';
    image[kPe + 1] = 'E';
    PutLE(image, kPe + 4, 0x14C, 2); // machine
    PutLE(image, kPe + 6, 1, 2);     // one section
    PutLE(image, kPe + 20, kOptionalHeader, 2);
    for (int i = 0; i < 5; ++i)
        image[kSection + i] = static_cast<uint8_t>(".rsrc"[i]);
    uint32_t sectionSize = static_cast<uint32_t>(kForkInSection + fork.size());
    // Virtual and raw size are equal, without padding: a 100-byte fork gives 260 for both.
    PutLE(image, kSection + 8, sectionSize, 4);
    PutLE(image, kSection + 12, virtualAddress, 4);
    PutLE(image, kSection + 16, sectionSize, 4);
    PutLE(image, kSection + 20, kRawData, 4);
    PutLE(image, kRawData + 12, 1, 2); // named entries
    PutLE(image, kRawData + 14, 1, 2); // numbered entries
    // A data entry holds a virtual address, not a file offset. By default it is 0x10A0; taking off
    // 0x1000 and adding the raw offset 512 leads to the fork at byte 672.
    PutLE(image, kRawData + 128, virtualAddress + kForkInSection, 4);
    PutLE(image, kRawData + 132, static_cast<uint32_t>(fork.size()), 4);
    std::copy(fork.begin(), fork.end(), image.begin() + static_cast<std::ptrdiff_t>(kRawData + kForkInSection));
    return image;
}

inline std::vector<uint8_t> VersData(uint8_t major, uint8_t minorBugFix, uint8_t stage, uint8_t nonRelease,
                                     const std::string& shortText, const std::string& longText,
                                     uint16_t region = 0)
{
    std::vector<uint8_t> data{major, minorBugFix, stage, nonRelease, static_cast<uint8_t>(region >> 8),
                              static_cast<uint8_t>(region)};
    // Room made at once: g++ 12 takes the growth of a six-byte vector for an overrun.
    data.reserve(data.size() + 2 + shortText.size() + longText.size());
    // Both strings carry a one-byte length in front and no terminator, so each must fit in 255
    // bytes.
    data.push_back(static_cast<uint8_t>(shortText.size()));
    data.insert(data.end(), shortText.begin(), shortText.end());
    data.push_back(static_cast<uint8_t>(longText.size()));
    data.insert(data.end(), longText.begin(), longText.end());
    return data;
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The fork that tests and seeds share: two types, named and unnamed resources, id -1.
inline std::vector<Resource> SampleResources()
{
    // The second "vers" comes after the "PODt" entries, so the order of the data differs from the
    // order of the references in the map.
    return {
        {"vers", 1, "Version", VersData(0x05, 0x00, 0x60, 0x81, "5.0fc1", "Kymar 5.0fc1\rUnit file")},
        {"PODt", 128, std::nullopt, Bytes("first pod")},
        {"PODt", -1, "minus one", Bytes("second pod")},
        {"vers", 2, std::nullopt, VersData(0x05, 0x12, 0x80, 0, "5.1.2", "")},
        {"Xlnx", 7, "", {}},
    };
}

} // namespace forkbuilder
