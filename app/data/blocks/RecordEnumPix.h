/*
 * Turns a channel's stored samples into a stream, either one reduced item per pixel or one float
 * per sample, by reading runs straight out of the blocks that a RecordWalk holds open. Both
 * enumerators keep a sample index in step with the walk's cursor, open a block only when one is
 * needed, and go on to the next segment once the current one is used up and complete. When the
 * data runs out while the walk is not complete, they stop with S_OK and a short count, and a later
 * call resumes at the same sample. The reducer also carries a half-gathered pixel in its policy
 * between calls, so every repositioning has to reset that policy.
 */
#pragma once
// The per-pixel reducers of a channel's record and the plain value enumerator of a record.
// Pixel k starts at sample trunc(k x s + o): one multiplication per pixel boundary, so a
// pixel always covers whole samples and no sample is counted twice.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <boost/rational.hpp>

#include "app/data/blocks/PixelPolicies.h"
#include "app/data/blocks/RecordWalk.h"
#include "app/data/trace/ColumnRange.h"
#include "app/data/trace/FoldValues.h"
#include "platform/com/ComObject.h"

namespace KymarBlockData {

using Ratio = boost::rational<int64_t>;

// The upper clamp of sample indices until SeekPixel sets a narrower one; it equals INT32_MAX, so a
// clamped position fits int32_t.
inline constexpr int32_t kMaxSampleIndex = 0x7FFFFFFF;

// The arguments every reducer is made from.
struct ReducerSetup {
    // Passed on to the walk, which the live-length queries go through as well.
    IKymarData2* recording = nullptr;
    uint32_t flags = 0;
    int32_t channel = 0;
    Ratio q{1};  // ticks per pixel
    Ratio p{1};  // samples per pixel
    // Also the initial origin: pixel 0 starts at this sample position, which may be fractional.
    double x0 = 0;  // the creating block's sample offset
    double samplesPerTick = 1;  // the creating block's
    int64_t firstPixel = 0;
    int32_t record = 0;
    // Exclusive. SeekPixel later lifts this limit and bounds the pixels by sample index instead.
    int64_t endPixel = 0;
    Scaling scaling;
    bool live = false;
};

// Policy supplies Item and Interface and does the reducing through Reset, Accumulate, Emit and
// Finish. Between calls the policy holds the samples of pixel m_pixel gathered so far, and m_index
// is the next sample to read.
template <typename T, typename Policy>
class RecordEnumPix final : public ComObject<typename Policy::Interface> {
public:
    using Interface = typename Policy::Interface;
    using Item = typename Policy::Item;

    // Throws boost::bad_rational for a zero numerator of q.
    explicit RecordEnumPix(const ReducerSetup& setup)
        : m_walk(setup.recording, setup.flags, setup.channel, setup.record, setup.live, setup.samplesPerTick, setup.x0),
          m_q(setup.q),
          m_p(setup.p), m_invQ(Ratio(1) / setup.q), m_x0(setup.x0), m_origin(setup.x0), m_endPixel(setup.endPixel),
          m_scaling(setup.scaling), m_live(setup.live)
    {
        // The ratios become doubles before GoToPixel, which multiplies by m_s. With p = 10 samples
        // and q = 4 ticks per pixel, m_s is 10 and m_r is 2.5 samples per tick.
        m_s = boost::rational_cast<double>(m_p);
        m_r = boost::rational_cast<double>(m_p / m_q);
        GoToPixel(setup.firstPixel);
        // Comes after GoToPixel, which may have pulled m_index back to the live length; the mean
        // is divided by the distance from this start.
        m_policy.Reset(m_index);
    }
    // The base is default-constructed, not copied, so reference counting starts afresh. The policy
    // is copied with its partial pixel, so a clone taken in mid-pixel continues exactly where the
    // source stands.
    RecordEnumPix(const RecordEnumPix& other)
        : ComObject<Interface>(), m_walk(other.m_walk), m_q(other.m_q), m_p(other.m_p), m_invQ(other.m_invQ),
          m_s(other.m_s), m_r(other.m_r), m_x0(other.m_x0), m_origin(other.m_origin),
          m_minIndex(other.m_minIndex), m_maxIndex(other.m_maxIndex), m_pixel(other.m_pixel),
          m_endPixel(other.m_endPixel), m_index(other.m_index), m_scaling(other.m_scaling), m_live(other.m_live),
          m_policy(other.m_policy)
    {
    }

