/*
 * Tests the channel list functions on their own and then the picker inside a real dialog driven by
 * simulated keys, timer messages and focus changes. The list separator is pinned throughout,
 * because both parsing and formatting can depend on the locale. The dialog counts the picker's
 * EN_CHANGE notices, which lets the tests check how often a change is reported as well as its
 * result. In the fixture, item rows start at 3, so the row of channel n is n + 2 and its mask bit
 * is n - 1.
 */
#include "controls/combos/ChannelPicker.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using KelControls::ChannelPicker;
using KelControls::kAllChannels;

constexpr int kDialogId = 702;
constexpr int kPicker = 150;
constexpr int kOther = 151;

// Handling one message can post others, so several rounds give those a chance to run as well.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// Pins the list separator, so that the texts do not follow the machine's locale.
class PinnedListSeparator {
public:
    explicit PinnedListSeparator(const char16_t* separator)
    {
        locale::UserLocale settings = locale::ClassicLocale();
        settings.listSeparator = separator;
        locale::SetUserLocaleOverride(settings);
        // LocaleInfo holds settings of its own, so it is rebuilt after the override is set, and
        // again after it is cleared.
        LocaleInfo::Rebuild();
    }
    ~PinnedListSeparator()
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
};

TEST(ChannelListTest, ParsesTheListUpToTheFirstCharacterThatDoesNotContinueIt)
{
    PinnedListSeparator separator(u",");
    // Channel n is bit n - 1: "5,1,2" sets bits 4, 0 and 1, which is 0x13, and prints back in
    // ascending order as "1-2,5". A range past 32 is cut there, so "30-40" keeps bits 29 to 31.
    struct Case {
        const char16_t* typed;
        BitSet32 mask;
        const char16_t* canonical;
    } const cases[] = {
        {u"1-3,5", 0x17, u"1-3,5"},
        {u"5,1,2", 0x13, u"1-2,5"},
        {u"7,2-4", 0x4E, u"2-4,7"},
        {u"6-8,12", 0x8E0, u"6-8,12"},
        {u"2-2", 0x2, u"2"},
        {u"3-1", 0x5, u"1,3"},      // a reversed range takes its two ends
        {u"1, 3", 0x1, u"1"},       // the space ends the list
        {u"2,x,5", 0x2, u"2"},
        {u"4-6a", 0x38, u"4-6"},    // what follows a complete range does not undo it
        {u"4--6", 0x8, u"4"},
        {u"4-", 0x8, u"4"},
        {u"4,", 0x8, u"4"},
        {u"-3", 0, u""},
        {u" 3", 0, u""},
        {u"abc", 0, u""},
        {u"", 0, u""},
        {u"0", 0x2, u"2"},          // channel numbers count from 1: 0 lands on 2
        {u"0-3", 0x6, u"2-3"},
        {u"33", 0, u""},
        {u"30-40", 0xE0000000, u"30-32"},
        {u"4294967296", 0, u""},    // too large for 32 bits
        {u"5,4294967296", 0x10, u"5"},
        {u"5-4294967296", 0x10, u"5"},
        {u"ALL Channels", kAllChannels, u"All channels"},
        {u"1,all channels,x", kAllChannels, u"All channels"},
    };
    for (const Case& c : cases) {
        BitSet32 mask = KelControls::ParseChannelList(c.typed, true);
        // The mask is checked before it is formatted again, which separates parsing errors from
        // formatting errors. On failure the length of the typed text helps to find the case.
        EXPECT_EQ(mask, c.mask) << std::u16string(c.typed).size();
        EXPECT_EQ(KelControls::FormatChannelList(mask, true).ToU16String(), c.canonical);
    }
    EXPECT_EQ(KelControls::FormatChannelList(0x3, false).ToU16String(), u"1-2");  // a run of two is a range
    EXPECT_EQ(KelControls::ParseChannelList(nullptr, false), 0u);
}

