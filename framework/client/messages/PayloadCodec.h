#pragma once
// Stream forms of the plain payload values of the host's messages.
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ui/Geometry.h"

namespace KelMsg {

// The stream's persisted-object format version (0 when it cannot tell).
ULONG StreamFormatVersion(IBinInStream* stream);
// S_OK while the stream is good, else E_FAIL.
HRESULT StreamResult(IBinInStream* stream);
HRESULT StreamResult(IBinOutStream* stream);
inline bool StreamGood(IBinInStream* stream) { return stream->StreamState() == S_OK; }

// The first half of a UTF-16 pair: a text cut after it would end in half a character.
inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A packed position (block << 16 | tick) as the block in 32 bits, then the tick in 16.
void WritePosition(IBinOutStream* stream, ULONG position);
ULONG ReadPosition(IBinInStream* stream);

// Streams before this format version hold a bool as one byte.
inline constexpr ULONG kFirstWordBoolVersion = 9;

HRESULT WriteValue(IBinOutStream* stream, bool value);
HRESULT ReadValue(IBinInStream* stream, bool& value);
HRESULT WriteValue(IBinOutStream* stream, ULONG value);
HRESULT ReadValue(IBinInStream* stream, ULONG& value);
HRESULT WriteValue(IBinOutStream* stream, float value);
HRESULT ReadValue(IBinInStream* stream, float& value);
HRESULT WriteValue(IBinOutStream* stream, double value);
HRESULT ReadValue(IBinInStream* stream, double& value);
// Seconds, then the zone offset.
HRESULT WriteValue(IBinOutStream* stream, const TimeDate& value);
HRESULT ReadValue(IBinInStream* stream, TimeDate& value);
// Left, top, right, bottom.
HRESULT WriteValue(IBinOutStream* stream, const TRect& value);
HRESULT ReadValue(IBinInStream* stream, TRect& value);
// A string record; a malformed one gives its code (0x80048203) and leaves the text.
HRESULT WriteValue(IBinOutStream* stream, const Kel::String& value);
HRESULT ReadValue(IBinInStream* stream, Kel::String& value);

} // namespace KelMsg
