/*
 * Computes moving averages, triangular averages and a sliding normalisation from running sums,
 * adjusting them by the sample that enters and the one that leaves instead of adding up the whole
 * window again. The window framework calls SetLength, then Start, then Prime on the first window;
 * edge and steady outputs both read the sums that Prime left. m_firstAfterPrime lets the first
 * steady output use those sums unchanged, and m_countdown silences outputs around a bad sample in
 * the triangular filter and the normaliser. The variants in seconds keep their text and turn it
 * into lengths in Start, before the base Start lays out the buffer.
 */
#include "calc/filters/Smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "calc/filters/EnumCopy.h"

namespace CalcEnumFilter {

namespace {

constexpr uint32_t kExponentBits = 0x7F800000u;

double UnsetMark() { return std::bit_cast<double>(kCalcUnsetEntryBits); }
// Compares bits rather than values, so the test would hold even for a NaN pattern, which never
// equals itself.
bool IsUnset(double value) { return std::bit_cast<uint64_t>(value) == kCalcUnsetEntryBits; }

// A number of samples from seconds, kept inside the range the lengths are limited to.
int64_t Samples(double seconds, double secsPerTick)
{
    const double samples = seconds / secsPerTick;
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // counts.
    if (!(samples > 0))
        return 0;
    // The fraction is dropped: 0.25 s at 0.1 s per sample gives 2. The limit is applied before the
    // cast because casting a double beyond the integer's range is undefined.
    return samples < 4e9 ? static_cast<int64_t>(samples) : int64_t{4000000000};
}

// The seconds variants keep their text as it stands and convert it at the next Start.
HRESULT KeepSecondsText(IAutoKelString* text, int32_t* changeFlags, Kel::String& params, double& convertedFor)
{
    params = Kel::String(text);
    // No real sampling interval is -1, so the next Start sees a difference and converts the new
    // text even if the interval has not changed.
    convertedFor = -1.0;
    if (changeFlags)
        *changeFlags = kCalcChangeWindowed;
    return S_OK;
}

// A comb filter's length from its seconds text (0 without a number), at secsPerTick.
int32_t CombLengthOf(const Kel::String& params, double secsPerTick)
{
    auto in = ClassicInput(params);
    double seconds = 0;
    if (!(in >> seconds))
        seconds = 0;
    // The limit comes before the narrowing cast, since Samples can return 4000000000, which does
    // not fit in 32 bits. A result of 0 becomes the minimum length later, in OddLength.
    return static_cast<int32_t>(std::min<int64_t>(Samples(seconds, secsPerTick), RunningSumBase::kMaxLength));
}

} // namespace

// The mask leaves out the sign bit, so negative infinities and NaNs of either sign are caught by
// the one comparison.
bool IsBadSample(float value) { return (std::bit_cast<uint32_t>(value) & kExponentBits) == kExponentBits; }

// Gathers the result over the whole array without leaving early, which keeps branches out of the
// loop body. An empty range gives false.
bool AnyBad(const float* values, int32_t n)
{
    uint32_t bad = 0;
    for (int32_t i = 0; i < n; ++i)
        bad |= static_cast<uint32_t>((std::bit_cast<uint32_t>(values[i]) & kExponentBits) == kExponentBits);
    return bad != 0;
}

// ---- RunningSumBase -----------------------------------------------------------------------

int32_t RunningSumBase::OddLength(int64_t n)
{
    // Even lengths go up by one, so 100 becomes 101. Both limits are odd, so the clamp cannot make
    // the result even again; 0 becomes 1 and then 3.
    if (n % 2 == 0)
        ++n;
    return static_cast<int32_t>(std::clamp<int64_t>(n, kMinLength, kMaxLength));
}

// Drops the state of the previous run before the base class resets its pointers. The sums
// themselves are left alone, because Prime rebuilds them before a full window is used.
HRESULT RunningSumBase::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                              double secsPerTick, int32_t dataFlags)
{
    m_countdown = 0;
    m_edgeMean = UnsetMark();
    m_firstAfterPrime = false;
    return FIRFilterEnumBase::Start(segment, count, sources, units, secsPerTick, dataFlags);
}

void RunningSumBase::Restart()
{
    m_countdown = 0;
    m_edgeMean = UnsetMark();
    m_firstAfterPrime = false;
}