    HRESULT Next(int32_t count, Item* out, int32_t* fetched) override
    {
        // Cleared before the pointer check, so a failed call reports nothing fetched.
        if (fetched)
            *fetched = 0;
        if (count > 0 && !out)
            return E_POINTER;
        // A negative count is treated as 0, and a position at or past the end gives no items.
        const int64_t items = std::clamp<int64_t>(m_endPixel - m_pixel, 0, std::max(count, 0));
        int32_t written = 0;
        // The loop below does not refresh a block itself, so one used up by an earlier call is
        // refreshed here before its bounds are tested again.
        if (m_walk.HasBlock()) {
            if (m_walk.m_current >= m_walk.m_end)
                m_walk.Refresh();
        } else {
            OpenAtCurrent();
        }
        bool stop = false;
        while (written < items && !stop) {
            // The pixel's end before clamping. Past m_maxIndex the pixel is cut short, emitted,
            // and ends the loop: with m_s = 4, origin 0 and m_maxIndex 10, pixel 2 would end at
            // 12, so it covers samples 8 and 9 only.
            const double raw = static_cast<double>(m_pixel + 1) * m_s + m_origin;
            const bool limited = raw > static_cast<double>(m_maxIndex);
            // Exclusive end. Below one sample per pixel it can equal m_index; the pixel is then
            // emitted without a new sample, and a continuous policy shows the previous pixel's
            // last one.
            const int32_t end = SampleIndexOf(m_pixel + 1);
            while (m_index < end) {
                if (!m_walk.HasBlock()) {
                    stop = true;
                    break;
                }
                if (m_walk.m_current >= m_walk.m_end) {
                    // More samples may follow, so the partial pixel stays in the policy and is not
                    // emitted; the next call adds to it.
                    if (!m_walk.m_complete) {
                        stop = true;
                        break;
                    }
                    if (!m_walk.OpenNextSegment()) {
                        // The record is over. Finish emits the last, shorter pixel, but only if it
                        // has gathered samples, so a record ending exactly on a pixel boundary
                        // gets no extra item.
                        if (m_walk.m_complete && m_policy.Finish(out[written], m_index, m_scaling)) {
                            ++written;
                            ++m_pixel;
                        }
                        stop = true;
                        break;
                    }
                    // Goes back to the bounds test, because the segment just opened may hold no
                    // samples.
                    continue;
                }
                // A pixel may straddle blocks: if it needs 5 samples and the block has 2 left,
                // this takes 2 and a later round takes 3. The cursor and m_index must advance by
                // the same amount.
                const int64_t take = std::min<int64_t>(m_walk.m_end - m_walk.m_current, end - m_index);
                m_policy.Accumulate(m_walk.m_current, m_walk.m_current + take);
                m_walk.m_current += take;
                m_index += static_cast<int32_t>(take);
            }
            if (stop)
                break;
            m_policy.Emit(out[written++], end, m_scaling);
            ++m_pixel;
            if (limited)
                break;
        }
        if (fetched)
            *fetched = written;
        // S_FALSE means short for good; a short count with S_OK means that more may come.
        return written < count && m_walk.m_complete ? S_FALSE : S_OK;
    }

