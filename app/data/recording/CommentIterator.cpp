/*
 * Hands out comments between two packed positions one at a time. m_segment and m_index hold the
 * place between calls to Next: an index of -1 marks a segment not yet entered, and Next then picks
 * the first comment to read in it. Once past the end, Next returns null until Reset.
 */
#include "app/data/recording/CommentIterator.h"

#include <algorithm>

#include "app/data/recording/KymarMemData.h"

namespace Kymar {

CommentIterator::CommentIterator(const KymarMemData& data, uint32_t start, uint32_t end, uint32_t channelMask,
                                 bool allChannels)
    : m_data(data), m_start(std::min(start, end)), m_end(std::max(start, end)), m_mask(channelMask),
      m_allChannels(allChannels)
{
    Reset();
}

void CommentIterator::Reset()
{
    m_segment = SegmentOf(m_start);
    m_index = -1;
}

bool CommentIterator::Visits(IKymarComment* comment) const
{
    int32_t channel = 0;
    if (FAILED(comment->GetChannel(&channel)))
        return false;
    if (channel < 0)
        return m_allChannels;
    // Channels of 32 and above have no bit in the mask and are not visited. A mask of 0x5 visits
    // channels 0 and 2.
    return channel < 32 && (m_mask & (1u << channel)) != 0;
}

IKymarComment* CommentIterator::Next()
{
    const auto& segments = m_data.Segments();
    const uint32_t last = std::min<uint32_t>(SegmentOf(m_end), static_cast<uint32_t>(segments.size()));
    for (; m_segment <= last && m_segment < segments.size(); ++m_segment, m_index = -1) {
        const CommentArray* list = segments[m_segment]->Comments();
        if (!list)
            continue;
        if (m_index < 0)
            m_index = m_segment == SegmentOf(m_start) ? list->LowerBound(static_cast<int32_t>(TickOf(m_start))) : 0;
        while (m_index < list->Count()) {
            IKymarComment* comment = list->At(m_index++);
            // A negative tick counts as 0, since cast to unsigned it would become a huge one.
            const uint32_t position = PackPosition(m_segment, static_cast<uint32_t>(std::max(0, CommentTick(comment))));
            if (position > m_end) {
                m_segment = last + 1;
                return nullptr;
            }
            if (Visits(comment))
                return comment;
        }
    }
    return nullptr;
}

} // namespace Kymar
