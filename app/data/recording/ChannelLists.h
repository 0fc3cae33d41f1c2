#pragma once
// The stream forms of a recording's channel-name list and of a units-run list: a count, the
// negated count as a check, then the elements.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "framework/interfaces/QuonLib.h"

namespace Kymar {

// From the first segment up to the next run's first segment the channel's blocks use the
// handle.
struct UnitsRun {
    UnitConvHandle units;
    int32_t firstSegment = -1;
};

void WriteNamesList(IBinOutStream* stream, const std::vector<Kel::String>& names);
// Throws XKel 0x80048203 on a bad check word or a count beyond the bytes left (nothing
// changed then), or the stream's code for a name that cannot be read.
void ReadNamesList(IBinInStream* stream, std::vector<Kel::String>& names);

void WriteUnitsRunList(IBinOutStream* stream, const std::vector<UnitsRun>& runs);
// As ReadNamesList; a handle that names no conversion throws 0x80048200.
void ReadUnitsRunList(IBinInStream* stream, std::vector<UnitsRun>& runs);

} // namespace Kymar
