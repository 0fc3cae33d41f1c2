/*
 * Turns a stream of float values into point pairs for drawing, as many pixel columns per call as
 * the caller's width and point array allow. CreateFromSource picks the enumerator from the ticks
 * per pixel, and both kinds read through a buffer that follows the position in the source.
 * Position, buffer and the state of the current column outlive a call, so Next goes on where the
 * last one stopped. When the source is too short to reach the wanted position, the enumerator
 * stays pending and Next tries the move again, which lets a drawing follow a source that still
 * grows. Skip drops the state that would join the new position to the old.
 */
#include "app/data/recording/SourcePolyLines.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>


namespace EnumPolyLine {

namespace {

constexpr double kPixelLimit = 16000;
constexpr uint64_t kEmptyLevelBits = 0x7FF8600000000000;

// The offset is added before scaling: value 2 with offset 1 and scale 10 gives row 30. NaN is
// caught first, since clamping lets it through and converting it to an integer is undefined;
// infinities end at the limit.
LONG RowOf(double value, const Scaling& scaling)
{
    const double y = (value + scaling.offset) * scaling.scale;
    if (!(y == y))
        return 0;
    return static_cast<LONG>(std::clamp(y, -kPixelLimit, kPixelLimit));
}

// Writes two points without a check, so callers must have room for both. That is why Next rounds
// its room down to an even number and tests for two before each column.
void Put(POINT* points, int32_t& written, LONG x0, LONG y0, LONG x1, LONG y1)
{
    points[written] = POINT{x0, y0};
    points[written + 1] = POINT{x1, y1};
    written += 2;
}

} // namespace

EnumRange::EnumRange(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const Scaling& scaling)
    : m_position(ticksPerPixel * startPixel), m_step(ticksPerPixel), m_ticksPerPixel(ticksPerPixel),
      m_scaling(scaling), m_buffer(source)
{
    AskFold();
    m_state = SkipToPosition() ? kPositioned : kPending;
}

// The fold interface is asked for again from the copy's own buffer, so that the copy folds from
// the stream it reads.
EnumRange::EnumRange(const EnumRange& other)
    : ComObject<IPolyLineEnum>(), m_position(other.m_position), m_step(other.m_step),
      m_ticksPerPixel(other.m_ticksPerPixel), m_scaling(other.m_scaling), m_range(other.m_range),
      m_buffer(other.m_buffer), m_state(other.m_state), m_readAny(other.m_readAny)
{
    AskFold();
}

void EnumRange::AskFold()
{
    if (IEnumFloatEx* source = m_buffer.Source())
        source->QueryInterface(IFoldFloatValues::iid, m_fold.ClearForOutputVoid());
}

// Moves the buffer to the whole tick at or below m_position, backwards if needed: from index 3 to
// position 7.5 is a move of 4. Falling short returns false and leaves m_position as it was.
bool EnumRange::SkipToPosition()
{
    const auto target = static_cast<int64_t>(std::floor(m_position));
    const int64_t distance = target - m_buffer.SourceIndex();
    int32_t advanced = 0;
    m_buffer.Advance(static_cast<int32_t>(distance), &advanced);
    return advanced == distance;
}

// Fills columns until the width, the room or the values run out. An unfinished column leaves
// m_position at its start and its values in m_range, so the next call completes it.
HRESULT EnumRange::Next(int32_t x, int32_t width, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                        int32_t* pixelsDone)
{
    int32_t written = 0;
    int32_t done = 0;
    const int32_t room = std::max(maxPoints, 0) & ~1;
    if (m_state == kPending && SkipToPosition())
        m_state = kPositioned;
    bool partial = false;
    if (m_state == kPositioned) {
        while (done < width && written + 2 <= room) {
            // A source that folds is asked for the column's values at once: its answer
            // of none ends the pass as an empty refill does.
            const bool folds = m_fold.get() != nullptr;
            if (m_buffer.AtEnd() && !folds && m_buffer.Refill() == 0)
                break;
            const int64_t columnStart = m_buffer.SourceIndex();
            const double end = m_position + m_step;
            // A column ends at the floor of its end position, so fractional steps spread the ticks
            // without gaps or overlap: with 2.5 ticks per pixel from 0, the columns cover 0 to 2,
            // 2 to 5, 5 to 7 and 7 to 10, ends excluded.
            const auto last = static_cast<int64_t>(std::floor(end));
            while (m_buffer.SourceIndex() < last) {
                if (m_buffer.AtEnd() && m_fold) {
                    // The rest of the column straight from the source, when it can.
                    const auto wanted = static_cast<int32_t>(last - m_buffer.SourceIndex());
                    // The range so far is passed along, so that values already taken in this
                    // column still count in the range that Take stores.
                    float low = m_range.Low();
                    float high = m_range.High();
                    const int32_t folded = m_buffer.FoldFromSource(m_fold.get(), wanted, low, high);
                    // The source only hands values out. Without m_fold, the repeated loop takes
                    // the refill path, for this column and later ones.
                    if (folded < 0) {
                        m_fold.Reset();
                        continue;
                    }
                    m_range.Take(low, high);
                    m_readAny |= folded > 0;
                    if (folded < wanted)
                        break;
                    continue;
                }
                if (m_buffer.AtEnd() && m_buffer.Refill() == 0)
                    break;
                // Limited by both the buffer and the column: with 300 values buffered and 1000
                // still wanted, 300 are folded and the loop comes round again.
                const auto count = static_cast<int32_t>(std::min<int64_t>(
                    m_buffer.ValidEnd() - m_buffer.ReadPointer(), last - m_buffer.SourceIndex()));
                m_range.Fold(m_buffer.ReadPointer(), m_buffer.ReadPointer() + count);
                m_readAny = true;
                // Taking every buffered value is a plain refill, or leaves the rest of the
                // column to be folded at the source.
                if (m_buffer.ReadPointer() + count == m_buffer.ValidEnd() && m_fold)
                    m_buffer.PassAll();
                else if (m_buffer.ReadPointer() + count == m_buffer.ValidEnd())
                    m_buffer.Refill();
                else
                    m_buffer.Advance(count, nullptr);
            }
            const int64_t reached = m_buffer.SourceIndex();
            // Nothing at all arrived for this column, so it stays open. The flag dates from the
            // start of the column and still holds if m_fold was dropped meanwhile.
            if (folds && reached == columnStart && last > columnStart && m_buffer.AtEnd())
                break;
            partial = reached < last;
            if (partial) {
                // Only an empty buffer whose last result is S_FALSE counts as a source that has
                // ended; in any other state the short column waits for more values.
                const bool mayGrow = !m_buffer.AtEnd() || m_buffer.LastResult() != S_FALSE;
                const double missing = end - static_cast<double>(reached);
                // Redone when more values arrive; the values taken so far stay folded in.
                if (mayGrow || !KymarBlockData::ShortColumnStands(missing, m_step))
                    break;
            }
            const LONG column = x + done;
            float low = 0;
            float high = 0;
            // A column with nothing to draw writes no points but still counts as done, so
            // pixelsDone can exceed the number of lines.
            if (m_range.Close(low, high)) {
                // A negative scale turns the order round: with scale -2, values 1 to 5 give rows
                // -2 and -10, which are swapped. The added row gives a column of equal values a
                // line one row long.
                LONG top = RowOf(low, m_scaling);
                LONG bottom = RowOf(high, m_scaling);
                if (m_scaling.scale < 0)
                    std::swap(top, bottom);
                Put(points, written, column, top, column, bottom + 1);
            }
            m_position = end;
            ++done;
            if (partial)
                break;
        }
    }
    if (pointsWritten)
        *pointsWritten = written;
    if (pixelsDone)
        *pixelsDone = done;
    // S_OK also covers a stop for lack of room while values are still buffered, so callers must
    // compare pixelsDone with the width.
    return done == width || !m_buffer.AtEnd() ? S_OK : m_buffer.LastResult();
}

// Only whole columns count when the source falls short: from position 10 with step 4, a source
// ending at 23 gives 3 columns and position 22. The pending state makes Next return to that tick.
HRESULT EnumRange::Skip(int32_t pixels, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (pixels < 0)
        return E_FAIL;
    m_range.Reset();
    const double old = m_position;
    m_position += pixels * m_step;
    int32_t done = pixels;
    if (!SkipToPosition()) {
        const auto reached = static_cast<double>(m_buffer.SourceIndex());
        done = m_step > 0 ? static_cast<int32_t>(std::max(0.0, std::floor((reached - old) / m_step))) : 0;
        m_position = old + done * m_step;
        m_state = kPending;
    } else {
        m_state = kPositioned;
    }
    if (skipped)
        *skipped = done;
    return done == pixels || !m_buffer.AtEnd() ? S_OK : m_buffer.LastResult();
}

HRESULT EnumRange::Clone(IPolyLineEnum** copy)
{
    if (!copy)
        return E_POINTER;
    auto* made = new (std::nothrow) EnumRange(*this);
    // A copy whose buffer got no source could never deliver values, so it is released and reported
    // as a failure.
    if (made && !made->m_buffer.HasSource()) {
        made->Release();
        made = nullptr;
    }
    *copy = made;
    return made ? S_OK : E_OUTOFMEMORY;
}

HRESULT EnumRange::GetLastValue(double* level)
{
    if (!level)
        return E_POINTER;
    // A column with a missing value reads as the marker until it is done.
    if (IsMissing(m_range.Low()) || IsMissing(m_range.High()))
        *level = static_cast<double>(MissingValue());
    else
        *level = (static_cast<double>(m_range.High()) + m_range.Low()) / 2;
    // The level is written in either case; E_FAIL tells that no value has been read yet.
    return m_readAny ? S_OK : E_FAIL;
}

EnumStep::EnumStep(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const Scaling& scaling)
    : m_scaling(scaling), m_pixelsPerTick(1 / ticksPerPixel), m_pixel(startPixel), m_buffer(source)
{
    m_state = SkipToCurrentPixel() ? kPositioned : kPending;
}

EnumStep::EnumStep(const EnumStep& other)
    : ComObject<IPolyLineEnum>(), m_scaling(other.m_scaling), m_nextStart(other.m_nextStart),
      m_pixelsPerTick(other.m_pixelsPerTick), m_pixel(other.m_pixel), m_buffer(other.m_buffer),
      m_state(other.m_state), m_currentY(other.m_currentY), m_previousY(other.m_previousY),
      m_currentValid(other.m_currentValid), m_previousValid(other.m_previousValid)
{
}

// Finds the value that covers m_pixel. At 4 pixels per tick, pixel 10 lies in tick 2, which starts
// at pixel 8; since 8 is not above 10, Next reads that value at once.
bool EnumStep::SkipToCurrentPixel()
{
    const auto target = static_cast<int64_t>(std::floor(m_pixel / m_pixelsPerTick));
    const int64_t distance = target - m_buffer.SourceIndex();
    const int32_t advanced = m_buffer.Advance(static_cast<int32_t>(distance));
    const int64_t reached = m_buffer.SourceIndex();
    if (advanced == distance) {
        m_nextStart = static_cast<double>(reached) * m_pixelsPerTick;
        return true;
    }
    // The value after the last one reached starts where drawing resumes.
    m_pixel = static_cast<int32_t>(static_cast<double>(reached) * m_pixelsPerTick);
    return false;
}

HRESULT EnumStep::Next(int32_t x, int32_t width, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                       int32_t* pixelsDone)
{
    int32_t written = 0;
    int32_t done = 0;
    const int32_t room = std::max(maxPoints, 0) & ~1;
    if (m_state == kPending && SkipToCurrentPixel())
        m_state = kPositioned;
    if (m_state == kPositioned) {
        while (done < width && written + 2 <= room) {
            // A value is read only when its first pixel is reached. A call that resumes inside a
            // value goes on drawing it from the stored rows.
            if (m_pixel >= m_nextStart) {
                // Nothing has changed yet, so a later call tries the same value again.
                if (m_buffer.AtEnd() && !m_buffer.Refill())
                    break;
                const float value = m_buffer.Value();
                m_previousY = m_currentY;
                m_previousValid = m_currentValid;
                // A gap leaves m_currentY alone and only clears the flag; its pixels pass without
                // points.
                m_currentValid = !IsMissing(value);
                if (m_currentValid)
                    m_currentY = RowOf(value, m_scaling);
                m_nextStart += m_pixelsPerTick;
                m_buffer.Advance(1);
            }
            // The first pixel of a value joins it to the one before: from row 10 to row 4 the line
            // runs from 4 to 11. The previous row is then set equal, so the following pixels run
            // from 4 to 5. After a gap there is nothing to join, and the value is drawn as
            // horizontal pieces one pixel wide.
            while (m_pixel < m_nextStart && done < width && written + 2 <= room) {
                const LONG column = x + done;
                if (m_currentValid && m_previousValid)
                    Put(points, written, column, std::min(m_previousY, m_currentY), column,
                        std::max(m_previousY, m_currentY) + 1);
                else if (m_currentValid)
                    Put(points, written, column, m_currentY, column + 1, m_currentY);
                m_previousY = m_currentY;
                ++m_pixel;
                ++done;
            }
        }
    }
    if (pointsWritten)
        *pointsWritten = written;
    if (pixelsDone)
        *pixelsDone = done;
    return done == width || !m_buffer.AtEnd() ? S_OK : m_buffer.LastResult();
}

// Clearing both flags keeps the next value from being joined to one before the skip. Moving back
// stops at pixel 0: from pixel 5, a skip of -8 reports -5 and S_FALSE. For zero or negative skips,
// the source is moved only at the following Next.
HRESULT EnumStep::Skip(int32_t pixels, int32_t* skipped)
{
    const int32_t old = m_pixel;
    m_pixel = std::max(m_pixel + pixels, 0);
    m_currentValid = m_previousValid = false;
    if (pixels < 1)
        m_state = kPending;
    else
        m_state = SkipToCurrentPixel() ? kPositioned : kPending;
    if (skipped)
        *skipped = m_pixel - old;
    return m_pixel - old == pixels ? S_OK : S_FALSE;
}

HRESULT EnumStep::Clone(IPolyLineEnum** copy)
{
    if (!copy)
        return E_POINTER;
    auto* made = new (std::nothrow) EnumStep(*this);
    if (made && !made->m_buffer.HasSource()) {
        made->Release();
        made = nullptr;
    }
    *copy = made;
    return made ? S_OK : E_OUTOFMEMORY;
}

HRESULT EnumStep::GetLastValue(double* level)
{
    if (!level)
        return E_POINTER;
    // Doesn't refill, so an empty buffer fails even if the source has more values.
    if (m_buffer.AtEnd()) {
        *level = std::bit_cast<double>(kEmptyLevelBits);
        return E_FAIL;
    }
    *level = m_buffer.Value();
    return S_OK;
}

IPolyLineEnum* CreateFromSource(IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const double* scaling)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!source || !(ticksPerPixel > 0))
        return nullptr;
    // The array holds the scale first, then the offset; without it values are used as rows
    // unchanged.
    const Scaling use = scaling ? Scaling{scaling[0], scaling[1]} : Scaling{};
    if (ticksPerPixel > 1)
        return new (std::nothrow) EnumRange(source, ticksPerPixel, startPixel, use);
    return new (std::nothrow) EnumStep(source, ticksPerPixel, startPixel, use);
}

} // namespace EnumPolyLine
