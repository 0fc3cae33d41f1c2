// A proxy's settings in a document's storage: the round trip with the unit found again by its
// descriptor, newer and damaged streams, and old documents whose stimulator lived in outputs.
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include <algorithm>
#include <cmath>

#include "base/errors/Errors.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

using namespace proxy_test;
using Bytes = std::vector<uint8_t>;

// Where the data of an object stream starts, after its header.
constexpr size_t kDataAt = 16;

// The callback writes through a stream whose inner scope ends before the buffer is read, so the
// copy does not depend on when the stream hands its last bytes on. The result owns its bytes and
// can be cut or patched before it goes into a storage.
Bytes Written(const std::function<void(IBinOutStream*)>& write)
{
    Kel::MemoryOutBuf buffer(256);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false);
        write(&out);
    }
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// STGM_CREATE replaces a stream of the same name, which lets one test put several settings streams
// into one storage in turn. The stream is opened exclusively and released on return, so a proxy
// can open it afterwards. A failed ASSERT leaves only this helper; the calling test runs on with
// the failure recorded.
void PutStream(IStorage* storage, const char16_t* name, const Bytes& bytes)
{
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.ClearForOutput()),
              S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
}

// Opens the stream rather than listing the storage, and exclusively, so it also answers false
// while somebody still holds that stream open.
bool HasStream(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    return SUCCEEDED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput()));
}

// The isolated stimulator's front end on the unit's first output.
class IsolatedFrontEnd final : public FrontEnd {
public:
    static constexpr uint16_t kIsolatedModel = 7;
    explicit IsolatedFrontEnd(DXGlobal* unit) : FrontEnd(unit, 0, Kel::String(u"Isolated")) { modelCode = kIsolatedModel; }
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        return FrontEnd::ApplyOption(record, observer);
    }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return 0; }
    // Both hardware accessors answer the output that the front end was built for, index 0, and so
    // does the constructor's argument; the three have to change together.
    DXHardware* GetHardware() override { return unit->GetOutput(0); }
    DXHardware* GetInputOrOutput() override { return unit->GetOutput(0); }
    bool IsInput() override { return false; }
    bool PrepareForSampling(Kel::String&) override { return true; }
};

class SettingsStreams : public ProxyTest {
protected:
    void SetUp() override
    {
        // The two units have the same inputs and outputs and differ in their serials, so finding
        // the right one cannot rest on the channel counts. The reference outlives the second
        // AddUnit because the fixture keeps each unit behind its own pointer.
        acquisition_testing::FakeUnitGlobal& first = AddUnit(4, 2);
        first.serial = u"S-1";
        isolated = std::make_unique<IsolatedFrontEnd>(&first);
        // The output gets a plain pointer; the fixture's member keeps the front end alive for the
        // whole test.
        first.outputs[0]->frontEnd = isolated.get();
        AddUnit(4, 2).serial = u"S-2";
        MakeClass();
    }
    // The class object goes while the units and the front end still exist, since the fixture's
    // members are destroyed only after TearDown.
    void TearDown() override { ReleaseDravexClass(); }

    std::unique_ptr<IsolatedFrontEnd> isolated;
};

TEST_F(SettingsStreams, ARoundTripRestoresTheSettingsAndFindsTheUnitAgain)
{
    // Writer and reader start on different units, 1 and 0, so the reader can end on unit 1 only by
    // following the stored descriptor. It then becomes that unit's current proxy although the
    // writer is still attached there.
    Kel::COMPtr<ProxyTorvel> writer = Proxy(1);
    writer->SettingsForWrite().GetChannelSetupForWrite(2).SetName(u"Pressure");
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    ASSERT_EQ(writer->WriteSettings(storage), S_OK);
    EXPECT_TRUE(HasStream(storage, ProxyTorvel::kSettingsStream));
    EXPECT_TRUE(HasStream(storage, ProxyTorvel::kDescriptorStream));

    Kel::COMPtr<ProxyTorvel> reader = Proxy(0);
    ASSERT_EQ(reader->ReadSettings(storage), S_OK);
    EXPECT_EQ(reader->Settings().GetChannelSetup(2).GetName(), Kel::String(u"Pressure"));
    EXPECT_EQ(&reader->Hardware(), GetDravexClassObject()->Unit(1));
    EXPECT_TRUE(reader->IsOwner());

    // Without the descriptor the settings are read and the proxy stays where it is.
    Kel::COMPtr<ProxyTorvel> stays = Proxy(0);
    ASSERT_EQ(storage->DestroyElement(ProxyTorvel::kDescriptorStream), S_OK);
    ASSERT_EQ(stays->ReadSettings(storage), S_OK);
    EXPECT_EQ(stays->Settings().GetChannelSetup(2).GetName(), Kel::String(u"Pressure"));
    EXPECT_EQ(&stays->Hardware(), GetDravexClassObject()->Unit(0));
}

