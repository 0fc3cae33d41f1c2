/*
 * Decodes a version record, from resource bytes or a packed 32-bit value, into the byte fields of
 * Version, then derives a decimal number and a display string from them. The constructors fill the
 * fields and texts; the getters work from those alone. The display string is built on the first
 * request and cached in mutable members, so that first const call writes to the object, and
 * threads sharing one need their own locking.
 */
#include "base/resfile/MacVers.h"

#include <algorithm>

#include "base/resfile/ResourceSource.h"

namespace {

// Offsets in a 'vers' resource.
constexpr size_t kMajor = 0;
constexpr size_t kMinorBugFix = 1;
constexpr size_t kStage = 2;
constexpr size_t kNonRelease = 3;
constexpr size_t kRegion = 4;
constexpr size_t kShortTextLength = 6;
constexpr size_t kFixedPart = 4;

// A beta whose non-release number has this bit is a final candidate.
constexpr uint8_t kFinalCandidate = 0x80;

// Reads two BCD digits as a decimal number: 0x10 gives 1 * 10 + 0 = 10. Nibbles above 9 are not
// rejected, so 0x1F gives 25.
int BcdValue(uint8_t bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

// A counted text at offset `at`; its length is limited to what the resource holds.
std::string CountedText(const uint8_t* resource, size_t length, size_t at)
{
    if (at >= length)
        return {};
    // The count byte uses up one of the bytes left, hence the - 1; the check above keeps the
    // subtraction from wrapping.
    size_t count = std::min<size_t>(resource[at], length - at - 1);
    return std::string(reinterpret_cast<const char*>(resource) + at + 1, count);
}

} // namespace

int Version::GetNumber() const
{
    // Major 0x10 with minor and bug-fix 0x23 gives 1 * 1000 + 0 * 100 + 23 = 1023.
    return (m_major >> 4) * 1000 + (m_major & 0x0F) * 100 + GetMinorNumber();
}

MacVers::MacVers(const uint8_t* resource, size_t length)
{
    if (!resource || length < kFixedPart)
        return;
    m_major = resource[kMajor];
    m_minorBugFix = resource[kMinorBugFix];
    m_stage = resource[kStage];
    m_nonRelease = resource[kNonRelease];
    if (length >= kRegion + 2)
        m_region = static_cast<uint16_t>((resource[kRegion] << 8) | resource[kRegion + 1]);

    std::string shortText = CountedText(resource, length, kShortTextLength);
    // The long text is looked for after the short text as cut, not as claimed: a 6-byte short text
    // puts its count byte at 6 + 1 + 6 = 13.
    std::string longText = CountedText(resource, length, kShortTextLength + 1 + shortText.size());
    std::replace(longText.begin(), longText.end(), '\r', '\n');
    m_texts.assign(shortText.begin(), shortText.end());
    m_texts.push_back('\0');
    // An offset, not a pointer, so it stays right when the vector reallocates or the object is
    // copied.
    m_longTextOffset = m_texts.size();
    m_texts.insert(m_texts.end(), longText.begin(), longText.end());
    m_texts.push_back('\0');
}

MacVers::MacVers(const ResourceRecord& resource)
    : MacVers(resource.data.data(), resource.data.size())
{
}

MacVers::MacVers(uint32_t packed)
{
    m_major = static_cast<uint8_t>(packed >> 24);
    m_minorBugFix = static_cast<uint8_t>(packed >> 16);
    m_stage = static_cast<uint8_t>(packed >> 8);
    m_nonRelease = static_cast<uint8_t>(packed);
}

int MacVers::GetMinorNumber() const
{
    return GetMinor() * 10 + GetBugFix();
}

int MacVers::GetNumber() const
{
    return Version::GetNumber();
}

const char* MacVers::GetVersionString() const
{
    if (m_composed)
        return m_versionText.c_str();
    std::string text = std::to_string(BcdValue(m_major)) + "." + std::to_string(GetMinor());
    if (GetBugFix() != 0)
        text += "." + std::to_string(GetBugFix());
    unsigned number = m_nonRelease;
    // A zero non-release number drops the stage letter as well: 0x05128000 reads 5.1.2.
    if (number != 0) {
        switch (m_stage) {
        case kDevelopment:
            text += "d";
            break;
        case kAlpha:
            text += "a";
            break;
        case kBeta:
            // In a beta, 0x81 gives fc1; 0x80 leaves 0 after the subtraction, so the text ends in
            // fc without a number.
            if (number & kFinalCandidate) {
                text += "fc";
                number -= kFinalCandidate;
            } else {
                text += "b";
            }
            break;
        case kRelease:
            text += "r";
            break;
        default:
            break;
        }
        if (number != 0)
            text += std::to_string(number);
    }
    m_versionText = std::move(text);
    m_composed = true;
    return m_versionText.c_str();
}
