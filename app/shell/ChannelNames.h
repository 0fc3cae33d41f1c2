#pragma once
// The names the recording window writes for a recording's time origin and for channels
// that have no name of their own.
#include <cstdint>

#include "base/containers/AssignableArray.h"
#include "base/string/KelString.h"
#include "base/text/WideStream.h"

namespace ChannelNames {
// The default channel name, with a placeholder for the channel's number.
inline constexpr UINT kIdsDefaultChannelName = 9738;
// Bit 30 of a time-origin code: the origin is in universal time.
inline constexpr uint32_t kOriginUniversalTime = 0x40000000;
} // namespace ChannelNames

// "UnknownOrigin", "StartOfFile", "StartOfBlock" or "TimeOfDay" by the code's low byte,
// then "(UT)" for a universal time.
void WriteTimeOriginName(Kel::WOStream& out, uint32_t originCode);

// The name of the channel of that index: its number is index + 1.
Kel::String FormatDefaultChannelName(int32_t index);

// The default names of the first n channels.
class ChannelNamesArray : public AssignableArray<Kel::String> {
public:
    explicit ChannelNamesArray(int32_t count);

    // The array becomes the default names of the first n channels; a shared block is
    // copied first, so that the arrays sharing it keep their names.
    void SetDefaultNames(int32_t count);
};