TEST(ChannelListTest, TheLocaleSeparatorJoinsAndSplitsItems)
{
    PinnedListSeparator separator(u";");
    // Items 1, 3 and 4 are bits 0, 2 and 3, together 0xD.
    EXPECT_EQ(KelControls::ParseChannelList(u"1;3-4", true), 0xDu);
    EXPECT_EQ(KelControls::FormatChannelList(0xD, true).ToU16String(), u"1;3-4");
    // Without the locale the separator is ",".
    EXPECT_EQ(KelControls::ParseChannelList(u"1;3-4", false), 0x1u);
    EXPECT_EQ(KelControls::FormatChannelList(0xD, false).ToU16String(), u"1,3-4");
    // A locale without a separator does not run the numbers of two items together.
    PinnedListSeparator none(u"");
    EXPECT_EQ(KelControls::FormatChannelList(0x5, true).ToU16String(), u"1,3");
}

TEST(ChannelListTest, BuildsTheMapFromTheLargestSelectedCount)
{
    class Source : public KelControls::IChannelSource {
    public:
        int32_t ChannelCount(uint32_t flag) const override { return counts.at(flag); }
        Kel::String ChannelName(int32_t channel, uint32_t queryFlags) const override
        {
            // The query flags must reach the source unchanged for each name.
            EXPECT_EQ(queryFlags, KelControls::kChannelNameQueryFlags);
            return Kel::String(channel == 0 ? u"ECG" : u"Pressure");
        }
        std::map<uint32_t, int32_t> counts{{0x1, 2}, {0x2, 4}, {0x4, 3}, {0x8, 5}};
    } source;
    // 14 is 0x2 + 0x4 + 0x8, whose counts are 4, 3 and 5; the largest, 5, gives channels 0 to 4.
    KelControls::ChannelMap map = KelControls::BuildChannelMap(source, 14);
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map.begin()->first, 0);
    EXPECT_EQ(map.rbegin()->first, 4);
    EXPECT_EQ(map[0].ToU16String(), u"ECG");
    EXPECT_EQ(map[3].ToU16String(), u"Pressure");
    // Flag 0x1 alone has count 2, so the larger counts of unselected flags must not leak in.
    EXPECT_EQ(KelControls::BuildChannelMap(source, 0x1).size(), 2u);
    EXPECT_TRUE(KelControls::BuildChannelMap(source, 0).empty());
    // The titles alone, in channel order: the flags 2, 4 and 8 give the largest of their counts.
    const std::vector<Kel::String> titles = KelControls::ListChannelTitles(source, 2 | 4 | 8);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[0].ToU16String(), u"ECG");
    EXPECT_EQ(titles[3].ToU16String(), u"Pressure");
}

// A dialog with the picker and an edit to take the focus; it counts the picker's notices.
class PickerDialog : public TDialog {
public:
    PickerDialog(TWindow* parent, TModule* module) : TWindow(parent, nullptr, module), TDialog(parent, kDialogId, module) {}
    int changes = 0;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override
    {
        // Both the id and the code are compared, so notices from the other edit are not counted.
        if (control && id == UINT(kPicker) && notifyCode == EN_CHANGE)
            ++changes;
        return TDialog::EvCommand(id, control, notifyCode);
    }
};

class ChannelPickerTest : public testing::Test {
protected:
    ChannelPickerTest()
    {
        DialogTemplate dialog;
        dialog.caption = u"Channels";
        dialog.cx = 200, dialog.cy = 80;
        dialog.style |= WS_VISIBLE;
        dialog.items.push_back({u"COMBOBOX", kPicker, u"", 5, 5, 100, 80,
                                WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS});
        dialog.items.push_back({kEditClass, kOther, u"", 110, 5, 60, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER});
        // The template is registered after the dialog object is constructed but before SetUp
        // creates its window, which is when it is needed.
        module.AddDialog(kDialogId, dialog);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dialog.Create());
        KelControls::ChannelMap channels;
        // All twelve channels share one name, so only the number in front tells their rows apart.
        for (int32_t i = 0; i < 12; ++i)
            channels[i] = Kel::String(u"Ch");
        picker.SetChannelList(channels);
        Pump();
    }
    void Type(const std::vector<UINT>& keys)
    {
        for (UINT key : keys)
            SimulateKey(picker.GetHandle(), key);
    }
    std::u16string Text() { return picker.GetText(); }

    // Declared first, so the separator is pinned before any control is constructed and released
    // after all of them are destroyed. The picker and the edit follow the dialog that is their
    // parent, and so are destroyed before it.
    PinnedListSeparator separator{u","};
    TModule module{u"picker"};
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    PickerDialog dialog{&owner, &module};
    ChannelPicker picker{&dialog, kPicker, &module};
    TEdit other{&dialog, kOther, 0, &module};
};

