#pragma once
// The Win32 error number of a POSIX errno value, as the kernel calls set it.
#include "platform/com/Types.h"

namespace kernel::internal {

DWORD ErrorFromErrno(int error);

} // namespace kernel::internal
