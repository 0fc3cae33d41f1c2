/*
 * Lets the front-end scan run in memory: slot traffic goes through a real IICBus into the
 * simulated chain, samples come straight from that chain, and option records, attachments and
 * flags are kept in public members for a test to read. The scan hands over what it makes through
 * KeepPod and KeepFrontEnd, which own the objects, while the attachment lists hold plain pointers
 * to them. The chain is held by reference and must outlive this object.
 */
#pragma once
// A unit for the front-end scan in tests and fuzzing: a simulated unit that the models are
// made with, the simulated chain behind the real bus, and ports that keep what they are told
// and what is attached to them. No test framework inside.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "hardware/driver/frontends/AddOnScan.h"
#include "hardware/driver/iic/IICBus.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/Pod.h"
#include "hardware/unit/testing/SimulatedUnit.h"

// The unit the scan runs on: a simulated unit for the models, the chain behind the real bus,
// ports that keep what they are told.
class ChainAddOnUnit : public AddOnUnit {
    SimulatedIicChain& m_chain;

public:
    // The per-input and per-output lists get their size here, and the at() calls below throw
    // std::out_of_range for a number outside it.
    explicit ChainAddOnUnit(SimulatedIicChain& chain, int32_t inputs = 4, int32_t outputs = 2)
        : m_chain(chain), unit(inputs, outputs), inputRecords(size_t(inputs)), outputRecords(size_t(outputs)),
          hasPod(size_t(inputs), false), useSecond(size_t(outputs), false)
    {
    }
    ~ChainAddOnUnit() override;

    DXGlobal& Unit() override { return unit; }
    int32_t SlotCount() override { return slotCount; }
    int32_t InputCount() override { return unit.GetInputCount(); }
    int32_t OutputCount() override { return unit.GetOutputCount(); }
    int ApplyToInput(int32_t input, const QuickSetCode& record) override
    {
        inputRecords.at(size_t(input)).push_back(record);
        return OptionsContainer::kApplied;
    }
    int ApplyToOutput(int32_t output, const QuickSetCode& record) override
    {
        outputRecords.at(size_t(output)).push_back(record);
        // A value of 0 selects the second front end, and AttachFrontEnd later reads this to mark
        // the attachment. Records with other codes leave the choice alone.
        if (record.Code() == QuickSetCode::SelectFrontEnd)
            useSecond.at(size_t(output)) = record.IntValue() == 0;
        return OptionsContainer::kApplied;
    }
    bool OutputHasFrontEndSwitch(int32_t output) override { return output == 0 && output0Switch; }
    bool InputHasPodOrFrontEnd(int32_t input) override { return attachedInputs.count(input) != 0; }
    void RefreshInput(int32_t input, int32_t value) override { refreshes.emplace_back(input, value); }
    bool ReadOneSample(int32_t input, int16_t& sample) override
    {
        // Without a sample the caller's variable stays as it was.
        const auto value = m_chain.Sample(input);
        if (!value)
            return false;
        sample = *value;
        return true;
    }
    bool SelectIICSlot(int32_t slot) override { return bus.SelectIICSlot(slot); }
    void ReleaseIICSlot() override { bus.ReleaseIICSlot(); }
    bool IICWriteByte(int32_t slot, int32_t address, uint8_t value) override
    {
        return bus.IICWriteByte(slot, address, value);
    }
    bool IICReadByte(int32_t slot, int32_t address, uint8_t& value) override
    {
        return bus.IICReadByte(slot, address, value);
    }
    FrontEnd& KeepFrontEnd(std::unique_ptr<FrontEnd> frontEnd) override
    {
        // The vector holds pointers, so the returned reference stays valid when later additions
        // make the vector move its elements.
        frontEnds.push_back(std::move(frontEnd));
        return *frontEnds.back();
    }
    Pod& KeepPod(std::unique_ptr<Pod> pod) override
    {
        pods.push_back(std::move(pod));
        return *pods.back();
    }
    void AttachFrontEnd(FrontEnd& frontEnd, bool input, int32_t number) override
    {
        // Inputs must not reach the lookup: with 4 inputs and 2 outputs, input 3 is outside
        // useSecond and at() would throw.
        const bool second = !input && useSecond.at(size_t(number));
        attached.push_back({&frontEnd, input, number, second});
        // A later front end on the same input replaces the earlier one here, while attached keeps
        // both.
        if (input)
            attachedInputs[number] = &frontEnd;
    }
    void AttachPod(Pod& pod, int32_t input) override { attachedPods[input] = &pod; }
    void SetHasPod(int32_t input) override { hasPod.at(size_t(input)) = true; }
    void SetScanInProgress(bool running) override { scanFlags.push_back(running); }
    // Keeps the largest value: 5 followed by 3 stays 5.
    void RaiseHighestSlotScanned(int32_t slots) override { highestSlot = std::max(highestSlot, slots); }

    struct Attachment {
        FrontEnd* frontEnd;
        bool input;
        int32_t number;
        bool second;
    };

    // Declared ahead of frontEnds and pods, because members are destroyed in reverse order and the
    // models must go before their unit.
    unit_testing::SimulatedUnit unit;
    IICBus bus{[this](IICMessage& message) { return m_chain.Transact(message); }, [] { return true; }};
    int32_t slotCount = 16;
    bool output0Switch = false;
    std::vector<std::vector<QuickSetCode>> inputRecords;
    std::vector<std::vector<QuickSetCode>> outputRecords;
    std::vector<bool> hasPod;
    std::vector<bool> useSecond;
    std::vector<std::pair<int32_t, int32_t>> refreshes;
    std::vector<std::unique_ptr<FrontEnd>> frontEnds;
    std::vector<std::unique_ptr<Pod>> pods;
    std::vector<Attachment> attached;
    std::map<int32_t, FrontEnd*> attachedInputs;
    std::map<int32_t, Pod*> attachedPods;
    std::vector<bool> scanFlags;
    int32_t highestSlot = 0;
};
