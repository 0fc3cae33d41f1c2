/*
 * Formats values as UTF-16 text for an output stream and parses them back from an input stream.
 * Numbers are first built as narrow text with std::to_chars, then widened and handed to
 * WritePadded, which applies width, fill and alignment before WriteRaw passes them to the stream
 * buffer. Input goes through SkipBlanks, which must succeed before the buffer is read; numbers are
 * then collected as narrow text and converted by std::from_chars. Both directions use the decimal
 * separator of the user's locale, while the narrow text in between uses a point.
 */
#include "base/text/WideStream.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/com/CodePage.h"
#include "platform/crt/WideChar.h"
#include "platform/locale/UserLocale.h"

namespace Kel {

namespace {

// Turns each char into one 16-bit unit, which is right for the ASCII digits, signs and letters
// passed here but not for UTF-8.
std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// printf's %g without dropping trailing zeros: fixed or scientific by the exponent.
std::string GeneralText(double value, int precision)
{
    char buffer[512];
    if (precision <= 0)
        precision = 1;
    // The scientific form comes first because its exponent is the one after rounding: 9.99 with
    // precision 2 gives 1.0e+01, so the exponent is 1 and the fixed form becomes 10.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1);
    const std::string_view sci(buffer, static_cast<size_t>(r.ptr - buffer));
    const size_t e = sci.find('e');
    int exponent = 0;
    // from_chars does not accept a plus sign, so it is stepped over; a minus is kept.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    if (exponent < -4 || exponent >= precision)
        return std::string(sci);
    // Turns significant digits into decimals: 123.456 with precision 6 has exponent 2 and gets 3
    // decimals. The count cannot be negative, since the exponent is below the precision here.
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision - 1 - exponent);
    return std::string(buffer, r.ptr);
}

// Works on the digits between the point and any exponent: 1.50000e+10 becomes 1.5e+10. If no
// decimals remain the point goes too, so 2.00000 becomes 2. Text without a point, such as 100,
// keeps its zeros.
void DropTrailingZeros(std::string& text)
{
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return;
    const size_t e = text.find_first_of("eE", point);
    const size_t end = e == std::string::npos ? text.size() : e;
    size_t last = end;
    while (last > point + 1 && text[last - 1] == '0')
        --last;
    if (last == point + 1)
        last = point;
    text.erase(last, end - last);
}

} // namespace

std::u16string FormatDouble(double value, std::ios_base::fmtflags flags, std::streamsize precision,
                            std::u16string_view decimalSeparator)
{
    using std::ios_base;
    const bool upper = (flags & ios_base::uppercase) != 0;
    std::string text;
    if (std::isnan(value)) {
        text = std::signbit(value) ? "-nan" : "nan";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
    } else {
        char buffer[512];
        const ios_base::fmtflags field = flags & ios_base::floatfield;
        const int p = static_cast<int>(std::min<std::streamsize>(std::max<std::streamsize>(precision, 0), 300));
        if (field == ios_base::fixed) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, p);
            text.assign(buffer, r.ptr);
            if ((flags & ios_base::showpoint) && text.find('.') == std::string::npos)
                text += '.';
        } else if (field == ios_base::scientific) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, p);
            text.assign(buffer, r.ptr);
        } else if (field == (ios_base::fixed | ios_base::scientific)) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::hex);
            text = (value < 0 ? "-0x" : "0x") + std::string(buffer + (value < 0 ? 1 : 0), r.ptr);
        } else {
            text = GeneralText(value, precision == 0 ? 1 : p);
            if (!(flags & ios_base::showpoint))
                DropTrailingZeros(text);
            else if (text.find('.') == std::string::npos) {
                // The point belongs before the exponent: 1e10 with precision 1 becomes 1.e+10.
                const size_t e = text.find('e');
                text.insert(e == std::string::npos ? text.size() : e, ".");
            }
        }
    }
    // This also covers the special values, giving +inf and +nan.
    if ((flags & ios_base::showpos) && text[0] != '-')
        text.insert(0, "+");
    std::u16string wide;
    wide.reserve(text.size() + 2);
    for (char c : text) {
        // The separator is swapped in last because the steps above search for a point; it may be
        // longer than one character.
        if (c == '.')
            wide += decimalSeparator;
        else
            wide += static_cast<char16_t>(upper && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return wide;
}

WOStream::WOStream(wstreambuf* buffer) : Base(buffer), m_decimalSeparator(locale::User().decimalSeparator)
{
}

// A missing buffer or a short write sets badbit, but an empty write returns before either is
// noticed.
void WOStream::WriteRaw(const char16_t* text, std::streamsize count)
{
    if (count <= 0)
        return;
    wstreambuf* buffer = rdbuf();
    if (!buffer || buffer->sputn(text, count) != count)
        setstate(std::ios_base::badbit);
}

// Common path of the formatted output. prefix is the number of leading characters, a sign or 0x,
// that internal alignment keeps in front of the padding: -5 with width 6 and fill 0 becomes
// -00005. With prefix 0, internal alignment pads on the left like right alignment.
void WOStream::WritePadded(std::u16string_view text, size_t prefix)
{
    sentry guard(*this);
    if (!guard)
        return;
    // The width applies to one output, so it is cleared even when the text is already wide enough.
    // Longer text is not cut.
    const std::streamsize w = width();
    width(0);
    const auto n = static_cast<std::streamsize>(text.size());
    if (w <= n) {
        WriteRaw(text.data(), n);
        return;
    }
    const std::u16string padding(static_cast<size_t>(w - n), fill());
    const auto adjust = flags() & std::ios_base::adjustfield;
    if (adjust == std::ios_base::left) {
        WriteRaw(text.data(), n);
        WriteRaw(padding.data(), static_cast<std::streamsize>(padding.size()));
    } else if (adjust == std::ios_base::internal && prefix > 0) {
        WriteRaw(text.data(), static_cast<std::streamsize>(prefix));
        WriteRaw(padding.data(), static_cast<std::streamsize>(padding.size()));
        WriteRaw(text.data() + prefix, n - static_cast<std::streamsize>(prefix));
    } else {
        WriteRaw(padding.data(), static_cast<std::streamsize>(padding.size()));
        WriteRaw(text.data(), n);
    }
}

WOStream& WOStream::WriteSigned(long long value)
{
    // A value of -1 comes out in hex as sixteen f digits, and showpos has no effect on that path.
    const auto base = flags() & std::ios_base::basefield;
    if (base == std::ios_base::hex || base == std::ios_base::oct) // written as their bits, as printf does
        return WriteUnsigned(static_cast<unsigned long long>(value));
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, r.ptr);
    if ((flags() & std::ios_base::showpos) && value >= 0)
        text.insert(0, "+");
    WritePadded(Widen(text), text[0] == '-' || text[0] == '+' ? 1 : 0);
    return *this;
}

