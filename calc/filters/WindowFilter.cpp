/*
 * Runs a sliding window over a source of float samples and turns each window into an output
 * through virtual hooks. Next drives a state machine: the first call places the source at the
 * needed history, outputs without full history are start-edge values, full windows go through
 * SteadyRun, and the remainder after the data ends comes from FillEndEdge. One buffer serves them
 * all, with m_origin, m_windowStart, m_windowEnd and m_write as indices that Refill shifts
 * together. Start must come before Next, and a backward Skip only marks the state, so the source
 * moves at the next read.
 */
#include "calc/filters/WindowFilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "calc/enums/NoDelayBases.h"

namespace CalcEnumFilter {

namespace {

// The exponent bits are all set and the fraction is not zero, so this is a NaN, and IsBadSample
// holds for it when one filter reads another's output.
constexpr uint32_t kNoValueBits = 0x7F886000u;
constexpr int32_t kTopChangeBits = static_cast<int32_t>(0xC0000000u);

} // namespace

float NoValueSample() { return std::bit_cast<float>(kNoValueBits); }

// Either of the top two bits replaces the whole result. The other cases add bits to what is
// already there, so the caller must have set *changeFlags beforehand.
HRESULT MapWindowedSourceChange(int32_t sourceFlags, int32_t* changeFlags)
{
    if (!changeFlags)
        return E_POINTER;
    if (sourceFlags & kTopChangeBits) {
        *changeFlags = kCalcChangeAll;
        return S_OK;
    }
    if (sourceFlags & kCalcChangeWindowed)
        *changeFlags |= kCalcChangeWindowedAll;
    if (sourceFlags & 0x10000000)
        *changeFlags |= kCalcChangeRate;
    return S_OK;
}

// ---- FilterEnumBase -----------------------------------------------------------------------

FilterEnumBase::FilterEnumBase(const FilterEnumBase& other)
    : CalcEnumBase2(other), m_calcSource(other.m_calcSource), m_position(other.m_position),
      m_segment(other.m_segment), m_state(other.m_state), m_dataFlags(other.m_dataFlags)
{
    // The copy gets a source of its own, since reading moves the source's position and a shared
    // one would disturb both enumerators.
    if (other.m_source)
        other.m_source->Clone(m_source.ClearForOutput());
}

HRESULT FilterEnumBase::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(m_params, text);
}

HRESULT FilterEnumBase::Stop()
{
    // Without a source, Next answers E_UNEXPECTED and a forward Skip answers E_FAIL until another
    // Start supplies one.
    m_source.Reset();
    return S_OK;
}

HRESULT FilterEnumBase::MapSourceChange(int32_t, int32_t sourceFlags, int32_t* changeFlags)
{
    return MapWindowedSourceChange(sourceFlags, changeFlags);
}

HRESULT FilterEnumBase::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    if (!units)
        return S_OK;
    return ShareCalcText(m_units, units);
}

HRESULT FilterEnumBase::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsWindowed;
    return S_OK;
}

HRESULT FilterEnumBase::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

HRESULT FilterEnumBase::MayGrow(VARIANT_BOOL* complete)
{
    return CalcEnums::SourceCompletion(m_source.get(), m_calcSource, complete);
}

// ---- FIRFilterEnumBase: set-up ------------------------------------------------------------

FIRFilterEnumBase::FIRFilterEnumBase(ICalcEnumClass2* classObject, IKymarData2* recording)
    : FIRFilterEnumBaseAutoCopy(classObject, recording)
{
    m_buffer.SetSize(8);
}

// The buffer holds at least two windows, so that after Refill keeps up to length + 1 samples there
// is still room to read. Length 2001 gives at least 4002 places, of which at least 2000 are free
// after such a move. A negative length counts as 0 and leaves no buffer.
void FIRFilterEnumBase::SizeWindow(int32_t n)
{
    m_length = std::max(n, 0);
    m_buffer.SetSize(m_length == 0 ? 0 : std::max(2 * m_length, kMinBuffer));
    m_lookBehind = m_length / 2;
}

// Adds coefficient storage for the plain filter. The running-sum filters override this and call
// SizeWindow alone, as they have no coefficients.
void FIRFilterEnumBase::SetLength(int32_t n)
{
    SizeWindow(n);
    m_coefficients.Truncate(0);
    m_coefficients.SetSize(m_length);
}

HRESULT FIRFilterEnumBase::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_params = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeWindowed;
        // A length of 0 or less is accepted here, but Next then answers E_FAIL.
        SetLength(CalcEnums::ReadCalcInt(m_params, 0));
        return S_OK;
    });
}

