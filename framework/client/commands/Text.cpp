/*
 * Case mapping, ampersand removal, number reading and COM string output for the command and menu
 * code. The functions share no state; the text ones build a new string and leave their argument
 * alone.
 */
#include "framework/client/commands/internal/Text.h"

#include <limits>

#include "platform/crt/WideChar.h"

namespace Quon::internal {

Kel::String LowerCase(const Kel::String& text)
{
    std::u16string chars = text.ToU16String();
    for (char16_t& c : chars)
        c = crt::towlower(c);
    return Kel::String(std::u16string_view(chars));
}

Kel::String UpperCase(const Kel::String& text)
{
    std::u16string chars = text.ToU16String();
    for (char16_t& c : chars)
        c = crt::towupper(c);
    return Kel::String(std::u16string_view(chars));
}

Kel::String WithoutAmpersands(const Kel::String& text)
{
    if (text.Find(u'&') < 0)
        return text;
    std::u16string chars;
    for (char16_t c : text.View())
        if (c != u'&')
            chars += c;
    return Kel::String(std::u16string_view(chars));
}

int32_t ToInt(const Kel::String& text)
{
    std::u16string_view view = text.View();
    size_t i = 0;
    while (i < view.size() && crt::iswspace(view[i]))
        ++i;
    bool negative = false;
    if (i < view.size() && (view[i] == u'-' || view[i] == u'+'))
        negative = view[i++] == u'-';
    int64_t value = 0;
    for (; i < view.size() && view[i] >= u'0' && view[i] <= u'9'; ++i) {
        value = value * 10 + (view[i] - u'0');
        // Stopping at 2147483648, one past the maximum, keeps long digit runs from overflowing and
        // still lets "-2147483648" come out exactly.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        value = -value;
    // An unsigned "2147483648" gets here one too large and becomes 2147483647.
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

HRESULT GiveString(const Kel::String& text, IAutoKelString** out)
{
    // The caller owns the reference added below and must release it.
    if (!out)
        return S_OK;
    *out = text.Interface();
    (*out)->AddRef();
    return S_OK;
}

} // namespace Quon::internal
