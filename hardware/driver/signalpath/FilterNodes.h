#pragma once
// FilterNodes: what makes the unit's filter nodes for the signal path. It builds an input's
// chain of digital filters (mains notch, inverter, low pass) for the interval its outputs
// need, the computed filter of a channel's input mode, and the markers of a transfer's tail.
#include <cstdint>
#include <memory>

#include "hardware/driver/signalpath/UnitContext.h"

class InSampler;
class SMessageControlBlock;

class FilterNodes : public FilterMaker {
public:
    FilterNodes(SMessageControlBlock& control, UnitContext& unit);

    // Null when the unit refuses the node.
    DataStreamFilter* MakeModeNode(const ModeNodeSpec& spec, DataStreamTransfer& transfer) override;
    std::unique_ptr<TailStage> MakeStimulusMarker(uint16_t output, uint16_t markerValue, bool extraFlag) override;
    DataStreamFilter* MakeDigitalMarker(DataStreamTransfer& transfer, uint16_t mask, uint16_t markerValue, bool flag,
                                        uint32_t interval) override;
    // The chain an earlier build made goes first; 0 without outputs, else 1.
    int BuildFilterChain(Input& input) override;

private:
    // Takes the digital filters a former build put after the input out of its series.
    void DropFilterChain(Input& input);

    SMessageControlBlock& m_control;
    UnitContext& m_unit;
};
