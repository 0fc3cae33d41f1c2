#pragma once
// An object that answers one interface and IUnknown but is owned by its creator: the
// reference count is never consulted, so handing the interface out cannot delete it.
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

template <typename Interface>
class NoDeleteUnknownImp1 : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == Interface::iid) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    NoDeleteUnknownImp1() = default;
    ~NoDeleteUnknownImp1() = default;
};
