#pragma once
// What the recording's slot files share.
#include <cstdint>

#include "base/string/KelString.h"

namespace Kymar::recording_detail {

// The kinds of the recovery journal's records, and the commit modes of its writes.
inline constexpr uint32_t kJournalSegmentAdded = 0;
inline constexpr uint32_t kJournalSegmentReplaced = 1;
inline constexpr uint32_t kJournalCommentAdded = 3;
inline constexpr uint32_t kJournalCommentChanged = 4;
inline constexpr uint32_t kJournalCommentDeleted = 5;
inline constexpr uint32_t kJournalUnitsRun = 6;
inline constexpr uint32_t kJournalChannelName = 7;
inline constexpr uint32_t kJournalSampledRecord = 8;
inline constexpr uint32_t kJournalSamplingEnded = 9;
inline constexpr uint32_t kJournalChannelNames = 10;
inline constexpr uint32_t kJournalSegmentRestated = 11;
// Each journal stream starts with this word after it is reset.
inline constexpr uint32_t kJournalStreamStart = 1;
inline constexpr uint32_t kCommitPlain = 0;
inline constexpr uint32_t kCommitWhileSampling = 4;

// The most segments a recording holds: segment numbers above are reserved.
inline constexpr uint32_t kMaxSegments = 0xFFF8;

// A Boolean out-argument as the slots hand it over (-1 true, 0 false); none is asked for
// when the pointer is null.
inline void SetBool(short* out, bool value)
{
    if (out)
        *out = value ? -1 : 0;
}

// The name a channel has until it is named: empty from index 1000 on.
Kel::String DefaultChannelName(int32_t channel);
// The program's name, the caption of the recording's message boxes.
Kel::String ProgramNameText();

} // namespace Kymar::recording_detail