    // Moves by whole pixels, backwards for a negative count, and reports the distance really
    // moved. It tries the open block first and reopens the walk only when the target lies
    // elsewhere; where the data ends before the target, it settles on an earlier pixel.
    HRESULT Skip(int64_t pixels, int64_t* skipped) override
    {
        const int64_t old = m_pixel;
        // Saturating, so a huge count lands on the end instead of wrapping round to a negative
        // pixel.
        int64_t target = std::clamp<int64_t>(SaturatedAdd(m_pixel, pixels), 0, m_endPixel);
        int32_t t = SampleIndexOf(target);
        bool moved = false;
        if (m_walk.HasBlock()) {
            if (!m_walk.m_complete)
                m_walk.Refresh();
            if (t >= m_walk.BlockFirstIndex() && t < m_walk.BlockEndIndex()) {
                m_walk.MoveTo(t);
                // The target lies beyond what a live block holds, so the move stops at the pixel
                // of its last sample. With m_s = 4, origin 0 and a block ending at 10, sample 9
                // gives pixel 2, which starts at sample 8. The non-empty test makes sure there is
                // a last sample.
                moved = true;
            } else if (t >= m_walk.BlockEndIndex() && m_walk.IsBlockLive() &&
                       m_walk.BlockEndIndex() > m_walk.BlockFirstIndex()) {
                target = PixelOfSample(m_walk.BlockEndIndex() - 1);
                t = SampleIndexOf(target);
                if (t >= m_walk.BlockFirstIndex() && t < m_walk.BlockEndIndex())
                    m_walk.MoveTo(t);
                moved = true;
            }
        }
        if (!moved) {
            int32_t at = t;
            // OpenAt may lower the index it is given; a lower value means that the wanted sample
            // was not reached.
            m_walk.OpenAt(at);
            if (at < t) {
                target = PixelOfSample(at);
                t = SampleIndexOf(target);
                // The start of the pixel chosen instead can lie before the block just opened,
                // which then has to be opened again at that start.
                if (m_walk.HasBlock() && t < m_walk.BlockFirstIndex()) {
                    int32_t again = t;
                    m_walk.OpenAt(again);
                } else if (m_walk.HasBlock()) {
                    m_walk.MoveTo(std::min<int64_t>(t, m_walk.BlockEndIndex()));
                }
            }
        }
        // The lower clamp can be negative after SeekPixel, but reading starts at sample 0 at the
        // earliest.
        m_index = std::max(t, 0);
        // Drops any partial pixel, and with it the last sample from which a continuous policy
        // would have joined the next pixel.
        m_policy.Reset(m_index);
        const int64_t done = target - old;
        if (skipped)
            *skipped = done;
        m_pixel = target;
        if (done == pixels)
            return S_OK;
        // While the record may still grow, a short move also returns S_OK, so callers must look at
        // skipped.
        return m_walk.m_complete ? S_FALSE : S_OK;
    }

    HRESULT Reset() override { return E_NOTIMPL; }

    HRESULT Clone(Interface** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) RecordEnumPix(*this);
        return *copy ? S_OK : E_OUTOFMEMORY;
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
        // The ratio handed out is 1/q, pixels per tick: q = 5/2 gives num 2 and den 5.
        ratio->num = static_cast<int32_t>(m_invQ.numerator());
        ratio->den = static_cast<int32_t>(m_invQ.denominator());
        return S_OK;
    }

    // The answer is given twice, in the variable and as S_OK or S_FALSE; both are success codes,
    // so a plain failure test does not tell them apart.
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        if (!answer)
            return E_POINTER;
        *answer = m_walk.m_complete ? VARIANT_FALSE : VARIANT_TRUE;
        return m_walk.m_complete ? S_FALSE : S_OK;
    }

    // Re-bases pixel 0 on firstTick plus a fraction of a tick and limits reading to the samples
    // between the two ticks. With m_x0 = 0, m_r = 2, m_s = 8, ticks 10 to 15 and fraction -1, the
    // origin is 18 and the limits are 20 and 30: pixel 0 covers samples 20 to 25, pixel 1 covers
    // 26 to 29.
    HRESULT SeekPixel(double fraction, int32_t firstTick, int32_t lastTick) override
    {
        HRESULT result = S_OK;
        // Written as a negated range test so that NaN is refused too. The seek is still carried
        // out with fraction 0, so the position changes even when E_INVALIDARG is returned.
        if (!(fraction >= -boost::rational_cast<double>(m_q) && fraction <= 0)) {
            result = E_INVALIDARG;
            fraction = 0;
        }
        m_origin = (fraction + firstTick) * m_r + m_x0;
        m_minIndex = ToIndex(m_x0 + firstTick * m_r);
        m_maxIndex = ToIndex(m_x0 + lastTick * m_r);
        // From here on m_maxIndex, not a pixel count, ends the enumeration.
        m_endPixel = INT64_MAX;
        // Needs the new origin and limits, since it computes m_index from them.
        GoToPixel(0);
        // A block that does not hold m_index is let go, so that the next call of Next opens one at
        // the right sample.
        if (m_walk.HasBlock() && (m_index < m_walk.BlockFirstIndex() || m_index >= m_walk.BlockEndIndex()))
            m_walk.ReleaseBlock();
        else if (m_walk.HasBlock())
            m_walk.MoveTo(m_index);
        m_policy.Reset(m_index);
        return result;
    }

