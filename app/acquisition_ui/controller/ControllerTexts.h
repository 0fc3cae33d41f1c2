#pragma once
// The string-table texts of the acquisition controller: status lines and its messages.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

// The text of the id, registered with the program's strings on first use.
Kel::String ControllerText(UINT id);
