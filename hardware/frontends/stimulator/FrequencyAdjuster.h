#pragma once
// The pulse rate of the stimulator: a period in seconds on a logarithmic scale, shown as the
// user chooses as pulses per minute, hertz or the period itself. Limits and resolution are
// always periods; what GetValue, SetValue and the text show is the display value.
#include <cstdint>

#include "base/string/KelString.h"
#include "controls/adjusters/Adjuster.h"

class FrequencyAdjuster : public LogAdjuster {
public:
    enum Mode : int32_t { kPerMinute = 0, kHertz = 1, kPeriod = 2 };

    FrequencyAdjuster(uint32_t adjusterId, TQuonId eventId);
    FrequencyAdjuster(const FrequencyAdjuster& other) = default;

    void StepUp(double amount, uint32_t flag) override;
    // The display value: a rate in the frequency modes, the period in period mode.
    bool SetValue(double x, uint32_t flag) override;
    bool SetFromText(const Kel::String& text, uint32_t flag) override;
    // Slider positions grow toward higher frequencies in every mode.
    bool SetFraction(double f, uint32_t flag, bool notify) override;
    double GetValue() const override;
    const Kel::String& UnitsText() const override;
    double GetFraction(double period) const override;
    Kel::String GetText() const override;
    bool CanStepUp() const override;
    bool CanStepDown() const override;
    // Takes a period; unlike the other adjusters a change here leaves the changed flag alone.
    bool SetValueClamped(double period, uint32_t flag, bool notify) override;

    // The texts of the frequency modes and of period mode; the one of the mode is shown.
    virtual void SetTexts(const Kel::String& frequencyText, const Kel::String& periodText);
    // A frequency of 0 or less is the lowest one the limits allow.
    virtual bool SetFrequency(double hertz, uint32_t flag);
    double GetPeriod() const { return m_value; }
    double GetFrequency() const { return 1.0 / m_value; }

    Mode GetMode() const { return m_mode; }
    // Shows the value in another mode, with that mode's text.
    void SetMode(Mode mode);

private:
    bool InFrequencyMode() const { return m_mode != kPeriod; }

    Mode m_mode = kHertz;
    Kel::String m_frequencyText;
    Kel::String m_periodText;
};
