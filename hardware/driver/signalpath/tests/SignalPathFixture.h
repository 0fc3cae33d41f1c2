#pragma once
// The signal path against the simulated unit: a fake unit context with the unit's inputs,
// and a fake maker of the filter nodes that makes plain unit objects of their classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/FilterNodes.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/testing/UnitObjectSystem.h"
#include "hardware/unit/SError.h"

// A node of a class the filter nodes would have, with the kind flags given.
class FakeNode : public DataStreamRawFilter {
public:
    FakeNode(SMessageControlBlock& control, UnitContext& unit, FourCharCode code, uint32_t kind)
        : DataStreamRawFilter(control, unit, nullptr, code), m_kind(kind)
    {
    }
    uint32_t GetKind() const override { return m_kind; }
    int ApplyOption(const QuickSetCode& option) override
    {
        applied.push_back(option);
        return DataStreamRawFilter::ApplyOption(option);
    }
    std::vector<QuickSetCode> applied;

private:
    uint32_t m_kind;
};

// A stimulus marker: one unit object that sends on to its target.
class FakeMarker : public TailStage {
public:
    FakeMarker(SMessageControlBlock& control, uint16_t value) : handler(control, true, FourCharCode("TMrk")), value(value)
    {
    }
    uint16_t EntryId() override { return handler.InstanceId(); }
    void SetTarget(uint16_t id) override { handler.CommandInstance(2000, id); }
    ClassMessageHandler handler;
    uint16_t value;
};

class FakeUnit : public UnitContext, public FilterMaker {
public:
    std::string processor = "PPC403GCX";
    bool sampling = false;
    bool mainsSupported = true;
    bool withMaker = true;
    std::vector<Input*> inputs;
    DigitalInput* lines = nullptr;
    SMessageControlBlock* control = nullptr;
    std::vector<ModeNodeSpec> modeNodes;
    // The unit's own maker of filter nodes, in place of the fakes below.
    FilterMaker* filters = nullptr;

    std::string_view ProcessorName() const override { return processor; }
    bool IsSampling() const override { return sampling; }
    bool MainsFilterSupported() const override { return mainsSupported; }
    int DigitalInputCount() const override { return lines ? 1 : 0; }
    bool GetDigitalInputWord(int, int16_t& word) const override
    {
        word = 0x0100;
        return lines != nullptr;
    }
    bool StimulusMarkersSupported() const override { return true; }
    bool DigitalStreamOn() const override { return false; }
    int TriggerEffectiveSource() const override { return -1; }
    bool IsRising() const override { return true; }
    double GetTriggerSpan() const override { return 0; }
    int OutputCount() const override { return 2; }
    int InputCount() const override { return static_cast<int>(inputs.size()); }
    Input* InputAt(int index) override
    {
        return index >= 0 && index < InputCount() ? inputs[static_cast<size_t>(index)] : nullptr;
    }
    DigitalInput* FirstDigitalInput() override { return lines; }
    FilterMaker* Filters() override { return filters ? filters : withMaker ? this : nullptr; }

    DataStreamFilter* MakeModeNode(const ModeNodeSpec& spec, DataStreamTransfer&) override
    {
        modeNodes.push_back(spec);
        const bool rate = spec.kind == ModeNodeSpec::kRate || spec.kind == ModeNodeSpec::kMaxMin;
        return new FakeNode(*control, *this, FourCharCode(rate ? "TCmI" : "TInt"),
                            rate ? NodeKind::kComputed | NodeKind::kReducesRate : NodeKind::kComputed);
    }
    std::unique_ptr<TailStage> MakeStimulusMarker(uint16_t, uint16_t value, bool) override
    {
        return std::make_unique<FakeMarker>(*control, value);
    }
    DataStreamFilter* MakeDigitalMarker(DataStreamTransfer&, uint16_t, uint16_t, bool, uint32_t) override
    {
        return new FakeNode(*control, *this, FourCharCode("TDMk"), NodeKind::kRawSamples);
    }
    int BuildFilterChain(Input& input) override { return input.PassOutputInterval(); }
};

// A request to a node as the tests compare it.
struct NodeStep {
    std::string classCode;
    uint16_t selector;
    std::vector<int64_t> values;
    bool operator==(const NodeStep&) const = default;
};
void PrintTo(const NodeStep& step, std::ostream* out);

class SignalPath : public testing::Test {
protected:
    SignalPath();
    ~SignalPath() override;

    // A DiffAmp on the unit with gains at these range indexes (in microvolts), bound and listed.
    DiffAmp& AddDiffAmp(std::vector<int> gainIndexes = {5, 6, 7}, uint8_t connection = 1);
    DigitalInput& AddDigitalInput();
    // A transfer for a channel reading an input as raw data, with its interval in
    // microseconds, enabled; its options are stored for the run too.
    DataStreamTransfer& AddTransfer(int16_t channel, uint32_t interval, int16_t inputIndex = 0);

    using Step = NodeStep;
    // The node requests since the last clear as {class, selector, values}, of the selectors
    // given (of all when none is).
    std::vector<Step> Steps(std::initializer_list<uint16_t> selectors = {});

    template <typename Body>
    static int32_t SErrorOf(Body&& body, int32_t* extra = nullptr)
    {
        try {
            body();
        } catch (const SError& error) {
            if (extra)
                *extra = error.Extra();
            return error.Code();
        }
        return -1;
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    UnitObjectSystem m_objects{m_unit};
    SimulatedNodes m_nodes{m_unit, m_objects};
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    std::unique_ptr<SMessageControlBlock> m_control;
    FakeUnit m_context;
    std::unique_ptr<InSampler> m_sampler;
    std::vector<std::unique_ptr<Input>> m_inputs;
    std::vector<std::unique_ptr<DataStreamTransfer>> m_transfers;
};

// The signal path with the unit's own filter nodes.
class WithFilterNodes : public SignalPath {
protected:
    WithFilterNodes() { m_context.filters = &m_filterNodes; }
    ~WithFilterNodes() override { m_context.filters = nullptr; }

    FilterNodes m_filterNodes{*m_control, m_context};
};