double RunningSumBase::RangeMean(int32_t first, int32_t last)
{
    // The first call after a restart fixes the answer and later calls return it whatever range
    // they pass. This keeps the edge outputs of a short record from adding up the same samples
    // again for each value.
    if (!IsUnset(m_edgeMean))
        return m_edgeMean;
    double sum = 0;
    for (int32_t i = first; i < last; ++i)
        sum += *At(i);
    // An empty range has mean 0, which avoids a division by zero.
    m_edgeMean = last > first ? sum / (last - first) : 0.0;
    return m_edgeMean;
}

// ---- CombFilter1 --------------------------------------------------------------------------

void CombFilter1::SetLength(int32_t n)
{
    SizeWindow(OddLength(n));
    m_scale = 1.0 / m_length;
    m_lengthPlusOne = m_length + 1;
}

// Sums the last m_length samples of the range. With fewer samples the sum is left as it was, and
// StartEdgeValue uses RangeMean instead, by the same length test.
void CombFilter1::Prime(int32_t first, int32_t last)
{
    if (last - first < m_length)
        return;
    m_sum = 0;
    for (int32_t i = last - m_length; i < last; ++i)
        m_sum += *At(i);
    // The first steady window is the one just summed, so its output must not add or remove a
    // sample.
    m_firstAfterPrime = true;
}

// Needs one readable sample in front of the window, window[-1], which is the one that leaves. With
// length 3 and samples 1 2 3 4, the primed sum 6 gives 2; then 6 + 4 - 1 = 9 gives 3.
float CombFilter1::SteadyValue(const float* window)
{
    // Bad samples are not kept out: a NaN that enters stays in the sum.
    if (m_firstAfterPrime)
        m_firstAfterPrime = false;
    else
        m_sum += double{window[m_length - 1]} - window[-1];
    return static_cast<float>(m_sum * m_scale);
}

// Does the work of n SteadyValue calls in one loop and moves the window itself. The caller must
// pass no more than the number of full windows in the buffer, because nothing here checks
// m_windowEnd against m_write.
int32_t CombFilter1::SteadyRun(float* out, int32_t n)
{
    int32_t i = 0;
    if (m_firstAfterPrime && n > 0)
        out[i++] = SteadyValue(At(m_windowStart));
    // Offset by i, so that after a primed first output the loop begins with the sample that enters
    // the second window.
    const float* entering = At(m_windowStart + m_length - 1) + i;
    const float* leaving = entering - m_length;
    double sum = m_sum;
    for (; i < n; ++i, ++entering, ++leaving) {
        sum += double{*entering} - *leaving;
        out[i] = static_cast<float>(sum * m_scale);
    }
    m_sum = sum;
    m_windowStart += n;
    m_windowEnd += n;
    return n;
}

// With a full window, the edge outputs repeat the mean held in m_sum: at the start that of the
// first window, at the end that of the last one. A record shorter than the window gives its
// overall mean for each output.
float CombFilter1::StartEdgeValue(int32_t, int32_t first, int32_t last)
{
    if (last - first < m_length)
        return static_cast<float>(RangeMean(first, last));
    return static_cast<float>(m_sum * m_scale);
}

HRESULT CombFilter1::Clone(ICalcEnum** copy) { return CloneInto(*this, copy); }
HRESULT CombFilter1::Clone(IEnumFloatEx** copy) { return CloneInto(*this, copy); }

// ---- CombFilter2 --------------------------------------------------------------------------

void CombFilter2::SetLength(int32_t n)
{
    SizeWindow(OddLength(n));
    // Two running sums of m_half samples in cascade span 2 * m_half - 1 samples, which is the odd
    // length. For length 5, m_half is 3, the weights are 1 2 3 2 1 and their total is 9, hence the
    // scale of 1 / (m_half * m_half).
    m_half = (m_length + 1) / 2;
    m_halfPlusOne = m_half + 1;
    m_ring.SetSize(m_half);
    m_scale = 1.0 / (static_cast<double>(m_half) * m_half);
}

