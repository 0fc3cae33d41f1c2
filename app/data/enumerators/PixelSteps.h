/*
 * Maps pixels to source values through a running boundary. A step enumerator keeps its current
 * pixel and, as a double, the pixel where the next unread value starts; Next takes a value from
 * the read-ahead buffer once the pixel reaches that boundary, then writes pixels up to the new
 * one. Skip moves the pixel and finds the matching value, at once when going forward, otherwise at
 * the following Next. A call that stops short returns S_OK while values are buffered, else the
 * source's last result. Copies clone the source, so each has its own position.
 */
#pragma once
// Zoom levels where a pixel covers less than one sample: each value is spread over the
// pixels it covers, as a step (EnumPix::EnumStep, (min, max, mean) triples per pixel), and
// the poly-line enumerators that turn values or per-pixel (min, max) pairs into vertical line
// segments for a polyline call with counts of 2 (EnumPolyLineEx). Sources are read 16
// values at a time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <boost/rational.hpp>

#include "app/data/blocks/BlockPolyLines.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace EnumPix {

using Ratio = boost::rational<int64_t>;
inline constexpr int32_t kReadAhead = 16;
// The default end of the value window: until SeekPixel sets another, the source alone decides
// where the values end.
inline constexpr int32_t kLastValueIndex = 0x7FFFFFFF;
inline constexpr uint64_t kNothingBufferedBits = 0x7FF8600000000000;

// Reads a source 16 values at a time and steps through them.
template <typename Source, typename Value, typename Count>
class ReadAhead {
public:
    // Open has to be called before the first read; until then the buffer is empty and the index is
    // 0, whatever the source's position.
    explicit ReadAhead(Source* source) : m_source(source) {}
    // The buffered values are copied with the read position, and the source is cloned at its place
    // behind them. A clone that fails leaves no source, which Valid() shows; the reading methods
    // need one, so such a copy has to be dropped.
    ReadAhead(const ReadAhead& other)
        : m_read(other.m_read), m_end(other.m_end), m_count(other.m_count), m_sourceIndex(other.m_sourceIndex),
          m_lastResult(other.m_lastResult)
    {
        std::copy(other.m_values, other.m_values + kReadAhead, m_values);
        Source* copy = nullptr;
        if (other.m_source && other.m_source->Clone(&copy) == S_OK)
            m_source.Attach(copy);
    }
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool Valid() const { return m_source.get() != nullptr; }

    void Open()
    {
        Count position = 0;
        m_source->GetPosition(&position);
        m_sourceIndex = position;
        Fill();
    }
    // Overwrites the buffer, so unread values would be lost. It is called when the buffer is used
    // up or after the source was moved.
    void Fill()
    {
        int32_t count = 0;
        m_lastResult = m_source->Next(kReadAhead, m_values, &count);
        // Keeps the read position inside m_values whatever count the source reports.
        count = std::clamp(count, 0, kReadAhead);
        m_sourceIndex += count;
        m_read = 0;
        m_end = count;
        m_count = count;
    }
    // Moves the read position by n values; the values it got short of are not counted.
    int64_t Advance(int64_t n)
    {
        const int64_t to = m_read + n;
        if (to >= 0 && to < m_end) {
            m_read = static_cast<int32_t>(to);
            return n;
        }
        // The source stands behind the buffered values, so the distance counts from m_end. With
        // m_read 3 and m_end 16, a move by 20 skips the source by 7, and a move by -5 skips it by
        // -18.
        const int64_t distance = to - m_end;
        Count skipped = 0;
        m_lastResult = m_source->Skip(static_cast<Count>(distance), &skipped);
        m_sourceIndex += skipped;
        // Reaching the target counts in full even if Fill then finds no value there, so a caller
        // can be positioned with an empty buffer.
        if (skipped == distance) {
            Fill();
            return n;
        }
        // The source stopped short, and the buffered values no longer lie just before its
        // position, so they are dropped. If it skipped 4 of the 7 in a move by 20, the result is
        // 20 - 3 = 17.
        m_read = m_end = m_count = 0;
        return n - (distance - skipped);
    }
    // m_sourceIndex is the index after the last buffered value. At 32 with 10 values unread, the
    // read position is at index 22.
    int64_t IndexAtRead() const { return m_sourceIndex - (m_end - m_read); }
    bool Empty() const { return m_read >= m_end; }
    const Value& Current() const { return m_values[m_read]; }
    // Moves on by one value, refilling at the end.
    void Step()
    {
        if (++m_read >= m_end)
            Fill();
    }
    int32_t LastCount() const { return m_count; }
    HRESULT LastResult() const { return m_lastResult; }

private:
    Kel::COMPtr<Source> m_source;
    int32_t m_read = 0;
    int32_t m_end = 0;
    int32_t m_count = 0;
    int64_t m_sourceIndex = 0;
    HRESULT m_lastResult = S_OK;
    Value m_values[kReadAhead] = {};
};

