#pragma once
// DataStreamTransfer: the end of one channel's signal path, the host object the unit sends
// the channel's samples to. Its options choose the input and the computed input mode, its
// interval the decimator of its tail; stimulus and digital markers complete the tail.
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/objects/SMessageHandler.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/QuickSetCode.h"

class Decimator;
class InSampler;
class TVRingBuffer;

// What an input mode makes between the input and the transfer; kNone for the modes outside
// the table, a spec of kind kNone for raw data.
struct InputModeRow {
    bool known = false;
    ModeNodeSpec node;
    bool scaled = false;
};
InputModeRow InputModeTable(int64_t mode);

// The selectors of the unit's sample stream.
namespace StreamSelectors {
inline constexpr uint16_t kSignedWords = 10601;
inline constexpr uint16_t kSamplingBegan = 12000;
inline constexpr uint16_t kSamplingEnded = 12001;
inline constexpr uint16_t kSamplingAborted = 12002;
} // namespace StreamSelectors

// What a receive step answers: nothing special, samples dropped, memory gone, the link
// failed, or the start or end report of the channel (its selector).
namespace ReceiveResult {
inline constexpr int16_t kNothing = 0;
inline constexpr int16_t kDropped = 1;
inline constexpr int16_t kOutOfMemory = 2;
inline constexpr int16_t kLinkFailed = -30;
inline constexpr int16_t kBegan = 12000;
inline constexpr int16_t kEnded = 12001;
inline constexpr int16_t kAborted = 12002;
} // namespace ReceiveResult

// The run a receive step belongs to: whether a stop was asked for, and the unit's sampling
// flag, which a channel's end clears.
class ReceiveOwner {
public:
    virtual ~ReceiveOwner() = default;
    virtual bool StopRequested() const = 0;
    virtual void ClearUnitSampling() = 0;
};

class DataStreamTransfer : public SMessageHandler {
public:
    static constexpr uint16_t kMarkerValue = 0x4000;
    static constexpr uint16_t kMarkerOutput = 1;
    static constexpr uint32_t kCountReset = 20000;

    DataStreamTransfer(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int16_t channelNumber,
                       bool digital);
    // Leaves the graph with its tail.
    ~DataStreamTransfer() override;

    // The operations of a transfer, in their fixed order.
    void Describe(Kel::WOStream& out) const override;
    // A flagged option for another channel is taken as applied and changes nothing.
    virtual int ApplyOption(const QuickSetCode& option);
    virtual bool GetOption(QuickSetCode& option);
    // The first stage of the tail, else the transfer's own host id.
    virtual uint16_t GetEntryId();

    // Keeps an option for the next run (replacing one of the same code).
    void StoreOption(const QuickSetCode& option);
    const std::vector<QuickSetCode>& StoredOptions() const { return m_options; }

    // The interval at which the data reach the tail: a decimator is made, adjusted or
    // deleted for the ratio of the channel's interval to it.
    void SetInterval(uint32_t inputInterval);
    // At the start of a run: options again, the source's bits, the markers. SError 16 without
    // a head node, 17 when it reports no bits.
    void Prepare(bool stimulusMarker, bool digitalMarker, bool externalTriggerInput);
    // Targets along the tail, from the host back to the head. SError 30 when the channel is
    // not enabled, 34 when it has no host id.
    void TailConnect();

    // Takes what the unit sent this channel: samples into the ring (count says how many),
    // start and end reports as their selectors. Ends after about 6 ms of samples.
    int16_t ReceiveSamples(ReceiveOwner& owner, int32_t& count, bool final);
    // The message in the block goes back to the front of the queue for the next step.
    bool ReturnMessage();
    // The unit's code in the last abort report received.
    int16_t AbortCode() const;
    // Products of a scaled channel beyond the limit become full scale.
    void SetClampLimit(uint16_t limit) { m_clampLimit = limit; }
    uint16_t ClampLimit() const { return m_clampLimit; }
    void SetDigital(bool digital) { m_digital = digital; }
    // Back to rest after a run: no ring, no start or end seen.
    void ResetRun();
    void SetScaled(bool scaled) { m_scaled = scaled; }
    void SetScaleFactor(double factor) { m_scale = factor; }