private:
    // Private, so the object cannot live on the stack or be deleted directly from outside.
    ~RecordEnumPix() override = default;

    static int64_t SaturatedAdd(int64_t a, int64_t b)
    {
        int64_t sum = 0;
        // A sum overflows only when both operands have the same sign, so the sign of b tells which
        // end was passed.
        if (__builtin_add_overflow(a, b, &sum))
            return b < 0 ? INT64_MIN : INT64_MAX;
        return sum;
    }
    static int32_t ToIndex(double value)
    {
        // Only NaN differs from itself. Clamping would let it through, and converting it, or a
        // value out of range, to an integer is undefined.
        if (!(value == value))
            return 0;
        return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    }
    int32_t SampleIndexOf(int64_t pixel) const
    {
        // Clamped while still a double, so that the conversion is defined; it then truncates. With
        // m_s = 2.5 and origin 0, pixels 0 to 3 start at samples 0, 2, 5 and 7.
        const double at = static_cast<double>(pixel) * m_s + m_origin;
        return static_cast<int32_t>(
            std::clamp(at, static_cast<double>(m_minIndex), static_cast<double>(m_maxIndex)));
    }
    // The reverse of SampleIndexOf before truncation: with origin 1 and m_s = 2.5, sample 7 gives
    // 2.4, so pixel 2, which starts at sample 6. Without a positive width there is nothing to
    // divide by, and the current pixel is kept.
    int64_t PixelOfSample(int64_t sample) const
    {
        if (m_s <= 0)
            return m_pixel;
        return static_cast<int64_t>((static_cast<double>(sample) - m_origin) / m_s);
    }

    // Sets the pixel and sample index only; callers must bring the walk and the policy into line.
    // On a live channel a position beyond the recorded length is pulled back to the pixel at that
    // length; if the length cannot be had, the position stays as asked.
    void GoToPixel(int64_t pixel)
    {
        m_pixel = pixel;
        m_index = SampleIndexOf(pixel);
        if (!m_live)
            return;
        int32_t ticks = 0;
        if (m_walk.Recording()->GetLiveChannelTicks(0, m_walk.Channel(), &ticks) != S_OK)
            return;
        // The live length is in ticks; the walk counts samples.
        const int64_t length = m_walk.SampleOfTick(ticks);
        if (m_index > length) {
            m_pixel = PixelOfSample(length);
            m_index = SampleIndexOf(m_pixel);
        }
    }

    void OpenAtCurrent()
    {
        // A copy, because OpenAt may change its argument while m_index must stay.
        int32_t at = m_index;
        // The sample given to pixel 0 below is folded in without moving the cursor, so the pixel
        // it belongs to counts it as well: at m_s = 0.25 and origin 0, pixel 0 shows sample 0 and
        // pixel 3 reads it.
        if (m_walk.OpenAt(at) < 0)
            return;
        // Pixel 0 is never empty: when it holds no sample of its own it shows the one it starts at.
        if (m_pixel == 0 && SampleIndexOf(1) == m_index && m_walk.m_current < m_walk.m_end)
            m_policy.Accumulate(m_walk.m_current, m_walk.m_current + 1);
    }

    RecordWalk<T> m_walk;
    Ratio m_q;
    Ratio m_p;
    Ratio m_invQ;
    double m_s = 1;
    double m_r = 1;
    double m_x0 = 0;
    // The sample position of pixel 0's left edge, fractional and possibly before m_minIndex.
    double m_origin = 0;
    int32_t m_minIndex = 0;
    int32_t m_maxIndex = kMaxSampleIndex;
    int64_t m_pixel = 0;
    int64_t m_endPixel = 0;
    // Always changed together with the walk's cursor while samples are read.
    int32_t m_index = 0;
    Scaling m_scaling;
    bool m_live = false;
    Policy m_policy;
};

