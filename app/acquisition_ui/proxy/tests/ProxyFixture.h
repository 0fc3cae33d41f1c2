#pragma once
// What the proxy tests share: the framework (proxies are subjects), the units library, fake
// units in a real unit class object, an observer that logs the proxies' events, a client
// that counts what it is told, and storage in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/data/interfaces/IKymarData.h"
#include "platform/storage/Storage.h"

namespace proxy_test {

void InstallServices();

// Every Dravex-family event a subject tells, with the first word of its data.
class EventLog final : public IObserver {
public:
    struct Event {
        ISubject* subject;
        uint16_t number;
        int32_t word;
        std::vector<uint8_t> bytes;
    };
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* subject) override;
    HRESULT Notify(ISubject* subject, TQuonId id, ULONG, void* data) override;

    // Listens to the proxy.
    void Watch(ProxyTorvel& proxy);
    size_t Count(uint16_t number) const;
    std::vector<Event> events;
};

// A recording's data sink that counts the settings and channel changes it hears.
class CountingClient final : public IKymarDataSink {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SetChannelName(int32_t, IAutoKelString*, IAutoKelString**) override { return S_OK; }
    HRESULT PrepareChannels(IUnknown* source) override;
    HRESULT SetChannelSetup(int32_t channel, VARIANT_BOOL, double, const LiveChannelDescription*, IUnknown*) override
    {
        changedChannels.push_back(channel);
        return S_OK;
    }
    HRESULT GetSinkOptions(int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SamplingStarted() override { return S_OK; }
    HRESULT BeginSampling(IUnknown*, const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL) override { return S_OK; }
    HRESULT AddSampledData(int32_t) override { return S_OK; }
    HRESULT EndSampling() override { return S_OK; }
    HRESULT FinishSampling() override { return S_OK; }
    HRESULT Notify(uint32_t, int32_t) override { return S_OK; }

    ULONG refs = 0;
    int prepared = 0;
    bool sourceWasSetup = false;
    std::vector<int32_t> changedChannels;
};

Kel::COMPtr<IStorage> MemoryStorage();

class ProxyTest : public ::testing::Test {
protected:
    ProxyTest();
    ~ProxyTest() override;

    // A fake unit added to the table before the class object is made.
    acquisition_testing::FakeUnitGlobal& AddUnit(int32_t inputs, int32_t outputs = 0, int32_t channels = -1);
    // The class object over the table, as the process's.
    DravexClass& MakeClass();
    Kel::COMPtr<ProxyTorvel> Proxy(int32_t index = 0);
    static ProxyTorvel* Of(IDravex* dravex) { return static_cast<ProxyTorvel*>(dravex); }

    acquisition_testing::FakeUnitTable table;
    std::vector<std::unique_ptr<acquisition_testing::FakeUnitGlobal>> units;
    EventLog events;
};

} // namespace proxy_test
