/*
 * Shows, reads and checks times in an edit box that works together with a list of units. The base
 * edit turns a number into decimal, minutes and seconds, or hours, minutes and seconds text and
 * parses it back; the edit derived from it adds format and range checks and reports failures to an
 * error provider. The units list gives the edit its range and starting value in SetupWindow and
 * converts the number when another unit is picked. For microseconds up to hours the stored number
 * is in that unit, while the two units with separators hold seconds; range limits are in seconds
 * throughout. A flag set while the display is rewritten keeps the edit's own changes from being
 * reported as typing.
 */
#include "controls/time/TimeControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "controls/balloon/BalloonHelp.h"
#include "controls/drawing/FltRangeValidator.h"
#include "controls/edits/NumberSteps.h"
#include "platform/resource/Resource.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/controls/Validators.h"

namespace {

// The reading and the checking paths cut the text at the same length, so both judge the same
// characters.
constexpr size_t kTextReadLimit = 98;
// Lets a number a hair below a whole one count as whole, as binary fractions often end up there:
// 4.99999999 is taken as 5.
constexpr double kEpsilon = 1e-7;
constexpr int kDefaultDecimals = 6;

// Texts of the time controls by their string-table numbers.
enum : UINT {
    kHmsUnitText = 300,  // hours %1 minutes %2 seconds
    kMsUnitText = 301,   // minutes %1 seconds
    kHoursText = 302,
    kMinutesText = 303,
    kSecondsText = 304,
    kMillisecondsText = 305,
    kUnitMismatchTitle = 306,
    kUnitMismatchText = 307,
    kBadTimeTitle = 308,
    kBadTimeText = 309,
    kNoTimeTitle = 310,
    kNoTimeText = 311,
    kTooSmallTitle = 312,
    kTooSmallText = 313,
    kTooLargeTitle = 314,
    kTooLargeText = 315,
};

// The %1 and %2 places are filled by the values streamed into the text further down.
const resource::StringResource kTexts[] = {
    {kHmsUnitText, u"hours%1minutes%2seconds"},
    {kMsUnitText, u"minutes%1seconds"},
    {kHoursText, u"hours"},
    {kMinutesText, u"minutes"},
    {kSecondsText, u"seconds"},
    {kMillisecondsText, u"milliseconds"},
    {kUnitMismatchTitle, u"The value does not match the selected format"},
    {kUnitMismatchText, u"Choose a suitable format from the list."},
    {kBadTimeTitle, u"Invalid time setting"},
    {kBadTimeText, u"Check the time format."},
    {kNoTimeTitle, u"No time entered"},
    {kNoTimeText, u"Enter a suitable time."},
    {kTooSmallTitle, u"The time is out of the allowed range"},
    {kTooSmallText, u"Enter a time from %1 seconds to %2 seconds or choose another unit."},
    {kTooLargeTitle, u"The time is out of the allowed range"},
    {kTooLargeText, u"Enter a time from %1 seconds to %2 seconds or choose another unit."},
};
// Makes the texts known during static initialisation; kTexts has to stand above it so that it is
// ready by then.
const resource::StringTableRegistration kRegistration(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                      kTexts);

Kel::String Text(UINT id)
{
    (void)kRegistration;
    return Kel::String(resource::ProgramModule(), id);
}

// Widens char by char, which is right for plain ASCII such as the number formats here produce.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// A locale separator is a string; its first character alone is used, and an empty one gives way to
// the fallback.
char16_t FirstOr(const Kel::String& text, char16_t fallback) { return text.IsEmpty() ? fallback : text[0]; }

// A number written in the user's locale, as many digits as it needs.
Kel::String LocaleNumber(double x)
{
    char narrow[64];
    // Fifteen significant digits hide binary noise, so 0.1 stays 0.1, and the g format drops
    // trailing zeros.
    std::snprintf(narrow, sizeof narrow, "%.15g", x);
    std::u16string text = Ascii(narrow);
    const char16_t decimal = LocaleInfo::EnsureInstance().DecimalChar();
    for (char16_t& c : text)
        if (c == u'.')
            c = decimal;
    return Kel::String(std::u16string_view(text));
}

void SendNotify(HWND parent, HWND from, UINT id, UINT code)
{
    if (!parent)
        return;
    // The header lives on this stack frame, so the notice has to be sent and not posted: the
    // parent must be done with it before the function returns.
    NMHDR header{};
    header.hwndFrom = from;
    header.idFrom = id;
    header.code = code;
    ::SendMessage(parent, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&header));
}

}  // namespace

