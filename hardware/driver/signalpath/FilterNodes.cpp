/*
 * Makes the nodes that go between an input and its transfer or into the transfer's tail: the
 * computed node of an input mode, the markers and an input's filter chain. A chain is rebuilt
 * whole: BuildFilterChain() drops the old one, then adds notch, inverter and low pass in that
 * order. On the way it tightens one interval, which it stores in the input at the end.
 */
#include "hardware/driver/signalpath/FilterNodes.h"

#include <algorithm>

#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/ComputedFilters.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/DigitalFilters.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/unit/SError.h"

namespace {

constexpr uint32_t kMainsFilterInterval = 100;
constexpr uint32_t kSlowMainsFilterInterval = 250;
constexpr uint32_t kFastFilterInterval = 50;

} // namespace

FilterNodes::FilterNodes(SMessageControlBlock& control, UnitContext& unit) : m_control(control), m_unit(unit) {}

// Answers nullptr both for kNone and for a node whose making threw an XKel, so the caller cannot
// tell the two apart.
DataStreamFilter* FilterNodes::MakeModeNode(const ModeNodeSpec& spec, DataStreamTransfer& transfer)
{
    InSampler* owner = transfer.Owner();
    try {
        switch (spec.kind) {
        case ModeNodeSpec::kRate: {
            auto* rate = new Rate(m_control, m_unit, owner, spec.parameter);
            // The threshold is taken over only when the spec asks for it and the owner's rate
            // meter is a Rate other than the new node.
            if (spec.takesThreshold && owner)
                if (auto* meter = dynamic_cast<Rate*>(owner->RateMeter()); meter && meter != rate)
                    rate->TakeThresholdFrom(*meter);
            return rate;
        }
        case ModeNodeSpec::kMaxMin:
            return new MaxMin(m_control, m_unit, owner, spec.parameter);
        case ModeNodeSpec::kDifferentiator:
            return new Differentiator(m_control, m_unit, owner);
        case ModeNodeSpec::kIntegrator:
            return new Integrator(m_control, m_unit, owner, spec.parameter);
        case ModeNodeSpec::kAbsAverage:
            return new AbsAverage(m_control, m_unit, owner);
        case ModeNodeSpec::kRMSimator:
            return new RMSimator(m_control, m_unit, owner);
        case ModeNodeSpec::kNone:
            break;
        }
    } catch (const XKel&) {
    }
    return nullptr;
}

// Nothing is caught here, unlike in MakeModeNode(), so a failed command in the marker's
// constructor reaches the caller.
std::unique_ptr<TailStage> FilterNodes::MakeStimulusMarker(uint16_t output, uint16_t markerValue, bool extraFlag)
{
    return std::make_unique<StimulusMarker>(m_control, output, markerValue, extraFlag);
}

DataStreamFilter* FilterNodes::MakeDigitalMarker(DataStreamTransfer& transfer, uint16_t mask, uint16_t markerValue,
                                                 bool flag, uint32_t interval)
{
    return new DigitalMarker(m_control, m_unit, transfer.Owner(), &transfer, mask, markerValue, flag, interval);
}

void FilterNodes::DropFilterChain(Input& input)
{
    // The digital lines have no chain of their own: a notch they feed is the mains reference
    // of an analog input's chain, which that input drops.
    if (input.GetKind() & NodeKind::kDigital)
        return;
    // Works from the front: the loop counts on TakeOutOfSeries() to bring the next node up as
    // OutputNode(), and it stops at the first node that is no filter.
    while (DataStreamFilter* node = input.OutputNode()) {
        if (!(node->GetKind() & NodeKind::kFilter))
            break;
        // The notch is fed by the digital lines too.
        if (dynamic_cast<MainsAdaptiveNotch*>(node))
            if (DigitalInput* lines = m_unit.FirstDigitalInput())
                lines->LetGoOf(*node);
        input.TakeOutOfSeries(*node);
    }
    // BuildFilterChain() tests this pointer to decide on the plain low pass, so a stale one would
    // suppress that fallback.
    input.SetLowPassNode(nullptr);
}

int FilterNodes::BuildFilterChain(Input& input)
{
    DropFilterChain(input);
    // The old chain is gone even when the answer is 0 for an input without outputs.
    if (!input.OutputNode() && !input.OutputTransfer())
        return 0;
    // The interval the chain has to run at, which the steps below can only shorten. With a notch
    // and a low pass on a unit other than the MC68340, 1000 becomes 100 and then 50.
    uint32_t q = input.OutputsInterval();
    InSampler* owner = input.Owner();
    // The digital lines carry bits: no notch, inverter or low pass is put after them (their
    // fan-out would take such a node beside their data, never in series).
    const bool digital = (input.GetKind() & NodeKind::kDigital) != 0;

    if (!digital && input.MainsFilterRequested() && m_unit.DigitalInputCount() > 0) {
        // The same rule as in MainsAdaptiveNotch::GetInterval(); the two have to agree.
        if (q > kMainsFilterInterval && q != kSlowMainsFilterInterval)
            q = kMainsFilterInterval;
        auto* notch = new MainsAdaptiveNotch(m_control, m_unit, owner);
        input.AttachOutputFilter(*notch, false);
        if (DigitalInput* lines = m_unit.FirstDigitalInput()) {
            // The mains reference.
            lines->AttachOutputFilter(*notch, true);
            lines->SetConnected(true);
        }
    }
    if (!digital && input.Inverted())
        input.AttachOutputFilter(*new Inverter(m_control, m_unit, owner), false);

    const double lowPass = digital ? 0 : input.DigitalLowPass();
    if (lowPass > 0) {
        uint32_t period;
        if (IsMC68340(m_unit.ProcessorName())) {
            // The filter period is 500 µs here whatever q is. A q of 100 stays 100, and the
            // filter's own pre-decimator bridges the difference.
            period = kOlderFilterInterval;
            q = std::min(q, kOlderFilterInterval);
        } else if (q > kFastFilterInterval) {
            q = period = kFastFilterInterval;
        } else {
            period = q;
        }
        try {
            // The cutoff is cut to whole hertz. At 50 µs, 1000 Hz gives 2fT = 0.1 and fits the
            // design, while 5000 Hz gives 0.5 and throws. Until release() the unique_ptr deletes
            // the node if attaching it throws.
            auto node = std::make_unique<LoPassCI2Filter>(m_control, m_unit, owner, static_cast<int32_t>(lowPass),
                                                          period * 1e-6);
            input.AttachOutputFilter(*node, false);
            input.SetLowPassNode(node.release());
        } catch (const XKel&) {
            // Outside the fast design's range: the plain low pass below.
        }
        // Still null when the fast design failed. If the plain one fails too, the chain goes
        // without a low pass and the answer is still 1.
        if (!input.LowPassNode()) {
            try {
                auto node = std::make_unique<LoPassII4Filter>(m_control, m_unit, owner, static_cast<int32_t>(lowPass));
                input.AttachOutputFilter(*node, false);
                input.SetLowPassNode(node.release());
            } catch (const XKel&) {
            }
        }
    }

    // Stored last, since notch and low pass may both have shortened it.
    input.SetChainInterval(q);
    // Sent whatever the mode is, 0 included.
    if (input.AntiAliasCapable() && !digital && owner)
        owner->CommandInstance(SamplerSelectors::kSetAntiAlias,
                               TwoInt(static_cast<uint16_t>(input.ChannelNumber()),
                                      static_cast<uint16_t>(input.AntiAliasMode())));
    return 1;
}
