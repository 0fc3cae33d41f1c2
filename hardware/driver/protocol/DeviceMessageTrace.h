#pragma once
// The one-line trace of a device message: the time since the driver started, the selector,
// the header and what the selector's payload says.
#include "base/text/WideStream.h"

class MessageBlock;

void DeviceMessageTrace(Kel::WOStream& stream, const MessageBlock& block);
