/*
 * Checks, reads and writes floating-point entries that use the user's decimal separator. IsValid
 * lets the inherited character filter refuse foreign characters first, then has ReadLocaleDouble
 * parse the text and compares the number with the limits. Transfer moves a double to or from the
 * text using the same separator. Error shows the text that ErrorText builds from the two limits.
 */
#include "controls/drawing/FltRangeValidator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace Kel {
namespace {

const resource::StringResource kTexts[] = {
    {kValueNotInRangeTextId, u"The value must be between %1 and %2."},
};
const resource::StringTableRegistration kRegistration(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                      kTexts);

// The separator is taken when a validator is constructed, while ReadLocaleDouble looks it up on
// each call.
TCharSet AllowedChars()
{
    TCharSet chars(u"-+eE0-9");
    chars.Add(LocaleInfo::EnsureInstance().DecimalChar());
    return chars;
}

}  // namespace

double ReadLocaleDouble(const char16_t* text, size_t* end)
{
    const char16_t decimal = LocaleInfo::EnsureInstance().DecimalChar();
    // Gets exactly one character per character of the text, so the offset where strtod stops is
    // also an index into the text. With a comma as separator, "2,5" gives 2.5 and end 3, but "2.5"
    // gives 2 and end 1.
    std::string narrow;
    for (const char16_t* p = text; p && *p; ++p) {
        const char16_t c = *p == decimal ? u'.' : *p;
        if (c >= 0x80 || (c == u'.' && *p != decimal))
            break;  // a '.' that is not the user's separator ends the number
        narrow += char(c);
    }
    char* stop = nullptr;
    double value = std::strtod(narrow.c_str(), &stop);
    if (end)
        *end = size_t(stop - narrow.c_str());
    return value;
}

// The maximum comes first: (0, 10) would mean a minimum of 10 and a maximum of 0, which no value
// meets.
FltRangeValidator::FltRangeValidator(double maximum, double minimum)
    : TFilterValidator(AllowedChars()), m_max(maximum), m_min(minimum)
{
}

bool FltRangeValidator::IsValid(const char16_t* text)
{
    // The filter must run before the parse, since strtod by itself also takes leading blanks,
    // hexadecimal numbers and "inf".
    if (!TFilterValidator::IsValid(text))
        return false;
    size_t end = 0;
    const double value = ReadLocaleDouble(text, &end);
    // The entry is one number: what follows it ("-105-1") makes it none.
    if (text[end] != 0)
        return false;
    return value >= m_min && value <= m_max;
}

UINT FltRangeValidator::Transfer(char16_t* text, void* buffer, int direction)
{
    if (!HasOption(voTransfer))
        return 0;
    if (buffer && text) {
        auto* value = static_cast<double*>(buffer);
        if (direction == 0) {
            *value = ReadLocaleDouble(text);
        } else if (direction == 1) {
            char narrow[64];
            // Up to six significant digits: 2.25 stays "2.25", 1234567 becomes "1.23457e+06". The
            // caller's text must have room for the result.
            std::snprintf(narrow, sizeof narrow, "%lg", *value);
            const char16_t decimal = LocaleInfo::EnsureInstance().DecimalChar();
            size_t i = 0;
            for (; narrow[i]; ++i)
                text[i] = narrow[i] == '.' ? decimal : char16_t(narrow[i]);
            text[i] = 0;
        }
    }
    // The size is returned for other directions and null pointers too, though nothing is moved
    // then.
    return sizeof(double);
}

std::u16string FltRangeValidator::ErrorText() const
{
    (void)kRegistration;
    OFormatStringStream text(String(resource::ProgramModule(), kValueNotInRangeTextId));
    text << m_min << m_max;
    return text.str().ToU16String();
}

void FltRangeValidator::Error(TWindow* owner)
{
    const std::u16string text = ErrorText();
    TApplication* application = GetApplicationObject();
    TWindow* main = application ? application->GetMainWindow() : nullptr;
    // Without a main window the box goes over the focus window; MB_TASKMODAL still blocks the
    // thread's windows when GetFocus gives null.
    if (main && main->GetHandle()) {
        // Over the dialog that holds the entry, not behind it.
        ::MessageBox(::GetLastActivePopup(main->GetHandle()), text.c_str(), application->GetName().c_str(),
                     MB_ICONEXCLAMATION);
        return;
    }
    (void)owner;
    ::MessageBoxEx(GetFocus(), text.c_str(), u"", MB_ICONEXCLAMATION | MB_TASKMODAL, 0);
}

}  // namespace Kel
