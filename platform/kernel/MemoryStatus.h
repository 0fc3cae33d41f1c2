#pragma once
// The memory figures of the Windows kernel's GlobalMemoryStatus. As Windows reports them,
// the page-file figures are the commit limit and what is left of it: physical memory plus
// swap, not swap alone (a machine without swap still has its physical memory to commit).
#include "platform/com/Types.h"

struct MEMORYSTATUS {
    DWORD dwLength = sizeof(MEMORYSTATUS);
    DWORD dwMemoryLoad = 0;  // per cent of physical memory in use
    SIZE_T dwTotalPhys = 0;
    SIZE_T dwAvailPhys = 0;
    SIZE_T dwTotalPageFile = 0;
    SIZE_T dwAvailPageFile = 0;
    SIZE_T dwTotalVirtual = 0;
    SIZE_T dwAvailVirtual = 0;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