TEST_F(ChannelPickerTest, ListsTheOfferedChannelsAfterAllAndNone)
{
    // "All", "None" and the separator take rows 0 to 2; twelve channels then fill rows 3 to 14,
    // which makes 15 rows and an offered mask of twelve set bits.
    EXPECT_EQ(picker.GetFirstChannelItem(), 3);
    EXPECT_EQ(picker.GetCount(), 15);
    EXPECT_EQ(picker.GetString(picker.GetAllIndex()), u"All");
    EXPECT_TRUE(picker.IsSeparator(2));
    EXPECT_EQ(picker.GetString(3), u"1 Ch");
    EXPECT_EQ(picker.GetString(14), u"12 Ch");
    EXPECT_EQ(picker.GetOfferedMask(), 0xFFFu);
}

TEST_F(ChannelPickerTest, TypedTextAppliesOnceAtTheFirstOfItsFourTriggers)
{
    // Types "7,2-4", deliberately out of order: the canonical form "2-4,7" differs from it, so the
    // text shows whether the list has been applied.
    const std::vector<UINT> keys = {'7', VK_OEM_COMMA, '2', VK_OEM_MINUS, '4'};
    struct Trigger {
        const char* name;
        std::function<void()> fire;
    } const triggers[] = {
        {"timer", [&] { picker.SendMessage(WM_TIMER, ChannelPicker::kTypingTimer); }},
        {"drop-down", [&] {
             picker.ShowList();
             Pump();
             picker.HideList();
         }},
        {"focus loss", [&] {
             picker.SetFocus();
             Pump();
             other.SetFocus();
             Pump();
         }},
        {"read", [&] { EXPECT_EQ(picker.GetSelectedChannels(), 0x4Eu); }},
    };
    for (const Trigger& trigger : triggers) {
        // The four triggers share one picker, so each round starts from an empty selection.
        picker.SetSelectedChannels(0);
        Type(keys);
        EXPECT_EQ(Text(), u"7,2-4") << trigger.name;
        EXPECT_TRUE(picker.IsTextEdited());
        // Typing alone must only start the timer; the text is still as typed at this point.
        EXPECT_EQ(GetTimerPeriod(picker.GetHandle(), ChannelPicker::kTypingTimer), ChannelPicker::kTypingDelayMs);
        // Reset after typing, so that only the notices of applying the text are counted.
        dialog.changes = 0;
        trigger.fire();
        Pump();
        EXPECT_EQ(Text(), u"2-4,7") << trigger.name;
        EXPECT_FALSE(picker.IsTextEdited());
        // A period of 0 shows that the timer was stopped, whichever trigger applied the text.
        EXPECT_EQ(GetTimerPeriod(picker.GetHandle(), ChannelPicker::kTypingTimer), 0u) << trigger.name;
        // One notice for the typed list, one for each channel's check mark.
        EXPECT_EQ(dialog.changes, 13) << trigger.name;
        // 0x4E has bits 1, 2, 3 and 6 set, so row 9 (channel 7) is ticked and row 7 (channel 5) is
        // not.
        EXPECT_TRUE(picker.IsItemChecked(3 + 6));
        EXPECT_FALSE(picker.IsItemChecked(3 + 4));

        // The other triggers find nothing left to apply.
        dialog.changes = 0;
        picker.ShowList();
        Pump();
        picker.HideList();
        EXPECT_EQ(picker.GetSelectedChannels(), 0x4Eu);
        EXPECT_EQ(dialog.changes, 0) << trigger.name;
    }
}

