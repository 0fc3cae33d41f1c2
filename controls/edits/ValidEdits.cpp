/*
 * Supplies the text, integer and floating-point entries of dialogs, and the mark for invalid ones.
 * The number edits keep no number of their own: setting one formats it into the text, and reading
 * one parses the text again. Their ranges are left to validators, so GetValue returns what the
 * text says without checking it. StringEdit also holds its text in a member, which serves while
 * there is no window.
 */
#include "controls/edits/ValidEdits.h"

#include <cstdlib>
#include <string>

#include "base/text/MemStreamBuf.h"
#include "controls/bars/RadioButtonGroup.h"

namespace Kel {
namespace {

constexpr UINT kNumberTextLimit = 255;
// A longer entry can be typed, but IntEdit and DoubleEdit ignore what follows the 29th character.
constexpr size_t kNumberReadLimit = 29;  // characters a number is read from

}  // namespace

void SetControlText(TWindow& control, const String& text) { control.SetCaption(text.c_str()); }

String GetControlText(const TWindow& control) { return String(std::u16string_view(control.GetCaption())); }

StringEdit::StringEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, textLimit, module)
{
}

StringEdit::StringEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, id, u"", x, y, w, h, textLimit, false, module)
{
}

// The reference is to m_text, so a later GetString or SetString changes what the caller sees
// through it.
const String& StringEdit::GetString()
{
    if (GetHandle())
        m_text = GetControlText(*this);
    return m_text;
}

// Without a window the text is only stored, and GetString gives it back from there.
void StringEdit::SetString(const String& text)
{
    m_text = text;
    if (GetHandle())
        SetControlText(*this, text);
}

void ValidControl::SetValid(bool valid)
{
    // Setting the font also redraws the control, so an unchanged state must not get that far.
    if (valid == m_valid)
        return;
    m_valid = valid;
    m_window->SetWindowFont(valid ? GetDialogFont() : GetUnderlinedDialogFont(), true);
}

// TWindow is a virtual base: the most derived class initialises it and the initialisers in the
// base classes are ignored, so it is named here as well.
ValidEdit::ValidEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), StringEdit(parent, resourceId, textLimit, module), ValidControl(this)
{
}

ValidEdit::ValidEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), StringEdit(parent, id, x, y, w, h, textLimit, module), ValidControl(this)
{
}

ValidComboBox::ValidComboBox(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, resourceId, textLimit, module), ValidControl(this)
{
}

// CBS_DROPDOWNLIST lets the user pick from the list but not type.
ValidComboBox::ValidComboBox(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TComboBox(parent, id, x, y, w, h, CBS_DROPDOWNLIST, textLimit, module),
      ValidControl(this)
{
}

IntEdit::IntEdit(TWindow* parent, int resourceId)
    : TWindow(parent, nullptr, nullptr), TEdit(parent, resourceId, kNumberTextLimit)
{
}

IntEdit::IntEdit(TWindow* parent, int id, int x, int y, int w, int h)
    : TWindow(parent, nullptr, nullptr), TEdit(parent, id, u"", x, y, w, h, kNumberTextLimit)
{
}

void IntEdit::SetValue(int value)
{
    const std::string text = std::to_string(value);
    // Digits and the minus sign are ASCII, so each char widens to the same character.
    SetText(std::u16string(text.begin(), text.end()).c_str());
}

int IntEdit::GetValue() const
{
    std::string narrow;
    // A non-ASCII character becomes '?', where strtol stops: "12" followed by one still reads as
    // 12. Text without a leading number reads as 0.
    for (char16_t c : GetText().substr(0, kNumberReadLimit))
        narrow += c < 0x80 ? char(c) : '?';
    return int(std::strtol(narrow.c_str(), nullptr, 10));
}

void IntEdit::SetRange(long minimum, long maximum) { SetValidator(new TRangeValidator(minimum, maximum)); }

DoubleEdit::DoubleEdit(TWindow* parent, int resourceId)
    : TWindow(parent, nullptr, nullptr), TEdit(parent, resourceId, kNumberTextLimit)
{
}

DoubleEdit::DoubleEdit(TWindow* parent, int resourceId, double minimum, double maximum)
    : TWindow(parent, nullptr, nullptr), TEdit(parent, resourceId, kNumberTextLimit)
{
    // The validator takes the maximum first, the reverse of this constructor.
    SetValidator(new FltRangeValidator(maximum, minimum));
}

DoubleEdit::DoubleEdit(TWindow* parent, int id, int x, int y, int w, int h, double minimum, double maximum)
    : TWindow(parent, nullptr, nullptr), TEdit(parent, id, u"", x, y, w, h, kNumberTextLimit)
{
    SetValidator(new FltRangeValidator(maximum, minimum));
}

void DoubleEdit::SetRange(double minimum, double maximum)
{
    // A validator of the right type is changed in place; with another type, or none, the cast
    // gives null and a new one is installed.
    if (auto* validator = dynamic_cast<FltRangeValidator*>(GetValidator())) {
        validator->SetMin(minimum);
        validator->SetMax(maximum);
        return;
    }
    SetValidator(new FltRangeValidator(maximum, minimum));
}

double DoubleEdit::GetValue() const { return ReadLocaleDouble(GetText().substr(0, kNumberReadLimit).c_str()); }

void DoubleEdit::SetValue(double value) { SetText(FormatValue(value).c_str()); }

std::u16string DoubleEdit::FormatValue(double value) const
{
    OStringStream stream;
    // Without a positive precision the stream keeps its default.
    if (m_precision > 0)
        stream.precision(m_precision);
    // In fixed notation the precision counts decimals, and showpoint keeps the separator even when
    // none follow: 2.5 with precision 2 gets two decimals.
    if (m_fixed)
        stream.setf(std::ios_base::fixed | std::ios_base::showpoint);
    stream << value;
    return stream.str().ToU16String();
}

}  // namespace Kel
