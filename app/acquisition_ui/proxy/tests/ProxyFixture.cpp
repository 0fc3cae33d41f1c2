/*
 * Sets up what the proxy tests run on: process-wide services, fake units listed in a fake table,
 * and the class object over them. A test adds its units, calls MakeClass and then asks for proxies
 * by index, so the table is filled before the class looks at it. EventLog keeps the notifications
 * it gets as number and raw argument bytes for later checks, and CountingClient stands in for a
 * sampling client. The class object is released again when each test ends.
 */
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include <algorithm>
#include <cstring>

#include "app/data/units/UnitConversion.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace proxy_test {

namespace {

class Framework final : public quon_test::FrameworkServices {};

} // namespace

void InstallServices()
{
    // The static's initializer runs once per process, however many tests call this. The framework
    // object is never deleted, so it outlives them all.
    static Framework* framework = [] {
        auto* made = new Framework;
        UseFrameworkObject(made);
        UnitConvert::InstallUnitsLibrary();
        return made;
    }();
    (void)framework;
}

HRESULT EventLog::RegisterEvents(ISubject* subject)
{
    // kLast is itself an event number, so the loop includes it.
    for (uint16_t n = 0; n <= DravexEvents::kLast; ++n)
        subject->RegisterEvent(this, DravexEvents::Id(n), 0);
    return S_OK;
}

namespace {

// The size of each event's argument block.
size_t ArgumentBytes(uint16_t number)
{
    // Notify copies this many bytes from the sender's block, so a size above the real one would
    // read past its end. An event whose argument is not an int32_t needs a case of its own.
    switch (number) {
    case DravexEvents::kUnitEvent:
    case DravexEvents::kRecordMode:
        return 1;
    case DravexEvents::kChannelOn:
        return sizeof(ChannelOnEvent);
    case DravexEvents::kUnitsChanged:
        return sizeof(ChannelUnitsEvent);
    case DravexEvents::kChannelName:
        return sizeof(ChannelNameEvent);
    case DravexEvents::kChannelInterval:
        return sizeof(ChannelIntervalEvent);
    case DravexEvents::kSamplingInterval:
        return sizeof(double);
    case DravexEvents::kAttached:
    case DravexEvents::kStartFailed:
    case DravexEvents::kStatusText:
        return 0;
    default:
        return sizeof(int32_t);
    }
}

} // namespace

HRESULT EventLog::Notify(ISubject* subject, TQuonId id, ULONG, void* data)
{
    Event event{subject, static_cast<uint16_t>(id & 0xFFFF), 0, {}};
    if (data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        event.bytes.assign(bytes, bytes + ArgumentBytes(event.number));
        // The word starts at 0 and takes at most its own size: a one-byte argument fills its first
        // byte and a longer block is cut. The full block stays in bytes.
        if (!event.bytes.empty())
            std::memcpy(&event.word, event.bytes.data(), std::min(sizeof event.word, event.bytes.size()));
    }
    events.push_back(event);
    return S_OK;
}

void EventLog::Watch(ProxyTorvel& proxy) { static_cast<ISubject&>(proxy).AttachObserver(this); }

size_t EventLog::Count(uint16_t number) const
{
    size_t count = 0;
    for (const Event& event : events)
        count += event.number == number ? 1 : 0;
    return count;
}

HRESULT CountingClient::QueryInterface(REFIID riid, void** object)
{
    if (riid == IUnknown::iid || riid == IKymarDataSink::iid) {
        *object = static_cast<IKymarDataSink*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CountingClient::PrepareChannels(IUnknown* source)
{
    ++prepared;
    Kel::COMPtr<ISamplingSetupSource> setup = Kel::Query<ISamplingSetupSource>(source);
    // Only the answer is kept; the queried reference is dropped on return, so the client does not
    // keep the source alive.
    sourceWasSetup = setup.get() != nullptr;
    return S_OK;
}

Kel::COMPtr<IStorage> MemoryStorage()
{
    ILockBytes* bytes = nullptr;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    Kel::COMPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.ClearForOutput()),
              S_OK);
    // The storage has its own reference to the bytes, so the memory lives as long as the returned
    // pointer.
    bytes->Release();
    return storage;
}

ProxyTest::ProxyTest() { InstallServices(); }

// Runs before the fixture's members are destroyed, so the class object is gone while the units and
// the table still exist.
ProxyTest::~ProxyTest() { ReleaseDravexClass(); }

acquisition_testing::FakeUnitGlobal& ProxyTest::AddUnit(int32_t inputs, int32_t outputs, int32_t channels)
{
    units.push_back(std::make_unique<acquisition_testing::FakeUnitGlobal>(inputs, outputs, u"Fake unit", channels));
    // The table gets a plain pointer. It stays valid when the vector grows, since only the owning
    // pointers move and not the units.
    table.units.push_back(units.back().get());
    return *units.back();
}

DravexClass& ProxyTest::MakeClass()
{
    CreateDravexClass(false);
    return *GetDravexClassObject();
}

Kel::COMPtr<ProxyTorvel> ProxyTest::Proxy(int32_t index)
{
    Kel::COMPtr<IDravex> made;
    EXPECT_EQ(GetDravexClassInstance()->CreateUnitProxy(index, made.ClearForOutput()), S_OK);
    // The result needs a reference of its own, because the local pointer gives up its reference on
    // return.
    Kel::COMPtr<ProxyTorvel> proxy(Of(made.get()));
    return proxy;
}

} // namespace proxy_test
