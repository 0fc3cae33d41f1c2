#pragma once
// IUnknown of one framework service. Inside the framework object every service
// delegates to that object; standing alone it answers its own interface and its
// lifetime belongs to the C++ owner (the count is only kept for balance).
#include "platform/com/Com.h"

namespace Quon {

template <typename Interface>
class ServicePart : public Interface {
public:
    explicit ServicePart(IUnknown* outer = nullptr) : outer_(outer) {}
    ServicePart(const ServicePart&) = delete;
    ServicePart& operator=(const ServicePart&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (outer_)
            return outer_->QueryInterface(riid, ppv);
        if (riid == IUnknown::iid || riid == Interface::iid) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : ++count_; }
    ULONG Release() override
    {
        if (outer_)
            return outer_->Release();
        return count_ ? --count_ : 0;
    }

protected:
    ~ServicePart() = default;

private:
    IUnknown* outer_ = nullptr;
    ULONG count_ = 0;
};

} // namespace Quon
