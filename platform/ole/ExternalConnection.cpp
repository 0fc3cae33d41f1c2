/*
 * Counts the strong connections of each object and mirrors every one as a lock on a single module
 * count. An object's count stops at zero and its destructor returns what is left, so it gives back
 * exactly the locks it took.
 */
#include "platform/ole/ExternalConnection.h"

#include <atomic>

namespace {

std::atomic<LONG> gModuleLocks{0};

} // namespace

LONG LockModule() { return ++gModuleLocks; }
LONG UnlockModule() { return --gModuleLocks; }
LONG ModuleLockCount() { return gModuleLocks.load(); }

DWORD ExternalConnection::AddConnection(DWORD kind, DWORD)
{
    if (kind & EXTCONN_STRONG) {
        LockModule();
        ++m_strong;
    }
    return m_strong;
}

DWORD ExternalConnection::ReleaseConnection(DWORD kind, DWORD, BOOL)
{
    // More releases than connections must not unlock what others locked.
    if ((kind & EXTCONN_STRONG) && m_strong > 0) {
        UnlockModule();
        --m_strong;
    }
    return m_strong;
}

ExternalConnection::~ExternalConnection()
{
    for (; m_strong > 0; --m_strong)
        UnlockModule();
}
