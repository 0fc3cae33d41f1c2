#pragma once
// Entry of durations: an edit of seconds shown as a number or as hours:minutes:seconds with
// the user's separators, the same edit checked against a unit and a range, and the list of
// time units bound to it.
#include <memory>
#include <utility>

#include "base/string/KelString.h"
#include "controls/edits/ValidEdits.h"
#include "controls/units/ErrorProvider.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

// A time entry as the controls pass it: the value, its unit, an error code and the text.
struct TimeValue {
    double value = 0;
    int32_t unit = 2;
    int32_t error = 0;
    String text;
};

}  // namespace Kel

namespace KelTimeGUI {

class TSSTimeControl : public TEdit {
public:
    static constexpr int32_t kHoursMinutesSeconds = 0;
    static constexpr int32_t kDecimal = 1;
    static constexpr int32_t kWhole = 2;
    static constexpr int32_t kMinutesSeconds = 3;
    // The codes of the WM_NOTIFY the control sends its parent.
    static constexpr UINT kChangeCode = 0x300;
    static constexpr UINT kEnterCode = 0x200;

    TSSTimeControl(TWindow* parent, int resourceId, TModule* module = nullptr);

    void SetFormat(int32_t format, double value);
    // A resolution of 0 or less shows up to six decimals without trailing zeros; else as
    // many decimals as the resolution has, all shown.
    void SetValue(double value, double resolution);
    // The text read by the display format.
    double GetValue();
    void UpdateDisplay();

    virtual std::u16string FormatHMS(double value) const;
    virtual std::u16string FormatMS(double value) const;
    std::u16string FormatDecimal(double value) const;
    // Fields from the right: seconds (with decimals), minutes, hours; a minus sign negates
    // what lies right of it.
    double ParseTime(const std::u16string& text) const;

    bool PreProcessMsg(MSG& msg) override;

    int32_t Format() const { return m_format; }
    int32_t Decimals() const { return m_decimals; }
    double Resolution() const { return m_resolution; }
    int32_t TrailingZeroMode() const { return m_trailingZeros; }
    double StoredValue() const { return m_value; }
    char16_t TimeSeparator() const { return m_timeSeparator; }
    char16_t DecimalSeparator() const { return m_decimalSeparator; }

protected:
    // The sign, hours, minutes, whole seconds and the fraction text of a value.
    struct Fields {
        const char16_t* sign;
        int hours;
        int minutes;
        int seconds;
        std::u16string fraction;
    };
    Fields Split(double value) const;
    void NotifyParent(UINT code);
    bool IsUpdating() const { return m_updating; }
    // The text as the control reads it (at most 98 characters).
    std::u16string ReadText() const;
    double DecimalValue(const std::u16string& text) const;

private:
    void EvChangeNotice();

    int32_t m_format = kHoursMinutesSeconds;
    int32_t m_trailingZeros = 0;
    double m_value = 0;
    bool m_valueSet = false;
    bool m_updating = false;
    char16_t m_decimalSeparator;
    char16_t m_timeSeparator;
    int32_t m_decimals = 6;
    double m_resolution = 1e-6;

    DECLARE_RESPONSE_TABLE(TSSTimeControl);
};

}  // namespace KelTimeGUI

namespace KelTimeUnitCtrl {

// Units of the list.
enum TimeUnit : int32_t {
    kUnitMicroseconds = 0,
    kUnitMilliseconds = 1,
    kUnitSeconds = 2,
    kUnitMinutes = 3,
    kUnitHours = 4,
    kUnitMinutesSeconds = 5,
    kUnitHoursMinutesSeconds = 6,
};

// Error codes of a time entry.
enum TimeError : int32_t {
    kNoError = 0,
    kNoText = 1,
    kBadFormat = 2,
    kWrongUnitFormat = 3,
    kAtOrBelowMinimum = 4,
    kAboveMaximum = 5,
};

// (ok, error code)
using CheckResult = std::pair<bool, int32_t>;

// The title and text of an error code, the range filled in for codes 4 and 5.
std::pair<Kel::String, Kel::String> TimeErrorTexts(int32_t code, double minimum, double maximum);
// The list text of a unit.
Kel::String TimeUnitText(int32_t unit);

class STimeEdit : public KelTimeGUI::TSSTimeControl {
public:
    // The edit owns the error provider.
    STimeEdit(TWindow* parent, int resourceId, KelControls::ErrorProvider* provider, TModule* module = nullptr);
    ~STimeEdit() override;

    void SetTime(const Kel::TimeValue& time);
    void ApplyUnitFormat();
    CheckResult CheckText();
    CheckResult CheckFormat(const std::u16string& text) const;
    CheckResult CheckRange();
    Kel::TimeValue GetSeconds();
    void ShowTimeError(int32_t code);
    void SetRange(double minimum, double maximum)
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    int32_t Unit() const { return m_unit; }
    KelControls::ErrorProvider* Provider() const { return m_provider.get(); }

    std::u16string FormatHMS(double value) const override;
    std::u16string FormatMS(double value) const override;

    // The code of the edit's own text-change notice (the number of WM_NOTIFY itself).
    static constexpr UINT kTextChangedCode = 0x4E;

protected:
    void OnTextChange();
    void OnLeave();

private:
    // The text's value: by its fields when it holds the time separator, else its number.
    double TextValue(const std::u16string& text) const;

    std::unique_ptr<KelControls::ErrorProvider> m_provider;
    double m_unitValue = 0;
    int32_t m_unit = kUnitSeconds;
    int32_t m_error = kNoError;
    Kel::String m_text;
    double m_minimum = 0;
    double m_maximum = 0;

    DECLARE_RESPONSE_TABLE(STimeEdit);
};

class TimeUnitsCtrl : public Kel::ValidComboBox {
public:
    static constexpr uint32_t kHoverBalloon = 0x1;
    static constexpr uint32_t kMarkByFont = 0x2;

    TimeUnitsCtrl(TWindow* parent, int resourceId, STimeEdit* edit, double seconds, int32_t unit, int32_t initialError,
                  const Kel::String& initialText, double minimum, double maximum, int32_t lowestUnit,
                  int32_t highestUnit, uint32_t flags, TModule* module = nullptr);

    void SetRange(double a, double b);
    bool Validate();
    Kel::TimeValue GetValue();
    void EnableWindow(bool enable);
    CheckResult CheckForUnit(const std::u16string& text, int32_t unit);
    CheckResult CheckTextForUnits();
    void ShowFormatError(int32_t code);

    int32_t Unit() const { return m_unit; }
    double Value() const { return m_value; }
    bool IsBalloonArmed() const { return m_balloonArmed; }
    bool IsPairValid() const { return m_valid; }

protected:
    void SetupWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnUnitChange();

private:
    void FillUnits();
    void ShowBalloon();

    STimeEdit* m_edit;
    double m_value;
    int32_t m_unit;
    int32_t m_initialError;
    Kel::String m_initialText;
    int32_t m_previousUnit;
    uint32_t m_flags;
    bool m_balloonArmed = false;
    Kel::String m_balloonTitle;
    Kel::String m_balloonText;
    TPoint m_lastPoint{-1000, -1000};
    bool m_valid = true;
    double m_minimum;
    double m_maximum;
    int32_t m_lowestUnit;
    int32_t m_highestUnit;

    DECLARE_RESPONSE_TABLE(TimeUnitsCtrl);
};

}  // namespace KelTimeUnitCtrl
