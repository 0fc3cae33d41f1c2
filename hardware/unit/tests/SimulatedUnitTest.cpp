/*
 * Runs the simulated unit through the shared unit contract and then through tests of its own. The
 * rig turns the contract's setup calls into settings of the simulation, while the contract gets
 * the unit as a plain DXGlobal. The other tests place devices, attach signal functions or plant
 * faults first, drive the unit through its calls, and then check the samples or the logs it keeps.
 * The last ones cover its COM interface and its default answers.
 */
#include "hardware/unit/testing/SimulatedUnit.h"

#include <gtest/gtest.h>

#include "hardware/unit/testing/UnitContract.h"

namespace {

using unit_testing::BusEvent;
using unit_testing::SignalContext;
using unit_testing::SimulatedUnit;
using C = QuickSetCode;

class SimulatedRig final : public unit_testing::UnitContractRig {
public:
    DXGlobal& Unit() override { return unit; }
    void PlaceDevice(int32_t slot, const std::vector<int32_t>& addresses, uint8_t value) override
    {
        auto& device = unit.PlaceDevice(slot);
        // Each address is entered twice: as one that answers, and with the byte it gives back.
        for (int32_t address : addresses) {
            device.answering.insert(address);
            device.readValues[address] = value;
        }
    }
    void PlaceMemory(int32_t slot, const std::vector<uint8_t>& image) override { unit.PlaceDevice(slot).memory = image; }
    void FailPosition(int32_t slot) override { unit.PlaceDevice(slot).failed = true; }
    void SetBlocksTransfers(bool blocks) override { unit.canBlockTransfers = blocks; }
    size_t BusMessages() const override { return unit.busLog.size(); }
    // The walk starts at the newest event, so repeated writes to one address yield the latest
    // bytes. With no match the result is empty, just as for a logged write without bytes.
    std::vector<uint8_t> LastWrite(int32_t slot, int32_t address) const override
    {
        for (auto event = unit.busLog.rbegin(); event != unit.busLog.rend(); ++event)
            if (event->kind == BusEvent::kWrite && event->slot == slot && event->address == address)
                return event->bytes;
        return {};
    }