TEST_F(SettingsStreams, NewerMissingAndDamagedStreamsChangeNothing)
{
    Kel::COMPtr<ProxyTorvel> proxy = Proxy(0);
    proxy->SettingsForWrite().GetChannelSetupForWrite(0).SetName(u"Kept");
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    // A storage without a settings stream is answered with a code, while a version that is too new
    // throws.
    EXPECT_EQ(proxy->ReadSettings(storage), E_FAIL);

    // The stream holds nothing but the version word 3, one above the 2 that the other streams here
    // begin with, so the refusal must come before any settings are read.
    PutStream(storage, ProxyTorvel::kSettingsStream, Written([](IBinOutStream* out) { out->WriteWord16(3); }));
    try {
        proxy->ReadSettings(storage);
        // Without this line a ReadSettings that returned normally would skip the catch and let the
        // test pass.
        ADD_FAILURE() << "a newer version was read";
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), ToHResult(0x80048204));
    }

    // A record that breaks off half-way leaves the settings as they were.
    Bytes whole = Written([&](IBinOutStream* out) {
        // The version word is a valid one, so reading gets as far as the settings and breaks off
        // inside them. They come from another proxy with another name for channel 0, which would
        // make a partly applied record visible.
        out->WriteWord16(2);
        Kel::COMPtr<ProxyTorvel> other = Proxy(1);
        other->SettingsForWrite().GetChannelSetupForWrite(0).SetName(u"Other");
        other->Settings().Write(out);
    });
    whole.resize(whole.size() / 2);
    PutStream(storage, ProxyTorvel::kSettingsStream, whole);
    EXPECT_EQ(proxy->ReadSettings(storage), E_FAIL);
    EXPECT_EQ(proxy->Settings().GetChannelSetup(0).GetName(), Kel::String(u"Kept"));
    EXPECT_EQ(&proxy->Hardware(), GetDravexClassObject()->Unit(0));
}

// The settings of an old document: the stimulator record of version 8 (version 9 added the
// last word) and the isolated stimulator's parameters as output records.
Bytes LegacySettings(ProxyTorvel& proxy, uint16_t stimulatorVersion)
{
    DXSettings& settings = proxy.SettingsForWrite();
    OutputSetup& first = settings.GetOutputSetupForWrite(0);
    // The fields are code, flags and value. Codes 27 and 33 carry millionths: 150 is read back as
    // an amplitude of 150e-6 and 200 as a pulse width of 200e-6, while the 5 of code 31 is a plain
    // pulse count.
    first.Set({26, 0, 2});
    first.Set({27, 0, 150});
    first.Set({28, 0, 1});
    first.Set({31, 0, 5});
    first.Set({33, 0, 200});
    OutputSetup& second = settings.GetOutputSetupForWrite(1);
    // Clearing first leaves code 31 as the second output's one record. Its 7 differs from the
    // first output's 5, so a pulse count taken from the wrong output would show.
    second.Clear();
    second.Set({31, 0, 7});
    Bytes bytes = Written([&](IBinOutStream* out) {
        out->WriteWord16(2);
        settings.Write(out);
    });
    // The stimulator is written a second time on its own to learn its exact bytes, which are then
    // searched for in the whole stream. The object header is left out of the search, so the match
    // begins at the record's version word.
    const Bytes stimulator = Written([&](IBinOutStream* out) { settings.GetStimulator()->Write(out); });
    const Bytes record(stimulator.begin() + kDataAt, stimulator.end());
    auto at = std::search(bytes.begin(), bytes.end(), record.begin(), record.end());
    // EXPECT is used because ASSERT cannot return from a function with a result; the next
    // condition therefore handles the missing match itself.
    EXPECT_NE(at, bytes.end());
    if (at == bytes.end() || stimulatorVersion >= Stimulator::kStreamVersion)
        return bytes;
    // The version is stored low byte first, so 8 becomes the bytes 8 and 0.
    at[0] = static_cast<uint8_t>(stimulatorVersion);
    at[1] = 0;
    // Takes the record's last two bytes out of the middle of the stream; of a 40-byte record,
    // bytes 38 and 39 would go. It comes last because erasing invalidates the iterator.
    bytes.erase(at + static_cast<std::ptrdiff_t>(record.size()) - 2, at + static_cast<std::ptrdiff_t>(record.size()));
    return bytes;
}

