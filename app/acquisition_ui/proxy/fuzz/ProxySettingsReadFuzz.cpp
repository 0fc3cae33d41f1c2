// Arbitrary bytes as a document's two unit-settings streams: the first two bytes say where the
// settings stream ends and the descriptor stream begins. Reading either succeeds or reports a
// failure; a failed read leaves the proxy's settings and unit as they were.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/data/units/UnitConversion.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/storage/Storage.h"

namespace {

// A trap ends the process at once, which the fuzzer records as a crash together with the input
// that led to it.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Framework final : public quon_test::FrameworkServices {};

struct World {
    // The framework object and the units library are installed first and the unit is in the table
    // before the class object is created, so proxies can be made for index 0.
    World() : unit(4, 2)
    {
        UseFrameworkObject(&framework);
        UnitConvert::InstallUnitsLibrary();
        unit.logging = false;
        table.units.push_back(&unit);
        CreateDravexClass(false);
    }
    Framework framework;
    acquisition_testing::FakeUnitGlobal unit;
    acquisition_testing::FakeUnitTable table;
};

World& TheWorld()
{
    // Built on the first input, shared by all later ones and never deleted, so no teardown runs at
    // process exit.
    static World* world = new World;
    return *world;
}

void Put(IStorage* storage, const char16_t* name, const uint8_t* data, size_t size)
{
    Kel::COMPtr<IStream> stream;
    if (FAILED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.ClearForOutput())))
        return;
    ULONG written = 0;
    stream->Write(data, static_cast<ULONG>(size), &written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TheWorld();
    if (size < 2)
        return 0;
    // The length is little-endian and capped at what is left. Bytes 03 00 followed by five more
    // give a settings stream of 3 and a descriptor of 2; FF FF with the same five gives 5 and 0.
    // The cap also keeps the descriptor's size from wrapping below zero.
    const size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
    const uint8_t* settings = data + 2;
    const uint8_t* descriptor = settings + split;

    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes)))
        return 0;
    Kel::COMPtr<IStorage> storage;
    StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.ClearForOutput());
    // The storage holds its own reference to the byte array, so this one can go. The memory is
    // freed with the last reference.
    bytes->Release();
    if (!storage)
        return 0;
    Put(storage, ProxyTorvel::kSettingsStream, settings, split);
    Put(storage, ProxyTorvel::kDescriptorStream, descriptor, size - 2 - split);

    Kel::COMPtr<IDravex> made;
    GetDravexClassInstance()->CreateUnitProxy(0, made.ClearForOutput());
    auto* proxy = static_cast<ProxyTorvel*>(made.get());
    // A marker that the failure check below looks for: if a failed read had replaced the settings,
    // this name would be gone.
    proxy->SettingsForWrite().GetChannelSetupForWrite(0).SetName(u"Before");
    const DravexHardware* unit = &proxy->Hardware();
    HRESULT result = S_OK;
    try {
        result = proxy->ReadSettings(storage);
    } catch (const XKel& error) {
        // A settings version that is too new arrives here. Other exception types are not caught
        // and end the run.
        result = error.Code();
        Require(FAILED(result));
    }
    // After a success both name and unit may differ, so they are compared only on failure.
    if (FAILED(result)) {
        Require(proxy->Settings().GetChannelSetup(0).GetName() == Kel::String(u"Before"));
        Require(&proxy->Hardware() == unit);
    }
    return 0;
}