// The plain values of a channel's record across its segments; unscaled, or scaled by one
// positive float multiply, it folds runs of them into a range straight from the blocks.
template <typename T>
class RecordEnum final : public ComObject<IEnumFloatEx, IFoldFloatValues> {
public:
    // A null scaling means raw values; otherwise it points to the scale and then the offset. first
    // and end are sample indices, end exclusive.
    RecordEnum(IKymarData2* recording, uint32_t flags, int32_t channel, int32_t first, int32_t record, int32_t end,
               const double* scaling, bool live, double samplesPerTick = 1, double sampleOffset = 0)
        : m_walk(recording, flags, channel, record, live, samplesPerTick, sampleOffset), m_index(first), m_end(end)
    {
        if (scaling) {
            m_scaling = Scaling{scaling[0], scaling[1]};
            m_scaled = true;
            // A 24-bit float scale times a 16-bit sample fits a double exactly, so the float
            // product rounds to the same value as ScaleValue. A scale of 0.5 qualifies; 0.1 does
            // not, because it changes when narrowed to float.
            m_singleMultiply = std::is_same_v<T, int16_t> && scaling[1] == 0 &&
                               static_cast<double>(static_cast<float>(scaling[0])) == scaling[0];
        }
        int32_t ticks = 0;
        // The end is cut to the live length at construction and is not raised afterwards.
        if (live && recording->GetLiveChannelTicks(0, channel, &ticks) == S_OK)
            m_end = static_cast<int32_t>(std::min<int64_t>(m_end, m_walk.SampleOfTick(ticks)));
    }
    RecordEnum(const RecordEnum& other)
        : ComObject<IEnumFloatEx, IFoldFloatValues>(), m_walk(other.m_walk), m_index(other.m_index), m_end(other.m_end),
          m_scaling(other.m_scaling), m_scaled(other.m_scaled), m_singleMultiply(other.m_singleMultiply)
    {
    }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (count > 0 && !values)
            return E_POINTER;
        return Walk(count, fetched, [&](const T* from, int32_t take, int32_t written) {
            constexpr bool kShorts = std::is_same_v<T, int16_t>;
            // Short runs and processors without AVX2 take the scalar loops, which test this flag
            // so that each run is converted once.
            const bool vectors = kShorts && take >= kVectorScanAt && scan::HaveScanAvx2();
            if (m_singleMultiply) {
                // Exact in float: a float scale times a sample, rounded once either way.
                const auto scale = static_cast<float>(m_scaling.scale);
                if constexpr (kShorts) {
                    if (vectors)
                        scan::ScaledFloatsOfInt16Avx2(from, take, scale, values + written);
                }
                for (int32_t i = 0; !vectors && i < take; ++i)
                    values[written + i] = static_cast<float>(from[i]) * scale;
            } else if (m_scaled) {
                // The general path adds the offset before multiplying: sample 2 with offset 1 and
                // scale 3 gives 9.
                for (int32_t i = 0; i < take; ++i)
                    values[written + i] = ScaleValue(static_cast<double>(from[i]), m_scaling);
            } else {
                if constexpr (kShorts) {
                    if (vectors)
                        scan::FloatsOfInt16Avx2(from, take, values + written);
                }
                for (int32_t i = 0; !vectors && i < take; ++i)
                    values[written + i] = static_cast<float>(from[i]);
            }
        });
    }

    // The values Next would give run through their order once a 16-bit run's least and
    // greatest samples are known: a positive float multiply keeps the order, and neither
    // makes a NaN or a negative zero.
    HRESULT FoldNext(int32_t count, float* low, float* high, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!low || !high)
            return E_POINTER;
        const bool shorts = std::is_same_v<T, int16_t>;
        // Refused before anything moves, so the caller can still read the same values with Next.
        // Scaled float samples are refused as well, since m_singleMultiply is set for 16-bit
        // samples only.
        if (m_scaled && !(shorts && m_singleMultiply && m_scaling.scale > 0))
            return E_NOTIMPL;
        return Walk(count, fetched, [&](const T* from, int32_t take, int32_t) {
            if constexpr (std::is_same_v<T, int16_t>) {
                // Starts as an inverted range, so the first sample sets both ends. Samples -3, 5
                // and 2 at scale 0.5 give -1.5 and 2.5, which then widen the caller's range.
                int16_t least = INT16_MAX;
                int16_t most = INT16_MIN;
                ScanMinMax(from, from + take, least, most);
                float ends[2] = {static_cast<float>(least), static_cast<float>(most)};
                if (m_singleMultiply) {
                    const auto scale = static_cast<float>(m_scaling.scale);
                    ends[0] *= scale;
                    ends[1] *= scale;
                }
                ScanMinMax(ends, ends + 2, *low, *high);
            } else {
                ScanMinMax(from, from + take, *low, *high);
            }
        });
    }

    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        // Added in 64 bits so that a large count cannot overflow, then held between 0 and m_end.
        const int64_t wanted = std::clamp<int64_t>(int64_t{m_index} + count, 0, m_end);
        auto target = static_cast<int32_t>(wanted);
        if (m_walk.HasBlock() && !m_walk.m_complete)
            m_walk.Refresh();
        if (m_walk.HasBlock() && target >= m_walk.BlockFirstIndex() && target < m_walk.BlockEndIndex()) {
            m_walk.MoveTo(target);
        } else {
            int32_t at = target;
            m_walk.OpenAt(at);
            // Where the walk could only open earlier, the position follows it back, and skipped
            // reports the shorter move.
            target = std::min(target, at);
        }
        const int32_t done = target - m_index;
        m_index = target;
        if (skipped)
            *skipped = done;
        if (done == count)
            return S_OK;
        return m_walk.m_complete ? S_FALSE : S_OK;
    }

    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) RecordEnum(*this);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        if (!position)
            return E_POINTER;
        *position = m_index;
        return S_OK;
    }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        if (!answer)
            return E_POINTER;
        *answer = m_walk.m_complete ? VARIANT_FALSE : VARIANT_TRUE;
        return m_walk.m_complete ? S_FALSE : S_OK;
    }

