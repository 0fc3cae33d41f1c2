#pragma once
// The digital filters of an input's chain on the unit (Sievo: the 4th order low passes and
// the mains notch), the inverter, and the markers of a transfer's tail: a stimulus marker
// puts the stimulator's marks into a channel's stream, a digital marker the external
// trigger's.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/RateChangers.h"
#include "hardware/driver/signalpath/UnitContext.h"

namespace FilterSelectors {
inline constexpr uint16_t kSetCentreFreq = 3100;
inline constexpr uint16_t kKitParameters = 3105;
inline constexpr uint16_t kMarkerExtra = 2759;
inline constexpr uint16_t kMarkerOutput = 2760;
inline constexpr uint16_t kMarkerValue = 2761;
inline constexpr uint16_t kMarkerMask = 2763;
inline constexpr uint16_t kMarkerFlag = 2764;
} // namespace FilterSelectors

// The nine words of a fast 4th order low pass at f Hz for a filter period in seconds, as
// the unit takes them: N, M, the gain, the two feedback terms, their shifts and the gain's
// shift split in two; nullopt outside the design's range (2fT below 0.0009 or above 0.21)
// and where a term would not fit the unit's 31 bits.
std::optional<std::array<uint16_t, 9>> LowPassKitWords(double hertz, double periodSeconds);

// The older units run their digital filters at this interval.
inline constexpr uint32_t kOlderFilterInterval = 500;

class Sievo : public DataStreamRawFilter {
public:
    Sievo(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, FourCharCode classCode);
    ~Sievo() override;

    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override { return NodeKind::kOfDigitalFilter; }
    // The pre-decimator's entry, when there is one.
    uint16_t GetEntryId() override;
    // On the older units the filter runs at 500 µs: a pre-decimator and a post-interpolator
    // are put round it for a faster input and taken away for a slower one.
    void SetInputInterval(uint32_t microseconds) override;
    void Connect() override;

    // Request 3105 with the coefficients of a low pass at f Hz for a filter period; SError 36
    // outside the design's range, sending nothing.
    void SendKitParameters(double hertz, double periodSeconds);

    // Hz; 0 until set.
    int32_t CentreFrequency() const { return m_centre; }
    Decimator* PreDecimator() const { return m_preDecimator.get(); }
    Interpolator* PostInterpolator() const { return m_postInterpolator.get(); }

protected:
    void SetCentre(int32_t hertz) { m_centre = hertz; }

private:
    int32_t m_centre = 0;
    std::unique_ptr<Decimator> m_preDecimator;
    std::unique_ptr<Interpolator> m_postInterpolator;
};

class LoPassII4Filter : public Sievo {
public:
    static constexpr FourCharCode kClass{"TLI4"};
    // Sends the centre as 1,000,000 / f; a refusal leaves the centre 0. SError 36 for a
    // cutoff not above 0 Hz, sending nothing.
    LoPassII4Filter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t hertz);
    void Describe(Kel::WOStream& out) const override;
};

class LoPassCI2Filter : public Sievo {
public:
    static constexpr FourCharCode kClass{"TLCI"};
    // Sends the coefficients for the cutoff at the filter period; SError 36 outside the
    // design's range.
    LoPassCI2Filter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, int32_t hertz,
                    double periodSeconds);
    void Describe(Kel::WOStream& out) const override;
    double PeriodSeconds() const { return m_period; }

private:
    double m_period;
};

class MainsAdaptiveNotch : public Sievo {
public:
    static constexpr FourCharCode kClass{"TMCF"};
    MainsAdaptiveNotch(SMessageControlBlock& control, UnitContext& unit, InSampler* owner);
    void Describe(Kel::WOStream& out) const override;
    // The outputs' interval, at most the node's own; the notch needs 10,000 or 4,000
    // samples/s, so anything slower than 100 µs other than 250 µs becomes 100 µs.
    uint32_t GetInterval() override;
    // A faster input interval is given to the source too.
    void SetInputInterval(uint32_t microseconds) override;
    // Request 3100 with 1,000,000 / f; refusals are swallowed. SError 36 for f not above 0,
    // sending nothing.
    void SetCentreFrequency(int32_t hertz);
};

class Inverter : public DataStreamRawFilter {
public:
    static constexpr FourCharCode kClass{"TInv"};
    Inverter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner);
    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override { return NodeKind::kOfInverter; }
};

// A stage of a transfer's tail that marks the channel's stream where a stimulator output
// fired.
class StimulusMarker : public ClassMessageHandler, public TailStage {
public:
    static constexpr FourCharCode kClass{"TMrk"};
    // Requests 2760 and 2761 (SError 19 for either when refused) and, with the flag, 2759.
    StimulusMarker(SMessageControlBlock& control, uint16_t output, uint16_t markerValue, bool flag);
    void Describe(Kel::WOStream& out) const override;
    uint16_t EntryId() override { return InstanceId(); }
    void SetTarget(uint16_t id) override;

    uint16_t Output() const { return m_output; }
    uint16_t MarkerValue() const { return m_markerValue; }

private:
    uint16_t m_output;
    uint16_t m_markerValue;
};

// A node of a transfer's tail fed by the digital lines: it marks the channel's stream where
// the lines of the mask change.
class DigitalMarker : public DataStreamRawFilter {
public:
    static constexpr FourCharCode kClass{"TDMk"};
    // Requests 2763, 2761 and 2764; SError 19 for the one refused.
    DigitalMarker(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, DataStreamTransfer* transfer,
                  uint16_t mask, uint16_t markerValue, bool flag, uint32_t interval);
    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override { return NodeKind::kOfDigitalMarker; }
    // The channel's interval: the lines must be sampled at least as often.
    uint32_t GetInterval() override { return Interval(); }
    // The marker works at its channel's interval whatever the lines run at.
    void SetInputInterval(uint32_t) override {}

    DataStreamTransfer* Transfer() const { return m_transfer; }
    uint16_t Mask() const { return m_mask; }
    uint16_t MarkerValue() const { return m_markerValue; }
    bool Flag() const { return m_flag; }

private:
    DataStreamTransfer* m_transfer;
    uint16_t m_mask;
    uint16_t m_markerValue;
    bool m_flag;
};
