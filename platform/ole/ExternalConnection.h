#pragma once
// IExternalConnection and the lock count of the program's module: an object that outside
// programs hold strongly keeps the module loaded.
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"

inline constexpr DWORD EXTCONN_STRONG = 0x1;
inline constexpr DWORD EXTCONN_WEAK = 0x2;
inline constexpr DWORD EXTCONN_CALLABLE = 0x4;

struct IExternalConnection : IUnknown {
    static constexpr IID iid = MakeGuid("00000019-0000-0000-C000-000000000046");
    // Both give the number of strong connections left.
    virtual DWORD AddConnection(DWORD kind, DWORD reserved) = 0;
    virtual DWORD ReleaseConnection(DWORD kind, DWORD reserved, BOOL lastReleaseCloses) = 0;

protected:
    ~IExternalConnection() = default;
};

// The module's lock count; each returns the count after the change.
LONG LockModule();
LONG UnlockModule();
LONG ModuleLockCount();

// Locks the module once per strong connection. The IUnknown is the object's.
class ExternalConnection : public IExternalConnection {
public:
    DWORD AddConnection(DWORD kind, DWORD reserved) override;
    DWORD ReleaseConnection(DWORD kind, DWORD reserved, BOOL lastReleaseCloses) override;

protected:
    ExternalConnection() = default;
    // A copy is a new object: no connection of its own.
    ExternalConnection(const ExternalConnection&) : IExternalConnection() {}
    ExternalConnection& operator=(const ExternalConnection&) = delete;
    // Connections still open when the object goes give their locks back.
    ~ExternalConnection();

private:
    DWORD m_strong = 0;
};
