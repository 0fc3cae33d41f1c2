/*
 * Finds the bytes wrapped in a program file by following its headers to the only section, then the
 * section's resource data entry to an offset and length in the same buffer. The lookup only
 * reports where the bytes are; the unwrapping call applies that to the caller's pointer and size.
 * Nothing is copied, so the buffer must outlive the resulting pointer.
 */
#include "base/resfile/ProgramFileImage.h"

namespace {

constexpr size_t kImageHeader = 64;
constexpr size_t kSectionCount = kImageHeader + 6;
constexpr size_t kOptionalHeaderSize = kImageHeader + 20;
constexpr size_t kSectionTable = kImageHeader + 24;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionRawData = 20;
constexpr size_t kDirectoryNamedEntries = 12;
constexpr size_t kDirectoryIdEntries = 14;
constexpr size_t kDataEntryInSection = 128;

// Reads a little-endian number of up to four bytes, highest byte first: bytes 34 12 with width 2
// give 0x1234. On failure value is left as it was.
bool ReadLE(const uint8_t* data, size_t size, size_t at, int width, uint32_t& value)
{
    // Testing at first keeps size - at from wrapping.
    if (at > size || static_cast<size_t>(width) > size - at)
        return false;
    value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | data[at + static_cast<size_t>(i)];
    return true;
}

bool HasProgramFileMarks(const uint8_t* data, size_t size)
{
    // The size test must come before the signature bytes, the last of which is at offset 67.
    return data && size >= kImageHeader + 4 && data[0] == 'M' && data[1] == 'Z' && data[kImageHeader] == 'P' &&
           data[kImageHeader + 1] == 'E' && data[kImageHeader + 2] == 0 && data[kImageHeader + 3] == 0;
}

} // namespace

ProgramFileWrapping FindProgramFileImage(const uint8_t* data, size_t size, size_t& offset, size_t& length)
{
    if (!HasProgramFileMarks(data, size))
        return ProgramFileWrapping::kNotWrapped;
    uint32_t sections = 0;
    uint32_t optionalHeaderSize = 0;
    if (!ReadLE(data, size, kSectionCount, 2, sections) || sections != 1 ||
        !ReadLE(data, size, kOptionalHeaderSize, 2, optionalHeaderSize))
        return ProgramFileWrapping::kBad;
    // The section table follows the optional header, whose size varies: a size of 224 puts it at
    // 88 + 224 = 312.
    const size_t section = kSectionTable + optionalHeaderSize;
    uint32_t virtualAddress = 0;
    uint32_t rawData = 0;
    uint32_t named = 0;
    uint32_t numbered = 0;
    uint32_t address = 0;
    uint32_t wrappedSize = 0;
    // The order matters: rawData must be read before the offsets built on it, and address must not
    // be below virtualAddress or the subtraction below would wrap.
    if (!ReadLE(data, size, section + kSectionVirtualAddress, 4, virtualAddress) ||
        !ReadLE(data, size, section + kSectionRawData, 4, rawData) ||
        !ReadLE(data, size, size_t{rawData} + kDirectoryNamedEntries, 2, named) ||
        !ReadLE(data, size, size_t{rawData} + kDirectoryIdEntries, 2, numbered) || named != 1 || numbered != 1 ||
        !ReadLE(data, size, size_t{rawData} + kDataEntryInSection, 4, address) ||
        !ReadLE(data, size, size_t{rawData} + kDataEntryInSection + 4, 4, wrappedSize) || address < virtualAddress)
        return ProgramFileWrapping::kBad;
    // Turns a virtual address into a buffer offset: raw data at 0x200, section at 0x1000 and
    // address 0x1090 give 0x290.
    const size_t start = size_t{rawData} + (address - virtualAddress);
    if (start > size || wrappedSize > size - start)
        return ProgramFileWrapping::kBad;
    offset = start;
    length = wrappedSize;
    return ProgramFileWrapping::kUnwrapped;
}

bool UnwrapProgramFileImage(const uint8_t*& image, size_t& size)
{
    size_t offset = 0;
    size_t length = 0;
    switch (FindProgramFileImage(image, size, offset, length)) {
    case ProgramFileWrapping::kNotWrapped:
        return true;
    case ProgramFileWrapping::kBad:
        return false;
    case ProgramFileWrapping::kUnwrapped:
        // Pointer and size change together, and only here; for the other results both keep the
        // caller's values.
        image += offset;
        size = length;
        return true;
    }
    return false;
}
