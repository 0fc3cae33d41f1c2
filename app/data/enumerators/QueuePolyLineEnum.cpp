/*
 * Produces the points of one channel's trace as blocks arrive, keeping a single poly-line
 * enumerator across block boundaries. The first block added creates that enumerator; later ones
 * wait in m_pending until Next or Skip exhausts the current data, and are then fed into the same
 * enumerator. Segment numbers are not stored with the blocks but counted up as each is consumed,
 * so blocks must arrive in order, starting with firstSegment. The end-of-data mark is held back
 * until the last waiting block has been taken.
 */
#include "app/data/enumerators/QueuePolyLineEnum.h"

#include <algorithm>
#include <new>

namespace Kymar {

QueuePolyLineEnum::QueuePolyLineEnum(IKymarData2* recording, uint32_t flags, int32_t kind, int32_t firstSegment,
                                     int32_t channel, double ticksPerPixel, double start, const double* scaling)
    : m_recording(recording), m_flags(flags), m_kind(kind), m_segment(firstSegment), m_channel(channel),
      m_ticksPerPixel(ticksPerPixel), m_start(start)
{
    if (scaling) {
        m_scaling[0] = scaling[0];
        m_scaling[1] = scaling[1];
        m_scaled = true;
    }
}

// The clone shares the waiting blocks but has its own list and its own enumerator. It is not
// linked to the original, so later segments must be added to each separately.
QueuePolyLineEnum::QueuePolyLineEnum(const QueuePolyLineEnum& other)
    : ComObject<IPolyLineEnum, IBlockDataQueue>(), m_recording(other.m_recording), m_flags(other.m_flags),
      m_kind(other.m_kind), m_segment(other.m_segment), m_channel(other.m_channel),
      m_ticksPerPixel(other.m_ticksPerPixel), m_start(other.m_start), m_scaled(other.m_scaled),
      m_pending(other.m_pending), m_endOfData(other.m_endOfData)
{
    m_scaling[0] = other.m_scaling[0];
    m_scaling[1] = other.m_scaling[1];
    if (other.m_current)
        other.m_current->Clone(m_current.ClearForOutput());
}

HRESULT QueuePolyLineEnum::AddBlock(IAllChan* segment)
{
    // A further segment means the data goes on, so an end mark still held back is withdrawn.
    m_endOfData = false;
    HRESULT hr = S_FALSE;
    bool found = false;
    if (segment) {
        Kel::COMPtr<IBlockData> block;
        hr = segment->GetBlock(m_flags, m_channel, block.ClearForOutput());
        if (block) {
            m_pending.push_back(block);
            found = true;
        }
    }
    if (!m_current && found)
        return OpenNextBlock();
    return hr;
}

HRESULT QueuePolyLineEnum::OpenNextBlock()
{
    if (m_pending.empty())
        return S_FALSE;
    const double* scaling = m_scaled ? m_scaling : nullptr;
    HRESULT hr = m_pending.front()->CreatePolyLineEnum(m_kind, m_ticksPerPixel, m_start, scaling,
                                                       m_current.ClearForOutput());
    // The recording finds the data by m_segment, which must therefore still be the number of the
    // front block here; it is counted up only after the block is popped.
    if (hr != S_OK || !m_current)
        hr = m_recording->EnumPolyLine(m_flags, m_segment, m_channel, m_kind, m_ticksPerPixel, m_start, scaling,
                                       m_current.ClearForOutput());
    m_pending.pop_front();
    ++m_segment;
    PassCompleteWhenLast();
    return hr;
}

void QueuePolyLineEnum::ContinueIntoNextBlock()
{
    if (m_pending.empty() || !m_current)
        return;
    // Extends the existing enumerator instead of creating a new one, falling back to the recording
    // when the block cannot do it.
    if (m_pending.front()->ContinuePolyLine(m_current.get()) != S_OK)
        m_recording->ContinuePolyLine(m_flags, m_segment, m_channel, m_current.get());
    m_pending.pop_front();
    ++m_segment;
    PassCompleteWhenLast();
}

void QueuePolyLineEnum::PassCompleteWhenLast()
{
    // Checked after each pop, since taking a block is what can leave the list empty.
    if (m_endOfData && m_pending.empty() && m_current)
        m_current->SetComplete();
}

HRESULT QueuePolyLineEnum::Next(int32_t x, int32_t pixels, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                                int32_t* pixelsDone)
{
    int32_t written = 0;
    int32_t done = 0;
    // Points are handed out in pairs, so an odd limit is rounded down: 101 leaves room for 100. A
    // negative limit counts as 0.
    const int32_t room = std::max(maxPoints, 0) & ~1;
    while (m_current) {
        int32_t w = 0;
        int32_t d = 0;
        // Each round resumes where the last one stopped. For x = 10 and 50 pixels, a block that
        // yields 20 pixels and 40 points is followed by a call for x = 30, 30 pixels and points +
        // 40.
        const HRESULT hr = m_current->Next(x + done, pixels - done, room - written, points + written, &w, &d);
        written += std::max(w, 0);
        done += std::max(d, 0);
        // Only S_FALSE with pixels left, room for a pair and a block waiting leads on to the next
        // block.
        if (done >= pixels || room - written < 2 || hr != S_FALSE || m_pending.empty())
            break;
        ContinueIntoNextBlock();
    }
    if (pointsWritten)
        *pointsWritten = written;
    if (pixelsDone)
        *pixelsDone = done;
    return done < pixels ? S_FALSE : S_OK;
}

HRESULT QueuePolyLineEnum::Skip(int32_t pixels, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (pixels < 0)
        return E_FAIL;
    int32_t done = 0;
    while (m_current) {
        int32_t d = 0;
        const HRESULT hr = m_current->Skip(pixels - done, &d);
        done += std::max(d, 0);
        if (done >= pixels || hr != S_FALSE || m_pending.empty())
            break;
        ContinueIntoNextBlock();
    }
    if (skipped)
        *skipped = done;
    return done < pixels ? S_FALSE : S_OK;
}

HRESULT QueuePolyLineEnum::Clone(IPolyLineEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new (std::nothrow) QueuePolyLineEnum(*this);
    return *copy ? S_OK : E_OUTOFMEMORY;
}

HRESULT QueuePolyLineEnum::SetComplete()
{
    // With blocks still waiting, completing now would end the trace too early, so the mark is kept
    // for PassCompleteWhenLast.
    if (m_pending.empty()) {
        if (m_current)
            m_current->SetComplete();
        return S_OK;
    }
    m_endOfData = true;
    return S_OK;
}

HRESULT QueuePolyLineEnum::GetLastValue(double* value)
{
    if (!value)
        return E_POINTER;
    if (!m_current)
        return E_FAIL;
    return m_current->GetLastValue(value);
}

} // namespace Kymar