WOStream& WOStream::WriteUnsigned(unsigned long long value)
{
    const auto base = flags() & std::ios_base::basefield;
    const int radix = base == std::ios_base::hex ? 16 : base == std::ios_base::oct ? 8 : 10;
    // The longest result is 22 octal digits for 64 bits, so 32 characters are enough.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, radix);
    std::string text(buffer, r.ptr);
    size_t prefix = 0;
    if (flags() & std::ios_base::showbase) {
        // Zero gets no base mark. 255 becomes 0xff, and uppercase below also turns the x into X.
        // The octal 0 is not counted in prefix, so internal padding goes in front of it.
        if (radix == 16 && value != 0) {
            text.insert(0, "0x");
            prefix = 2;
        } else if (radix == 8 && value != 0) {
            text.insert(0, "0");
        }
    }
    if (flags() & std::ios_base::uppercase)
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    WritePadded(Widen(text), prefix);
    return *this;
}

WOStream& WOStream::operator<<(bool value)
{
    if (flags() & std::ios_base::boolalpha) {
        WritePadded(value ? u"true" : u"false", 0);
        return *this;
    }
    // Goes through the integer path so that showpos and the base flags apply.
    return WriteSigned(value ? 1 : 0);
}

WOStream& WOStream::operator<<(double value)
{
    const std::u16string text = FormatDouble(value, flags(), precision(), m_decimalSeparator);
    WritePadded(text, !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0);
    return *this;
}

WOStream& WOStream::operator<<(char16_t ch)
{
    WritePadded(std::u16string_view(&ch, 1), 0);
    return *this;
}

WOStream& WOStream::operator<<(const char* text)
{
    // A null text marks the stream bad and writes nothing; a width already set stays pending.
    if (!text) {
        setstate(std::ios_base::badbit);
        return *this;
    }
    // The width is compared with the converted length in 16-bit units, not with the UTF-8 byte
    // count.
    WritePadded(Utf8ToUtf16(text), 0);
    return *this;
}

WOStream& WOStream::operator<<(const char16_t* text)
{
    if (!text) {
        setstate(std::ios_base::badbit);
        return *this;
    }
    WritePadded(std::u16string_view(text), 0);
    return *this;
}

WOStream& WOStream::operator<<(std::u16string_view text)
{
    // The length comes from the view, so embedded zero characters are written, unlike with the
    // pointer overload.
    WritePadded(text, 0);
    return *this;
}

WOStream& WOStream::operator<<(const void* pointer)
{
    // The stream's base flags are not consulted, and a null pointer is written as 0x0.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, reinterpret_cast<uintptr_t>(pointer), 16);
    WritePadded(u"0x" + Widen(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer))), 2);
    return *this;
}

WOStream& endl(WOStream& stream)
{
    // put is unformatted output, so a pending width is neither used nor cleared.
    stream.put(u'\n');
    stream.flush();
    return stream;
}

WOStream& ends(WOStream& stream)
{
    // A basic_ostrstream needs this before str() is used as terminated text, because str() adds no
    // terminator.
    stream.put(char16_t());
    return stream;
}

// ---- input

WIStream::WIStream(wstreambuf* buffer) : Base(buffer), m_decimalSeparator(locale::User().decimalSeparator) {}

