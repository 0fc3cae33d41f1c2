#pragma once
// Monikers of links into a recording: the item moniker of a selection, and the
// composition of a document's moniker with an item moniker.
#include <cstdint>

#include "base/moniker/SelectionMoniker.h"
#include "platform/ole/Moniker.h"

inline constexpr char16_t kItemDelimiter[] = u"!";

// An item moniker ("!" and the selection text); options and bs may be null. The result
// of composing the text is returned, with no moniker on failure.
HRESULT MakeItemMoniker(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                               const SelectionRecord* options, const char16_t* bs, IMoniker** moniker);

// left composed with right (generic composition allowed), with its own reference;
// E_FAIL when either is missing.
HRESULT ComposeMoniker(IMoniker* left, IMoniker* right, IMoniker** composite);