    SimulatedUnit unit;
};

// The initialiser does the registering, because tests have to be registered before they are run.
// The comma operator drops the call's result and leaves true.
const bool kContractRegistered =
    (unit_testing::RegisterUnitContract("Simulated", [] { return std::make_unique<SimulatedRig>(); }), true);

// A front end's identification output: high after 0xEF at address 0, low after 0x7F.
double IdentificationOutput(const SignalContext& context)
{
    if (!context.device)
        return 0;
    // The register has no entry until the first write, so a sample taken before that is 0.
    const auto written = context.device->registers.find(0);
    if (written == context.device->registers.end())
        return 0;
    return written->second == 0xEF ? 16000 : written->second == 0x7F ? 320 : 0;
}

TEST(SimulatedUnit, AnInputFollowsTheRegistersOfItsDevice)
{
    ASSERT_TRUE(kContractRegistered);
    SimulatedUnit unit;
    auto& device = unit.PlaceDevice(0);
    device.answering = {0};
    unit.ConnectInput(2, 0);
    unit.SetSignal(2, IdentificationOutput);
    // Starting at -1 shows that the 0 expected next was really stored by the read.
    int16_t sample = -1;
    ASSERT_TRUE(unit.ReadOneSample(2, sample));
    EXPECT_EQ(sample, 0);
    ASSERT_TRUE(unit.IICWriteByte(0, 0, 0xEF));
    ASSERT_TRUE(unit.ReadOneSample(2, sample));
    EXPECT_EQ(sample, 16000);
    ASSERT_TRUE(unit.IICWriteByte(0, 0, 0x7F));
    ASSERT_TRUE(unit.ReadOneSample(2, sample));
    EXPECT_EQ(sample, 320);
    // Input 1 was given no signal and still reads, as 0; input 4 is refused.
    ASSERT_TRUE(unit.ReadOneSample(1, sample));
    EXPECT_EQ(sample, 0);
    EXPECT_FALSE(unit.ReadOneSample(4, sample));

    // The bus log holds the selection and both writes.
    ASSERT_EQ(unit.busLog.size(), 3u);
    // Two writes give three events: the slot is selected before the first write and not again for
    // the second.
    EXPECT_EQ(unit.busLog[0].kind, BusEvent::kSelect);
    EXPECT_EQ(unit.busLog[2].bytes, std::vector<uint8_t>{0x7F});
}

TEST(SimulatedUnit, AMeanAppliesItsRangeAndAveragesTheModelWithItsOffset)
{
    SimulatedUnit unit;
    // A zeroing front end: the signal scales with the range and the input subtracts its offset.
    unit.SetSignal(0, [](const SignalContext& c) { return 100.0 * c.range - c.zeroOffset; });
    // Only the low 16 bits of the offset count: with range 5 the signal is 100 * 5 - 50 = 450, as
    // expected below.
    unit.Input(0).SetZeroOffset(0x10000 + 50);
    double mean = 0;
    ASSERT_TRUE(unit.ReadInputValue(0, mean, 2, 12, 5));
    EXPECT_EQ(mean, 450.0);
    EXPECT_EQ(unit.Input(0).Range(), 5);
    // The 2 asked for is logged as 256, and the 1000 asked for below as 16000.
    EXPECT_EQ(unit.measurements.back(), (std::pair<int32_t, int32_t>{0, 256}));
    ASSERT_TRUE(unit.ReadInputValue(0, mean, 1000, 12, -1));
    EXPECT_EQ(unit.measurements.back().second, 16000);
    // Samples beyond 16 bits are clamped.
    unit.SetSignal(0, [](const SignalContext&) { return 1e9; });
    int16_t sample = 0;
    ASSERT_TRUE(unit.ReadOneSample(0, sample));
    EXPECT_EQ(sample, 32767);
}

TEST(SimulatedUnit, InjectedReadFaultsHitTheReadTheyName)
{
    SimulatedUnit unit;
    auto& device = unit.PlaceDevice(3);
    device.answering = {0, 1};
    // The number counts the reads that still succeed: with 1, the first passes and the second
    // fails. The fault is then spent, so the third passes again.
    unit.failBusReadIn = 1;
    uint8_t byte = 0;
    EXPECT_TRUE(unit.IICReadByte(3, 0, byte));
    EXPECT_FALSE(unit.IICReadByte(3, 1, byte));
    EXPECT_TRUE(unit.IICReadByte(3, 1, byte));

    // 0 hits the very next read. The averaged read uses the fault up, which is why the single
    // sample after it succeeds.
    unit.failSampleReadIn = 0;
    double mean = 0;
    EXPECT_FALSE(unit.ReadInputValue(0, mean, 1, 12, -1));
    int16_t sample = 0;
    EXPECT_TRUE(unit.ReadOneSample(0, sample));

    // A reader decides what each address answers, here from an output level.
    device.reader = [](const SimulatedUnit& u, int32_t) -> std::optional<uint8_t> {
        // The level is looked up on each read, so the same address answers 0x80 before the output
        // is set to 0x7FFF and 0x00 after.
        const auto level = u.outputLevels.find(0);
        return level != u.outputLevels.end() && level->second == 0x7FFF ? 0x00 : 0x80;
    };
    ASSERT_TRUE(unit.IICReadByte(3, 0, byte));
    EXPECT_EQ(byte, 0x80);
    ASSERT_TRUE(unit.SetOutputValue(0, 0x7FFF));
    ASSERT_TRUE(unit.IICReadByte(3, 0, byte));
    EXPECT_EQ(byte, 0x00);
    unit.outputFails = true;
    EXPECT_FALSE(unit.SetOutputValue(0, 0));
    // The refused call leaves no entry; the one counted here is the earlier 0x7FFF.
    EXPECT_EQ(unit.outputLog.size(), 1u);
}

// A recorder that keeps what it is given.
class Recorder final : public IQuickSetCodeSet {
public:
    // Set stores the code negated and SetIfDefault stores it as it is, so a list of positive codes
    // proves that the defaults came through SetIfDefault.
    std::vector<int32_t> codes;
    void Set(const QuickSetCode& record) override { codes.push_back(-record.Code()); }
    void SetIfDefault(const QuickSetCode& record) override { codes.push_back(record.Code()); }
};

TEST(SimulatedUnit, PortsLogRecordsAndAnswerAsTold)
{
    SimulatedUnit unit(2, 1);
    auto& input = unit.Input(1);
    input.answers[C::kSetAntiAlias] = OptionsContainer::kNotPossible;
    Recorder recorder;
    input.SetDefaults(&recorder);
    EXPECT_EQ(recorder.codes, (std::vector<int32_t>{9, 8, 10, 6, 46, 4, 72}));
    EXPECT_EQ(input.applied.size(), 8u);
    QuickSetCode range(C::PhysicalGainIndex, 0, 0);
    ASSERT_TRUE(input.GetOption(range));
    EXPECT_EQ(range.value, 5u);
    QuickSetCode antiAlias(C::kSetAntiAlias, 0, 0);
    EXPECT_FALSE(input.GetOption(antiAlias));

    uint8_t small[8] = {};
    // Eight bytes are refused and twelve accepted; the byte at index 10 checked below would lie
    // outside the smaller buffer.
    EXPECT_EQ(input.GetPeripheralInfo(small, sizeof small), E_INVALIDARG);
    input.peripheral[10] = 19;
    uint8_t info[12] = {};
    EXPECT_EQ(input.GetPeripheralInfo(info, sizeof info), S_OK);
    EXPECT_EQ(info[10], 19);

    // The output's answer has to come out of PrepareUnitSampling unchanged, both the result and
    // the text.
    unit.Output(0).prepareResult = 0;
    unit.Output(0).prepareText = u"no stimulator";
    Kel::String text;
    EXPECT_EQ(unit.PrepareUnitSampling(0, nullptr, text), 0);
    EXPECT_EQ(text, Kel::String(u"no stimulator"));

    QuickSetCode blocks(C::GetDoesFEBlock, 0, 0);
    unit.canBlockTransfers = false;
    ASSERT_TRUE(unit.GetOption(blocks));
    EXPECT_EQ(blocks.value, 0u);
}

} // namespace