namespace KelTimeGUI {

// An edit reports EN_CHANGE to its parent; this entry lets the control handle its own notice.
DEFINE_RESPONSE_TABLE1(TSSTimeControl, TEdit)
EV_NOTIFY_AT_CHILD(EN_CHANGE, EvChangeNotice),
END_RESPONSE_TABLE;

// The separators are read once here, so a later change of the locale does not reach an existing
// control. TWindow is a virtual base and is initialised by the most derived class.
TSSTimeControl::TSSTimeControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, 0, module),
      m_decimalSeparator(FirstOr(LocaleInfo::EnsureInstance().decimalSeparator, u'.')),
      m_timeSeparator(FirstOr(LocaleInfo::EnsureInstance().timeSeparator, u':'))
{
}

// Has to be called before a value can appear: SetValue() does not set m_valueSet, and
// UpdateDisplay() writes nothing while it is false.
void TSSTimeControl::SetFormat(int32_t format, double value)
{
    m_format = format;
    m_value = value;
    m_valueSet = true;
    UpdateDisplay();
}

// Takes the value and the resolution r it is shown in. Zero or less means up to six decimals with
// trailing zeros trimmed; otherwise the fraction of r sets a fixed number of decimals.
void TSSTimeControl::SetValue(double value, double r)
{
    m_value = value;
    if (r <= 0) {
        m_resolution = 1e-6;
        m_decimals = kDefaultDecimals;
        m_trailingZeros = 1;
    } else {
        // The fraction of the resolution: 0.25 for 0.25 and 0 for 1. The epsilon can lift a value
        // just below a whole number over it, and max() then turns the tiny negative remainder into
        // 0.
        const double d = std::max(0.0, r - std::floor(r + kEpsilon));
        if (d > 1e-6) {
            // Rounded to whole millionths: 0.7 x 10^6 must count as 700000.
            auto e = static_cast<int64_t>(std::floor(d * 1e6 + 0.5));
            int k = 0;
            // Counts the trailing zeros of the millionths: 0.25 gives 250000, which loses four, so
            // 6 - 4 = 2 decimals remain. The limit on k keeps that count from going below zero.
            while (e != 0 && e % 10 == 0 && k < kDefaultDecimals)
                e /= 10, ++k;
            m_decimals = kDefaultDecimals - k;
        } else {
            m_decimals = 0;
            r = std::floor(r + 0.5);
        }
        m_resolution = r;
        m_trailingZeros = 0;
    }
    UpdateDisplay();
}

