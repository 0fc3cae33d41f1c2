#pragma once
// Edits for numbers and validated texts: text access through Kel::String, the valid mark
// (plain or underlined font) and edits of an integer or a floating-point number.
#include "base/string/KelString.h"
#include "controls/drawing/FltRangeValidator.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

void SetControlText(TWindow& control, const String& text);
String GetControlText(const TWindow& control);

// An edit bound to a dialog control that holds its text as a Kel::String.
class StringEdit : public TEdit {
public:
    StringEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    StringEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);

    // The text as the window holds it now.
    const String& GetString();
    void SetString(const String& text);

private:
    String m_text;
};

// The valid/invalid mark of a control: invalid controls show the underlined dialog font.
class ValidControl {
public:
    explicit ValidControl(TStdControl* window) : m_window(window) {}
    virtual ~ValidControl() = default;

    bool IsValid() const { return m_valid; }
    void SetValid(bool valid);

private:
    TStdControl* m_window;
    bool m_valid = true;
};

class ValidEdit : public StringEdit, public ValidControl {
public:
    ValidEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    ValidEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);

    // The mark; with an argument, the edit's validator check.
    bool IsValid() const { return ValidControl::IsValid(); }
    bool IsValid(bool reportError) { return TEdit::IsValid(reportError); }
};

class ValidComboBox : public TComboBox, public ValidControl {
public:
    ValidComboBox(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    ValidComboBox(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);
};

class IntEdit : public TEdit {
public:
    IntEdit(TWindow* parent, int resourceId);
    IntEdit(TWindow* parent, int id, int x, int y, int w, int h);

    void SetValue(int value);
    // The leading decimal integer of the text; 0 when there is none.
    int GetValue() const;
    void SetRange(long minimum, long maximum);
};

class DoubleEdit : public TEdit {
public:
    DoubleEdit(TWindow* parent, int resourceId);
    DoubleEdit(TWindow* parent, int resourceId, double minimum, double maximum);
    DoubleEdit(TWindow* parent, int id, int x, int y, int w, int h, double minimum, double maximum);

    void SetRange(double minimum, double maximum);
    double GetValue() const;
    void SetValue(double value);
    std::u16string FormatValue(double value) const;
    void SetPrecision(int32_t precision) { m_precision = precision; }
    void SetFixed(bool fixed) { m_fixed = fixed; }

private:
    int32_t m_precision = 0;
    bool m_fixed = false;
};

}  // namespace Kel
