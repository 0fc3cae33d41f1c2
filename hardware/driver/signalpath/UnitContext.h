#pragma once
// What a node of the signal path asks of its unit, and what makes the nodes that sit between
// an input and a transfer. The unit-global object answers the first; the digital filters and
// computed filters of the unit are made through the second.
#include <cstdint>
#include <memory>
#include <string_view>

class DataStreamFilter;
class DataStreamTransfer;
class DigitalInput;
class Input;

// A stage of a transfer's tail that is no node of the graph (a stimulus marker): it takes its
// data from the stage before it and sends them on to one target.
class TailStage {
public:
    virtual ~TailStage() = default;
    // The instance id the stage before it must send to.
    virtual uint16_t EntryId() = 0;
    virtual void SetTarget(uint16_t id) = 0;
};

// A computed input mode's node: the class and the number it is made with (a Rate's mode, a
// MaxMin's mode, an Integrator's kind).
struct ModeNodeSpec {
    enum Kind { kNone, kRate, kMaxMin, kDifferentiator, kIntegrator, kAbsAverage, kRMSimator };
    Kind kind = kNone;
    int32_t parameter = 0;
    // A baseline detector takes the rate meter's threshold settings.
    bool takesThreshold = false;
};

class FilterMaker {
public:
    virtual ~FilterMaker() = default;
    // The node of a computed input mode, not yet attached; null when it cannot be made.
    virtual DataStreamFilter* MakeModeNode(const ModeNodeSpec& spec, DataStreamTransfer& transfer) = 0;
    virtual std::unique_ptr<TailStage> MakeStimulusMarker(uint16_t output, uint16_t markerValue, bool extraFlag) = 0;
    // A digital marker for a mask, given the channel's interval; not yet attached.
    virtual DataStreamFilter* MakeDigitalMarker(DataStreamTransfer& transfer, uint16_t mask, uint16_t markerValue,
                                                bool flag, uint32_t interval) = 0;
    // The digital filters of an input's chain and the intervals they need; 1 when built.
    virtual int BuildFilterChain(Input& input) = 0;
};

class UnitContext {
public:
    virtual ~UnitContext() = default;

    virtual std::string_view ProcessorName() const = 0;
    virtual bool IsSampling() const = 0;
    virtual bool MainsFilterSupported() const = 0;
    virtual int DigitalInputCount() const = 0;
    // The word of a digital input for an input index; false when there is none.
    virtual bool GetDigitalInputWord(int index, int16_t& word) const = 0;
    virtual bool StimulusMarkersSupported() const = 0;
    virtual bool DigitalStreamOn() const = 0;
    // The trigger's effective source; -1 for the digital lines.
    virtual int TriggerEffectiveSource() const = 0;
    virtual bool IsRising() const = 0;
    // Seconds.
    virtual double GetTriggerSpan() const = 0;
    virtual int OutputCount() const = 0;

    // The unit's inputs by index, and its first digital input; null when there is none.
    virtual int InputCount() const = 0;
    virtual Input* InputAt(int index) = 0;
    virtual DigitalInput* FirstDigitalInput() = 0;
    // What makes the filter nodes; null while the unit has none.
    virtual FilterMaker* Filters() = 0;
};

// Whether a processor name begins with the first three letters of a model, compared
// without case ("DSP", "PPC403GCX").
bool ProcessorFamilyIs(std::string_view processor, std::string_view model);
// The older units' processor, whose filters run at 500 µs.
bool IsMC68340(std::string_view processor);