// Builds both sums and the ring from the last full window. For length 3 and samples 1 2 3, the
// inner sums are 3 and 5, m_s2 is 8, and 8 / 4 gives 2.
void CombFilter2::Prime(int32_t first, int32_t last)
{
    if (last - first < m_length)
        return;
    float* x = m_buffer.begin() + (last - m_length);
    for (int32_t i = 0; i < m_length; ++i) {
        if (IsBadSample(x[i])) {
            // The zero is written into the buffer itself, because the same sample is subtracted
            // again when it leaves, and the sums must lose exactly what they gained.
            x[i] = 0;
            // Later bad samples overwrite the count, and as i rises the largest one stays. With
            // length 5 and a bad sample at 2, the next 7 counted outputs are silenced, start-edge
            // outputs included.
            m_countdown = i + m_length;
        }
    }
    m_s1 = 0;
    for (int32_t i = 0; i < m_half; ++i)
        m_s1 += x[i];
    m_ring[0] = m_s1;
    m_s2 = m_s1;
    for (int32_t i = m_half; i < m_length; ++i) {
        m_s1 += double{x[i]} - x[i - m_half];
        m_s2 += m_s1;
        m_ring[i - m_half + 1] = m_s1;
    }
    // The ring now holds the m_half latest inner sums in order, so slot 0 is the oldest and the
    // first to be replaced.
    m_slot = 0;
    m_firstAfterPrime = true;
}

// Gives the no-value sample while the countdown runs. End-edge calls pass false: they repeat the
// last window, so if that one is silenced, all of them must be.
float CombFilter2::Output(bool countDown)
{
    if (m_countdown > 0) {
        if (countDown)
            --m_countdown;
        return NoValueSample();
    }
    return static_cast<float>(m_s2 * m_scale);
}

float CombFilter2::SteadyValue(const float*)
{
    if (m_firstAfterPrime) {
        m_firstAfterPrime = false;
        return Output(true);
    }
    float* newest = m_buffer.begin() + m_windowEnd - 1;
    if (IsBadSample(*newest)) {
        *newest = 0;
        // A bad newest sample stays inside this window and the next m_length - 1. The maximum
        // keeps a longer count left by Prime.
        m_countdown = std::max(m_countdown, m_length);
    }
    m_s1 += double{*newest} - newest[-m_half];
    double& oldest = m_ring[m_slot];
    // The oldest inner sum is taken out before its slot is overwritten. After samples 1 2 3, a 4
    // makes m_s1 5 + 4 - 2 = 7 and m_s2 8 + 7 - 3 = 12, so the output is 3.
    m_s2 += m_s1 - oldest;
    oldest = m_s1;
    if (++m_slot == m_half)
        m_slot = 0;
    return Output(true);
}

int32_t CombFilter2::SteadyRun(float* out, int32_t n)
{
    int32_t i = 0;
    // Taken before the members are copied into locals, because this call can lower m_countdown and
    // clears the flag.
    if (m_firstAfterPrime && n > 0)
        out[i++] = SteadyValue(At(m_windowStart));
    // The state in locals: the compiler keeps it in registers across the stores.
    float* newest = m_buffer.begin() + m_windowEnd - 1 + i;
    double s1 = m_s1;
    double s2 = m_s2;
    double* const ring = m_ring.begin();
    const int32_t half = m_half;
    const int32_t length = m_length;
    const double scale = m_scale;
    const float noValue = NoValueSample();
    int32_t slot = m_slot;
    int32_t countdown = m_countdown;
    // Without a running countdown or a bad sample among those entering, no output needs a test, so
    // a shorter loop does the whole run and leaves nothing for the general loop below.
    if (countdown == 0 && !AnyBad(newest, n - i)) {
        for (; i < n; ++i, ++newest) {
            s1 += double{*newest} - newest[-half];
            s2 += s1 - ring[slot];
            ring[slot] = s1;
            if (++slot == half)
                slot = 0;
            out[i] = static_cast<float>(s2 * scale);
        }
    }
    for (; i < n; ++i, ++newest) {
        if (IsBadSample(*newest)) {
            *newest = 0;
            countdown = std::max(countdown, length);
        }
        s1 += double{*newest} - newest[-half];
        s2 += s1 - ring[slot];
        ring[slot] = s1;
        if (++slot == half)
            slot = 0;
        if (countdown > 0) {
            --countdown;
            out[i] = noValue;
        } else {
            out[i] = static_cast<float>(s2 * scale);
        }
    }
    // The locals go back to the members so that the next run, or an end-edge output, continues
    // from the last window.
    m_s1 = s1;
    m_s2 = s2;
    m_slot = slot;
    m_countdown = countdown;
    m_windowStart += n;
    m_windowEnd += n;
    return n;
}

