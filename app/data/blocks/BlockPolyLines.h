/*
 * Serves drawing code that fetches a trace in portions: Next reports how many points it wrote and
 * how many columns it finished, and S_FALSE says that the block is used up. The caller then hands
 * over the next block through ContinueWith, or calls SetComplete when no more will come. The
 * shared base holds the lock, the read pointer and the scaling. One enumerator gives a column to
 * each sample, the other gathers a possibly fractional number of samples per column and can hold
 * back an unfinished column until more samples arrive. Skip moves on without drawing, and Clone
 * copies the whole position.
 */
#pragma once
// Poly-line enumerators of one block: they turn the block's samples into short line
// segments in pixel coordinates, column by column, written straight into the caller's point
// array (two points per segment), and go on into the channel's next block seamlessly.
// Each holds exactly one lock on its current block; the header is read afresh at every
// call, so a live block grows under it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/data/blocks/PixelPolicies.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/trace/ColumnRange.h"
#include "platform/com/ComObject.h"

namespace KymarBlockData {

// The limit keeps the cast to LONG defined for huge values and leaves room for the +1 that callers
// add to a row.
inline constexpr double kPixelLimit = 16000;

// The pixel row of a value: (v + offset) x scale, limited to +-16000, truncated toward zero.
inline LONG PixelRow(double value, const Scaling& scaling)
{
    // The offset is in value units and is added before scaling: value 2, offset 1 and scale 10
    // give row 30.
    const double y = (value + scaling.offset) * scaling.scale;
    // Only NaN differs from itself. It would pass through std::clamp unchanged, and casting it to
    // LONG is undefined, so it gets row 0.
    if (!(y == y))
        return 0;
    return static_cast<LONG>(std::clamp(y, -kPixelLimit, kPixelLimit));
}

// Does no bounds check: the caller must have made sure that written + 2 points fit. The counter is
// in points, so it stays even.
inline void PutSegment(POINT* points, int32_t& written, LONG x0, LONG y0, LONG x1, LONG y1)
{
    points[written].x = x0;
    points[written].y = y0;
    points[written + 1].x = x1;
    points[written + 1].y = y1;
    written += 2;
}

// What the three enumerators share: the block with its lock, the samples and the scaling.
template <typename T>
class BlockPolyLineBase : public ComObject<IPolyLineEnum> {
public:
    // Takes no lock itself: it takes over one that the caller already holds, which the destructor
    // gives back.
    BlockPolyLineBase(IBlockData* block, const void* samples, const Scaling& scaling)
        : m_block(block), m_first(static_cast<const T*>(samples)), m_current(m_first), m_scaling(scaling)
    {
    }
    BlockPolyLineBase(const BlockPolyLineBase& other)
        : ComObject<IPolyLineEnum>(), m_block(other.m_block), m_first(other.m_first), m_current(other.m_current),
          m_scaling(other.m_scaling), m_lastValue(other.m_lastValue)
    {
        // The copy unlocks in its own destructor, so it needs a lock of its own; without it the
        // block would be unlocked once too often.
        m_block->Lock();
    }

    // Gives the sample just before the read position, unscaled. If nothing of the current block
    // has been passed yet, it returns E_FAIL but still fills in the last value carried over from
    // an earlier block, or 0 if there was none.
    HRESULT GetLastValue(double* value) override
    {
        if (!value)
            return E_POINTER;
        if (m_current > m_first) {
            *value = static_cast<double>(m_current[-1]);
            return S_OK;
        }
        *value = m_lastValue;
        return E_FAIL;
    }

protected:
    ~BlockPolyLineBase() override { m_block->Unlock(); }

    BlockHeader Header() const
    {
        BlockHeader header;
        m_block->GetHeader(&header);
        return header;
    }
    bool IsLive() const { return (Header().flags & kBlockLiveBit) != 0; }

    // Checks the kind and moves to the next block, whose lock the caller took for us.
    HRESULT MoveToBlock(IBlockData* block, const void* samples)
    {
        // The two kinds start out different, so a GetKind that leaves its output untouched does
        // not pass as a match. On failure nothing has changed: the old block stays locked here and
        // the new block's lock remains the caller's to release.
        uint32_t oldKind = 0;
        uint32_t newKind = 1;
        m_block->GetKind(&oldKind);
        if (!block || block->GetKind(&newKind) != S_OK || newKind != oldKind)
            return E_FAIL;
        // Must be read before Unlock, after which the old samples may no longer be used. If
        // nothing of the old block was passed, the value from the block before it is kept.
        if (m_current > m_first)
            m_lastValue = static_cast<double>(m_current[-1]);
        m_block->Unlock();
        m_block = block;
        m_first = m_current = static_cast<const T*>(samples);
        return S_OK;
    }