using FloatReadAhead = ReadAhead<IEnumFloatEx, float, int32_t>;
using PairReadAhead = ReadAhead<IEnumPairFloatPixEx, PairFloat, int64_t>;


template <typename Buffer>
HRESULT MayGrowOf(const Buffer& buffer, VARIANT_BOOL* answer)
{
    if (!answer)
        return E_POINTER;
    // Buffered values count as more to come. With none left, the source's last result decides and
    // is also what the caller gets.
    const bool grows = !buffer.Empty() || buffer.LastResult() == S_OK;
    *answer = grows ? VARIANT_TRUE : VARIANT_FALSE;
    return grows ? S_OK : buffer.LastResult();
}

// Every triple of a value's pixels is (v, v, v).
struct TripleFloatPolicy {
    static void Write(TripleFloat* out, int64_t count, float value)
    {
        std::fill(out, out + count, TripleFloat{value, value, value});
    }
    void Forget() {}
};

// The column where a new value starts spans the jump from the previous value.
struct TripleFloatContPolicy {
    void Write(TripleFloat* out, int64_t count, float value)
    {
        if (count <= 0)
            return;
        // With 2 before and 5 now, three pixels get (2, 5, 5), (5, 5, 5) and (5, 5, 5). A value
        // whose pixels are split over two Next calls gets no second jump, because m_last already
        // equals it.
        if (!IsMissing(m_last) && !IsMissing(value))
            out[0] = TripleFloat{std::min(m_last, value), std::max(m_last, value), value};
        else
            out[0] = TripleFloat{value, value, value};
        std::fill(out + 1, out + count, TripleFloat{value, value, value});
        m_last = value;
    }
    // After a skip the last value is no neighbour of the new pixel, so the next column starts
    // without a jump.
    void Forget() { m_last = MissingValue(); }

    float m_last = MissingValue();
};

// Before a value is taken m_next is the pixel where it starts, afterwards the pixel where it ends.
// With m_width 4 and origin 0, pixel 6 seeks to value 1 and sets m_next to 4; Next takes the
// value, moves m_next to 8 and writes pixels 6 and 7.
template <typename Policy>
class EnumStep final : public KymarBlockData::CopyableComObject<IEnumTripleFloatPixEx> {
public:
    // p values per pixel (below 1) and q ticks per pixel; o0 the block's sample offset.
    EnumStep(IEnumFloatEx* source, Ratio q, Ratio p, double o0, int64_t firstPixel, const double* scaling)
        : m_p(p), m_q(q), m_buffer(source), m_origin0(o0), m_origin(o0)
    {
        // Pixels per value: p = 1/4 gives 4. With q = 1/2 tick per pixel, the next line then gives
        // half a value per tick.
        m_width = static_cast<double>(p.denominator()) / static_cast<double>(p.numerator());
        m_valuesPerTick = boost::rational_cast<double>(p / q);
        if (scaling) {
            m_scale = scaling[0];
            m_offset = scaling[1];
            m_scaled = true;
        }
        // The buffer is opened first, since SeekTo works out its move from the buffer's index.
        m_buffer.Open();
        SeekTo(firstPixel);
    }
    EnumStep(const EnumStep& other) = default;