void FIRFilterEnumBase::ResetPointers()
{
    m_bufferEnd = BufferSize();
    m_compactAt = std::max(m_bufferEnd - m_length, 0);
    m_windowEnd = m_length;
    m_origin = 0;
    m_windowStart = 0;
    m_write = std::min(m_lookBehind, m_bufferEnd);
}

// Only prepares the state; no samples are read. The history is fetched by the first Next, in
// PlaceAtHistory, so a Skip in between costs no wasted reads.
HRESULT FIRFilterEnumBase::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                 double secsPerTick, int32_t dataFlags)
{
    ResetPointers();
    m_segment = segment;
    m_dataFlags = dataFlags;
    if (count > 0 && sources && sources[0]) {
        Kel::COMPtr<IEnumFloatEx> source = Kel::Query<IEnumFloatEx>(sources[0]);
        if (source) {
            m_source = source;
            m_calcSource = CalcEnums::IsCalcSource(sources[0]);
        }
    }
    // Outputs carry the numbering of the source, so the position begins where the source stands.
    m_position = 0;
    if (m_source)
        m_source->GetPosition(&m_position);
    m_secsPerTick = secsPerTick;
    m_units = count > 0 && units && units[0] ? Kel::String(units[0]) : Kel::String();
    m_state = kStarted;
    m_lastResult = S_OK;
    return m_source ? S_OK : E_FAIL;
}

// ---- FIRFilterEnumBase: hooks -------------------------------------------------------------

void FIRFilterEnumBase::Prime(int32_t, int32_t) {}

float FIRFilterEnumBase::StartEdgeValue(int32_t, int32_t, int32_t) { return NoValueSample(); }

float FIRFilterEnumBase::EndEdgeValue(int32_t, int32_t, int32_t) { return NoValueSample(); }

// The first coefficient meets the oldest sample of the window. The products are added in double to
// limit rounding over long windows.
float FIRFilterEnumBase::SteadyValue(const float* window)
{
    const float* h = m_coefficients.begin();
    double sum = 0;
    for (int32_t i = 0; i < m_length; ++i)
        sum += double{h[i]} * window[i];
    return static_cast<float>(sum);
}

// ---- FIRFilterEnumBase: reading -----------------------------------------------------------

void FIRFilterEnumBase::ReadAtWrite(int32_t count)
{
    count = std::min(count, m_bufferEnd - m_write);
    if (count <= 0 || !m_source)
        return;
    int32_t got = 0;
    m_lastResult = m_source->Next(count, m_buffer.begin() + m_write, &got);
    m_write += std::clamp(got, 0, count);
}

// Reads until the window is full. Returns false when a read brings nothing: with a result other
// than S_OK the data has ended, while with S_OK the state stays as it is and a later Next tries
// again.
bool FIRFilterEnumBase::Refill()
{
    while (m_write < m_windowEnd) {
        // Fills the free places first, so that samples are moved only when the buffer is full.
        if (m_windowEnd > m_bufferEnd && m_write < m_bufferEnd)
            ReadAtWrite(m_bufferEnd - m_write);
        if (m_write >= m_bufferEnd) {
            // Keep what the window (and the end edge's last full window, one sample back)
            // still needs: the last L samples in the steady state, nothing after a jump.
            const int32_t keep = std::clamp(m_write - m_windowStart + 1, 0, std::min(m_write, m_length + 1));
            const int32_t shift = m_write - keep;
            // The ranges can overlap, hence memmove. With length 5, m_write 20 and m_windowStart
            // 16, keep is 5 and shift 15; the window then starts at 1, and index 0 still holds the
            // sample that leaves next.
            std::memmove(m_buffer.begin(), m_buffer.begin() + shift, static_cast<size_t>(keep) * sizeof(float));
            m_write -= shift;
            m_windowStart -= shift;
            m_windowEnd -= shift;
            m_origin -= shift;
        }
        const int32_t room = m_bufferEnd - m_write;
        const int32_t before = m_write;
        ReadAtWrite(room);
        if (m_write == before) {
            if (room > 0 && m_lastResult != S_OK)
                m_state = kEnded;
            return false;
        }
    }
    return true;
}

