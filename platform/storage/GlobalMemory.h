#pragma once
// The global memory blocks now live with the kernel services and the task allocator with
// COM; this header stays for code that still includes it from here.
#include "platform/com/TaskMemory.h"
#include "platform/kernel/GlobalMemory.h"