    IBlockData* m_block;  // one lock held
    const T* m_first;
    // The next sample to read. It lies behind m_first only once samples were passed, which is what
    // GetLastValue and MoveToBlock test before reading m_current[-1].
    const T* m_current;
    Scaling m_scaling;
    double m_lastValue = 0;
};

// One segment per sample column at one sample per column or less.
template <typename T>
class EnumPolyLine1To1 final : public BlockPolyLineBase<T> {
public:
    EnumPolyLine1To1(IBlockData* block, const void* samples, double start, const Scaling& scaling)
        : BlockPolyLineBase<T>(block, samples, scaling)
    {
        // The start is a sample index here. A negative start begins at the first sample, and one
        // past the count sits at the end, where Next finds nothing left.
        const uint32_t count = this->Header().sampleCount;
        this->m_current = this->m_first + std::min<int64_t>(std::max(0.0, std::trunc(start)), count);
    }

    HRESULT Next(int32_t x, int32_t columns, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* columnsDone) override
    {
        const BlockHeader header = this->Header();
        const int64_t left = int64_t{header.sampleCount} - (this->m_current - this->m_first);
        const int64_t wanted = std::clamp<int64_t>(std::min<int64_t>(columns, left), 0, INT32_MAX);
        // Rounds an odd capacity down to whole segments: 7 points give room for 6.
        const int32_t room = std::max(maxPoints, 0) & ~1;
        int32_t written = 0;
        int32_t done = 0;
        while (done < wanted && written + 2 <= room) {
            const T v = *this->m_current;
            const LONG c = x + done;
            if (IsMissing(v)) {
                // A missing sample uses up its column but draws nothing, and it breaks the line so
                // that the gap is not bridged.
                m_hasPrevious = false;
            } else {
                const LONG y = PixelRow(static_cast<double>(v), this->m_scaling);
                // Joins the previous row to this one with a vertical line: rows 10 and then 14
                // give (c, 10) to (c, 15). The +1 keeps the segment one pixel long when both rows
                // are equal. Without a previous row, a one-pixel horizontal segment starts the
                // line.
                if (m_hasPrevious)
                    PutSegment(points, written, c, std::min(m_previous, y), c, std::max(m_previous, y) + 1);
                else
                    PutSegment(points, written, c, y, c + 1, y);
                m_previous = y;
                m_hasPrevious = true;
            }
            ++this->m_current;
            ++done;
        }
        if (pointsWritten)
            *pointsWritten = written;
        if (columnsDone)
            *columnsDone = done;
        // Samples may remain because the columns or the point array ran out, and a live block may
        // still grow; both give S_OK. S_FALSE asks for the next block.
        const bool remain = this->m_current - this->m_first < int64_t{header.sampleCount};
        return remain || (header.flags & kBlockLiveBit) ? S_OK : S_FALSE;
    }

    HRESULT Skip(int32_t columns, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        if (columns < 0)
            return E_FAIL;
        const BlockHeader header = this->Header();
        // The row before the skipped part must not be joined to the first one drawn after it.
        m_hasPrevious = false;
        const int64_t left = int64_t{header.sampleCount} - (this->m_current - this->m_first);
        const auto moved = static_cast<int32_t>(std::clamp<int64_t>(columns, 0, std::max<int64_t>(left, 0)));
        this->m_current += moved;
        if (skipped)
            *skipped = moved;
        return moved == columns || (header.flags & kBlockLiveBit) ? S_OK : S_FALSE;
    }

    HRESULT Clone(IPolyLineEnum** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) EnumPolyLine1To1(*this);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

