// The front-end scan over a chain the input builds: which slots answer, which device addresses
// read and what, the code bytes, failing writes, the inputs' readings and failing samples, and
// models that are supported, usable, input or output and on a port as the bytes say. Every
// scan ends with no slot selected and everything it made owned by the unit; attached objects
// are among them.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/errors/Errors.h"
#include "hardware/driver/frontends/AddOnScan.h"
#include "hardware/driver/testing/ChainAddOnUnit.h"
#include "hardware/driver/testing/SimulatedIicChain.h"

namespace {

// Builds one simulated chain from the input, runs a single scan over it and traps when the outcome
// breaks a rule. Bytes hands out the input front to back, first to the set-up code and then,
// during the scan itself, to the maker lambdas, so the order in which the scan asks for models
// decides which byte each gets. FuzzModel and FuzzPod answer from the traits byte they were made
// with. The closing checks compare what the unit and the chain recorded.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Past the end this gives 0 rather than failing, so even an empty input drives the whole run,
    // with the later flags off.
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    int16_t Word() { return static_cast<int16_t>(Next() << 8 | Next()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class FuzzModel : public FrontEnd {
public:
    // Bits 0 to 2 give supported, not loaded and input, and the top four bits the port: 0x35 makes
    // a supported input on port 3 - 4 = -1.
    FuzzModel(DXGlobal* unit, int32_t slot, uint8_t traits)
        : FrontEnd(unit, slot, Kel::String(u"model")), m_traits(traits)
    {
        SetPortNumber(static_cast<int32_t>(traits >> 4) - 4); // -4 to 11: off either end too
        if (traits & 2)
            SetNotLoaded(Kel::String(u"not usable"));
    }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return 0; }
    DXHardware* GetHardware() override { return nullptr; }
    DXHardware* GetInputOrOutput() override { return nullptr; }
    bool IsInput() override { return (m_traits & 4) != 0; }
    bool PrepareForSampling(Kel::String&) override { return true; }
    bool IsSupported() override { return (m_traits & 1) != 0; }

private:
    uint8_t m_traits;
};

class FuzzPod : public Pod {
public:
    FuzzPod(int32_t slot, int32_t input, uint8_t traits) : m_slot(slot), m_input(input), m_traits(traits) {}
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
    bool IsIdentified() override { return (m_traits & 1) != 0; }
    bool IsPresent() override { return (m_traits & 2) != 0; }
    int32_t Slot() const override { return m_slot; }
    // With bit 2 clear the pod names an input of its own, from 0 - 8 = -8 to 31 - 8 = 23, which
    // need not be the one it was made for.
    int32_t InputNumber() const override { return (m_traits & 4) ? m_input : static_cast<int32_t>(m_traits >> 3) - 8; }

private:
    int32_t m_slot, m_input;
    uint8_t m_traits;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    SimulatedIicChain chain;
    const int32_t inputs = 1 + in.Next() % 8;
    ChainAddOnUnit unit(chain, inputs, in.Next() % 3);
    // Any signed 16-bit value may come out, so the count can be negative or far above the 32
    // positions the loop below draws from.
    unit.slotCount = static_cast<int32_t>(static_cast<int16_t>(in.Next() << 8 | in.Next()));
    unit.output0Switch = in.Next() & 1;
    const int slots = in.Next() % 24;
    for (int i = 0; i < slots; ++i) {
        // The same slot can be drawn twice: the later round replaces answers, while readable
        // addresses and failing writes from the earlier one stay.
        SimulatedIicChain::Slot& slot = chain.At(in.Next() % 32);
        const uint8_t flags = in.Next();
        slot.answers = flags & 1;
        if (flags & 2)
            slot.readable[0] = in.Next();
        if (flags & 4)
            slot.readable[SimulatedIicChain::kExpanderAddress] = in.Next();
        for (int32_t address = 1; address <= 6; ++address)
            if (flags & 8 && in.Next() & 1)
                slot.readable[address] = 0;
        if (flags & 16)
            slot.failingWrites.insert(0);
        if (flags & 32)
            slot.failingWrites.insert(SimulatedIicChain::kExpanderAddress);
    }
    for (int32_t input = 0; input < inputs; ++input) {
        const uint8_t flags = in.Next();
        if (flags & 1)
            chain.SetExpanderInput(input, {in.Next() % 32, in.Word(), in.Word()});
        if (flags & 2)
            chain.SetIdleReading(input, in.Word());
        if (flags & 4)
            chain.FailSamples(input);
    }
    for (int i = 0; i < 4; ++i)
        unit.unit.SetPodAddress(in.Next() % 20, static_cast<int32_t>(in.Next() % 10) - 1);

    // One bit per make, reused after eight: 0x05 makes the first, third, ninth and eleventh calls
    // throw.
    const uint8_t throwing = in.Next();
    int makes = 0;
    const auto maker = [&](DXGlobal* u, int32_t slot) -> std::unique_ptr<FrontEnd> {
        const uint8_t traits = in.Next();
        if (throwing & (1u << (makes++ % 8)))
            throw XKel(Kel::String(u"device error"), E_FAIL);
        if (traits == 0xFF)
            return nullptr;
        return std::make_unique<FuzzModel>(u, slot, traits);
    };
    FrontEndModels models;
    // Each member gets its own copy of the lambda, but the captures are references, so these kinds
    // share one input position and one makes count.
    models.isolatedStimulator = models.pressureConductance = models.electrochemOutput = models.thermometry =
        models.acidity = models.flowPressure = models.biopotential = models.strainGauge = maker;
    models.electrochemInput = [&](DXGlobal* u, int32_t slot, FrontEnd&) { return maker(u, slot); };
    models.pod = [&](int32_t slot, int32_t input, DXGlobal*) -> std::unique_ptr<Pod> {
        const uint8_t traits = in.Next();
        if (traits == 0xFF)
            return nullptr;
        return std::make_unique<FuzzPod>(slot, input, traits);
    };

    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
    // No catch stands here: the scan has to deal with the makers' XKel itself, as one that escaped
    // would end the run as a crash.
    AddOnScan(unit, models, [](uint16_t number) { return uint32_t(number); }).ScanAddOnHardware();
    Kel::SetAppMessageBox(std::move(previous));

    Require(chain.Selected() == SimulatedIicChain::kNoSlot);
    Require(unit.scanFlags.size() == 2 && unit.scanFlags[0] && !unit.scanFlags[1]);
    for (const auto& attachment : unit.attached) {
        // Pointers are compared, so an attachment to a front end the unit has dropped is caught
        // without being dereferenced.
        Require(std::any_of(unit.frontEnds.begin(), unit.frontEnds.end(),
                            [&](const auto& kept) { return kept.get() == attachment.frontEnd; }));
        Require(attachment.number >= 0 &&
                attachment.number < (attachment.input ? unit.InputCount() : unit.OutputCount()));
    }
    for (const auto& attachedPod : unit.attachedPods) {
        Require(attachedPod.first >= 0 && attachedPod.first < inputs);
        Require(std::any_of(unit.pods.begin(), unit.pods.end(),
                            [&](const auto& kept) { return kept.get() == attachedPod.second; }));
    }
    // Only selects are bounded. slotCount may reach 32767, so the scan must stop by itself before
    // slot 255.
    for (const auto& event : chain.log)
        Require(event.operation != IICMessage::kSelect || event.slotOrAddress < 255);
    return 0;
}
