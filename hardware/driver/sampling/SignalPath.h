#pragma once
// SignalPath: the unit's signal-path nodes a run uses, owned together: the input and output
// samplers, the analog inputs, the digital input list, the outputs, one transfer per input
// channel, the digital transfers, and the list of which node takes each input's samples.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/protocol/MessageWriteData.h"

class DataStreamTransfer;
class DigitalInput;
class InSampler;
class Input;
class OutSampler;
class Output;
class SamplingUnit;

class SignalPath {
public:
    static constexpr int kTransfers = 16;

    SignalPath();
    // The transfers go first, then what feeds them, the samplers last.
    ~SignalPath();
    SignalPath(const SignalPath&) = delete;
    SignalPath& operator=(const SignalPath&) = delete;

    // The index-th node of the digital input list when it is a digital input; else null.
    DigitalInput* DigitalInputAt(int index) const;
    DataStreamTransfer* Transfer(int index) const;
    DataStreamTransfer* DigitalTransfer() const;

    // After a run or a failed set-up: sampling off, every input's links let go, the nodes
    // back to rest, every channel detached on the unit (a refusal is swallowed), and the
    // messages still queued discarded.
    void ResetSignalPath(SamplingUnit& unit);

    std::unique_ptr<InSampler> inSampler;
    std::unique_ptr<OutSampler> outSampler;
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Input>> digitalInputs;
    std::vector<std::unique_ptr<Output>> outputs;
    std::array<std::unique_ptr<DataStreamTransfer>, kTransfers> transfers;
    std::vector<std::unique_ptr<DataStreamTransfer>> digitalTransfers;
    // {input channel number, instance id of the node taking its samples}.
    ChanLongPairList targets;
};