    HRESULT Next(int32_t count, TripleFloat* out, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (count > 0 && !out)
            return E_POINTER;
        int32_t written = 0;
        // When the value can't be reached, nothing is written and m_positioned stays false, so the
        // next call tries again.
        if (!m_positioned && !Reposition())
            return Result(written, count);
        // A source that had run out may have grown since the last call, so it is asked once more.
        if (m_buffer.Empty())
            m_buffer.Fill();
        while (written < count) {
            if (m_pixel >= Boundary()) {
                // The window's last value is exclusive. It stays in the buffer, so a call stopped
                // here returns S_OK.
                if (m_buffer.Empty() || m_buffer.IndexAtRead() >= m_lastValue)
                    break;
                const float raw = m_buffer.Current();
                m_value = m_scaled ? static_cast<float>((raw + m_offset) * m_scale) : raw;
                m_next += m_width;
                m_buffer.Step();
            }
            // The boundary is truncated to a whole pixel while m_next keeps its fraction: with
            // m_width 2.5 and origin 0, the values take 2, 3, 2, 3 pixels in turn.
            const int64_t k = std::min<int64_t>(Boundary() - m_pixel, count - written);
            // At m_width 2.5 and origin 0, a seek to pixel 2 finds value 0, as 2 / 2.5 is 0.8, but
            // that value's end at 2.5 truncates to 2. It has no pixel left, so the loop goes on to
            // value 1.
            if (k <= 0)
                continue;
            m_policy.Write(out + written, k, m_value);
            written += static_cast<int32_t>(k);
            m_pixel += k;
        }
        return Result(written, count, fetched);
    }

