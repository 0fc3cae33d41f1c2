#pragma once
// InSampler: the proxy of the unit's input sampler ("TInS"), which owns the nodes of a run:
// what the unit samples with, one value or the offset of an input, and the counts of inputs
// that need the mains filter or a digital low pass.
#include <cstdint>
#include <map>
#include <optional>

#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/NodeReplies.h"

class DataStreamFilter;
class UnitContext;

namespace SamplerSelectors {
inline constexpr uint16_t kSetChansTarget = 2300;
inline constexpr uint16_t kSetChansQuanta = 2301;
inline constexpr uint16_t kSetChansInterval = 2302;
inline constexpr uint16_t kCanSample = 2303;
inline constexpr uint16_t kStartSampling = 2304;
inline constexpr uint16_t kStopSampling = 2305;
inline constexpr uint16_t kSimulStart = 2350;
inline constexpr uint16_t kPpcSetup = 2310;
inline constexpr uint16_t kSetAntiAlias = 2311;
} // namespace SamplerSelectors

class InSampler : public ClassMessageHandler {
public:
    static constexpr FourCharCode kClass{"TInS"};

    // Bound to the unit's sampler: its information, then acquired for this program.
    InSampler(SMessageControlBlock& control, UnitContext& unit, uint16_t instanceId);
    // Abandons the sampler; a refusal is written to the boot log.
    ~InSampler() override;

    void Describe(Kel::WOStream& out) const override;
    // Request 2002; SError 19 for 2002 when refused.
    void Abandon();
    // One value of an input by channel number; nullopt when the unit does not answer.
    std::optional<int16_t> GetOneSample(uint16_t channel);
    // The offset of an input, asked once and kept.
    std::optional<int16_t> GetOffset(uint16_t channel);
    // The mean of blockCount x 128 samples of one input sampled alone at a speed index, after
    // applying a range (gain index) above 0. False when the unit refuses, stops short or
    // stays silent for twice the time the samples take plus 2 s, and for a count of 0.
    bool ReadInputValue(int inputIndex, double& mean, int32_t blockCount, int32_t speedIndex, int32_t range);

    UnitContext& Unit() const { return m_unit; }
    const SamplerInfo& Info() const { return m_info; }
    // Nanoseconds, with the older units' margin.
    double MinimumIntervalNs() const { return m_minimumInterval; }
    LongAndChanList& ChannelList() { return m_channels; }
    LongAndChanList& OutputSampleList() { return m_outputSamples; }

    DataStreamFilter* RateMeter() const { return m_rateMeter; }
    DataStreamFilter* ThresholdDetector() const { return m_thresholdDetector; }
    void SetRateMeter(DataStreamFilter* node) { m_rateMeter = node; }
    void SetThresholdDetector(DataStreamFilter* node) { m_thresholdDetector = node; }
    int MainsFilterInputs() const { return m_mainsFilterInputs; }
    int DigitalLowPassInputs() const { return m_digitalLowPassInputs; }
    void CountMainsFilter(bool added) { m_mainsFilterInputs += added ? 1 : -1; }
    void CountDigitalLowPass(bool added) { m_digitalLowPassInputs += added ? 1 : -1; }

private:
    UnitContext& m_unit;
    SamplerInfo m_info;
    double m_minimumInterval = 0;
    LongAndChanList m_channels{0};
    LongAndChanList m_outputSamples{0};
    std::map<uint16_t, int16_t> m_offsets;
    DataStreamFilter* m_rateMeter = nullptr;
    DataStreamFilter* m_thresholdDetector = nullptr;
    int m_mainsFilterInputs = 0;
    int m_digitalLowPassInputs = 0;
    bool m_abandoned = false;
};
