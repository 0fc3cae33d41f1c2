#pragma once
// The unit's channels: DXChannel, what a recorded input channel and an output channel share;
// DXInChannel, an input channel with its input mode, its computed gain list and its raw
// limits; DXOutChannel, the channel of one output. A channel answers the options of its own
// computation and passes every other option to the input or output it uses.
#include <cstdint>

#include "base/files/UnitsScaleInfo.h"
#include "base/string/KelString.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/QuickSetCode.h"

class DXChannel : public OptionsContainer {
public:
    // The channel's own index is its source when below count (the unit's inputs or
    // outputs), else 0.
    DXChannel(DXGlobal& unit, const Kel::String& name, int32_t index, int32_t sourceCount);

    // The channel's own descriptor, else its source's.
    const OptionLabelList* FindOption(int32_t code) const override;
    OptionEntry FindOptionEntry(int32_t code) const override;
    // Passed to the source.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    bool GetOption(QuickSetCode& record) override;
    virtual bool GetUnitsText(Kel::String& units);
    // Whether the channel's values keep the range of its source.
    virtual bool UsesSourceRange() const { return true; }
    // The source index when it is one of the unit's, else 0.
    virtual void SetSource(int32_t index) = 0;
    // The input or output the channel uses; null when the unit has none.
    virtual DXHardware* GetSourceForApply() = 0;
    virtual DXHardware* GetSource() = 0;
    virtual int PrepareForSampling(Kel::String&) { return 1; }
    virtual bool StopChannel() { return true; }
    virtual bool HasCapability(int32_t kind);
    virtual void SetDefaults(IQuickSetCodeSet* recorder) = 0;
    virtual Kel::String GetName() const { return m_name; }
    virtual bool IsRecording() const { return m_recording; }
    virtual void SetRecording(bool recording) = 0;
    virtual bool IsSame(const DXChannel& other) const { return this == &other; }

    DXGlobal& Unit() const { return m_unit; }
    int32_t Index() const { return m_index; }
    int32_t SourceIndex() const { return m_source; }
    // Seconds between two samples.
    double SampleInterval() const { return m_sampleInterval; }
    void SetSampleInterval(double seconds) { m_sampleInterval = seconds; }
    double Ratio() const { return m_ratio; }
    void SetRatio(double ticks) { m_ratio = ticks; }

protected:
    DXGlobal& m_unit;
    Kel::String m_name;
    int32_t m_index;
    int32_t m_source;
    bool m_recording = false;
    double m_sampleInterval = 0;
    double m_ratio = 0;
};

class DXInChannel : public DXChannel {
public:
    static constexpr int32_t kRawLimit = 32000;
    static constexpr int32_t kRingSamples = 1024;
    static constexpr int32_t kChannelGainBase = 10080;

    DXInChannel(DXGlobal& unit, const Kel::String& name, int32_t index);

    // In raw data the channel's range is its source's.
    OptionEntry FindOptionEntry(int32_t code) const override;

    // InputMode (5 while sampling, 2 unchanged), PhysicalGainIndex and ChannelGainIndex of
    // the computed modes, after the source has had the record.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override;
    void SetSource(int32_t index) override;
    DXHardware* GetSourceForApply() override { return m_unit.GetInput(m_source); }
    DXHardware* GetSource() override { return m_unit.GetInput(m_source); }
    void SetRecording(bool recording) override;
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    virtual void ResetTransfer() { m_inputMode = QuickSetCode(QuickSetCode::InputMode, 8, 0); }
    bool IsRawData() const { return m_inputMode.IntValue() == QuickSetCode::RawData; }

    // The channel's units as the unit knows them: the default conversion of its range,
    // whether a front end gives units of its own (and which), and the raw ends of the range.
    virtual const BaseUnitsScaleInfo& GetDefaultUnits() const
    {
        static const BaseUnitsScaleInfo units;
        return units;
    }
    virtual bool HasFrontEndUnits() const { return false; }
    virtual bool GetFrontEndUnits(BaseUnitsScaleInfo& units) const
    {
        (void)units;
        return false;
    }
    virtual bool GetRawRange(int32_t& low, int32_t& high) const
    {
        low = m_rawLow;
        high = m_rawHigh;
        return true;
    }

    int32_t InputMode() const { return static_cast<int32_t>(m_inputMode.IntValue()); }
    bool Computed() const { return m_computed; }
    int32_t GainListFirst() const { return m_gainListFirst; }
    int32_t GainListLast() const { return m_gainListLast; }
    int64_t ChannelGain() const { return m_channelGain; }
    const Kel::String& UnitsSuffix() const { return m_unitsSuffix; }
    int32_t RawLow() const { return m_rawLow; }
    int32_t RawHigh() const { return m_rawHigh; }

protected:
    // The computed gain list around a gain index, labelled and kept for ChannelGainIndex.
    void BuildComputedGains(int32_t gainIndex);
    void SetRawLimits(int32_t low, int32_t high)
    {
        m_rawLow = low;
        m_rawHigh = high;
    }
    void SetComputed(bool computed) { m_computed = computed; }
    void StoreChannelGain(int64_t value) { m_channelGain = value; }

private:
    int32_t m_gainListFirst = -1;
    int32_t m_gainListLast = 14;
    int64_t m_channelGain = 0;
    QuickSetCode m_inputMode{QuickSetCode::InputMode, 8, 0};
    bool m_computed = false;
    Kel::String m_unitsSuffix;
    int32_t m_rawLow = -kRawLimit;
    int32_t m_rawHigh = kRawLimit;
};

class DXOutChannel : public DXChannel {
public:
    DXOutChannel(DXGlobal& unit, const Kel::String& name, int32_t index);

    void SetSource(int32_t index) override;
    DXHardware* GetSourceForApply() override { return m_unit.GetOutput(m_source); }
    DXHardware* GetSource() override { return m_unit.GetOutput(m_source); }
    void SetRecording(bool recording) override;
    // The output's defaults, without a recorder.
    void SetDefaults(IQuickSetCodeSet* recorder) override;
    // The output's choice, rate, level and switch; the largest value an output takes.
    virtual bool SelectOutput(int32_t first, int32_t second);
    virtual double GetSampleRate() { return 0; }
    virtual bool SetValue(int32_t value)
    {
        (void)value;
        return false;
    }
    virtual bool HasStimSwitch() const { return false; }
    static constexpr int32_t kLargestValue = 32767;
};