    HRESULT Skip(int64_t pixels, int64_t* skipped) override
    {
        const int64_t old = m_pixel;
        // Pixels before 0 are cut off: Skip(-10) at pixel 4 moves by -4 and returns S_FALSE.
        m_pixel = std::max<int64_t>(m_pixel + pixels, 0);
        m_policy.Forget();
        HRESULT provisional = S_FALSE;
        if (pixels <= 0) {
            // The source is left alone here; Reposition looks up the value when Next needs it.
            m_positioned = false;
        } else {
            const int64_t s = WindowedIndex(static_cast<double>(m_pixel) / m_width + m_origin);
            const int64_t d = m_buffer.IndexAtRead();
            // Next has already stepped past the current value, so a small skip inside it makes the
            // move negative and the value is read again.
            const int64_t advanced = m_buffer.Advance(s - d);
            if (advanced == s - d) {
                m_positioned = true;
                m_next = (static_cast<double>(d + advanced) - m_origin) * m_width;
            } else {
                m_pixel = static_cast<int64_t>(m_width * (static_cast<double>(d + advanced + 1) - m_origin));
                // The source did not get there, so the following Next has to look the value up
                // again.
                m_positioned = false;
            }
            provisional = advanced == s - d || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
        }
        const int64_t done = m_pixel - old;
        if (skipped)
            *skipped = done;
        return done == pixels ? S_OK : provisional;
    }

    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumTripleFloatPixEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* made = new (std::nothrow) EnumStep(*this);
        // The copy constructor can't report that cloning the source failed, so it is checked here.
        // The copy is given up through Release, as its destructor is private.
        if (made && !made->m_buffer.Valid()) {
            made->Release();
            made = nullptr;
        }
        *copy = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetPosition(int64_t* pixel) override
    {
        if (!pixel)
            return E_POINTER;
        *pixel = m_pixel;
        return S_OK;
    }
    HRESULT GetSamplesPerPixel(SamplesPerPixel* ratio) override
    {
        if (!ratio)
            return E_POINTER;
        ratio->num = static_cast<int32_t>(m_p.numerator());
        ratio->den = static_cast<int32_t>(m_p.denominator());
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override { return MayGrowOf(m_buffer, answer); }
    HRESULT SeekPixel(double fraction, int32_t first, int32_t last) override
    {
        HRESULT result = S_OK;
        // Written as a negated range so that a NaN fails too. The fraction is in ticks, from minus
        // one pixel up to 0; outside that the call still seeks, with 0 in its place, and returns
        // E_INVALIDARG.
        if (!(fraction >= -boost::rational_cast<double>(m_q) && fraction <= 0)) {
            result = E_INVALIDARG;
            fraction = 0;
        }
        // Pixel 0 now stands for tick first plus the fraction. With half a value per tick and
        // sample offset 0, first 10 and last 20 open the window from value 5 up to, but not
        // including, value 10.
        m_origin = (fraction + first) * m_valuesPerTick + m_origin0;
        m_firstValue = static_cast<int32_t>(m_origin0 + first * m_valuesPerTick);
        m_lastValue = static_cast<int32_t>(m_origin0 + last * m_valuesPerTick);
        SeekTo(0);
        return result;
    }

private:
    ~EnumStep() override = default;

    int64_t Boundary() const { return static_cast<int64_t>(m_next); }
    int64_t WindowedIndex(double s) const
    {
        // The clamp is done on the double, before the cast, because casting a number outside the
        // range of int64_t is undefined.
        return static_cast<int64_t>(std::clamp(s, static_cast<double>(m_firstValue), static_cast<double>(m_lastValue)));
    }
    void SeekTo(int64_t pixel)
    {
        m_pixel = pixel;
        const int64_t s = WindowedIndex(static_cast<double>(pixel) / m_width + m_origin);
        const int64_t d = m_buffer.IndexAtRead();
        const int64_t advanced = m_buffer.Advance(s - d);
        m_positioned = advanced == s - d;
        // Worked out from the index really reached, so that m_next matches the buffer even when
        // the source fell short.
        m_next = (static_cast<double>(d + advanced) - m_origin) * m_width;
    }
    bool Reposition()
    {
        const auto s = static_cast<int64_t>(static_cast<double>(m_pixel) / m_width + m_origin);
        const int64_t d = m_buffer.IndexAtRead();
        if (m_buffer.Advance(s - d) != s - d)
            return false;
        m_positioned = true;
        m_next = (static_cast<double>(s) - m_origin) * m_width;
        return true;
    }
    HRESULT Result(int32_t written, int32_t count, int32_t* fetched = nullptr) const
    {
        if (fetched)
            *fetched = written;
        return written == count || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
    }

    Ratio m_p;
    Ratio m_q;
    FloatReadAhead m_buffer;
    double m_width = 1;
    double m_valuesPerTick = 1;
    double m_origin0 = 0;
    double m_origin = 0;
    int64_t m_pixel = 0;
    double m_next = 0;
    int32_t m_firstValue = 0;
    int32_t m_lastValue = kLastValueIndex;
    bool m_positioned = true;
    float m_value = 0;
    double m_scale = 1;
    double m_offset = 0;
    bool m_scaled = false;
    Policy m_policy;
};

} // namespace EnumPix

namespace EnumPolyLineEx {

using EnumPix::FloatReadAhead;
using EnumPix::PairReadAhead;
using KymarBlockData::PixelRow;
using KymarBlockData::PutSegment;
using KymarBlockData::Scaling;

// Values spread over their pixels as steps: a change of value is a vertical segment in the
// column where the new value starts, a run of equal values a one-pixel-high segment per
// column, a missing value a gap.
class EnumStep final : public KymarBlockData::CopyableComObject<IPolyLineEnumEx> {
public:
    // There is no sample offset or window here: value i starts at pixel i * m_width, and the seek
    // starts from firstPixel.
    EnumStep(IEnumFloatEx* source, int32_t num, int32_t den, int64_t firstPixel, const Scaling& scaling)
        : m_buffer(source), m_scaling(scaling), m_pixel(firstPixel)
    {
        m_width = static_cast<double>(den) / static_cast<double>(num);
        m_buffer.Open();
        const auto s = static_cast<int64_t>(static_cast<double>(m_pixel) / m_width);
        const int64_t d = m_buffer.IndexAtRead();
        const int64_t advanced = m_buffer.Advance(s - d);
        m_positioned = advanced == s - d;
        m_next = static_cast<double>(d + advanced) * m_width;
    }
    EnumStep(const EnumStep& other) = default;

