#pragma once
// The comment and event-marker search of the repeated selection and the find commands, and
// the one-tick steps through a recording. Directions: 0 forward, 1 reverse.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "base/string/KelString.h"

namespace Kymar::RepeatSearch {

// Every channel, as the channel of a search.
inline constexpr int32_t kEveryChannel = -2;
// The channel of a comment that belongs to all channels.
inline constexpr int32_t kAllChannels = -1;

// The first ordinary comment from from towards to whose text contains text (letter case
// ignored; an empty text matches every comment) and whose channel passes: S_OK with its
// position, E_FAIL when none matches, for another direction, or for records in the wrong
// order.
HRESULT FindCommentText(IKymarData2* data, int32_t channel, int32_t direction, uint32_t from, uint32_t to,
                        uint32_t* found, const Kel::String& text);
// The same for event markers, whatever their text.
HRESULT FindEventMarker(IKymarData2* data, int32_t channel, int32_t direction, uint32_t from, uint32_t to,
                        uint32_t* found);

// One tick on in record coordinates; at a record's end the next record's first tick unless
// stop is set or there is none.
uint32_t StepForwardOneTick(uint32_t position, IKymarData2* data, bool stop);
// One tick back; at a record's first tick the previous record's end unless stop is set; the
// very start of the recording stays.
uint32_t StepBackOneTick(uint32_t position, IKymarData2* data, bool stop);

// The text in lower case (the letters of Latin-1 and ASCII).
std::u16string LowerCase(std::u16string_view text);

} // namespace Kymar::RepeatSearch