// Puts the source m_lookBehind samples before the wanted output and clears the state of the old
// window. With a look-behind of 2 and position 0, the source cannot go back, so 2 samples are
// missing: m_origin becomes 2 and m_k 0, and two start-edge outputs follow. At position 10 nothing
// is missing and m_k is 2.
void FIRFilterEnumBase::PlaceAtHistory(int64_t sampleIndex)
{
    Restart();
    m_windowStart = 0;
    m_origin = 0;
    m_windowEnd = m_length;
    m_countdown = 0;
    int32_t sourcePosition = 0;
    m_source->GetPosition(&sourcePosition);
    const int64_t wanted = sampleIndex - sourcePosition - m_lookBehind;
    int32_t moved = 0;
    if (wanted != 0)
        m_source->Skip(static_cast<int32_t>(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX)), &moved);
    // History before the start of the data does not exist; a forward shortfall is the end of
    // the data, which the reads find.
    const int32_t missing = wanted < 0 ? static_cast<int32_t>(std::clamp<int64_t>(moved - wanted, 0, m_lookBehind)) : 0;
    m_write = m_origin = missing;
    m_k = m_lookBehind - missing;
    m_state = kHistoryRead;
}

// Gives the outputs whose window reaches back before the first sample, then hands over to the
// steady state. m_k is the index of the next output's sample counted from m_origin.
void FIRFilterEnumBase::FillStartEdge(float*& out, float* end)
{
    if (m_state == kStarted)
        PlaceAtHistory(m_position);
    const int64_t wanted = int64_t{end - out} + m_length - (m_write - m_origin);
    ReadAtWrite(static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, m_bufferEnd - m_write)));
    // The first window is not full but the source has not ended, so no output is given yet. The
    // state is kept, and the next call goes on reading without placing the source again.
    if (m_write < m_origin + m_length && m_lastResult == S_OK)
        return;
    const int32_t last = std::min(m_origin + m_length, m_write);
    const int32_t m = last - m_origin;
    if (m_state == kHistoryRead) {
        if (m < m_length && m_lookBehind > 0 && m_k == m_lookBehind) {
            // All history was there but the data ends inside the first window: the last L
            // samples are read again and the outputs from here are end-edge values.
            m_windowStart = 0;
            int32_t back = 0;
            m_source->Skip(-m_length, &back);
            const int32_t b = std::clamp(-back, 0, m_length);
            // Finds the same output sample within the samples read again. With length 5,
            // look-behind 2 and data 0 to 9, starting at 8 reads 6 to 9, so m is 4. Going back 5
            // gives 5 to 9, and m_k becomes 2 + 5 - 4 = 3, which is sample 8; samples 8 and 9
            // follow as end-edge values.
            m_k = std::max(0, m_lookBehind + b - m);
            m_write = m_origin = 0;
            ReadAtWrite(b);
            Prime(m_origin, m_write);
            m_windowStart = m_origin + 1;
            m_windowEnd = m_write + 1;
            FillEndEdge(out, end);
            m_state = kIdle;
            return;
        }
        Prime(m_origin, last);
    }
    // Each output moves the window one sample nearer to m_origin. Leaving kHistoryRead after the
    // first one keeps Prime from running again when a later call continues the edge.
    while (m_windowStart < m_origin && out < end && m_k < m) {
        *out++ = StartEdgeValue(m_k, m_origin, last);
        ++m_windowEnd;
        ++m_k;
        ++m_windowStart;
        m_state = kStartEdge;
    }
    if (m_write < m_windowEnd) {
        // Both bounds lie one past the real range because FillEndEdge subtracts one from each, so
        // the hooks get m_origin to last again.
        m_windowStart = m_origin + 1;
        m_state = kEnded;
        m_windowEnd = last + 1;
        FillEndEdge(out, end);
        m_state = kIdle;
        return;
    }
    if (m_windowStart >= m_origin) {
        m_state = kSteady;
        // Steady outputs do not count m_k, so it is moved here to the first end-edge index,
        // m_lookBehind + 1.
        ++m_k;
    }
}

// Repeats the last full window, one sample back, for the outputs whose own window would run past
// the data. With length 5 and a look-behind of 2, m_k is 3 and then 4, which gives two values. m_k
// is kept, so a small output array can be continued by the next call.
void FIRFilterEnumBase::FillEndEdge(float*& out, float* end)
{
    while (out < end && m_k < m_windowEnd - m_windowStart) {
        *out++ = EndEdgeValue(m_k, m_windowStart - 1, m_windowEnd - 1);
        ++m_k;
    }
}