float CombFilter2::StartEdgeValue(int32_t, int32_t first, int32_t last)
{
    if (last - first < m_length)
        return static_cast<float>(RangeMean(first, last));
    return Output(true);
}

// Differs from the start edge only in leaving the countdown as it is.
float CombFilter2::EndEdgeValue(int32_t, int32_t first, int32_t last)
{
    if (last - first < m_length)
        return static_cast<float>(RangeMean(first, last));
    return Output(false);
}

HRESULT CombFilter2::Clone(ICalcEnum** copy) { return CloneInto(*this, copy); }
HRESULT CombFilter2::Clone(IEnumFloatEx** copy) { return CloneInto(*this, copy); }

// ---- Normaliser ---------------------------------------------------------------------------

HRESULT Normaliser::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_params = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeWindowed;
        auto in = ClassicInput(m_params);
        int64_t length = 0;
        if (!(in >> length))
            length = 0;
        length = std::clamp<int64_t>(length, INT32_MIN, INT32_MAX);
        int64_t delay = (length + 1) / 2;
        double suppression = 0;
        if (int64_t value = 0; in >> value) {
            delay = value;
            if (double read = 0; in >> read)
                suppression = read;
        }
        m_suppression = std::isfinite(suppression) ? suppression : 0;
        // Must come before SetDelay, because it sets a default delay of its own and the delay is
        // limited by the new m_length.
        SetLength(static_cast<int32_t>(length));
        SetDelay(delay);
        return S_OK;
    });
}

void Normaliser::SetLength(int32_t n)
{
    SizeWindow(OddLength(n));
    m_scale = 1.0 / m_length;
    m_lengthPlusOne = m_length + 1;
    SetDelay((m_length + 1) / 2);
}

void Normaliser::SetDelay(int64_t delay)
{
    delay = std::clamp<int64_t>(delay, 0, m_length - 1);
    m_delayPlusOne = static_cast<int32_t>(delay) + 1;
    // The window holds this many samples before the one being normalised and delay samples after
    // it. It replaces the centred value set by SizeWindow.
    m_lookBehind = m_length - static_cast<int32_t>(delay) - 1;
}

void Normaliser::Restart()
{
    RunningSumBase::Restart();
    m_edgeKnown = false;
}

void Normaliser::Prime(int32_t first, int32_t last)
{
    if (last - first < m_length)
        return;
    float* x = m_buffer.begin() + (last - m_length);
    m_sum = 0;
    m_squares = 0;
    for (int32_t i = 0; i < m_length; ++i) {
        if (IsBadSample(x[i])) {
            x[i] = 0;
            m_countdown = i + m_length;
        }
        m_sum += x[i];
        m_squares += double{x[i]} * x[i];
    }
    m_firstAfterPrime = true;
}

// Uses the deviation over all m_length samples. For 1 2 3 the mean is 2 and the variance 14 / 3 -
// 4, about 0.667, so the value 3 gives about 1.22. A larger suppression shrinks the result, above
// all where the signal is nearly flat.
float Normaliser::Scaled(double value, double sum, double squares) const
{
    const double mean = sum * m_scale;
    // Rounding can push the difference slightly below zero, and its square root would then be NaN.
    const double variance = std::max(squares * m_scale - mean * mean, 0.0);
    const double divisor = std::sqrt(variance) + m_suppression;
    return divisor == 0 ? 0.0f : static_cast<float>((value - mean) / divisor);
}

float Normaliser::SteadyValue(const float* window)
{
    if (m_firstAfterPrime) {
        m_firstAfterPrime = false;
    } else {
        float* newest = m_buffer.begin() + m_windowEnd - 1;
        if (IsBadSample(*newest)) {
            *newest = 0;
            m_countdown = std::max(m_countdown, m_length);
        }
        const double in = *newest;
        // The sample just before the window. If it was bad, the buffer already holds the zero that
        // was added to the sums.
        const double out = newest[-m_length];
        m_sum += in - out;
        m_squares += in * in - out * out;
    }
    if (m_countdown > 0) {
        --m_countdown;
        return NoValueSample();
    }
    return Scaled(window[m_lookBehind], m_sum, m_squares);
}

