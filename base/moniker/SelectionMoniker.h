#pragma once
// Item moniker texts that name a selection of a recording in a link: a time range,
// channels and display options, <start>/<end>C1-3,5[R1ST1AS1SC1SS1CR0US0][BS<c>].
#include <cstdint>

#include "base/moniker/DataPadRange.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "platform/com/HResult.h"

// The options a selection text carries; their meanings belong to the documents'
// selected-data object.
struct SelectionRecord {
    uint32_t channelMask = 0;    // bit k: channel k + 1
    int32_t reduction = 1;       // "R"
    bool includeTime = true;     // "ST"
    bool alwaysSeconds = true;   // "AS"
    bool includeComments = true; // "SC"
    bool includeSettings = true; // "SS"
    bool clipOutOfRange = false; // "CR"
    bool ignoreRegional = false; // "US"
};

inline constexpr char16_t kDefaultSelectionBS = u'0';

// What ParseItemMonikerString found.
struct ItemMonikerContents {
    enum class Kind { None, Selection, DataPad };
    Kind kind = Kind::None;
    TimeDate start;
    TimeDate end;
    SelectionRecord record;
    char16_t bs = kDefaultSelectionBS;
    DataPadRange range;
};

// options and bs may be null (not written). The channel mask of options is not used.
HRESULT MakeItemMonikerString(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                                const SelectionRecord* options, const char16_t* bs, Kel::String& text);
HRESULT FormatSelectionText(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                            Kel::String& text);

// Leaves channelMask unchanged when the text names no channels.
HRESULT ParseSelectionText(const Kel::String& text, TimeDate& start, TimeDate& end, uint32_t& channelMask);
HRESULT ParseSelectionItem(const Kel::String& text, TimeDate& start, TimeDate& end, SelectionRecord& record,
                           char16_t& bs);
// Tries a selection with options, a selection without, then a Data Pad range.
HRESULT ParseItemMonikerString(const Kel::String& text, ItemMonikerContents& contents);
