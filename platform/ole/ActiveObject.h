#pragma once
// External locks on objects and the running objects of classes, in process. A lock
// keeps the object alive (one reference per lock) and, when the object counts external
// connections, holds a strong connection on it; the running object of a class is
// registered in the running object table under the item moniker "!" and the class id.
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"

inline constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;

// lock adds one external lock, else one is removed; an object without locks is left
// alone. lastUnlockReleases is passed to the object's IExternalConnection.
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);
// The locks the object holds now (tests and diagnostics).
ULONG ExternalLockCount(IUnknown* object);

// A strong registration keeps a strong connection on the object while it stands.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID classId, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, void* reserved);
// MK_E_UNAVAILABLE when no object of the class is registered.
HRESULT GetActiveObject(REFCLSID classId, void* reserved, IUnknown** object);
