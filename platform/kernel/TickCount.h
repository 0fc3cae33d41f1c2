#pragma once
// Milliseconds since the system started, wrapping after 49.7 days (GetTickCount).
#include "platform/com/Types.h"

DWORD GetTickCount();
