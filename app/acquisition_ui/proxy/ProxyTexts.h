#pragma once
// The string-table texts of the unit proxies and the unit class object.
#include "base/string/KelString.h"
#include "platform/com/Types.h"

// The text of the id, registered with the program's strings on first use.
Kel::String ProxyText(UINT id);
