#pragma once
// Wide text streams over char16_t. libstdc++ has no char16_t numeric facets, so
// Kel::WOStream formats numbers itself (std::to_chars underneath) following the stream's
// flags, precision, width and fill, with the stream's decimal separator: the user's by
// default, '.' after ImbueClassic (for files and other texts read by programs).
// Functions that write text take a Kel::WOStream&: a plain std::basic_ostream<char16_t>
// cannot write numbers.
#include <iomanip>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "base/string/KelString.h"

namespace Kel {

using wstreambuf = std::basic_streambuf<char16_t>;
using wios = std::basic_ios<char16_t>;

class WOStream : public std::basic_ostream<char16_t> {
public:
    using Base = std::basic_ostream<char16_t>;

    explicit WOStream(wstreambuf* buffer);

    WOStream& operator<<(bool value);
    WOStream& operator<<(short value) { return WriteSigned(value); }
    WOStream& operator<<(unsigned short value) { return WriteUnsigned(value); }
    WOStream& operator<<(int value) { return WriteSigned(value); }
    WOStream& operator<<(unsigned value) { return WriteUnsigned(value); }
    WOStream& operator<<(long value) { return WriteSigned(value); }
    WOStream& operator<<(unsigned long value) { return WriteUnsigned(value); }
    WOStream& operator<<(long long value) { return WriteSigned(value); }
    WOStream& operator<<(unsigned long long value) { return WriteUnsigned(value); }
    WOStream& operator<<(double value);
    WOStream& operator<<(float value) { return *this << static_cast<double>(value); }
    WOStream& operator<<(long double value) { return *this << static_cast<double>(value); }
    WOStream& operator<<(char16_t ch);
    // ASCII characters and UTF-8 texts are widened.
    WOStream& operator<<(char ch) { return *this << static_cast<char16_t>(static_cast<unsigned char>(ch)); }
    WOStream& operator<<(const char* text);
    WOStream& operator<<(const char16_t* text);
    WOStream& operator<<(std::u16string_view text);
    WOStream& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
    WOStream& operator<<(const String& text) { return *this << text.View(); }
    WOStream& operator<<(const void* pointer);

    // Manipulators.
    WOStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(*this);
        return *this;
    }
    WOStream& operator<<(Base& (*manipulator)(Base&))
    {
        manipulator(*this);
        return *this;
    }
    WOStream& operator<<(WOStream& (*manipulator)(WOStream&)) { return manipulator(*this); }
    WOStream& operator<<(decltype(std::setw(0)) m) { return Apply(m); }
    WOStream& operator<<(decltype(std::setprecision(0)) m) { return Apply(m); }
    WOStream& operator<<(decltype(std::setfill(u' ')) m)
    {
        m_fill = m._M_c;
        return *this;
    }
    WOStream& operator<<(decltype(std::setiosflags(std::ios_base::fixed)) m) { return Apply(m); }
    WOStream& operator<<(decltype(std::resetiosflags(std::ios_base::fixed)) m) { return Apply(m); }
    WOStream& operator<<(decltype(std::setbase(10)) m) { return Apply(m); }

    // The fill character is kept here: basic_ios would ask the missing ctype facet for it.
    char16_t fill() const { return m_fill; }
    char16_t fill(char16_t ch) { return std::exchange(m_fill, ch); }

    // The decimal separator used for floating-point numbers.
    const std::u16string& DecimalSeparator() const { return m_decimalSeparator; }
    void SetDecimalSeparator(std::u16string separator) { m_decimalSeparator = std::move(separator); }
    // Numbers independent of the user: '.' as decimal separator.
    void ImbueClassic() { m_decimalSeparator = u"."; }
    // Characters as they are, without padding (the raw put path of the buffer).
    void WriteRaw(const char16_t* text, std::streamsize count);

private:
    template <typename M>
    WOStream& Apply(M m)
    {
        static_cast<Base&>(*this) << m;
        return *this;
    }
    WOStream& WriteSigned(long long value);
    WOStream& WriteUnsigned(unsigned long long value);
    // Writes the text padded to the width; a number's sign or base prefix of `prefix`
    // characters stays in front of internal padding.
    void WritePadded(std::u16string_view text, size_t prefix);

    std::u16string m_decimalSeparator;
    char16_t m_fill = u' ';
};

// A line break for wide streams (std::endl needs facets that char16_t lacks).
WOStream& endl(WOStream& stream);
// A terminating 0 character.
WOStream& ends(WOStream& stream);

// A number as a WOStream with the given settings would write it.
std::u16string FormatDouble(double value, std::ios_base::fmtflags flags, std::streamsize precision,
                            std::u16string_view decimalSeparator);

// Wide input: whole characters, words and numbers (the decimal separator of the stream).
class WIStream : public std::basic_istream<char16_t> {
public:
    using Base = std::basic_istream<char16_t>;

    explicit WIStream(wstreambuf* buffer);

    WIStream& operator>>(char16_t& ch);
    WIStream& operator>>(int& value);
    WIStream& operator>>(unsigned& value);
    WIStream& operator>>(long long& value);
    WIStream& operator>>(double& value);
    WIStream& operator>>(std::u16string& word);
    WIStream& operator>>(String& word);
    WIStream& operator>>(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(*this);
        return *this;
    }

    void SetDecimalSeparator(std::u16string separator) { m_decimalSeparator = std::move(separator); }
    void ImbueClassic() { m_decimalSeparator = u"."; }

private:
    bool SkipBlanks();
    // Reads the characters that can form a number; false at end of input.
    std::string ReadNumberText(bool allowFraction);
    // Reads a number of that type; a text that is not one sets failbit and value to 0.
    template <typename Number>
    WIStream& ReadNumber(Number& value, bool allowFraction);
    std::u16string m_decimalSeparator;
};

} // namespace Kel
