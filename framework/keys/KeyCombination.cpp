/*
 * Turns a shortcut into display text and moves it to and from a stream. Write stores a marker
 * word, then flags and key; Read takes that form as it is and converts records without a marker to
 * the present flag bits. Stream calls go through Check, which throws XKel on a failed HRESULT.
 * GetText takes its names for Del and the two arrows from string resources that this unit
 * registers itself.
 */
#include "framework/keys/KeyCombination.h"

#include <array>

#include "base/errors/Errors.h"
#include "platform/crt/WideChar.h"
#include "platform/resource/Resource.h"

namespace {

constexpr uint32_t kFirstFunctionKey = 112; // F1
constexpr uint32_t kLastFunctionKey = 123;  // F12
// Subtracting this from a key code gives the F number (116 - 111 is F5); Read adds it to turn an
// old function number into a key code.
constexpr uint32_t kFunctionKeyBase = 111;
constexpr uint32_t kLastControlLetter = 26;
constexpr uint32_t kDeleteKey = 46;
constexpr uint32_t kLeftKey = 37;
constexpr uint32_t kRightKey = 39;
constexpr uint16_t kStreamMarker = 1;
// Streams from this format version on carry the marker word.
constexpr ULONG kMarkerFromVersion = 9;

// Bits of the older key format.
constexpr uint32_t kOldControl = 0x01;
constexpr uint32_t kOldShift = 0x02;
constexpr uint32_t kOldAlt = 0x04;
constexpr uint32_t kOldFunctionKey = 0x08;
constexpr uint32_t kOldKeepCase = 0x10;

// The program's own texts for the key names.
const std::array<resource::StringResource, 3> kKeyTexts{{
    {Quon::kDelKeyStringId, u"Del"},
    {Quon::kLeftKeyStringId, u"\u2190"},
    {Quon::kRightKeyStringId, u"\u2192"},
}};
const resource::StringTableRegistration kKeyTextRegistration(resource::ProgramModule(),
                                                             MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kKeyTexts);

// The texts load once, on the first call, and are shared afterwards. An id other than the first
// two gives the right arrow.
const Kel::String& KeyName(UINT id)
{
    static const Kel::String del(resource::ProgramModule(), Quon::kDelKeyStringId);
    static const Kel::String left(resource::ProgramModule(), Quon::kLeftKeyStringId);
    static const Kel::String right(resource::ProgramModule(), Quon::kRightKeyStringId);
    return id == Quon::kDelKeyStringId ? del : id == Quon::kLeftKeyStringId ? left : right;
}

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw XKel(hr);
}

// Codes above 0xFFFF pass unchanged, since the cast to char16_t would cut off their upper bits.
uint32_t UpperCase(uint32_t key)
{
    return key > 0xFFFF ? key : crt::towupper(static_cast<char16_t>(key));
}

} // namespace

Kel::String KeyCombination::GetText(bool always) const
{
    Kel::String text;
    if (!always && m_key == 0)
        return text;
    if (m_flags & kControl)
        text += u"Ctrl+";
    if (m_flags & kShift)
        text += u"Shift+";
    if (m_flags & kAlt)
        text += u"Alt+";
    if (m_key == 0)
        return text;
    if (m_key >= kFirstFunctionKey && m_key <= kLastFunctionKey) {
        text += u'F';
        text += Kel::String(std::to_string(m_key - kFunctionKeyBase).c_str());
    } else if (m_key >= 1 && m_key <= kLastControlLetter) {
        // Codes 1 to 26 show as letters: 3 + 64 is 67, 'C'.
        text += static_cast<char16_t>(m_key + 64);
    } else if (m_key == kDeleteKey) {
        text += KeyName(Quon::kDelKeyStringId);
    } else if (m_key == kLeftKey) {
        text += KeyName(Quon::kLeftKeyStringId);
    } else if (m_key == kRightKey) {
        text += KeyName(Quon::kRightKeyStringId);
    } else {
        text += static_cast<char16_t>(m_key);
    }
    return text;
}

void KeyCombination::Write(IBinOutStream* stream) const
{
    Check(stream->WriteWord16(kStreamMarker));
    Check(stream->WriteWord32(m_flags));
    Check(stream->WriteWord32(m_key));
}

void KeyCombination::Read(IBinInStream* stream)
{
    ULONG version = 0;
    Check(stream->GetVersion(&version));
    uint16_t marker = 0;
    // Older streams have no marker word; marker then stays 0 and selects the conversion below.
    if (version >= kMarkerFromVersion)
        Check(stream->ReadWord16(&marker));
    ULONG flags = 0;
    ULONG key = 0;
    Check(stream->ReadWord32(&flags));
    Check(stream->ReadWord32(&key));
    if (marker != 0) {
        m_flags = flags;
        m_key = key;
        return;
    }
    // Old flags 0x0A with key 5 become flags 0x05 and key 116, shown as Shift+F5. The members are
    // set after the reads, so a throw leaves the object as it was.
    uint32_t converted = kVirtualKey;
    if (flags & kOldControl)
        converted |= kControl;
    if (flags & kOldShift)
        converted |= kShift;
    if (flags & kOldAlt)
        converted |= kAlt;
    if (flags & kOldFunctionKey)
        key += kFunctionKeyBase;
    else if (!(flags & kOldKeepCase))
        key = UpperCase(key);
    m_flags = converted;
    m_key = key;
}