    // m_previous and m_hasPrevious stay as they are, so the first sample of the new block is
    // joined to the last one of the old.
    HRESULT ContinueWith(IBlockData* block, const void* samples, const BlockHeader*) override
    {
        return this->MoveToBlock(block, samples);
    }
    // Each sample closes its own column, so nothing is ever held back that would have to be
    // finished.
    HRESULT SetComplete() override { return S_OK; }

private:
    LONG m_previous = 0;
    bool m_hasPrevious = false;
};

// Columns of w samples each, w = ticks per column x samples per tick: the range (Range) or
// every sample (Points) of each column. Columns carry a fraction across blocks.
template <typename T, bool kPoints>
class EnumPolyLineColumns final : public BlockPolyLineBase<T> {
public:
    EnumPolyLineColumns(IBlockData* block, const void* samples, double ticksPerColumn, double start,
                        const Scaling& scaling)
        : BlockPolyLineBase<T>(block, samples, scaling), m_ticksPerColumn(ticksPerColumn)
    {
        const BlockHeader header = this->Header();
        m_width = ticksPerColumn * header.samplesPerTick;
        // The start is in columns, the position in samples from m_first. With 4 ticks per column
        // and 0.5 samples per tick the width is 2; start 3 and sample offset 0.25 give 6.25, so
        // reading begins at sample 6.
        m_position = start * m_width + header.sampleOffset;
        this->m_current = this->m_first + static_cast<int64_t>(std::max(0.0, std::trunc(m_position)));
    }

    HRESULT Next(int32_t x, int32_t columns, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* columnsDone) override
    {
        const BlockHeader header = this->Header();
        const bool live = (header.flags & kBlockLiveBit) != 0;
        const double dataEnd = header.sampleOffset + header.samplesPerTick * header.tickCount;
        const double limit = std::min(m_position + std::max(columns, 0) * m_width, dataEnd);
        const T* endOfData = this->m_first + static_cast<int64_t>(std::max(0.0, std::trunc(dataEnd)));
        const int32_t room = std::max(maxPoints, 0) & ~1;
        int32_t written = 0;
        int32_t done = 0;
        bool reachedEnd = false;
        int32_t lastColumnPoints = -1;  // where the last column's points start
        ColumnRange<T> before = m_range;
        while (written + 2 <= room && m_position < limit && done < columns) {
            // Truncating the running position spreads a fractional width evenly: from 0 with width
            // 2.5 the columns end at samples 2, 5 and 7, so they take 2, 3 and 2 samples.
            const T* columnEnd = this->m_first + static_cast<int64_t>(std::max(0.0, std::trunc(m_position + m_width)));
            // A column that ends exactly at the data end counts as whole. Only one reaching beyond
            // it is cut short and gets the special treatment after the loop.
            if (columnEnd > endOfData) {
                columnEnd = endOfData;
                reachedEnd = true;
            }
            const LONG c = x + done;
            lastColumnPoints = written;
            if constexpr (kPoints) {
                bool full = false;
                while (this->m_current < columnEnd) {
                    if (written + 2 > room) {
                        full = true;
                        break;
                    }
                    const T v = *this->m_current++;
                    if (IsMissing(v))
                        continue;
                    const LONG y = PixelRow(static_cast<double>(v), this->m_scaling);
                    PutSegment(points, written, c, y, c + 1, y);
                }
                // The array filled up in the middle of a column. Neither m_position nor done
                // advances, so the next call resumes the same column at m_current.
                if (full) {
                    reachedEnd = false;
                    break;
                }
            } else {
                m_range.Fold(this->m_current, columnEnd);
                this->m_current = std::max(columnEnd, this->m_current);
                // Saved before Close, so that a column that turns out to be unfinished can go on
                // from these extremes.
                before = m_range;
                T low;
                T high;
                if (m_range.Close(low, high)) {
                    LONG top = PixelRow(static_cast<double>(low), this->m_scaling);
                    LONG bottom = PixelRow(static_cast<double>(high), this->m_scaling);
                    // With a negative scale the low value has the larger row. Values 1 and 5 at
                    // scale -2 give rows -2 and -10; after the swap the segment runs from -10 to
                    // -1.
                    if (this->m_scaling.scale < 0)
                        std::swap(top, bottom);
                    PutSegment(points, written, c, top, c, bottom + 1);
                }
            }
            m_position += m_width;
            ++done;
        }
        if (reachedEnd && done > 0) {
            const bool open = !m_complete || live;
            const bool mostlyPast = !ShortColumnStands(m_position - dataEnd, m_width);
            if constexpr (kPoints) {
                --done;
                if (open) {
                    // The points already written stay, but the column is not counted as done.
                    // Stepping the position back lets later samples land in the same column, while
                    // m_current keeps the drawn ones from being repeated.
                    m_position -= m_width;
                } else if (mostlyPast) {
                    // The short last column is drawn in the column before it.
                    const LONG column = x + done;
                    for (int32_t i = written - 2; i >= 0 && points[i].x == column; i -= 2) {
                        --points[i].x;
                        --points[i + 1].x;
                    }
                }
            } else if (open) {
                // The last column keeps accumulating with the samples still to come.
                if (lastColumnPoints >= 0 && written > lastColumnPoints) {
                    // Takes the segment back and restores the extremes, since samples still to
                    // come may widen them.
                    written = lastColumnPoints;
                    m_range = before;
                }
                m_position -= m_width;
                --done;
            } else if (mostlyPast) {
                if (lastColumnPoints >= 0)
                    written = lastColumnPoints;
                --done;
            }
        }
        if (pointsWritten)
            *pointsWritten = written;
        if (columnsDone)
            *columnsDone = std::max(done, 0);
        // A withheld column has taken its samples: the block is done when they all were.
        return this->m_current < endOfData || live ? S_OK : S_FALSE;
    }

