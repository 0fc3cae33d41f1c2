#pragma once
// The names of the unit's device errors and message selectors, for traces and user texts.
// On a format stream each call is one argument.
#include <cstdint>

#include "base/text/FormatStream.h"
#include "base/text/WideStream.h"

// The text of a device error; a code without a row is written as "Unhandled /s MyMessage
// Error code " and the code, except from -1999 to -512, which write nothing.
void DeviceErrorNames(Kel::WOStream& stream, int32_t code);
void DeviceErrorNames(Kel::OFormatStream& stream, int32_t code);
// The name of a selector; "unknown code " and the code for one without a row.
void DeviceSelectorNames(Kel::WOStream& stream, uint32_t code);
void DeviceSelectorNames(Kel::OFormatStream& stream, uint32_t code);
