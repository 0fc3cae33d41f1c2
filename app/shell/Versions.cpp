/*
 * Converts between version texts and packed numbers. Parsing packs the major and minor numbers
 * into one word and turns a stage such as "Beta 3" into a build number, in which each stage before
 * release has its own range of 256. The writers go the other way and print packed values as text.
 * VersionReader carries the parse position and a failed state that, once set, makes further number
 * reads return 0.
 */
#include "app/shell/Versions.h"

#include <algorithm>
#include <iterator>

#include "base/text/MemStreamBuf.h"

namespace {

constexpr uint32_t kWordMask = 0xFFFF;
constexpr int kAlphaStart = 256;
constexpr int kBetaStart = 512;
constexpr int kFinalCandidateStart = 768;
constexpr int kReleaseStart = 1024;
constexpr int kLastLetter = 1050;

// The characters left of a text read as the stream of the version-table reader reads it.
class VersionReader {
public:
    explicit VersionReader(std::u16string_view text) : m_text(text) {}

    bool Failed() const { return m_failed; }
    bool AtEnd() const { return m_at >= m_text.size(); }

    // An unsigned 16-bit number; 0 and the failed state when none is there.
    uint32_t ReadNumber()
    {
        if (m_failed)
            return 0;
        SkipBlanks();
        size_t start = m_at;
        uint32_t value = 0;
        while (!AtEnd() && m_text[m_at] >= u'0' && m_text[m_at] <= u'9') {
            value = value * 10 + (m_text[m_at] - u'0');
            // Stops at the first digit that takes the value past 65535, so the 32-bit sum can't
            // overflow.
            if (value > kWordMask) {
                m_failed = true;
                return kWordMask;
            }
            ++m_at;
        }
        if (m_at == start) {
            m_failed = true;
            return 0;
        }
        return value;
    }
    // Zeros are skipped along with the dots, so "1.05" yields minor 5. For "1.0" nothing is left
    // to read, and the minor number comes out as 0 with the failed state set.
    void SkipSeparators()
    {
        while (!m_failed && !AtEnd() && (m_text[m_at] == u'.' || m_text[m_at] == u'0'))
            ++m_at;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && (m_text[m_at] == u' ' || m_text[m_at] == u'\t'))
            ++m_at;
    }
    char16_t Take() { return AtEnd() ? u'\0' : m_text[m_at++]; }
    void Skip(size_t count) { m_at = std::min(m_text.size(), m_at + count); }

private:
    std::u16string_view m_text;
    size_t m_at = 0;
    bool m_failed = false;
};

struct StageWord {
    char16_t letter;
    // For "Beta 3" this is 4, the length of "eta ", which leaves the reader at the number.
    size_t rest; // characters after the letter, the blank included
    uint32_t start;
};
constexpr StageWord kStageWords[] = {
    {u'a', 5, kAlphaStart},
    {u'b', 4, kBetaStart},
    {u'f', 15, kFinalCandidateStart},
    {u'd', 3, 0},
};

// Just the first letter is compared, in either case; the rest of a known word is skipped by length
// without being checked. "Beta 3" gives 512 + 3 = 515, and "Alpha" without a number gives 256.
uint32_t ReadStage(VersionReader& in)
{
    const char16_t first = in.Take();
    const char16_t lower = first >= u'A' && first <= u'Z' ? static_cast<char16_t>(first - u'A' + u'a') : first;
    // Any other word is a development build.
    uint32_t start = 0;
    for (const StageWord& word : kStageWords) {
        if (word.letter == lower) {
            in.Skip(word.rest);
            start = word.start;
        }
    }
    return (start + in.ReadNumber()) & kWordMask;
}

} // namespace

InternalVersion ParseInternalVersion(std::u16string_view text)
{
    VersionReader in(text);
    InternalVersion version;
    const uint32_t major = in.ReadNumber();
    in.SkipSeparators();
    uint32_t minor = in.ReadNumber();
    in.SkipSeparators();
    const uint32_t third = in.ReadNumber();
    // A third number replaces the second: "5.2.7 Beta 3" gives major 5, minor 7 and build 515.
    // With "5.2" the third read fails, minor stays 2 and the function returns before it looks for
    // a stage.
    if (!in.Failed())
        minor = third;
    version.majorMinor = (major << 16) | minor;
    in.SkipBlanks();
    if (in.Failed() || in.AtEnd())
        return version;
    version.build = ReadStage(in);
    return version;
}

void WriteVersionStage(Kel::WOStream& stream, uint32_t value)
{
    // The low 16 bits are taken as signed, so 0xFFFF is written as " Dev -1". Above the plain
    // release at 1024, which adds no text, 1025 gives A, 1050 gives Z and 1051 gives Z1.
    const int n = static_cast<int16_t>(value & kWordMask);
    if (n < kAlphaStart)
        stream << u" Dev " << n;
    else if (n < kBetaStart)
        stream << u" Alpha " << n - kAlphaStart;
    else if (n < kFinalCandidateStart)
        stream << u" Beta " << n - kBetaStart;
    else if (n < kReleaseStart)
        stream << u" Final candidate " << n - kFinalCandidateStart;
    else if (n == kReleaseStart)
        return;
    else if (n <= kLastLetter)
        stream << static_cast<char16_t>(u'A' + (n - kReleaseStart - 1));
    else
        stream << u'Z' << n - kLastLetter;
}

void WriteFixedVersion(Kel::WOStream& stream, uint32_t mostSignificant, uint32_t leastSignificant)
{
    stream << (mostSignificant >> 16) << u'.' << (mostSignificant & kWordMask);
    // The high word is a third version part, left out when 0. The words 0x00050001 and 0x00020203
    // give "5.1.2 Beta 3", since 0x0203 is 515.
    if (leastSignificant > kWordMask)
        stream << u'.' << (leastSignificant >> 16);
    WriteVersionStage(stream, leastSignificant);
}

Kel::String ExtensionVersionText(uint32_t mostSignificant, uint32_t leastSignificant)
{
    static constexpr const char16_t* kStageNames[] = {u"Dev", u"Alpha", u"Beta", u"Final Candidate", u""};
    const uint32_t release = leastSignificant >> 16;
    // Reads the stage from the second byte as an index into the names: 0x00020203 gives release 2,
    // stage 2 and number 3, hence ".2 Beta 3". Stages past the table get no name, and a number of
    // 0 is left out, whereas WriteVersionStage would write " Dev 0".
    const uint32_t stage = (leastSignificant >> 8) & 0xFF;
    const uint32_t number = leastSignificant & 0xFF;
    Kel::OStringStream text;
    text << u'v' << (mostSignificant >> 16) << u'.' << (mostSignificant & kWordMask);
    if (release != 0)
        text << u'.' << release;
    text << u' ' << (stage < std::size(kStageNames) ? kStageNames[stage] : u"");
    if (number != 0)
        text << u' ' << number;
    return text.str();
}