// Fills values in up to three stages and moves m_position by what was written. A short result with
// S_OK means the source has nothing more for now; once the data has ended, S_OK from the source is
// turned into S_FALSE.
HRESULT FIRFilterEnumBase::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_source || m_length <= 0)
        return m_source ? E_FAIL : E_UNEXPECTED;
    float* out = values;
    float* const end = values + count;
    if (m_state <= kStartEdge) {
        FillStartEdge(out, end);
        // The steady state was not reached, so what was written comes from the edges and the later
        // stages must not run.
        if (m_state < kSteady) {
            m_position += static_cast<int32_t>(out - values);
            if (fetched)
                *fetched = static_cast<int32_t>(out - values);
            return out == end ? S_OK : m_lastResult;
        }
    }
    if (m_state == kSteady) {
        EnteringSteady();
        while (out < end) {
            if (m_write < m_windowEnd && !Refill())
                break;
            // The number of full windows in the buffer: one when m_windowEnd equals m_write, and
            // one more for each further sample.
            const auto room = static_cast<int32_t>(std::min<int64_t>(end - out, m_write - m_windowEnd + 1));
            out += SteadyRun(out, room);
        }
    }
    if (m_state == kEnded)
        FillEndEdge(out, end);
    const auto written = static_cast<int32_t>(out - values);
    m_position += written;
    if (fetched)
        *fetched = written;
    if (written == count)
        return S_OK;
    return m_lastResult == S_OK && m_state >= kEnded ? S_FALSE : m_lastResult;
}

// Handles one window at a time and stops early if the buffer runs out, which can happen when
// SteadyStep moves by more than one sample.
int32_t FIRFilterEnumBase::SteadyRun(float* out, int32_t n)
{
    int32_t written = 0;
    while (written < n && m_windowEnd <= m_write) {
        out[written++] = SteadyValue(At(m_windowStart));
        const int32_t step = SteadyStep();
        m_windowStart += step;
        m_windowEnd += step;
    }
    return written;
}

// ---- FIRFilterEnumBase: skipping ----------------------------------------------------------

HRESULT FIRFilterEnumBase::DropThroughNext(int64_t n, int64_t* moved)
{
    float scratch[kMinBuffer];
    HRESULT hr = S_OK;
    *moved = 0;
    while (*moved < n) {
        const auto want = static_cast<int32_t>(std::min<int64_t>(n - *moved, kMinBuffer));
        int32_t got = 0;
        hr = Next(want, scratch, &got);
        *moved += got;
        if (got <= 0)
            break;
    }
    return hr;
}

// Moves the output position by count and reports the distance covered, negative when going back. A
// short forward move returns the result of the last read.
HRESULT FIRFilterEnumBase::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    const int32_t from = m_position;
    if (count < 0) {
        if (m_position <= 0)
            return S_OK;
        // A negative value of the data flags rules out going back.
        if (m_dataFlags < 0)
            return S_FALSE;
        // Stops at 0: from position 100, a move of -150 reports -100. Setting kStarted makes the
        // next Next fetch the history again.
        m_position = static_cast<int32_t>(std::max<int64_t>(int64_t{m_position} + count, 0));
        m_state = kStarted;
        if (skipped)
            *skipped = m_position - from;
        return S_OK;
    }
    if (!m_source)
        return E_FAIL;
    const int64_t target = int64_t{m_position} + count;
    // For a long way the source is moved directly instead of calculating outputs that are dropped;
    // a shorter skip goes through Next entirely.
    if (count >= int64_t{BufferSize()} + m_lookBehind + 2) {
        int32_t sourcePosition = 0;
        m_source->GetPosition(&sourcePosition);
        const int64_t jump = target - sourcePosition - 2 * int64_t{m_lookBehind} - 2;
        int32_t moved = 0;
        m_source->Skip(static_cast<int32_t>(std::clamp<int64_t>(jump, INT32_MIN, INT32_MAX)), &moved);
        m_source->GetPosition(&sourcePosition);
        // The source now stands where the history of this position begins, so PlaceAtHistory need
        // not move it. With a look-behind of 2, position 100, source at 105 and count 1000, the
        // source jumps 989 to 1094, the position becomes 1096, and the last 4 outputs are dropped
        // through Next.
        m_position = static_cast<int32_t>(std::min<int64_t>(int64_t{sourcePosition} + m_lookBehind, target));
        m_state = kStarted;
    }
    int64_t produced = 0;
    const HRESULT hr = target > m_position ? DropThroughNext(target - m_position, &produced) : S_OK;
    const auto moved = static_cast<int32_t>(int64_t{m_position} - from);
    if (skipped)
        *skipped = moved;
    return moved == count ? S_OK : hr;
}

} // namespace CalcEnumFilter
