/*
 * Converts a VARIANT to another type without touching the destination until the conversion has
 * succeeded. VariantChangeType first follows references to a borrowed value, then Convert makes a
 * new one. Numeric and boolean targets go through a double, so range and rounding are decided in
 * one place; text targets are written straight from the source type. The borrowed value belongs to
 * the source and must not be cleared, while the converted one passes to the destination.
 * ClearExcepInfo separately frees the strings of an exception record.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/ole/Dispatch.h"

namespace {

// Drops spaces and tabs at both ends and nothing else, so a line break stays and later fails as a
// number. Null gives an empty string.
std::u16string Trimmed(const OLECHAR* text)
{
    std::u16string s = text ? text : u"";
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && blank(s[start]))
        ++start;
    return s.substr(start);
}

// Folds ASCII letters only, independent of locale. Both strings must end together: "tru" does not
// match "true".
bool EqualsNoCase(const std::u16string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != char16_t(y))
            return false;
    }
    return i == a.size() && !b[i];
}

// A number text in the classic form; false when the text is none.
bool ParseNumber(const OLECHAR* text, double& value)
{
    const std::u16string trimmed = Trimmed(text);
    // The length limit counts after trimming, so padding alone does not make a number too long.
    if (trimmed.empty() || trimmed.size() > 64)
        return false;
    std::string narrow;
    for (char16_t c : trimmed) {
        // Must precede the narrowing: U+0131 cut to its low byte 0x31 would otherwise pass as the
        // digit 1.
        if (c > 0x7F)
            return false;
        narrow.push_back(char(c));
    }
    const char* first = narrow.data();
    // from_chars takes a minus sign but no leading plus, so the plus is stepped over here.
    if (*first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, narrow.data() + narrow.size(), value);
    // The whole text has to be consumed: "1,5" stops at the comma and is refused. A number beyond
    // the range of double fails too.
    return error == std::errc() && end == narrow.data() + narrow.size();
}

// The value of a number, boolean, empty or text variant as a double.
HRESULT ValueOf(const VARIANT& v, double& value)
{
    switch (v.vt) {
    case VT_EMPTY:
        value = 0;
        return S_OK;
    case VT_I2:
        value = v.iVal;
        return S_OK;
    case VT_I4:
    case VT_INT:
        value = v.lVal;
        return S_OK;
    case VT_UI1:
        value = v.bVal;
        return S_OK;
    case VT_R4:
        value = v.fltVal;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        value = v.dblVal;
        return S_OK;
    case VT_BOOL:
        // True is -1 in automation, so a true boolean added to 2 gives 1.
        value = v.boolVal ? -1.0 : 0.0;
        return S_OK;
    case VT_BSTR: {
        const std::u16string text = Trimmed(v.bstrVal);
        // The words are tried before the number parser, which knows neither of them.
        if (EqualsNoCase(text, "true")) {
            value = -1;
            return S_OK;
        }
        if (EqualsNoCase(text, "false")) {
            value = 0;
            return S_OK;
        }
        return ParseNumber(v.bstrVal, value) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Half to even, as automation rounds.
HRESULT Integer(double value, double low, double high, int64_t& out)
{
    // Needed before the range test: NaN compares false with both bounds and would reach the cast,
    // which is undefined for it.
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    const double rounded = std::nearbyint(value);
    // The rounded value is what must fit: for VT_I2, 32767.4 becomes 32767 and passes, while
    // 32767.5 becomes 32768 and overflows.
    if (rounded < low || rounded > high)
        return DISP_E_OVERFLOW;
    out = int64_t(rounded);
    return S_OK;
}

// Writes at most 15 significant digits, which hides binary noise: 0.1 + 0.2 gives "0.3". Null
// means failure, and ToText reports it as out of memory.
BSTR TextOfNumber(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (error != std::errc())
        return nullptr;
    std::u16string text(buffer, end);
    return SysAllocStringLen(text.c_str(), UINT(text.size()));
}

BSTR TextOfInteger(int64_t value)
{
    const std::string narrow = std::to_string(value);
    const std::u16string text(narrow.begin(), narrow.end());
    return SysAllocStringLen(text.c_str(), UINT(text.size()));
}

// Allocates a string that the caller owns through out. Text sources never arrive here, since
// Convert copies them first.
HRESULT ToText(const VARIANT& v, VARIANT& out)
{
    BSTR text = nullptr;
    switch (v.vt) {
    case VT_EMPTY:
        // An empty variant becomes an allocated empty string, because null would be taken for a
        // failed allocation below.
        text = SysAllocString(u"");
        break;
    case VT_I2:
        text = TextOfInteger(v.iVal);
        break;
    case VT_I4:
    case VT_INT:
        text = TextOfInteger(v.lVal);
        break;
    case VT_UI1:
        text = TextOfInteger(v.bVal);
        break;
    case VT_R4:
        text = TextOfNumber(v.fltVal);
        break;
    case VT_R8:
    case VT_DATE:
        text = TextOfNumber(v.dblVal);
        break;
    case VT_BOOL:
        text = SysAllocString(v.boolVal ? u"True" : u"False");
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (!text)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = text;
    return S_OK;
}

// The value behind a by-reference variant, not owned.
HRESULT ReadThrough(const VARIANT& source, VARIANT& value)
{
    if (!(source.vt & VT_BYREF)) {
        // A shallow copy: a string or object pointer in it still belongs to source.
        value = source;
        return S_OK;
    }
    if (!source.byref)
        return E_INVALIDARG;
    const VARTYPE base = VARTYPE(source.vt & ~VT_BYREF);
    value.vt = base;
    switch (base) {
    // A VARIANT_BOOL is a 16-bit integer too and shares its storage with iVal, so one read serves
    // both.
    case VT_I2:
    case VT_BOOL:
        value.iVal = *static_cast<const SHORT*>(source.byref);
        return S_OK;
    case VT_I4:
    case VT_INT:
        value.lVal = *static_cast<const LONG*>(source.byref);
        return S_OK;
    case VT_UI1:
        value.bVal = *static_cast<const BYTE*>(source.byref);
        return S_OK;
    case VT_R4:
        value.fltVal = *static_cast<const FLOAT*>(source.byref);
        return S_OK;
    case VT_R8:
    case VT_DATE:
        value.dblVal = *static_cast<const DOUBLE*>(source.byref);
        return S_OK;
    case VT_BSTR:
        value.bstrVal = *static_cast<BSTR const*>(source.byref);
        return S_OK;
    case VT_VARIANT:
        // The inner variant may itself be a reference, so it is followed in turn; the call
        // replaces the VT_VARIANT set above with the final type.
        return ReadThrough(*static_cast<const VARIANT*>(source.byref), value);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT Convert(const VARIANT& v, VARTYPE type, VARIANT& out)
{
    // These have no numeric or text value, so they convert only to their own type, by VariantCopy,
    // which adds a reference for objects.
    if (v.vt == VT_NULL || v.vt == VT_ERROR || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN)
        return v.vt == type ? VariantCopy(&out, &v) : DISP_E_TYPEMISMATCH;
    if (type == VT_BSTR) {
        // Text to text is copied as it stands, without the trimming that number parsing does.
        if (v.vt == VT_BSTR)
            return VariantCopy(&out, &v);
        return ToText(v, out);
    }
    if (type == VT_EMPTY) {
        VariantInit(&out);
        return S_OK;
    }
    double value = 0;
    if (HRESULT hr = ValueOf(v, value); FAILED(hr))
        return hr;
    int64_t integer = 0;
    switch (type) {
    case VT_I2:
        if (HRESULT hr = Integer(value, INT16_MIN, INT16_MAX, integer); FAILED(hr))
            return hr;
        out.vt = VT_I2;
        out.iVal = SHORT(integer);
        return S_OK;
    case VT_I4:
        if (HRESULT hr = Integer(value, INT32_MIN, INT32_MAX, integer); FAILED(hr))
            return hr;
        out.vt = VT_I4;
        out.lVal = LONG(integer);
        return S_OK;
    case VT_UI1:
        if (HRESULT hr = Integer(value, 0, UINT8_MAX, integer); FAILED(hr))
            return hr;
        out.vt = VT_UI1;
        out.bVal = BYTE(integer);
        return S_OK;
    case VT_R4:
        // Only finite values can overflow here; infinities and NaN pass on to the float unchanged.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = FLOAT(value);
        return S_OK;
    case VT_R8:
    case VT_DATE:
        out.vt = type;
        out.dblVal = value;
        return S_OK;
    case VT_BOOL:
        // NaN is neither true nor false, yet the test against zero below would call it true.
        if (std::isnan(value))
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_BOOL;
        out.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    default:
        // The source is read before the target type is judged, so an unreadable text gives a type
        // mismatch even for an unknown target.
        return DISP_E_BADVARTYPE;
    }
}

} // namespace

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT, VARTYPE type)
{
    if (!destination || !source)
        return E_INVALIDARG;
    VARIANT value;
    if (HRESULT hr = ReadThrough(*source, value); FAILED(hr))
        return hr;
    VARIANT converted;
    const HRESULT hr = Convert(value, type, converted);
    if (FAILED(hr))
        return hr;
    // The source may be the destination: it is cleared only once the new value stands.
    VariantClear(destination);
    *destination = converted;
    return S_OK;
}

// Frees the three strings and resets the record, so a second call finds null pointers, which
// SysFreeString ignores.
void ClearExcepInfo(EXCEPINFO* exception)
{
    if (!exception)
        return;
    SysFreeString(exception->bstrSource);
    SysFreeString(exception->bstrDescription);
    SysFreeString(exception->bstrHelpFile);
    *exception = EXCEPINFO();
}