// Also supplies the fraction of seconds for Split(), so the decimals set by SetValue() hold for
// the timed formats too.
std::u16string TSSTimeControl::FormatDecimal(double x) const
{
    // Roomy enough for the largest double, which has 309 digits before the point, plus sign, point
    // and six decimals.
    char narrow[400];
    if (m_decimals == 0) {
        std::snprintf(narrow, sizeof narrow, "%lld", static_cast<long long>(Kel::RoundHalfAwayFromZero(x)));
        return Ascii(narrow);
    }
    std::snprintf(narrow, sizeof narrow, "%.*f", m_decimals, x);
    std::u16string text = Ascii(narrow);
    for (char16_t& c : text)
        if (c == u'.')
            c = m_decimalSeparator;
    if (m_trailingZeros == 1) {
        // Stops at one digit behind the separator: 1.500000 becomes 1.5, but 2.000000 becomes 2.0.
        while (text.size() >= 2 && text.back() == u'0' && text[text.size() - 2] != m_decimalSeparator)
            text.pop_back();
        return text;
    }
    size_t point = text.find(m_decimalSeparator);
    if (point == std::u16string::npos) {
        point = text.size();
        text += m_decimalSeparator;
    }
    // Holds the fixed format to exactly m_decimals places, so that the text keeps its width as the
    // value changes.
    text.resize(point + 1 + size_t(m_decimals), u'0');
    for (size_t i = point + 1; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            text[i] = u'0';
    return text;
}

// Cuts seconds into fields without a sign, which is kept apart. 3725.5 gives 1 hour, 2 minutes, 5
// seconds and the fraction .5.
TSSTimeControl::Fields TSSTimeControl::Split(double x) const
{
    Fields fields{};
    fields.sign = x < 0 ? u"-" : u"";
    const double s = std::fabs(x);
    const double h = std::trunc(s / 3600);
    const double m = std::trunc((s - 3600 * h) / 60);
    const double r = s - (3600 * h + 60 * m);
    // If the epsilon lifts the remainder to the next whole second, c is larger than r, and the
    // fraction below is set to 0 and not to a negative number.
    const double c = std::floor(kEpsilon + r);
    const double f = r > c ? r - c : 0;
    fields.hours = int(h);
    fields.minutes = int(m);
    fields.seconds = int(c);
    const std::u16string fraction = FormatDecimal(f);
    // Drops the leading 0 of a text such as 0.5 and keeps the separator with its digits. With no
    // decimals the text is a single digit and the fraction stays empty.
    fields.fraction = fraction.size() > 1 ? fraction.substr(1) : std::u16string();
    return fields;
}

std::u16string TSSTimeControl::FormatHMS(double value) const
{
    const Fields f = Split(value);
    char narrow[128];
    // The separator is a 16-bit character that may not fit a narrow one, so \x01 holds its place
    // until the text has been widened. With a colon, 3725.5 gives 01:02:05.5.
    std::snprintf(narrow, sizeof narrow, "%02d%c%02d%c%02d", f.hours, '\x01', f.minutes, '\x01', f.seconds);
    std::u16string text = f.sign + Ascii(narrow) + f.fraction;
    std::replace(text.begin(), text.end(), u'\x01', m_timeSeparator);
    return text;
}

std::u16string TSSTimeControl::FormatMS(double value) const
{
    const Fields f = Split(value);
    // From one hour on the text changes to three fields, so the minutes shown here stay below 60.
    if (f.hours > 0)
        return FormatHMS(value);
    char narrow[128];
    std::snprintf(narrow, sizeof narrow, "%d%c%02d", f.minutes, '\x01', f.seconds);
    std::u16string text = f.sign + Ascii(narrow) + f.fraction;
    std::replace(text.begin(), text.end(), u'\x01', m_timeSeparator);
    return text;
}

// Rewrites the text from m_value and m_format. Without a window or before SetFormat() it does
// nothing. m_updating stays set throughout, so the EN_CHANGE raised by SetText() is not passed on
// as a change by the user.
void TSSTimeControl::UpdateDisplay()
{
    if (!m_valueSet || !GetHandle())
        return;
    m_updating = true;
    std::u16string text;
    switch (m_format) {
    case kHoursMinutesSeconds:
        text = FormatHMS(m_value);
        break;
    case kDecimal:
        text = FormatDecimal(m_value);
        break;
    case kMinutesSeconds:
        text = FormatMS(m_value);
        break;
    default:
        text = Ascii(std::to_string(Kel::RoundHalfAwayFromZero(m_value)).c_str());
        break;
    }
    const std::u16string old = GetText();
    // An unchanged text is not set again, which spares the selection and a needless EN_CHANGE.
    if (text != old) {
        int start = 0, end = 0;
        GetSelection(start, end);
        SetText(text.c_str());
        // A selection starting inside the old text is kept, cut to the new length. A caret at the
        // end follows the end: behind 9.5 at position 3, it goes to 4 when the text becomes 10.5.
        if (start < int(old.size()) && start <= int(text.size()))
            SetSelection(start, std::min(end, int(text.size())));
        else
            SetSelection(int(text.size()), int(text.size()));
    }
    m_updating = false;
}

std::u16string TSSTimeControl::ReadText() const { return GetText().substr(0, kTextReadLimit); }

double TSSTimeControl::DecimalValue(const std::u16string& text) const { return Kel::ReadLocaleDouble(text.c_str()); }

double TSSTimeControl::ParseTime(const std::u16string& whole) const
{
    std::u16string text = whole.substr(0, kTextReadLimit);
    const size_t length = text.size();
    double sum = 0;
    double weight = 1;
    size_t end = length;
    for (size_t i = length; i-- > 0;) {
        const char16_t c = text[i];
        const bool separator = c == m_timeSeparator;
        const bool minus = c == u'-';
        if (!separator && !minus && i != 0)
            continue;
        // A separator or minus is not part of its field, so the field starts one further on; a
        // digit in first place belongs to it.
        const size_t from = (separator || minus) ? i + 1 : i;
        // Behind a closing separator there is no field to read, but the weight still grows: 5:
        // counts as five minutes, 300.
        if (from < length)
            sum += DecimalValue(text.substr(from, end - from)) * weight;
        weight *= 60;
        // The sign negates what has been gathered so far, so a leading minus covers all fields:
        // -1:30 is -(30 + 60) = -90.
        if (minus)
            sum = -sum;
        end = i;
    }
    return sum;
}

// In the timed formats a text without separators is read as seconds: 90 gives 90, and 1:30 gives
// the same.
double TSSTimeControl::GetValue()
{
    const std::u16string text = ReadText();
    if (m_format == kDecimal || m_format == kWhole || text.size() < 2)
        return DecimalValue(text);
    return ParseTime(text);
}

// The sender's handle is left null here, so the parent has to tell the control by its id.
void TSSTimeControl::NotifyParent(UINT code) { SendNotify(GetParentH(), nullptr, UINT(GetId()), code); }

void TSSTimeControl::EvChangeNotice()
{
    if (!m_updating)
        NotifyParent(kChangeCode);
}

bool TSSTimeControl::PreProcessMsg(MSG& msg)
{
    // Acts on messages for this edit before they are translated. Enter is reported to the parent
    // and goes no further.
    if (msg.hwnd == GetHandle() && (msg.message == WM_KEYDOWN || msg.message == WM_CHAR)) {
        if (msg.wParam == VK_RETURN) {
            NotifyParent(kEnterCode);
            return true;
        }
        // On WM_KEYDOWN this range covers the letter keys, which are stopped before they become
        // characters. Digits, the minus sign and the arrow keys lie outside it.
        if (msg.wParam >= 'A' && msg.wParam <= 'Z')
            return true;
    }
    TEdit::PreProcessMsg(msg);
    return false;
}

}  // namespace KelTimeGUI

