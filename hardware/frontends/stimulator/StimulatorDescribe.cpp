// The stimulator's branch of the settings tree.
#include <cmath>
#include <string>

#include "base/zxml/ZXML.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

std::string TextOf(const Adjuster& adjuster) { return adjuster.GetText().NarrowText(); }

// An unknown kind gives an empty text, not null, so the result can always be passed on as a
// string.
const char* KindText(int32_t kind)
{
    switch (kind) {
    case Stimulator::kOff:
        return "Off";
    case Stimulator::kStep:
        return "Step Stim";
    case Stimulator::kPulse:
        return "Pulse Stim";
    case Stimulator::kIsolated:
        return "Iso Stim";
    default:
        return "";
    }
}

} // namespace

bool Stimulator::Describe(ZXMLElement* parent) const
{
    // Without a parent nothing is added, and the answer is still true.
    if (!parent)
        return true;
    ZXMLElement* branch = parent->AddChild("OutputSettings", "Output Settings");
    ZXMLElement* output = branch->AddChild("Output", KindText(m_kind));
    const bool step = IsStep();

    output->AddChild("OutputEnabled", m_on ? "Stimulator on" : "Stimulator off");
    // The channel is stored from 0 and shown from 1: a stored 0 reads "Marker channel 1", and any
    // negative value, such as the default -1, means no marker.
    output->AddChild("StimulusMarker", m_markerChannel < 0 ? std::string("Marker off")
                                                           : "Marker channel " + std::to_string(m_markerChannel + 1));
    // The isolated kind gets neither a start value nor a baseline. Every kind other than step, the
    // off kind included, is described with the pulse settings from here on.
    if (step)
        output->AddChild("StartValue", "Start value " + TextOf(*m_startLevel));
    else if (!IsIsolated())
        output->AddChild("Baseline", "Baseline value " + TextOf(*m_baseline));
    if (step)
        output->AddChild("EndValue", "End value " + TextOf(*m_endLevel));
    else
        output->AddChild("Amplitude", "Amplitude " + TextOf(*m_amplitude));
    if (step)
        output->AddChild("StepWidth", "Step width " + TextOf(*m_stepWidth));
    else
        output->AddChild("PulseWidth", "Pulse width " + TextOf(*m_pulseWidth));
    // Hertz and pulses per minute share the rate branch, since the adjuster's text follows its
    // mode. Only period mode is listed as an interval.
    if (step)
        output->AddChild("StepPulseWidth", "Step pulse width " + TextOf(*m_stepPulseWidth));
    else if (m_rate->GetMode() == FrequencyAdjuster::kPeriod)
        output->AddChild("PulseInterval", "Pulse interval " + TextOf(*m_rate));
    else
        output->AddChild("PulseRate", "Pulse rate " + TextOf(*m_rate));

    // The step kind has its own repeat mode; the other kinds share the pulse one.
    const int32_t repeat = step ? m_stepRepeat : m_pulseRepeat;
    // Both manual modes get this entry in addition to their burst mode below.
    if (repeat == kManualOnce || repeat == kManualContinuous)
        output->AddChild("ManualStart", "Manual start");
    if (repeat == kContinuous) {
        output->AddChild("BurstMode", "Continuous");
    } else if (repeat == kManualContinuous) {
        output->AddChild("BurstMode", "Manual start, continuous");
    } else if (repeat == kManualOnce || repeat == kOnce) {
        // The step count lives in an adjuster as a double and is rounded to the nearest integer,
        // so 4.6 reads as 5 steps. The pulse count is already an integer.
        if (step)
            output->AddChild("BurstMode",
                             "Once only. " + std::to_string(std::lround(m_stepCount->GetValue())) + " steps ");
        else
            output->AddChild("BurstMode", "Set number of pulses: " + std::to_string(m_pulseCount));
    }

    // A delay of zero adds no entry.
    if (m_startDelay->GetValue() > 0)
        output->AddChild("StartDelay", "Delay " + TextOf(*m_startDelay) + " s");
    return true;
}