namespace {

// The unit is the recording's sampling data source, owned by its creator.
TEST(UnitGlobalFace, ItIsTheSamplingDataSourceAndNeverDeletedThroughIt)
{
    SimulatedUnit unit(2, 1);
    void* found = nullptr;
    ASSERT_EQ(unit.QueryInterface(IKymarDataSource::iid, &found), S_OK);
    auto* source = static_cast<IKymarDataSource*>(found);
    EXPECT_EQ(source, static_cast<IKymarDataSource*>(&unit));
    // COM identity: asking the data source for IUnknown has to lead back to the same pointer.
    ASSERT_EQ(source->QueryInterface(IUnknown::iid, &found), S_OK);
    EXPECT_EQ(found, source);
    // A non-null start value shows that the refused query itself clears the pointer.
    found = &unit;
    EXPECT_EQ(unit.QueryInterface(IEnumShortEx::iid, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);

    // The count stays at 1 even after one Release too many, since the unit is a local variable and
    // must not delete itself.
    EXPECT_EQ(source->AddRef(), 1U);
    EXPECT_EQ(source->Release(), 1U);
    EXPECT_EQ(source->Release(), 1U);
    EXPECT_EQ(unit.GetInputCount(), 2);

    // This pointer is just a non-null filler and is not called through; the refused call has to
    // overwrite it with null.
    IEnumFloatEx* floats = reinterpret_cast<IEnumFloatEx*>(&unit);
    EXPECT_EQ(source->EnumLiveFloatSamples(0, &floats), E_NOTIMPL);
    EXPECT_EQ(floats, nullptr);
    IEnumShortEx* shorts = nullptr;
    EXPECT_EQ(source->EnumLiveSamples(0, &shorts), E_NOTIMPL);
    int64_t ticks = 0;
    EXPECT_EQ(source->GetLiveTickCount(&ticks), E_NOTIMPL);
}

TEST(UnitGlobalFace, TheUnitsOwnDefaultsAnswerWithoutTheUnit)
{
    SimulatedUnit unit;
    DXGlobal& global = unit;
    // The length starts at 40 so that the refusal can be seen to set it to 0. The second call
    // shows that null pointers are accepted too.
    int32_t length = 40;
    uint8_t buffer[40] = {};
    EXPECT_EQ(global.ReadOEMResource(10, 1, &length, buffer), E_NOINTERFACE);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(global.ReadOEMResource(10, 1, nullptr, nullptr), E_NOINTERFACE);
    EXPECT_EQ(global.GetIICSlotCount(), 16);
    EXPECT_FALSE(global.IsMostCompatibleUSB());
    EXPECT_FALSE(global.IsUSB2Capable());
    EXPECT_FALSE(global.StopSampling());
}

}  // namespace