// On true the buffer exists and its next character is present but not consumed. Without skipws a
// blank counts as such a character. Finding the end here sets failbit too, since there is nothing
// to read.
bool WIStream::SkipBlanks()
{
    wstreambuf* buffer = rdbuf();
    if (!good() || !buffer) {
        setstate(std::ios_base::failbit);
        return false;
    }
    for (;;) {
        const auto c = buffer->sgetc();
        if (c == std::char_traits<char16_t>::eof()) {
            setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return false;
        }
        if (!(flags() & std::ios_base::skipws) || !crt::iswspace(static_cast<char16_t>(c)))
            return true;
        buffer->sbumpc();
    }
}

// Peeks before consuming, so the first character that does not fit stays in the stream. With a
// comma as separator, 3,5x yields 3.5 and leaves the x. A sign fits at the start or right after
// the e, which lets 1e-5 through.
std::string WIStream::ReadNumberText(bool allowFraction)
{
    std::string text;
    wstreambuf* buffer = rdbuf();
    bool digits = false, point = false, exponent = false;
    const char16_t separator = m_decimalSeparator.empty() ? u'.' : m_decimalSeparator[0];
    for (;;) {
        const auto c = buffer->sgetc();
        if (c == std::char_traits<char16_t>::eof()) {
            setstate(std::ios_base::eofbit);
            break;
        }
        const auto ch = static_cast<char16_t>(c);
        const char last = text.empty() ? 0 : text.back();
        if (ch >= u'0' && ch <= u'9') {
            text += static_cast<char>(ch);
            digits = true;
        } else if ((ch == u'-' || ch == u'+') && (text.empty() || last == 'e')) {
            text += static_cast<char>(ch);
        } else if (allowFraction && ch == separator && !point && !exponent) {
            text += '.';
            point = true;
        } else if (allowFraction && (ch == u'e' || ch == u'E') && digits && !exponent) {
            text += 'e';
            exponent = true;
        } else {
            break;
        }
        buffer->sbumpc();
    }
    return text;
}

WIStream& WIStream::operator>>(char16_t& ch)
{
    if (!SkipBlanks())
        return *this;
    // ch keeps its old value when SkipBlanks fails.
    ch = static_cast<char16_t>(rdbuf()->sbumpc());
    return *this;
}

template <typename Number>
WIStream& WIStream::ReadNumber(Number& value, bool allowFraction)
{
    if (!SkipBlanks())
        return *this;
    const std::string text = ReadNumberText(allowFraction);
    // from_chars rejects a leading plus, so it is skipped; a plus alone is kept and fails below.
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    Number v = 0;
    const auto r = std::from_chars(begin, text.data() + text.size(), v);
    // The whole text must convert. 12e is collected in full, but for a double from_chars stops
    // after 12, so the read fails with value 0. An overflow also gives 0, and the characters stay
    // consumed.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        value = 0;
        setstate(std::ios_base::failbit);
        return *this;
    }
    value = v;
    return *this;
}

WIStream& WIStream::operator>>(long long& value)
{
    return ReadNumber(value, false);
}

WIStream& WIStream::operator>>(int& value)
{
    long long v = 0;
    *this >> v;
    if (fail())
        return *this;
    // 3000000000 fits the long long but not a 32-bit int, so it sets failbit and stores the
    // maximum. Text that does not parse leaves value unchanged.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        setstate(std::ios_base::failbit);
        value = v < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        return *this;
    }
    value = static_cast<int>(v);
    return *this;
}

WIStream& WIStream::operator>>(unsigned& value)
{
    long long v = 0;
    *this >> v;
    if (fail())
        return *this;
    // Negative numbers are refused rather than wrapped, and value is left as it was.
    if (v < 0 || v > std::numeric_limits<unsigned>::max()) {
        setstate(std::ios_base::failbit);
        return *this;
    }
    value = static_cast<unsigned>(v);
    return *this;
}

WIStream& WIStream::operator>>(double& value)
{
    // Letters other than e are not collected, so the inf and nan that FormatDouble writes fail to
    // read.
    return ReadNumber(value, true);
}

WIStream& WIStream::operator>>(std::u16string& word)
{
    // Cleared before the check, so a failed read leaves an empty word.
    word.clear();
    if (!SkipBlanks())
        return *this;
    wstreambuf* buffer = rdbuf();
    for (;;) {
        const auto c = buffer->sgetc();
        if (c == std::char_traits<char16_t>::eof()) {
            // Reaching the end after at least one character sets eofbit without failbit, so the
            // last word still counts as read.
            setstate(std::ios_base::eofbit);
            break;
        }
        // The blank is left in the stream. Without skipws a leading blank gives an empty word and
        // no failure.
        if (crt::iswspace(static_cast<char16_t>(c)))
            break;
        word += static_cast<char16_t>(c);
        buffer->sbumpc();
    }
    return *this;
}

WIStream& WIStream::operator>>(String& word)
{
    std::u16string text;
    *this >> text;
    // Assigned even when the read failed, in which case the text is empty.
    word = String(std::u16string_view(text));
    return *this;
}

} // namespace Kel
