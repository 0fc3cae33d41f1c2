/*
 * Assembles text from a format with numbered placeholders. ParseFormat() records where each
 * placeholder lies; values written with << are then formatted into one argument buffer, and
 * NextArgument() notes the offset and length of each. When the highest number is reached,
 * Assemble() writes the literal pieces and the noted texts to the target in format order. For "%2
 * %1" given "a" then "b", the result is "b a". Placeholders point into m_format, which must
 * therefore stay unchanged after Initialise().
 */
#include "base/text/FormatStream.h"

#include <climits>

#include "platform/crt/WideChar.h"

namespace Kel {

namespace {

// wcstol in base 10 with 32-bit results: blanks, a sign, digits. end is where the
// number stops (the start when there is none).
long ReadDecimal(const char16_t* text, const char16_t* limit, const char16_t** end)
{
    const char16_t* p = text;
    while (p < limit && crt::iswspace(*p))
        ++p;
    bool negative = false;
    if (p < limit && (*p == u'+' || *p == u'-'))
        negative = *p++ == u'-';
    const char16_t* digits = p;
    long long value = 0;
    while (p < limit && *p >= u'0' && *p <= u'9') {
        // Digits past the 32-bit range are still consumed but no longer added, so the sum cannot
        // overflow: 9999999999 gives INT32_MAX.
        if (value <= INT32_MAX)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    // A blank or sign without digits is not a number, so end goes back to the start.
    if (p == digits) {
        *end = text;
        return 0;
    }
    *end = p;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<long>(value);
}

} // namespace

OFormatStream::OFormatStream(wstreambuf* target, const String& format)
    : WOStream(target), m_format(format), m_arguments(m_argumentBuffer, kArgumentBufferSize, 2)
{
    Initialise();
    if (target)
        ParseFormat();
}

OFormatStream::OFormatStream(WOStream& stream, const String& format)
    : OFormatStream(stream.rdbuf(), format)
{
    SetDecimalSeparator(stream.DecimalSeparator());
    m_arguments.SetDecimalSeparator(stream.DecimalSeparator());
}

void OFormatStream::Initialise()
{
    m_formatStart = m_format.c_str();
    m_formatEnd = m_formatStart + m_format.Length();
    for (int& index : m_argumentMap)
        index = -1;
}

void OFormatStream::ParseFormat()
{
    // Set when a doubled percent lies in the literal since the last recorded placeholder; only
    // such a literal has its signs thinned out later.
    bool percentInRun = false;
    const char16_t* p = m_formatStart;
    while (p < m_formatEnd) {
        const char16_t* percent = p;
        while (percent < m_formatEnd && *percent != u'%')
            ++percent;
        if (percent >= m_formatEnd)
            break;
        if (percent + 1 < m_formatEnd && percent[1] == u'%') {
            percentInRun = true;
            p = percent + 2;
            continue;
        }
        const char16_t* end = nullptr;
        const long n = ReadDecimal(percent + 1, m_formatEnd, &end);
        if (n == 0) {
            p = percent + 1;
            continue;
        }
        // A backslash ends the number and is swallowed: "%1\5" is argument 1 followed by the digit
        // 5.
        if (end < m_formatEnd && *end == u'\\')
            ++end;
        // Numbers above 20 get no placeholder but still count here, so assembly waits for them as
        // well.
        if (n > m_highestArgument)
            m_highestArgument = static_cast<int>(n);
        if (n >= 1 && n <= kMaxPlaceholders && m_placeholderCount < kMaxPlaceholders) {
            Placeholder& ph = m_placeholders[m_placeholderCount];
            ph.start = percent;
            ph.end = end;
            ph.percentBefore = percentInRun;
            ph.number = static_cast<int>(n);
            m_argumentMap[n - 1] = m_placeholderCount++;
            percentInRun = false;
        }
        p = end;
    }
    m_percentAfterLast = percentInRun;
    if (m_placeholderCount == 0) {
        WriteRaw(m_formatStart, m_formatEnd - m_formatStart);
        return;
    }
}

int32_t OFormatStream::ArgumentPosition() const
{
    return static_cast<int32_t>(m_arguments.pcount());
}

void OFormatStream::NextArgument()
{
    // Once the text is assembled, further values end no argument and start no second assembly.
    if (m_argumentIndex >= m_highestArgument)
        return;
    const int32_t position = ArgumentPosition();
    if (m_argumentIndex < kMaxPlaceholders)
        m_argumentTexts[m_argumentIndex] = {m_argumentStart, position - m_argumentStart};
    ++m_argumentIndex;
    if (m_argumentIndex < m_highestArgument) {
        m_argumentStart = position;
        return;
    }
    Assemble();
}

void OFormatStream::WriteLiteral(const char16_t* from, const char16_t* to, bool percentRule)
{
    if (!percentRule) {
        WriteRaw(from, to - from);
        return;
    }
    // Each '%' is dropped and the character after it written unexamined.
    const char16_t* run = from;
    for (const char16_t* p = from; p < to; ++p) {
        if (*p != u'%')
            continue;
        WriteRaw(run, p - run);
        run = p + 1;
        // Steps over the second sign so that it is written: "a%%b" gives "a", then "%b".
        if (p + 1 < to)
            ++p;
    }
    WriteRaw(run, to - run);
}

void OFormatStream::Assemble()
{
    if (m_placeholderCount == 0)
        return; // the format was written as it stands
    const char16_t* literal = m_formatStart;
    const int32_t stored = ArgumentPosition();
    for (int i = 0; i < m_placeholderCount; ++i) {
        const Placeholder& ph = m_placeholders[i];
        WriteLiteral(literal, ph.start, ph.percentBefore);
        const ArgumentText& text = m_argumentTexts[ph.number - 1];
        // Clamped to the characters really stored, so no placeholder reads past them.
        const int32_t offset = std::min(text.offset, stored);
        const int32_t length = std::max(0, std::min(text.length, stored - offset));
        WriteRaw(m_argumentBuffer + offset, length);
        literal = ph.end;
    }
    WriteLiteral(literal, m_formatEnd, m_percentAfterLast);
    flush();
}

// Keeps the parsed placeholders and rewinds the argument buffer and the target, so the next pass
// writes over the last one from the start.
void OFormatStream::Reset()
{
    m_argumentIndex = 0;
    m_argumentStart = 0;
    m_arguments.clear();
    m_arguments.rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out);
    for (ArgumentText& text : m_argumentTexts)
        text = {};
    clear();
    if (rdbuf())
        rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out);
}

// The base gets no target because m_buffer is constructed after it; only here can the buffer be
// attached and parsing start, which may already write.
OFormatStringStream::OFormatStringStream(const String& format) : OFormatStream(nullptr, format)
{
    rdbuf(&m_buffer);
    ParseFormat();
}

String OFormatStringStream::WrappedStr(int width)
{
    String text = str();
    text.WrapLines(width, String(u"\n"), String(u" \t,.\\;:?]})!/|"));
    return text;
}

} // namespace Kel
