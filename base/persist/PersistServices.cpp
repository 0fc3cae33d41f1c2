/*
 * Keeps one process-wide provider function; until one is installed, callers get services whose
 * pointers are null.
 */
#include "base/persist/PersistServices.h"

namespace Kel {

namespace {
PersistServicesProvider g_provider = nullptr;
}

void SetPersistServicesProvider(PersistServicesProvider provider)
{
    g_provider = provider;
}

PersistServices DefaultPersistServices()
{
    return g_provider ? g_provider() : PersistServices{};
}

} // namespace Kel