// k counts from first, and an index outside the range is taken as the value 0. With a full window
// the sums of the first or last window serve unchanged; a shorter record is scaled by its own mean
// and deviation, worked out once per restart.
float Normaliser::StartEdgeValue(int32_t k, int32_t first, int32_t last)
{
    const int32_t count = last - first;
    const double value = k >= 0 && k < count ? double{*At(first + k)} : 0.0;
    if (count >= m_length) {
        if (m_countdown > 0) {
            --m_countdown;
            return NoValueSample();
        }
        return Scaled(value, m_sum, m_squares);
    }
    if (!m_edgeKnown) {
        double sum = 0;
        double squares = 0;
        for (int32_t i = first; i < last; ++i) {
            sum += *At(i);
            squares += double{*At(i)} * *At(i);
        }
        m_edgeMeanValue = count > 0 ? sum / count : 0.0;
        m_edgeDeviation =
            count > 0 ? std::sqrt(std::max(squares / count - m_edgeMeanValue * m_edgeMeanValue, 0.0)) : 1.0;
        m_edgeMean = m_edgeMeanValue;
        m_edgeKnown = true;
    }
    const double divisor = m_edgeDeviation + m_suppression;
    return divisor == 0 ? 0.0f : static_cast<float>((value - m_edgeMeanValue) / divisor);
}

HRESULT Normaliser::Clone(ICalcEnum** copy) { return CloneInto(*this, copy); }
HRESULT Normaliser::Clone(IEnumFloatEx** copy) { return CloneInto(*this, copy); }

// ---- the seconds variants -----------------------------------------------------------------

template <typename Comb>
HRESULT CombFilterSecs<Comb>::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return KeepSecondsText(text, changeFlags, this->m_params, m_convertedFor);
}

template <typename Comb>
HRESULT CombFilterSecs<Comb>::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                    double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        // Converts only for a new interval or new text. This has to happen before Comb::Start,
        // which takes its pointers from the buffer size and length set here.
        if (secsPerTick != m_convertedFor) {
            m_convertedFor = secsPerTick;
            this->SetLength(CombLengthOf(this->m_params, secsPerTick));
        }
        return Comb::Start(segment, count, sources, units, secsPerTick, dataFlags);
    });
}

// CloneInto receives *this with its own static type, so each class has this override; an inherited
// one would pass the base type, without m_convertedFor.
template <typename Comb>
HRESULT CombFilterSecs<Comb>::Clone(ICalcEnum** copy)
{
    return CloneInto(*this, copy);
}

template <typename Comb>
HRESULT CombFilterSecs<Comb>::Clone(IEnumFloatEx** copy)
{
    return CloneInto(*this, copy);
}

// The member bodies are only in this source file, so the two instantiations the header declares
// extern are made here.
template class CombFilterSecs<CombFilter1>;
template class CombFilterSecs<CombFilter2>;

HRESULT NormaliserSec::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return KeepSecondsText(text, changeFlags, m_params, m_convertedFor);
}

// Length and delay are times and become sample counts; suppression is added to a deviation and
// stays as read. Without text and at 0.5 s per sample, 10 s gives 20, made odd to 21, and the
// delay of 5 s gives 10, leaving 10 samples of look-behind.
HRESULT NormaliserSec::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                             double secsPerTick, int32_t dataFlags)
{
    constexpr double kDefaultSeconds = 10;
    return Kel::GuardedCall([&] {
        if (secsPerTick != m_convertedFor) {
            m_convertedFor = secsPerTick;
            auto in = ClassicInput(m_params);
            double length = kDefaultSeconds;
            double delay = 0;
            double suppression = 0;
            // A failed read can store 0 in the variable, so the default is put back.
            if (!(in >> length))
                length = kDefaultSeconds;
            delay = length / 2;
            if (double read = 0; in >> read) {
                delay = read;
                if (in >> read)
                    suppression = read;
            }
            m_suppression = std::isfinite(suppression) ? suppression : 0;
            SetLength(static_cast<int32_t>(std::min<int64_t>(Samples(length, secsPerTick), kMaxLength)));
            SetDelay(Samples(delay, secsPerTick));
        }
        return Normaliser::Start(segment, count, sources, units, secsPerTick, dataFlags);
    });
}

HRESULT NormaliserSec::Clone(ICalcEnum** copy) { return CloneInto(*this, copy); }
HRESULT NormaliserSec::Clone(IEnumFloatEx** copy) { return CloneInto(*this, copy); }

} // namespace CalcEnumFilter
