#include "app/acquisition_ui/proxy/ProxyDXGlobal.h"

ProxyDXGlobal& ProxyDXGlobal::Instance()
{
    // Built on first use and kept to the end of the process, as every proxy without a unit
    // may reach it while the program shuts down.
    static ProxyDXGlobal* instance = new ProxyDXGlobal;
    return *instance;
}

int ProxyDXGlobal::ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) { return kNotHandled; }

bool ProxyDXGlobal::GetOption(QuickSetCode&) { return false; }

HRESULT ProxyDXGlobal::ReadOEMResource(int32_t, int32_t, int32_t* length, uint8_t*)
{
    if (length)
        *length = 0;
    return E_NOINTERFACE;
}
