#pragma once
// The payload record of standard messages: a descriptor word of up to eight 4-bit kind
// codes (first value in the lowest bits, ending at the first zero), then the values packed
// in that order without alignment. Interface values (objects, strings) hold a reference
// and take a pointer's width in memory; in streams and in the stored payload length they
// count 4 bytes, as the record has always been stored.
#include <cstddef>
#include <ostream>
#include <vector>

#include "framework/interfaces/QuonLib.h"

namespace Quon::Payload {

enum Kind : uint32_t {
    kEnd = 0,
    kUint32 = 1,
    kInt32 = 2,
    kDouble = 3,
    kQuonId = 4,
    kDynId = 5,
    kObject = 6,
    kString = 7,
    kRect = 8,
    kSize = 9,
    kBlob = 10,
};

inline constexpr size_t kMaxValues = 8;
inline constexpr size_t kDescriptorSize = 4;
// Width of an interface value in the stored record.
inline constexpr uint32_t kStoredPointerSize = 4;

constexpr uint32_t KindAt(uint32_t descriptor, size_t index) { return (descriptor >> (4 * index)) & 0xF; }
bool IsKnownKind(uint32_t kind);

// Sizes of a well-formed record: in memory, and as the stored payload length. False for a
// descriptor with an unknown kind code.
bool RecordSizes(const void* record, size_t* memorySize, uint32_t* storedSize);

// Copies a record into room of its memory size; interface values gain a reference.
void CopyRecord(void* target, const void* record, size_t memorySize);
// Releases the interface values of a record.
void ReleaseRecord(void* record);
// Descriptor word, then each value's stream form.
HRESULT WriteRecord(IBinOutStream* stream, const void* record);
// Reads a record whose stored size is at most `storedLength` into `memory`, which
// receives its memory form. A value beyond the stored length, or an unknown kind, fails.
HRESULT ReadRecord(IBinInStream* stream, uint32_t storedLength, std::vector<unsigned char>& memory);
// The values separated by ", ".
void PrintRecord(std::ostream& out, const void* record);

} // namespace Quon::Payload
