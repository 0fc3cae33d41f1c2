#pragma once
// The shared objects of a segment record in a map stream: block sources and block settings
// as handles of the stream's one numbering, and the bytes a reader has left.
#include <cstdint>

#include "app/data/blocks/SettingsRep.h"
#include "app/documents/compound/BlkIStream.h"
#include "base/persist/BinStream.h"
#include "framework/interfaces/QuonLib.h"

namespace Kymar {

// Null writes the shared empty stream (every object gets a number, the default ones too).
void WriteBlockSourceHandle(IBinOutStream* stream, Kel::BlkIStream* source);
// The source named, interned, with a reference; the empty stream for the default. Throws
// XKel 0x80048200 for a bad number or an unknown description.
Kel::BlkIStreamRef ReadBlockSourceHandle(IBinInStream* stream);

void WriteSettingsHandle(IBinOutStream* stream, DataSettings::SettingsRep* settings);
RefCountPtr<DataSettings::SettingsRep> ReadSettingsHandle(IBinInStream* stream);

using Kel::BytesLeft;

} // namespace Kymar
