/*
 * Keeps the enumerator standing just past the buffered block, with m_indexAfter following it, so
 * every fill or skip has to update that index too. Stepping inside the block only moves a pointer;
 * crossing either edge loads another block.
 */
#include "app/editing/BufferedFloatReader.h"

namespace Kymar {

BufferedFloatReader::BufferedFloatReader(IKymarData2* data, int32_t channel, uint32_t start, int32_t endTick,
                                         uint32_t flags, const double* scaling)
{
    Open(data, channel, start, endTick, flags, scaling);
}

bool BufferedFloatReader::Open(IKymarData2* data, int32_t channel, uint32_t start, int32_t endTick, uint32_t flags,
                               const double* scaling)
{
    m_enum.Release();
    m_current = m_begin = m_end = m_buffer;
    m_lastRead = 0;
    m_indexAfter = 0;
    if (!data)
        return false;
    if (endTick < 0)
        endTick = kToSegmentEnd;
    if (data->EnumFloatValues(flags, start, endTick, channel, scaling, m_enum.ClearForOutput()) != S_OK || !m_enum)
        return false;
    int32_t position = 0;
    if (SUCCEEDED(m_enum->GetPosition(&position)))
        m_indexAfter = position;
    return Fill(kBufferSize);
}

bool BufferedFloatReader::Next()
{
    if (m_current < m_end)
        ++m_current;
    if (m_current < m_end)
        return true;
    return m_enum && Fill(kBufferSize);
}

bool BufferedFloatReader::Previous()
{
    if (m_current > m_begin) {
        --m_current;
        return true;
    }
    if (!m_enum)
        return false;
    int32_t skipped = 0;
    // Goes back over the block and up to 16 values more. With 16 buffered and 5 before them,
    // skipped is -21 and before is 5; filling just those 5 leaves the enumerator at the old
    // block's start, ready for Next.
    m_enum->Skip(-(m_lastRead + kBufferSize), &skipped);
    const int32_t before = -skipped - m_lastRead;
    m_indexAfter += skipped;
    if (before <= 0) {
        // Nothing lies before the buffer: stay where it was.
        m_enum->Skip(-skipped, &skipped);
        m_indexAfter += skipped;
        return false;
    }
    if (!Fill(before))
        return false;
    m_current = m_end - 1;
    return true;
}

} // namespace Kymar
