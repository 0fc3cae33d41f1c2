/*
 * Turns a 32-bit channel mask into list text and back, and keeps a check-box combo's text and
 * checks in step with that mask. SetSelectedChannels and CheckAll store the mask first, then
 * rewrite the text and the checks from it. Typing goes the other way: an edit starts a delay, and
 * its end, a drop-down, a loss of focus or a read of the selection parses the text into the mask.
 * SetChannelList supplies the offered channels, to which a mask other than kAllChannels is
 * narrowed when shown or read.
 */
#include "controls/combos/ChannelPicker.h"

#include <algorithm>
#include <string>

#include "base/number/NumberText.h"
#include "controls/fonts/ControlTexts.h"
#include "platform/crt/WideChar.h"
#include "platform/ui/controls/ControlMessages.h"

namespace KelControls {
namespace {

constexpr char16_t kDefaultListSeparator[] = u",";
constexpr char16_t kRangeSeparator[] = u"-";
constexpr int kChannelBits = 32;
// The edit text is read into a buffer of this many characters, its end included.
constexpr size_t kTypedTextBuffer = 300;
constexpr uint32_t kCountFlags[] = {0x1, 0x2, 0x4, 0x8};

Kel::String ListSeparator(bool useLocale)
{
    if (!useLocale)
        return kDefaultListSeparator;
    Kel::String separator = LocaleInfo::EnsureInstance().listSeparator;
    // Without a separator the numbers of two items would run together.
    return separator.IsEmpty() ? Kel::String(kDefaultListSeparator) : separator;
}

std::u16string Lowered(std::u16string_view text)
{
    std::u16string lowered(text);
    for (char16_t& c : lowered)
        c = crt::towlower(c);
    return lowered;
}

std::u16string NumberText(int value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

Kel::String FormatChannelList(BitSet32 mask, bool useLocaleSeparator)
{
    if (mask == kAllChannels)
        return Kel::ControlText(Kel::kAllChannelsTextId);
    const Kel::String separator = ListSeparator(useLocaleSeparator);
    std::u16string text;
    int bit = 0;
    while (bit < kChannelBits) {
        if (!(mask & (BitSet32(1) << bit))) {
            ++bit;
            continue;
        }
        int last = bit;
        // Mask 0x17 has bits 0 to 2 and bit 4, which gives "1-3" and then "5"; two neighbours
        // already make a range, so 0x3 gives "1-2". The bound is tested first because a shift by
        // 32 is undefined.
        while (last + 1 < kChannelBits && (mask & (BitSet32(1) << (last + 1))))
            ++last;
        if (!text.empty())
            text += separator.View();
        text += NumberText(bit + 1);
        if (last != bit)
            text += kRangeSeparator + NumberText(last + 1);
        bit = last + 1;
    }
    return Kel::String(text.c_str());
}

BitSet32 ParseChannelList(const char16_t* text, bool useLocaleSeparator)
{
    if (!text)
        return 0;
    const std::u16string all = Lowered(Kel::ControlText(Kel::kAllChannelsTextId).View());
    // An empty word would be found in every text, hence the first test. Otherwise a match
    // anywhere, in upper or lower case, outweighs numbers typed beside it.
    if (!all.empty() && Lowered(text).find(all) != std::u16string::npos)
        return kAllChannels;
    BitSet32 mask = 0;
    // The separators are the ones FormatChannelList uses for the same flag. The parser skips no
    // blanks: with a comma as separator, "1, 3" stops after the 1 and gives 0x1.
    Kel::bitsetparser<BitSet32> parser(&mask, ListSeparator(useLocaleSeparator).ToU16String(), kRangeSeparator);
    parser.Parse(text);
    return mask;
}

ChannelMap BuildChannelMap(const IChannelSource& source, uint32_t flags)
{
    int32_t count = 0;
    for (uint32_t flag : kCountFlags)
        if (flags & flag)
            count = std::max(count, source.ChannelCount(flag));
    ChannelMap channels;
    for (int32_t i = 0; i < count; ++i)
        channels[i] = source.ChannelName(i, kChannelNameQueryFlags);
    return channels;
}

std::vector<Kel::String> ListChannelTitles(const IChannelSource& source, uint32_t flags)
{
    std::vector<Kel::String> titles;
    for (const auto& [channel, name] : BuildChannelMap(source, flags))
        titles.push_back(name);
    return titles;
}

DEFINE_RESPONSE_TABLE1(ChannelPicker, CheckBoxCombo)
EV_NOTIFY_AT_CHILD(CBN_EDITCHANGE, EvEditChange),
EV_NOTIFY_AT_CHILD(CBN_DROPDOWN, ApplyPendingText),
EV_NOTIFY_AT_CHILD(CBN_KILLFOCUS, ApplyPendingText),
END_RESPONSE_TABLE;

ChannelPicker::ChannelPicker(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), CheckBoxCombo(parent, resourceId, 0, module)
{
}

ChannelPicker::~ChannelPicker() = default;

void ChannelPicker::SetChannelList(const ChannelMap& channels)
{
    if (&channels != &m_channels)
        m_channels = channels;
    m_offeredMask = 0;
    // The & 31 keeps the shift within the width of the mask.
    for (const auto& channel : m_channels)
        m_offeredMask |= BitSet32(1) << (uint32_t(channel.first) & 31u);
    ClearList();
    m_itemHeightSet = false;
    // Stays -1 when there are no channels, which turns off the mapping between items and bits.
    // Otherwise an item's bit is its distance from this index, which fits channels numbered from 0
    // without gaps, as BuildChannelMap makes them.
    m_firstChannelItem = -1;
    AddAllNoneItems(true);
    for (const auto& [number, name] : m_channels) {
        std::u16string text = NumberText(number + 1) + u" " + name.ToU16String();
        int index = AddString(text.c_str());
        if (m_firstChannelItem < 0)
            m_firstChannelItem = index;
    }
    Invalidate(true);
}

void ChannelPicker::SetSelectedChannels(BitSet32 mask)
{
    m_selectedMask = mask;
    // UpdateText returns at once while this flag is set, so it has to be cleared whenever the mask
    // is replaced.
    m_textValid = false;
    UpdateText();
    UpdateChecks(mask);
}

void ChannelPicker::GetSelectedChannels(BitSet32& mask) { mask = GetSelectedChannels(); }

BitSet32 ChannelPicker::GetSelectedChannels()
{
    // Reading is not passive: text still waiting is applied first, which can rewrite the edit and
    // notify the parent before this returns.
    if (m_textEdited)
        ApplyTypedText();
    // Bits of channels not offered stay stored but are not reported: 0x9 with 0x7 offered reads as
    // 0x1. kAllChannels passes whole, so a caller can tell it from a list.
    return m_selectedMask == kAllChannels ? kAllChannels : m_selectedMask & m_offeredMask;
}

int ChannelPicker::SetItemChecked(int index, bool checked)
{
    // Items before the first channel go straight to the base; the upper bound keeps the shift
    // below 32.
    if (m_firstChannelItem >= 0 && index >= m_firstChannelItem && index < m_firstChannelItem + kChannelBits) {
        BitSet32 bit = BitSet32(1) << (index - m_firstChannelItem);
        m_selectedMask = checked ? (m_selectedMask | bit) : (m_selectedMask & ~bit);
        // With 0x7 offered and 0x3 selected, checking the third item completes the set and the
        // mask becomes kAllChannels.
        if (m_allWhenComplete && checked && (m_selectedMask & m_offeredMask) == m_offeredMask)
            m_selectedMask = kAllChannels;
    }
    return CheckBoxCombo::SetItemChecked(index, checked);
}

void ChannelPicker::CheckAll(bool checked)
{
    m_textValid = false;
    m_selectedMask = checked ? kAllChannels : 0;
    UpdateText();
    UpdateChecks(m_selectedMask);
}

void ChannelPicker::UpdateText()
{
    if (m_textValid)
        return;
    BitSet32 shown = m_selectedMask == kAllChannels ? kAllChannels : m_selectedMask & m_offeredMask;
    m_displayText = FormatChannelList(shown, true);
    // Set before SetText, so a nested call to UpdateText returns at once.
    m_textValid = true;
    SetText(m_displayText.c_str());
}

void ChannelPicker::UpdateChecks(BitSet32 mask)
{
    if (m_firstChannelItem < 0)
        return;
    int end = std::min(GetCount(), m_firstChannelItem + kChannelBits);
    // SetItemChecked also writes m_selectedMask; the loop reads its own copy of the mask, so those
    // writes cannot alter the pattern halfway.
    for (int i = m_firstChannelItem; i < end; ++i)
        SetItemChecked(i, (mask & (BitSet32(1) << (i - m_firstChannelItem))) != 0);
}

void ChannelPicker::ApplyTypedText()
{
    // Whichever applies the text first ends the wait, so that it applies once.
    if (m_editTimer != -1) {
        KillTimer(kTypingTimer);
        m_editTimer = -1;
    }
    std::u16string typed = GetText();
    if (typed.size() > kTypedTextBuffer - 1)
        typed.resize(kTypedTextBuffer - 1);
    // The text replaces the selection. If nothing in it can be read, the mask becomes 0, which
    // clears the checks.
    m_selectedMask = ParseChannelList(typed.c_str(), true);
    m_textValid = false;
    UpdateText();
    UpdateChecks(m_selectedMask);
    // Cleared before the parent is told: a handler that calls GetSelectedChannels would otherwise
    // apply the text again and send a further notice.
    m_textEdited = false;
    Invalidate(true);
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetId()), WORD(EN_CHANGE)), reinterpret_cast<LPARAM>(GetHandle()));
}

void ChannelPicker::EvEditChange()
{
    // Each edit starts the delay afresh, so the text is parsed only after a pause in typing.
    KillTimer(kTypingTimer);
    m_editTimer = int(SetTimer(kTypingTimer, kTypingDelayMs));
    m_textEdited = true;
}

void ChannelPicker::ApplyPendingText()
{
    // No wait is running, so opening the list or leaving the control sends the parent no notice.
    if (m_editTimer == -1)
        return;
    int held = m_editTimer;
    m_editTimer = -1;
    // For another timer value the text is not applied here, but m_textEdited stays set and the
    // next GetSelectedChannels applies it.
    if (held != int(kTypingTimer))
        return;
    KillTimer(kTypingTimer);
    ApplyTypedText();
}

void ChannelPicker::EvTimer(UINT timerId)
{
    m_editTimer = -1;
    if (timerId != kTypingTimer) {
        CheckBoxCombo::EvTimer(timerId);
        return;
    }
    // m_editTimer is already -1, so ApplyTypedText will not stop the timer; left running, it would
    // fire again and apply the text repeatedly.
    KillTimer(kTypingTimer);
    ApplyTypedText();
}

}  // namespace KelControls
