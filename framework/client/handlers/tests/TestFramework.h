#pragma once
// A framework object for the client tests: the real message processor, event map, object
// factory and dynamic ids of the framework, handed to the client's access path before any
// service is asked for; and a plain message that remembers its sender.
#include <cstring>
#include <vector>

#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace handlers_test {

using quon_test::FrameworkServices;

class TestFramework final : public FrameworkServices {
public:
    // The one framework of the test program, installed on first use.
    static TestFramework& Get()
    {
        static TestFramework* framework = [] {
            auto* made = new TestFramework;
            UseFrameworkObject(made);
            return made;
        }();
        return *framework;
    }
};

class TestMessage final : public IMessage {
public:
    TestMessage(TQuonId id, ULONG flags) : id(id), flags(flags) {}

    TQuonId id;
    ULONG flags;
    IMessageHandler* sender = nullptr;
    std::vector<unsigned char> data;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IUnknown::iid || riid == IMessage::iid || riid == IPersistObject::iid) {
            *ppv = static_cast<IMessage*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetId(TQuonId* out) override { return *out = id, S_OK; }
    HRESULT GetFlags(ULONG* out) override { return *out = flags, S_OK; }
    HRESULT Clone(IMessage**) override { return E_NOTIMPL; }
    HRESULT GetMsgData(void** out) override
    {
        *out = data.empty() ? nullptr : data.data();
        return data.empty() ? E_NOTIMPL : S_OK;
    }
    HRESULT SetSender(IMessageHandler* s) override { return sender = s, S_OK; }
    HRESULT HasEchoed(IMessageHandler* s, BOOL* echoed) override { return *echoed = (s == sender) ? -1 : 0, S_OK; }

    ULONG refs = 1;

private:
    ~TestMessage() = default;
};

} // namespace handlers_test