    HRESULT Skip(int32_t columns, int32_t* skipped) override
    {
        if (skipped)
            *skipped = 0;
        if (columns < 0)
            return E_FAIL;
        const BlockHeader header = this->Header();
        const double dataEnd = header.sampleOffset + header.samplesPerTick * header.tickCount;
        const double old = m_position;
        int32_t moved = columns;
        m_position += columns * m_width;
        if (m_position > dataEnd) {
            // Only whole columns that fit are skipped: from position 2 with width 4 and data end
            // 12, a request for 5 moves 2 columns, to position 10. The test of the width avoids a
            // division by zero.
            moved = m_width > 0 ? static_cast<int32_t>(std::max(0.0, std::trunc((dataEnd - old) / m_width))) : 0;
            m_position = old + moved * m_width;
        }
        this->m_current = this->m_first + static_cast<int64_t>(std::max(0.0, std::trunc(m_position)));
        // Extremes held for an unfinished column belong to the place that was left.
        m_range.Reset();
        if (skipped)
            *skipped = moved;
        return moved == columns || (header.flags & kBlockLiveBit) ? S_OK : S_FALSE;
    }

    HRESULT Clone(IPolyLineEnum** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) EnumPolyLineColumns(*this);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ContinueWith(IBlockData* block, const void* samples, const BlockHeader* header) override
    {
        // Read before MoveToBlock, which replaces m_block and gives up the old lock.
        const BlockHeader old = this->Header();
        BlockHeader next;
        if (header)
            next = *header;
        else if (block)
            block->GetHeader(&next);
        const HRESULT hr = this->MoveToBlock(block, samples);
        if (hr != S_OK)
            return hr;
        // Where the next column starts, in ticks from the new block's first tick: a column
        // held back starts before it, one that ended on a sample boundary may start after it.
        const double ticksIntoNext =
            (old.samplesPerTick > 0 ? (m_position - old.sampleOffset) / old.samplesPerTick : 0) - old.tickCount;
        // The carry is in ticks because the sample rate may change. With 8 ticks per column, a
        // column held back 4 ticks before a block of 1 sample per tick gets width 8 and position
        // -4, so it ends at sample 4. m_range is left alone and still holds the old block's share.
        m_width = m_ticksPerColumn * next.samplesPerTick;
        m_position = next.sampleOffset + ticksIntoNext * next.samplesPerTick;
        this->m_current = this->m_first + static_cast<int64_t>(std::max(0.0, std::trunc(m_position)));
        return S_OK;
    }

    HRESULT SetComplete() override
    {
        // From now on a cut-off last column of a block that is not live is settled by the next
        // call of Next instead of being held back.
        m_complete = true;
        return S_OK;
    }

private:
    double m_ticksPerColumn = 1;
    double m_width = 1;
    // Start of the next column, as a fractional sample index from m_first; negative when that
    // column began in the previous block. m_current may be ahead of it while a column is held
    // back.
    double m_position = 0;
    ColumnRange<T> m_range;
    bool m_complete = false;
};

template <typename T>
using EnumPolyLineRange = EnumPolyLineColumns<T, false>;
template <typename T>
using EnumPolyLinePoints = EnumPolyLineColumns<T, true>;

// The 12-bit blocks' classes: the 16-bit ones over the scaling {16 x scale, offset / 16}.
using Enum12BitPolyLine1To1 = EnumPolyLine1To1<int16_t>;
using Enum12BitPolyLineRange = EnumPolyLineRange<int16_t>;
using Enum12BitPolyLinePoints = EnumPolyLinePoints<int16_t>;

} // namespace KymarBlockData