TEST_F(SettingsStreams, OldStimulatorRecordsMoveIntoTheStimulator)
{
    Kel::COMPtr<ProxyTorvel> proxy = Proxy(0);
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    PutStream(storage, ProxyTorvel::kSettingsStream, LegacySettings(*proxy, 8));
    Kel::COMPtr<ProxyTorvel> reader = Proxy(0);
    ASSERT_EQ(reader->ReadSettings(storage), S_OK);

    const Stimulator& stimulator = *reader->Settings().GetStimulator();
    // The record keeps the version it was read with, which is what tells an old document from a
    // current one after loading.
    EXPECT_EQ(stimulator.GetReadVersion(), 8);
    EXPECT_TRUE(stimulator.IsIsolated());
    EXPECT_EQ(stimulator.GetPulseRepeatMode(), 1);
    EXPECT_NEAR(stimulator.Amplitude().GetValue(), 150e-6, 1e-9);
    EXPECT_EQ(stimulator.GetPulseCount(), 5);
    EXPECT_NEAR(stimulator.PulseWidth().GetValue(), 200e-6, 1e-9);
    EXPECT_TRUE(stimulator.GetBeep());
    QuickSetCode record(31, 0, 0);
    // The output records are moved, not copied: once the stimulator has their values they are gone
    // from both outputs.
    EXPECT_FALSE(reader->Settings().GetOutputSetup(0).Find(26, record));
    EXPECT_FALSE(reader->Settings().GetOutputSetup(0).Find(28, record));
    EXPECT_FALSE(reader->Settings().GetOutputSetup(1).Find(31, record));
}

TEST_F(SettingsStreams, NewerStimulatorRecordsStayAsOutputRecords)
{
    Kel::COMPtr<ProxyTorvel> proxy = Proxy(0);
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    PutStream(storage, ProxyTorvel::kSettingsStream, LegacySettings(*proxy, 9));
    Kel::COMPtr<ProxyTorvel> reader = Proxy(0);
    ASSERT_EQ(reader->ReadSettings(storage), S_OK);

    // The value starts at 0, so the 2 and the 7 below can only have come from the records found.
    // The unit and its isolated front end are the same as in the test before; the stimulator's
    // version alone makes the difference.
    QuickSetCode record(26, 0, 0);
    EXPECT_TRUE(reader->Settings().GetOutputSetup(0).Find(26, record));
    EXPECT_EQ(record.value, 2u);
    EXPECT_TRUE(reader->Settings().GetOutputSetup(1).Find(31, record));
    EXPECT_EQ(record.value, 7u);
    EXPECT_TRUE(reader->Settings().GetOutputSetup(0).Find(28, record));
    EXPECT_FALSE(reader->Settings().GetStimulator()->IsIsolated());
    EXPECT_FALSE(reader->Settings().GetStimulator()->GetBeep());
}

} // namespace