    HRESULT Next(int32_t x, int32_t pixels, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* pixelsDone) override
    {
        int32_t written = 0;
        int32_t done = 0;
        // Each segment takes two points, so an odd maximum is rounded down: 7 points leave room
        // for three segments.
        const int32_t room = std::max(maxPoints, 0) & ~1;
        if (m_positioned || Reposition()) {
            if (m_buffer.Empty())
                m_buffer.Fill();
            while (done < pixels && written + 2 <= room) {
                if (m_pixel >= static_cast<int64_t>(m_next)) {
                    if (m_buffer.Empty())
                        break;
                    // Row and validity outlive the call, so a jump that falls on the first column
                    // of a later Next is still drawn.
                    m_previousY = m_currentY;
                    m_previousValid = m_currentValid;
                    const float value = m_buffer.Current();
                    m_currentValid = !IsMissing(value);
                    // A missing value leaves the old row in place. Its validity flag keeps it from
                    // being drawn and, as the previous one at the next value, keeps a jump from
                    // being drawn across the gap.
                    if (m_currentValid)
                        m_currentY = PixelRow(value, m_scaling);
                    m_next += m_width;
                    m_buffer.Step();
                }
                // A full point array or pixel count can end this in the middle of a value; m_pixel
                // and m_next then let the next call go on inside the same value.
                while (m_pixel < static_cast<int64_t>(m_next) && done < pixels && written + 2 <= room) {
                    const LONG column = x + done;
                    // The end row is one more than the larger row, so equal rows still give a
                    // segment: rows 5 and 5 give 5 to 6, rows 5 and 9 give 5 to 10.
                    if (m_previousValid && m_currentValid)
                        PutSegment(points, written, column, std::min(m_previousY, m_currentY), column,
                                   std::max(m_previousY, m_currentY) + 1);
                    else if (m_currentValid)
                        PutSegment(points, written, column, m_currentY, column + 1, m_currentY);
                    ++m_pixel;
                    ++done;
                    // Limits the jump to the value's first column; in the columns after it both
                    // rows are the same.
                    m_previousY = m_currentY;
                }
            }
        }
        if (pointsWritten)
            *pointsWritten = written;
        if (pixelsDone)
            *pixelsDone = done;
        return done == pixels || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
    }

    HRESULT Skip(int64_t pixels, int64_t* skipped) override
    {
        const int64_t old = m_pixel;
        m_pixel = std::max<int64_t>(m_pixel + pixels, 0);
        // The row drawn before the skip is no neighbour of the new pixel, so no jump may start
        // from it.
        m_previousValid = m_currentValid = false;
        HRESULT provisional = S_FALSE;
        if (pixels <= 0) {
            // As in the triple enumerator, a move back waits for Next, while a move forward asks
            // the source now to learn how far it gets.
            m_positioned = false;
        } else {
            const auto s = static_cast<int64_t>(static_cast<double>(m_pixel) / m_width);
            const int64_t d = m_buffer.IndexAtRead();
            const int64_t advanced = m_buffer.Advance(s - d);
            if (advanced == s - d) {
                m_positioned = true;
                m_next = static_cast<double>(d + advanced) * m_width;
            } else {
                m_pixel = static_cast<int64_t>(m_width * static_cast<double>(d + advanced + 1));
                m_positioned = false;
            }
            provisional = advanced == s - d || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
        }
        const int64_t done = m_pixel - old;
        if (skipped)
            *skipped = done;
        return done == pixels ? S_OK : provisional;
    }