    // Stores a scale factor in the transfer of the chain a node belongs to.
    static void SetScale(DataStreamFilter* node, double factor);

    // The owner of the computed filters the channel's input mode makes.
    InSampler* Owner() const { return m_owner; }
    DataStreamFilter* HeadNode() const { return m_head; }
    void SetHeadNode(DataStreamFilter* node) { m_head = node; }
    Decimator* FirstDecimator() const { return m_decimator.get(); }
    TailStage* StimulusMarker1() const { return m_marker1.get(); }
    TailStage* StimulusMarker2() const { return m_marker2.get(); }
    DataStreamFilter* DigitalMarker() const { return m_digitalMarker; }
    DataStreamFilter* ModeNode() const { return m_modeNode; }

    int16_t InputIndex() const { return m_inputIndex; }
    int16_t ChannelNumber() const { return m_channel; }
    int AdcBits() const { return m_adcBits; }
    int64_t InputMode() const { return m_inputMode; }
    // The channel's interval as asked, and as the unit delivers it (the data's input
    // interval times the decimation programmed).
    uint32_t Interval() const { return m_interval; }
    uint32_t ProgrammedInterval() const { return m_programmedInterval; }
    bool Scaled() const { return m_scaled; }
    double Scale() const { return m_scale; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Digital() const { return m_digital; }
    TVRingBuffer* Ring() const { return m_ring; }
    void SetRing(TVRingBuffer* ring) { m_ring = ring; }
    bool FirstValueSeen() const { return m_seen; }
    bool Began() const { return m_began; }
    bool Ended() const { return m_ended; }

    // The head node lets the transfer go.
    void ForgetHead(DataStreamFilter& node);
    // A node the transfer made went with the graph.
    void NodeGone(DataStreamFilter& node);

private:
    int ApplyInputMode(const QuickSetCode& option);
    // n big-endian words of a sample message as the channel's samples.
    void ConvertSamples(const uint8_t* words, int16_t* out, uint32_t n) const;
    int ApplyToHead(const QuickSetCode& option, int withoutHead);
    void PhysicalActionWhileSampling();
    void ReleaseModeNode();
    void DetachFromHead();
    void DropDigitalMarker();
    static bool StoredIn(const std::vector<QuickSetCode>& list, int32_t code, QuickSetCode& out);

    UnitContext& m_unit;
    InSampler* m_owner;
    int16_t m_inputIndex = 0;
    int16_t m_channel;
    int m_adcBits = 0;
    DataStreamFilter* m_head = nullptr;
    std::unique_ptr<Decimator> m_decimator;
    std::unique_ptr<TailStage> m_marker1;
    std::unique_ptr<TailStage> m_marker2;
    DataStreamFilter* m_digitalMarker = nullptr;
    DataStreamFilter* m_modeNode = nullptr;
    std::vector<QuickSetCode> m_options;
    QuickSetCode m_speed{QuickSetCode::nsSpeed, 0, 0};
    QuickSetCode m_channelGain{QuickSetCode::ChannelGainIndex, 0, 0};
    QuickSetCode m_resetMode{QuickSetCode::IntegralResetMode, 0, 0};
    QuickSetCode m_timeConstant{QuickSetCode::IntegralTimeConstant, 0, 0};
    bool m_haveSpeed = false;
    bool m_haveChannelGain = false;
    bool m_haveResetMode = false;
    bool m_haveTimeConstant = false;
    int64_t m_inputMode = QuickSetCode::RawData;
    uint32_t m_interval = kDefaultInterval;
    uint32_t m_programmedInterval = kDefaultInterval;
    double m_scale = 1;
    bool m_seen = false;
    bool m_began = false;
    bool m_ended = false;
    bool m_digital;
    bool m_scaled = false;
    bool m_enabled = false;
    TVRingBuffer* m_ring = nullptr;
    uint16_t m_clampLimit = kNoClamp;
    bool m_receiving = false;

    static constexpr uint16_t kNoClamp = 32767;
    static constexpr uint32_t kDefaultInterval = 1000;
};
