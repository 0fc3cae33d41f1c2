#pragma once
// Kernel object handles. Every object that a HANDLE names derives from KernelObject, so
// that CloseHandle closes any of them, whatever kind it is.
#include <cstdint>

#include "platform/kernel/FileSystem.h"

namespace kernel {

class KernelObject {
public:
    KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    HANDLE Handle() { return this; }
    // The object behind a handle; null for a null or invalid handle and for a handle that
    // names no live kernel object (a closed one, or a find handle).
    static KernelObject* FromHandle(HANDLE handle);
};

} // namespace kernel

// Destroys the object; FALSE with ERROR_INVALID_HANDLE for a handle of no kernel object.
BOOL CloseHandle(HANDLE handle);