namespace KelTimeUnitCtrl {

// Returns the title and the text for an error code; both are empty for a code without a message.
std::pair<Kel::String, Kel::String> TimeErrorTexts(int32_t code, double minimum, double maximum)
{
    switch (code) {
    case kNoText:
        return {Text(kNoTimeTitle), Text(kNoTimeText)};
    case kBadFormat:
        return {Text(kBadTimeTitle), Text(kBadTimeText)};
    case kWrongUnitFormat:
        return {Text(kUnitMismatchTitle), Text(kUnitMismatchText)};
    case kAtOrBelowMinimum:
    case kAboveMaximum: {
        Kel::OFormatStringStream text(Text(code == kAtOrBelowMinimum ? kTooSmallText : kTooLargeText));
        // The limits go in as they are, because the texts name seconds whatever unit the edit is
        // showing. The order must match %1 and %2.
        text << LocaleNumber(minimum) << LocaleNumber(maximum);
        return {Text(code == kAtOrBelowMinimum ? kTooSmallTitle : kTooLargeTitle), text.str()};
    }
    default:
        return {};
    }
}

// The timed units show the user's own separator, so with a colon the list offers minutes:seconds.
Kel::String TimeUnitText(int32_t unit)
{
    const char16_t separator = FirstOr(LocaleInfo::EnsureInstance().timeSeparator, u':');
    const Kel::String sep(1u, separator);
    switch (unit) {
    case kUnitMicroseconds: {
        // There is no separate string for microseconds: the micro sign is put before the text for
        // seconds.
        Kel::String text(u"\u00B5");
        text += Text(kSecondsText);
        return text;
    }
    case kUnitMilliseconds:
        return Text(kMillisecondsText);
    case kUnitSeconds:
        return Text(kSecondsText);
    case kUnitMinutes:
        return Text(kMinutesText);
    case kUnitHours:
        return Text(kHoursText);
    case kUnitMinutesSeconds: {
        Kel::OFormatStringStream text(Text(kMsUnitText));
        text << sep;
        return text.str();
    }
    case kUnitHoursMinutesSeconds: {
        Kel::OFormatStringStream text(Text(kHmsUnitText));
        text << sep << sep;
        return text.str();
    }
    default:
        return {};
    }
}

// The EN_CHANGE entry of this class is found before the one in the base, so a typed change arrives
// in OnTextChange().
DEFINE_RESPONSE_TABLE1(STimeEdit, KelTimeGUI::TSSTimeControl)
EV_NOTIFY_AT_CHILD(EN_CHANGE, OnTextChange), EV_NOTIFY_AT_CHILD(EN_KILLFOCUS, OnLeave),
END_RESPONSE_TABLE;

STimeEdit::STimeEdit(TWindow* parent, int resourceId, KelControls::ErrorProvider* provider, TModule* module)
    : TWindow(parent, nullptr, module), TSSTimeControl(parent, resourceId, module), m_provider(provider)
{
}

STimeEdit::~STimeEdit() = default;

// Unlike the base, writes the hours without a leading zero: 3725.5 becomes 1:02:05.5.
std::u16string STimeEdit::FormatHMS(double value) const
{
    const Fields f = Split(value);
    char narrow[128];
    std::snprintf(narrow, sizeof narrow, "%d%c%02d%c%02d", f.hours, '\x01', f.minutes, '\x01', f.seconds);
    std::u16string text = f.sign + Ascii(narrow) + f.fraction;
    std::replace(text.begin(), text.end(), u'\x01', TimeSeparator());
    return text;
}

std::u16string STimeEdit::FormatMS(double value) const
{
    const Fields f = Split(value);
    // Hours are folded into the minutes, so that the text keeps one separator and still suits this
    // unit: 3725.5 becomes 62:05.5.
    const int minutes = f.hours >= 1 ? 60 * f.hours + f.minutes : f.minutes;
    char narrow[128];
    std::snprintf(narrow, sizeof narrow, "%d%c%02d", minutes, '\x01', f.seconds);
    std::u16string text = f.sign + Ascii(narrow) + f.fraction;
    std::replace(text.begin(), text.end(), u'\x01', TimeSeparator());
    return text;
}

// Goes by the text and not by the format set, because the user may have typed the other kind.
double STimeEdit::TextValue(const std::u16string& text) const
{
    return text.find(TimeSeparator()) != std::u16string::npos ? ParseTime(text) : DecimalValue(text);
}

// Takes over value, unit, error and text together. The fields are filled first, as
// ApplyUnitFormat() works from them.
void STimeEdit::SetTime(const Kel::TimeValue& time)
{
    m_unitValue = time.value;
    m_unit = time.unit;
    m_error = time.error;
    m_text = time.text;
    ApplyUnitFormat();
    // A unit mismatch is left out here; the units list reports that one itself, with its own mark
    // or balloon.
    if (m_error != kNoError && m_error != kWrongUnitFormat)
        ShowTimeError(m_error);
}

void STimeEdit::ApplyUnitFormat()
{
    // Relies on microseconds to hours being consecutive unit numbers. They share the decimal
    // format, with the value already in the unit.
    if (m_unit >= kUnitMicroseconds && m_unit <= kUnitHours) {
        SetFormat(kDecimal, m_unitValue);
        SetValue(m_unitValue, 0);
    } else if (m_unit == kUnitMinutesSeconds) {
        SetFormat(kMinutesSeconds, m_unitValue);
        SetValue(m_unitValue, 0);
    } else if (m_unit == kUnitHoursMinutesSeconds) {
        SetFormat(kHoursMinutesSeconds, m_unitValue);
        SetValue(m_unitValue, 0);
    } else {
        // A unit outside the known ones shows a plain 0.
        SetFormat(kWhole, 0);
        SetValue(0, 1);
    }
    UpdateDisplay();
    // Puts the rejected text back over the formatted number, so the user can correct what was
    // typed. It must follow UpdateDisplay(), which would overwrite it.
    if (m_error != kNoError && GetHandle())
        SetText(m_text.c_str());
}

// Judges the shape of the text alone, not the range or the unit. An empty text gets its own code,
// so that the message can ask for a time.
CheckResult STimeEdit::CheckFormat(const std::u16string& text) const
{
    if (text.empty())
        return {false, kNoText};
    const char16_t t = TimeSeparator();
    const char16_t d = DecimalSeparator();
    for (char16_t c : text)
        if (c != u'-' && c != t && c != d && (c < u'0' || c > u'9'))
            return {false, kBadFormat};
    // Each separator stands escaped in a class of its own, so that any character is literal.
    auto cls = [](char16_t c) { return std::u16string(u"[\\") + c + u"]"; };
    const std::u16string digits = u"[0-9]*";
    // The digit groups may be empty, so unfinished input such as 5: or :30 passes while it is
    // being typed, and so does a lone minus sign.
    const std::u16string patterns[] = {
        u"^" + digits + cls(t) + digits + cls(t) + digits + cls(d) + digits + u"$",
        u"^" + digits + cls(t) + digits + cls(t) + digits + u"$",
        u"^" + digits + cls(t) + digits + cls(d) + digits + u"$",
        u"^" + digits + cls(t) + digits + u"$",
        u"^" + digits + cls(d) + digits + u"$",
        u"^[0-9]+$",
        u"^" + cls(u'-') + digits + cls(t) + digits + cls(t) + digits + u"$",
        u"^" + cls(u'-') + digits + cls(t) + digits + cls(d) + digits + u"$",
        u"^" + cls(u'-') + digits + cls(t) + digits + u"$",
        u"^" + cls(u'-') + digits + cls(d) + digits + u"$",
        u"^" + cls(u'-') + u"[0-9]+$",
        u"^" + cls(u'-') + u"$",
    };
    for (const std::u16string& pattern : patterns) {
        const TRegexp mask(pattern.c_str());
        size_t length = 0;
        // A pattern that does not compile is skipped and cannot match.
        if (mask.Status() == TRegexp::OK && mask.find(text, &length) != TRegexp::npos)
            return {true, kNoError};
    }
    return {false, kBadFormat};
}

// Brings the text to seconds by the current unit: 1.5 hours gives 1.5 * 3600 = 5400. Seconds and
// the timed units need no factor.
Kel::TimeValue STimeEdit::GetSeconds()
{
    const std::u16string text = ReadText();
    double value = TextValue(text);
    switch (m_unit) {
    case kUnitMicroseconds:
        value *= 1e-6;
        break;
    case kUnitMilliseconds:
        value *= 0.001;
        break;
    case kUnitMinutes:
        value *= 60;
        break;
    case kUnitHours:
        value *= 3600;
        break;
    default:
        break;
    }
    Kel::TimeValue time;
    time.value = value;
    time.unit = m_unit;
    time.text = Kel::String(std::u16string_view(text));
    return time;
}

// The minimum is excluded and the maximum allowed: with 0 to 60, 0 fails and 60 passes. The
// comparison is in seconds, so it holds for any unit.
CheckResult STimeEdit::CheckRange()
{
    const double seconds = GetSeconds().value;
    if (seconds <= m_minimum)
        return {false, kAtOrBelowMinimum};
    if (seconds > m_maximum)
        return {false, kAboveMaximum};
    return {true, kNoError};
}

// The format comes first, since a range result means something only for a text that can be read as
// a time.
CheckResult STimeEdit::CheckText()
{
    const CheckResult format = CheckFormat(ReadText());
    if (!format.first)
        return format;
    return CheckRange();
}

void STimeEdit::ShowTimeError(int32_t code)
{
    // The provider is optional; without one the error is not displayed, but the callers still have
    // the result code.
    if (!m_provider)
        return;
    const auto texts = TimeErrorTexts(code, m_minimum, m_maximum);
    m_provider->SetError(true, texts.first, texts.second);
}

// Runs as the user types and checks only the format. The range waits for OnLeave(), because on the
// way to 50 the user passes 5, which may still be too small.
void STimeEdit::OnTextChange()
{
    if (IsUpdating())
        return;
    const CheckResult result = CheckFormat(ReadText());
    if (result.first) {
        // This also removes a range error shown when the edit was last left.
        if (m_provider)
            m_provider->SetError(false, Kel::String(), Kel::String());
    } else {
        ShowTimeError(result.second);
    }
    // Its own code, not EN_CHANGE: a notice from the edit's handle with EN_CHANGE would come
    // back to this handler through the parent.
    SendNotify(GetParentH(), GetHandle(), UINT(GetId()), kTextChangedCode);
}

void STimeEdit::OnLeave()
{
    const CheckResult result = CheckText();
    if (!result.first) {
        // Other errors were already shown by OnTextChange() as the text was typed. Returning
        // leaves the faulty text in place.
        if (result.second == kAtOrBelowMinimum || result.second == kAboveMaximum)
            ShowTimeError(result.second);
        return;
    }
    const std::u16string text = ReadText();
    // The number of separators in the text decides how it is written again: 1:30 is read as 90 and
    // shown as minutes and seconds, while 90 stays a decimal.
    const auto separators = std::count(text.begin(), text.end(), TimeSeparator());
    double value = 0;
    int32_t format = kDecimal;
    if (separators == 1)
        value = ParseTime(text), format = kMinutesSeconds;
    else if (separators == 2)
        value = ParseTime(text), format = kHoursMinutesSeconds;
    else if (separators == 0)
        value = DecimalValue(text), format = kDecimal;
    else
        return;
    // The value goes in with the new format, so the text is not briefly rewritten from an old
    // number; the resolution 0 then allows up to six decimals.
    SetFormat(format, value);
    SetValue(value, 0);
}

// ---- the units list --------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TimeUnitsCtrl, Kel::ValidComboBox)
EV_NOTIFY_AT_CHILD(CBN_SELCHANGE, OnUnitChange),
END_RESPONSE_TABLE;

// The value arrives in seconds and is converted in SetupWindow(). The two unit bounds may come in
// either order. The edit is held by pointer and must outlive its use here.
TimeUnitsCtrl::TimeUnitsCtrl(TWindow* parent, int resourceId, STimeEdit* edit, double seconds, int32_t unit,
                             int32_t initialError, const Kel::String& initialText, double minimum, double maximum,
                             int32_t lowestUnit, int32_t highestUnit, uint32_t flags, TModule* module)
    : TWindow(parent, nullptr, module), ValidComboBox(parent, resourceId, 0, module), m_edit(edit), m_value(seconds),
      m_unit(unit), m_initialError(initialError), m_initialText(initialText), m_previousUnit(unit), m_flags(flags),
      m_minimum(minimum), m_maximum(maximum), m_lowestUnit(std::min(lowestUnit, highestUnit)),
      m_highestUnit(std::max(lowestUnit, highestUnit))
{
}

// The position in the list stands for unit - m_lowestUnit, so the entries go in by rising unit
// number and the list must not sort them.
void TimeUnitsCtrl::FillUnits()
{
    for (int32_t unit = m_lowestUnit; unit <= m_highestUnit; ++unit)
        AddString(TimeUnitText(unit).c_str());
}

void TimeUnitsCtrl::SetupWindow()
{
    ValidComboBox::SetupWindow();
    FillUnits();
    // Has to come before the selection and the conversion, which both rely on a unit that is in
    // the list.
    m_unit = std::clamp(m_unit, m_lowestUnit, m_highestUnit);
    m_previousUnit = m_unit;
    SetSelIndex(m_unit - m_lowestUnit);
    // Turns the seconds from the constructor into the starting unit: 0.002 becomes 2 milliseconds.
    // The timed units keep seconds.
    switch (m_unit) {
    case kUnitMicroseconds:
        m_value *= 1e6;
        break;
    case kUnitMilliseconds:
        m_value *= 1e3;
        break;
    case kUnitMinutes:
        m_value /= 60;
        break;
    case kUnitHours:
        m_value /= 3600;
        break;
    default:
        break;
    }
    // The range goes first, because SetTime() may show an error text that quotes the limits.
    m_edit->SetRange(m_minimum, m_maximum);
    m_edit->SetTime(Kel::TimeValue{m_value, m_unit, m_initialError, m_initialText});
    if (m_initialError == kWrongUnitFormat)
        ShowFormatError(kWrongUnitFormat);
}

// Accepts the limits in either order and passes them on, so that the list and the edit agree.
void TimeUnitsCtrl::SetRange(double a, double b)
{
    m_minimum = std::min(a, b);
    m_maximum = std::max(a, b);
    m_edit->SetRange(m_minimum, m_maximum);
}

CheckResult TimeUnitsCtrl::CheckForUnit(const std::u16string& text, int32_t unit)
{
    if (text.empty())
        return {false, kNoText};
    const bool timed = text.find(m_edit->TimeSeparator()) != std::u16string::npos;
    const bool needsSeparator = unit == kUnitMinutesSeconds || unit == kUnitHoursMinutesSeconds;
    // The separator has to be there exactly when the unit calls for it: 1:30 fails for minutes,
    // and 90 fails for minutes and seconds.
    if (timed != needsSeparator)
        return {false, kWrongUnitFormat};
    const CheckResult result = m_edit->CheckText();
    return result.first ? CheckResult{true, kNoError} : result;
}

// Checks the text against the unit and refreshes m_value and m_valid. m_value is the number as
// shown, not converted to seconds.
CheckResult TimeUnitsCtrl::CheckTextForUnits()
{
    CheckResult result = CheckForUnit(m_edit->GetText().substr(0, kTextReadLimit), m_unit);
    if (result.first) {
        m_unit = GetSelIndex() + m_lowestUnit;
        m_value = m_edit->GetValue();
        result = m_edit->CheckText();
        // Marks, balloon and provider error are taken back only on the change from invalid to
        // valid, so repeated checks of a good text leave them alone.
        if (!m_valid) {
            if (m_flags & kMarkByFont)
                SetValid(true);
            if (m_flags & kHoverBalloon) {
                m_balloonTitle = Kel::String();
                m_balloonText = Kel::String();
                m_balloonArmed = false;
            }
            if (m_edit->Provider())
                m_edit->Provider()->SetError(false, Kel::String(), Kel::String());
        }
        m_valid = true;
    } else {
        // Shows something for a unit mismatch only; the edit reports the other errors through its
        // own handlers.
        ShowFormatError(result.second);
        m_value = m_edit->GetValue();
        m_valid = false;
    }
    return result;
}

// The provider is told in either case. Of the two marks on the list itself, the font wins if both
// flags are set.
void TimeUnitsCtrl::ShowFormatError(int32_t code)
{
    if (code != kWrongUnitFormat)
        return;
    const auto texts = TimeErrorTexts(code, m_minimum, m_maximum);
    if (m_edit->Provider())
        m_edit->Provider()->SetError(true, texts.first, texts.second);
    if (m_flags & kMarkByFont) {
        SetValid(false);
    } else if (m_flags & kHoverBalloon) {
        m_balloonTitle = texts.first;
        m_balloonText = texts.second;
        m_balloonArmed = true;
    }
}

bool TimeUnitsCtrl::Validate() { return CheckTextForUnits().first; }

Kel::TimeValue TimeUnitsCtrl::GetValue()
{
    // Must run before the conversion, since it refreshes m_value from the text. The time is
    // returned even if the check fails, with the code and the typed text beside it.
    const CheckResult result = CheckTextForUnits();
    Kel::TimeValue time;
    switch (m_unit) {
    case kUnitMicroseconds:
        time.value = m_value * 1e-6;
        break;
    case kUnitMilliseconds:
        time.value = m_value * 1e-3;
        break;
    case kUnitMinutes:
        time.value = m_value * 60;
        break;
    case kUnitHours:
        time.value = m_value * 3600;
        break;
    default:
        // For seconds and the timed units the edit reads its own text, which already gives
        // seconds.
        time.value = m_edit->GetSeconds().value;
        break;
    }
    time.unit = m_unit;
    time.error = result.first ? kNoError : result.second;
    time.text = Kel::String(std::u16string_view(m_edit->GetText()));
    return time;
}

// The error is shown again on enabling only if the text still fails, and a disabled control hides
// it.
void TimeUnitsCtrl::EnableWindow(bool enable)
{
    const bool failed = !CheckTextForUnits().first;
    if (KelControls::ErrorProvider* provider = m_edit->Provider(); provider && provider->GetHandle())
        provider->Show(failed && enable ? SW_SHOW : SW_HIDE);
    m_edit->EnableWindow(enable);
    ValidComboBox::EnableWindow(enable);
}

// Converts between decimal and timed units. Within one kind the number stays and takes the new
// unit: 5 milliseconds become 5 seconds, as q remains 1.
void TimeUnitsCtrl::OnUnitChange()
{
    const int32_t unit = GetSelIndex() + m_lowestUnit;
    // Read before SetTime() below replaces the text; the number is still in terms of
    // m_previousUnit.
    double v = m_edit->GetValue();
    const bool fromTimed = m_previousUnit == kUnitMinutesSeconds || m_previousUnit == kUnitHoursMinutesSeconds;
    const bool toTimed = unit == kUnitMinutesSeconds || unit == kUnitHoursMinutesSeconds;
    double q = 1;
    if (fromTimed && !toTimed) {
        switch (unit) {
        case kUnitMicroseconds:
            // Above one second the number is not converted: a fixed 10000 is put in. Up to there,
            // 0.5 gives 500000.
            if (v > 1)
                v = 10000, q = 1;
            else
                q = 1e6;
            break;
        case kUnitMilliseconds:
            // The same fixed 10000 applies here from above one hour; 90 seconds still convert to
            // 90000.
            if (v > 3600)
                v = 10000, q = 1;
            else
                q = 1e3;
            break;
        case kUnitMinutes:
            q = 1.0 / 60;
            break;
        case kUnitHours:
            q = 1.0 / 3600;
            break;
        default:
            break;
        }
    } else if (toTimed && !fromTimed) {
        switch (m_previousUnit) {
        case kUnitMicroseconds:
            q = 1e-6;
            break;
        case kUnitMilliseconds:
            q = 1e-3;
            break;
        case kUnitMinutes:
            q = 60;
            break;
        case kUnitHours:
            // Caps the time at ten thousand hours: 10000 * 3600 = 3.6e7 seconds.
            if (v > 1e4)
                v = 3.6e7, q = 1;
            else
                q = 3600;
            break;
        default:
            break;
        }
    }
    // The edit needs the new unit before the check below, which converts with the edit's unit.
    // With kNoError the old typed text is not put back.
    m_edit->SetTime(Kel::TimeValue{q * v, unit, kNoError, Kel::String()});
    m_edit->UpdateDisplay();
    m_previousUnit = unit;
    m_unit = unit;
    // Runs after the new text is in place, so an earlier mismatch mark can be cleared.
    CheckTextForUnits();
    // Selects the whole text, so that typing replaces the converted number.
    m_edit->SetSelection(0, -1);
    m_edit->SetFocus();
}

LRESULT TimeUnitsCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = ValidComboBox::WindowProc(msg, wParam, lParam);
    if (msg == WM_MOUSEMOVE && m_balloonArmed && (m_flags & kHoverBalloon)) {
        // The coordinates are signed 16-bit values; without the cast to short a negative one would
        // turn into a large positive number.
        const TPoint point{short(LOWORD(DWORD(lParam))), short(HIWORD(DWORD(lParam)))};
        // Small jitters are ignored. The last point moves only when a balloon is shown, so slow
        // movement still adds up: 3 to the right and 4 down is a distance of 5 and counts.
        if (std::hypot(double(point.x - m_lastPoint.x), double(point.y - m_lastPoint.y)) > 3) {
            m_lastPoint = point;
            ShowBalloon();
        }
    }
    return result;
}

void TimeUnitsCtrl::ShowBalloon()
{
    auto* balloon = new WTL::CBalloonHelp;  // deletes itself when it closes
    balloon->SetAnchorWindow(GetHandle());
    balloon->SetMouseMoveTolerance(3);
    balloon->SetIconResource(IDI_ERROR);
    // If creation fails, there is no window whose closing would delete the object, so it is
    // deleted here.
    if (!balloon->Create(GetHandle(), m_balloonTitle.c_str(), m_balloonText.c_str(), nullptr, 0x5E38, nullptr, 0,
                         0x2211))
        delete balloon;
}

}  // namespace KelTimeUnitCtrl
