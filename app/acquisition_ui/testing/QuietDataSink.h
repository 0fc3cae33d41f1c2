#pragma once
// A recording's sink for tests that watch only some of its calls: it takes every call and
// answers S_OK (its options E_NOTIMPL); a test overrides the calls it cares about.
#include "app/data/interfaces/IKymarData.h"

class QuietDataSink : public IKymarDataSink {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IKymarDataSink::iid ? static_cast<IKymarDataSink*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetChannelName(int32_t, IAutoKelString*, IAutoKelString**) override { return S_OK; }
    HRESULT PrepareChannels(IUnknown*) override { return S_OK; }
    HRESULT SetChannelSetup(int32_t, VARIANT_BOOL, double, const LiveChannelDescription*, IUnknown*) override
    {
        return S_OK;
    }
    HRESULT GetSinkOptions(int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SamplingStarted() override { return S_OK; }
    HRESULT BeginSampling(IUnknown*, const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL) override
    {
        return S_OK;
    }
    HRESULT AddSampledData(int32_t) override { return S_OK; }
    HRESULT EndSampling() override { return S_OK; }
    HRESULT FinishSampling() override { return S_OK; }
    HRESULT Notify(uint32_t, int32_t) override { return S_OK; }
};
