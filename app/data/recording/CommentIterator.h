#pragma once
// Walks the comments of a stretch of a recording in recording order, segment by segment,
// visiting a comment when its channel's bit is set in a channel mask or, when asked, when
// it is a comment of all channels.
#include <cstdint>

#include "app/data/comments/IKymarComment.h"

namespace Kymar {

class KymarMemData;

class CommentIterator {
public:
    // Comments at positions from start to end, both included.
    CommentIterator(const KymarMemData& data, uint32_t start, uint32_t end, uint32_t channelMask, bool allChannels);

    void Reset();
    // The next comment visited (not referenced: the recording holds it), or null at the end.
    IKymarComment* Next();

private:
    bool Visits(IKymarComment* comment) const;

    const KymarMemData& m_data;
    uint32_t m_start;
    uint32_t m_end;
    uint32_t m_mask;
    bool m_allChannels;
    uint32_t m_segment = 0;
    int32_t m_index = 0;
};

} // namespace Kymar