private:
    ~RecordEnum() override = default;

    // Hands up to count next samples to run as (samples, how many, how many before them),
    // run by run within blocks, and moves on past them.
    template <typename Run>
    HRESULT Walk(int32_t count, int32_t* fetched, const Run& run)
    {
        const int64_t items = std::clamp<int64_t>(int64_t{m_end} - m_index, 0, std::max(count, 0));
        if (m_walk.HasBlock()) {
            if (m_walk.m_current >= m_walk.m_end)
                m_walk.Refresh();
        } else {
            // Opened on a copy, so m_index stays put even if the walk opens elsewhere.
            int32_t at = m_index;
            m_walk.OpenAt(at);
        }
        int32_t written = 0;
        while (written < items && m_walk.HasBlock()) {
            if (m_walk.m_current >= m_walk.m_end) {
                // A used-up block that is not complete ends the call; only a complete one leads on
                // to the next segment.
                if (!m_walk.m_complete || !m_walk.OpenNextSegment())
                    break;
                continue;
            }
            const auto take = static_cast<int32_t>(std::min<int64_t>(m_walk.m_end - m_walk.m_current, items - written));
            // Called before the cursor moves, so the pointer and written both describe the start
            // of this run.
            run(m_walk.m_current, take, written);
            m_walk.m_current += take;
            written += take;
            m_index += take;
        }
        if (fetched)
            *fetched = written;
        return written < count && m_walk.m_complete ? S_FALSE : S_OK;
    }

    RecordWalk<T> m_walk;
    int32_t m_index = 0;
    int32_t m_end = 0;
    // Applied only when m_scaled is set.
    Scaling m_scaling;
    bool m_scaled = false;
    // Set only together with m_scaled, and tested before it in Next to pick the quicker path.
    bool m_singleMultiply = false;
};

} // namespace KymarBlockData
