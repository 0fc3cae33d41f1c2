#pragma once
// The drop-down with which a dialog chooses a set of recording channels: a check box per
// offered channel in the list, the chosen set as a compact channel list ("1-3,5") in the
// edit part. Typed lists apply after a pause in typing, when the list opens, when the
// control loses the focus, or when the owner reads the selection.
#include <cstdint>
#include <map>
#include <vector>

#include "base/string/KelString.h"
#include "controls/combos/BitSetParser.h"
#include "controls/combos/MenuCombo.h"

namespace KelControls {

// Every channel, whichever are offered.
inline constexpr BitSet32 kAllChannels = 0xFFFFFFFFu;

// Channel number (from 0) to name, in channel order.
using ChannelMap = std::map<int32_t, Kel::String>;

// The canonical text of a set: runs of channels as ranges, joined by "," (or the locale's
// list separator); the all-channels value as the all-channels text; 0 as the empty text.
Kel::String FormatChannelList(BitSet32 mask, bool useLocaleSeparator);
// The set a typed list names. A text containing the all-channels text (in any case) names
// every channel; otherwise the list is read up to the first character that does not
// continue it.
BitSet32 ParseChannelList(const char16_t* text, bool useLocaleSeparator);

// What BuildChannelMap reads of a document: channel counts and the channels' names.
class IChannelSource {
public:
    // The count that one flag of BuildChannelMap selects (0x1, 0x2, 0x4 or 0x8).
    virtual int32_t ChannelCount(uint32_t flag) const = 0;
    virtual Kel::String ChannelName(int32_t channel, uint32_t queryFlags) const = 0;

protected:
    ~IChannelSource() = default;
};

inline constexpr uint32_t kChannelNameQueryFlags = 0xC0000000u;
// Channels 0 to n - 1 with their names, n the largest of the counts the flags select.
ChannelMap BuildChannelMap(const IChannelSource& source, uint32_t flags);
// The titles of those channels, in channel order, as a list of channels offers them.
std::vector<Kel::String> ListChannelTitles(const IChannelSource& source, uint32_t flags);

class ChannelPicker : public CheckBoxCombo {
public:
    static constexpr UINT kTypingTimer = 1;
    static constexpr UINT kTypingDelayMs = 2000;

    // Binds to a drop-down combo (with an edit part) of a dialog template.
    ChannelPicker(TWindow* parent, int resourceId, TModule* module = nullptr);
    ~ChannelPicker() override;

    // Offers these channels; the selection is left as it is.
    void SetChannelList(const ChannelMap& channels);
    void SetSelectedChannels(BitSet32 mask);
    // Pending typed text applies first. The all-channels value as it is, any other
    // selection without the channels that are not offered.
    void GetSelectedChannels(BitSet32& mask);
    BitSet32 GetSelectedChannels();
    // Ticking the last unticked offered channel then selects all channels.
    void SetAllWhenComplete(bool allWhenComplete) { m_allWhenComplete = allWhenComplete; }

    int SetItemChecked(int index, bool checked) override;
    void CheckAll(bool checked) override;
    void UpdateText() override;
    // Sets the check mark of every channel item from its bit of the mask.
    void UpdateChecks(BitSet32 mask);
    // Reads the edit text as a channel list, shows it in canonical form and tells the parent.
    void ApplyTypedText();

    const ChannelMap& GetChannelList() const { return m_channels; }
    int GetFirstChannelItem() const { return m_firstChannelItem; }
    BitSet32 GetOfferedMask() const { return m_offeredMask; }
    bool IsTextEdited() const { return m_textEdited; }

protected:
    void EvTimer(UINT timerId) override;

private:
    void EvEditChange();
    void ApplyPendingText();

    ChannelMap m_channels;
    int m_firstChannelItem = -1;
    BitSet32 m_offeredMask = 0;
    BitSet32 m_selectedMask = 0;
    int m_editTimer = -1;
    bool m_textEdited = false;
    bool m_allWhenComplete = false;

    DECLARE_RESPONSE_TABLE(ChannelPicker);
};

}  // namespace KelControls