TEST_F(ChannelPickerTest, MalformedTypedListsKeepWhatCameBeforeTheFault)
{
    struct Case {
        std::vector<UINT> keys;
        BitSet32 mask;
        const char16_t* shown;
    } const cases[] = {
        {{'2', VK_OEM_COMMA, 'X', VK_OEM_COMMA, '5'}, 0x2, u"2"},
        {{'4', VK_OEM_MINUS, '6', 'A'}, 0x38, u"4-6"},
        {{'4', VK_OEM_MINUS, VK_OEM_MINUS, '6'}, 0x8, u"4"},
        {{VK_OEM_MINUS, '3'}, 0, u""},
        {{'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}, 0, u""},
        {{'A', 'B'}, 0, u""},
    };
    for (const Case& c : cases) {
        // Channel 1 is selected first, so a typed list that names nothing has to replace that
        // selection with 0 rather than leave it standing.
        picker.SetSelectedChannels(0x1);
        picker.SetText(u"");
        Type(c.keys);
        EXPECT_EQ(picker.GetSelectedChannels(), c.mask);
        EXPECT_EQ(Text(), c.shown);
    }
}

TEST_F(ChannelPickerTest, ChannelsThatAreNotOfferedNeitherShowNorReadBack)
{
    // The mask has bits 0 to 3, 8, 9 and 20. Bit 20 is channel 21, beyond the twelve offered, so
    // the rest reads back as 0x30F.
    picker.SetSelectedChannels(0x0010030F);
    EXPECT_EQ(Text(), u"1-4,9-10");
    EXPECT_EQ(picker.GetSelectedChannels(), 0x30Fu);
    // The all-channels value stays as it is.
    picker.SetSelectedChannels(kAllChannels);
    EXPECT_EQ(Text(), u"All channels");
    EXPECT_EQ(picker.GetSelectedChannels(), kAllChannels);
    // Row 14 is channel 12, the last one offered.
    EXPECT_TRUE(picker.IsItemChecked(14));
    dialog.changes = 0;
    picker.ClickItem(picker.GetNoneIndex());
    EXPECT_EQ(picker.GetSelectedChannels(), 0u);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(dialog.changes, 12);  // one per channel item
}

TEST_F(ChannelPickerTest, AllWhenCompleteTurnsTheLastTickIntoAllChannels)
{
    KelControls::ChannelMap four;
    for (int32_t i = 0; i < 4; ++i)
        four[i] = Kel::String(u"In");
    picker.SetChannelList(four);
    picker.SetAllWhenComplete(true);
    picker.SetSelectedChannels(0x7);
    EXPECT_EQ(Text(), u"1-3");
    // Row 6 is channel 4. Its tick takes 0x7 to 0xF, the whole offered set, and the selection
    // becomes the all-channels value instead of 0xF.
    picker.ClickItem(3 + 3);
    EXPECT_EQ(Text(), u"All channels");
    EXPECT_EQ(picker.GetSelectedChannels(), kAllChannels);
    // Unticking channel 2 leaves the all-channels value: only the offered channels 1, 3 and 4
    // remain, which is 0xD.
    picker.ClickItem(3 + 1);
    EXPECT_EQ(Text(), u"1,3-4");
    EXPECT_EQ(picker.GetSelectedChannels(), 0xDu);

    // Without the flag the complete set stays a list.
    picker.SetAllWhenComplete(false);
    picker.SetSelectedChannels(0xD);
    // Ticking channel 2 again completes 0xF, but with the flag off it stays the range "1-4".
    picker.ClickItem(3 + 1);
    EXPECT_EQ(Text(), u"1-4");
    EXPECT_EQ(picker.GetSelectedChannels(), 0xFu);
}

}  // namespace