    HRESULT Clone(IPolyLineEnumEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* made = new (std::nothrow) EnumStep(*this);
        if (made && !made->m_buffer.Valid()) {
            made->Release();
            made = nullptr;
        }
        *copy = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetPosition(int64_t* pixel) override
    {
        if (!pixel)
            return E_POINTER;
        *pixel = m_pixel;
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override { return EnumPix::MayGrowOf(m_buffer, answer); }
    HRESULT GetCurrentValue(double* low, double* high) override
    {
        if (!low || !high)
            return E_POINTER;
        // Low and high are both the unscaled value at the read position. With nothing buffered
        // they get the fixed bit pattern, and the call fails.
        if (m_buffer.Empty()) {
            *low = *high = std::bit_cast<double>(EnumPix::kNothingBufferedBits);
            return E_FAIL;
        }
        *low = *high = m_buffer.Current();
        return S_OK;
    }

private:
    ~EnumStep() override = default;

    bool Reposition()
    {
        const auto s = static_cast<int64_t>(static_cast<double>(m_pixel) / m_width);
        const int64_t d = m_buffer.IndexAtRead();
        if (m_buffer.Advance(s - d) != s - d)
            return false;
        m_positioned = true;
        m_next = static_cast<double>(s) * m_width;
        return true;
    }

    FloatReadAhead m_buffer;
    Scaling m_scaling;
    double m_width = 1;
    double m_next = 0;
    int64_t m_pixel = 0;
    bool m_positioned = true;
    LONG m_currentY = 0;
    LONG m_previousY = 0;
    bool m_currentValid = false;
    bool m_previousValid = false;
};

// Vertical segments from per-pixel (min, max) pairs that are already pixel rows.
class EnumRange final : public KymarBlockData::CopyableComObject<IPolyLineEnumEx> {
public:
    // One pair is one pixel, so the buffer's index serves as the pixel position and no boundary
    // has to be kept.
    explicit EnumRange(IEnumPairFloatPixEx* source) : m_buffer(source) { m_buffer.Open(); }
    EnumRange(const EnumRange& other) = default;

    HRESULT Next(int32_t x, int32_t pixels, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* pixelsDone) override
    {
        int32_t written = 0;
        int32_t done = 0;
        const int32_t room = std::max(maxPoints, 0) & ~1;
        if (m_buffer.Empty())
            m_buffer.Fill();
        while (done < pixels && written + 2 <= room && !m_buffer.Empty()) {
            const PairFloat pair = m_buffer.Current();
            // A pair with a missing end uses up its column without a segment, so later pairs keep
            // their place.
            if (!IsMissing(pair.minimum) && !IsMissing(pair.maximum)) {
                // Rows far outside are cut to the limit before the cast to LONG. Within it, rows
                // 3.2 and 7.9 give a segment from 3 to 8, as 7.9 + 1 is truncated.
                const double low = std::clamp<double>(pair.minimum, -KymarBlockData::kPixelLimit,
                                                      KymarBlockData::kPixelLimit);
                const double high = std::clamp<double>(pair.maximum, -KymarBlockData::kPixelLimit,
                                                       KymarBlockData::kPixelLimit);
                const LONG column = x + done;
                PutSegment(points, written, column, static_cast<LONG>(low), column, static_cast<LONG>(high + 1));
            }
            ++done;
            m_buffer.Step();
        }
        if (pointsWritten)
            *pointsWritten = written;
        if (pixelsDone)
            *pixelsDone = done;
        // A full point array ends the call early, with S_OK while pairs are buffered; pixelsDone
        // tells the caller how many columns were covered.
        return done == pixels || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
    }

    HRESULT Skip(int64_t pixels, int64_t* skipped) override
    {
        // Moves at once in both directions, and stopping at the first pixel is left to the source.
        const int64_t done = m_buffer.Advance(pixels);
        if (skipped)
            *skipped = done;
        return done == pixels || !m_buffer.Empty() ? S_OK : m_buffer.LastResult();
    }

    HRESULT Clone(IPolyLineEnumEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* made = new (std::nothrow) EnumRange(*this);
        if (made && !made->m_buffer.Valid()) {
            made->Release();
            made = nullptr;
        }
        *copy = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetPosition(int64_t* pixel) override
    {
        if (!pixel)
            return E_POINTER;
        *pixel = m_buffer.IndexAtRead();
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override { return EnumPix::MayGrowOf(m_buffer, answer); }
    HRESULT GetCurrentValue(double*, double*) override { return E_NOTIMPL; }

private:
    ~EnumRange() override = default;

    PairReadAhead m_buffer;
};

} // namespace EnumPolyLineEx
