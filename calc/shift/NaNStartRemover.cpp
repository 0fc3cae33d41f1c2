/*
 * Passes a float signal through with its leading non-finite samples replaced by the first finite
 * value, tick for tick. Start binds the source and decides whether an earlier search still holds;
 * the first Next or Skip then runs Search, which reads ahead and keeps the samples it read from
 * the first valid one on. Output therefore comes from three ranges: the fill value below
 * m_firstValidIndex, m_kept up to m_bufferedEnd, and the source itself after that. Until Start has
 * run, Next fails and Skip returns S_FALSE.
 */
#include "calc/shift/NaNStartRemover.h"

#include <algorithm>
#include <bit>

#include "base/errors/Errors.h"
#include "calc/enums/NoDelayBases.h"

namespace CalcEnums {

namespace {

// All exponent bits set means infinity or NaN, so both are rejected, while zero and denormals
// count as valid.
bool IsValidSample(float x) { return (std::bit_cast<uint32_t>(x) & 0x7F800000u) != 0x7F800000u; }

} // namespace

HRESULT NaNStartRemover::SetParams(IAutoKelString*, int32_t* changeFlags)
{
    if (changeFlags)
        *changeFlags = kCalcChangeWindowedAll;
    return S_OK;
}

HRESULT NaNStartRemover::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return S_OK;
}

HRESULT NaNStartRemover::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new NaNStartRemover(*this);
        return S_OK;
    });
}

HRESULT NaNStartRemover::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        auto* made = new NaNStartRemover(*this);
        // Unlike the ICalcEnum copy, this one forgets its place and its state, so it needs its own
        // Start, which will search afresh.
        made->m_position = 0;
        made->m_state = kNotStarted;
        *copy = made;
        return S_OK;
    });
}

HRESULT NaNStartRemover::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                               double secsPerTick, int32_t)
{
    if (count != 1 || !sources || !sources[0])
        return E_FAIL;
    return Kel::GuardedCall([&] {
        auto source = Kel::Query<IEnumFloatEx>(sources[0]);
        if (!source)
            return E_FAIL;
        m_source = source;
        m_secsPerTick = secsPerTick;
        m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
        m_position = SourcePosition();
        // Without a recording the number stays 0, so every segment counts as the same record.
        int32_t record = 0;
        if (IKymarData2* recording = Recording())
            recording->GetSegmentRecordNumber(segment, &record);
        // A restart on the same record keeps the first valid index and the kept samples and saves
        // a second search. A new record, or a state cleared by InvalidateFrom, falls through and
        // starts over.
        if (record == m_record && m_state != kNotStarted)
            return S_OK;
        m_searchPosition = 0;
        m_record = record;
        m_state = kSearching;
        m_kept.clear();
        m_firstValidIndex = m_bufferedEnd = 0;
        return S_OK;
    });
}

HRESULT NaNStartRemover::Stop()
{
    // Only the source is released; state and record remain, which is what a later Start on the
    // same record builds on.
    m_source.Reset();
    return S_OK;
}

HRESULT NaNStartRemover::InvalidateFrom(int32_t, int32_t, int32_t)
{
    // The range is ignored, since a change at any place may move the first valid sample; the whole
    // result is dropped.
    m_position = 0;
    m_state = kNotStarted;
    return S_OK;
}

HRESULT NaNStartRemover::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT NaNStartRemover::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

HRESULT NaNStartRemover::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

int32_t NaNStartRemover::SourcePosition() const
{
    int32_t at = 0;
    if (m_source)
        m_source->GetPosition(&at);
    return at;
}

// Skip is relative, so the step is taken from where the source really stands: from 24 to 15 it is
// -9.
void NaNStartRemover::MoveSourceTo(int32_t index)
{
    const int32_t at = SourcePosition();
    if (m_source && at != index) {
        int32_t moved = 0;
        m_source->Skip(index - at, &moved);
    }
}

bool NaNStartRemover::MayStillGrow() const
{
    // Preset to complete, and a failed query also counts as not growing, so the search can end
    // instead of waiting for ever.
    VARIANT_BOOL complete = VARIANT_TRUE;
    const HRESULT hr = SourceCompletion(m_source.get(), IsCalcSource(m_source.get()), &complete);
    return SUCCEEDED(hr) && complete == VARIANT_FALSE;
}

// Returns true once the start of the valid data is settled, and false if the source has nothing
// more yet. In that case the state stays kSearching, and the next call resumes at
// m_searchPosition.
bool NaNStartRemover::Search()
{
    if (m_state != kSearching)
        return m_state == kFound;
    MoveSourceTo(m_searchPosition);
    float read[kSearchRead];
    for (;;) {
        // Taken before Next moves the source, because read[i] belongs to tick p + i.
        const int32_t p = SourcePosition();
        int32_t got = 0;
        const HRESULT hr = m_source->Next(kSearchRead, read, &got);
        got = std::clamp(got, 0, kSearchRead);
        m_searchPosition += got;
        if (got == 0) {
            if (hr == S_OK || MayStillGrow())
                return false; // more data may come
            // The source ended without a valid sample. An empty buffered range at 0 makes Next
            // hand out the source unchanged.
            m_firstValidIndex = m_bufferedEnd = 0;
            m_firstValue = 0;
            m_kept.clear();
            m_state = kFound;
            MoveSourceTo(m_position);
            return true;
        }
        for (int32_t i = 0; i < got; ++i) {
            // From kSearchLimit on any sample is accepted, even a non-finite one, which then also
            // becomes the fill value. This bounds how far the search reads.
            if (!IsValidSample(read[i]) && p + i < kSearchLimit)
                continue;
            m_firstValidIndex = p + i;
            m_firstValue = read[i];
            // m_kept covers m_firstValidIndex up to, but not including, m_bufferedEnd. If 8
            // samples are read from tick 16 and the first valid one is at i = 3, the index is 19,
            // five samples are kept and the end is 24; tick 20 is then m_kept[1].
            m_kept.assign(read + i, read + got);
            m_bufferedEnd = p + got;
            m_state = kFound;
            if (m_bufferedEnd <= m_position)
                MoveSourceTo(m_position);
            return true;
        }
    }
}

// Appends source samples after those already written. It reads from wherever the source stands, so
// the caller has to have it at m_position.
HRESULT NaNStartRemover::Pass(int32_t count, float* values, int32_t& written)
{
    if (written >= count)
        return S_OK;
    int32_t got = 0;
    const HRESULT hr = m_source->Next(count - written, values + written, &got);
    got = std::clamp(got, 0, count - written);
    written += got;
    m_position += got;
    return hr;
}

HRESULT NaNStartRemover::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (m_state == kNotStarted || !m_source)
        return E_FAIL;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    return Kel::GuardedCall([&] {
        // Success with nothing fetched tells the caller that no sample can be given yet.
        if (!Search())
            return S_OK;
        int32_t written = 0;
        HRESULT result = S_OK;
        if (m_position >= m_bufferedEnd) {
            result = Pass(count, values, written);
        } else {
            while (written < count && m_position < m_firstValidIndex) {
                values[written++] = m_firstValue;
                ++m_position;
            }
            while (written < count && m_position < m_bufferedEnd) {
                values[written++] = m_kept[static_cast<size_t>(m_position - m_firstValidIndex)];
                ++m_position;
            }
            if (written < count) {
                // An earlier Skip may have put the source elsewhere, so it is set to the end of
                // the kept samples before reading on.
                MoveSourceTo(m_bufferedEnd);
                result = Pass(count, values, written);
            }
        }
        if (fetched)
            *fetched = written;
        // The source's result matters only for a short read; a filled request is a success.
        return written == count ? S_OK : result;
    });
}

HRESULT NaNStartRemover::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (m_state == kNotStarted || !m_source || (count < 0 && m_position == 0))
        return S_FALSE;
    return Kel::GuardedCall([&] {
        const int32_t from = m_position;
        HRESULT result = S_OK;
        if (Search()) {
            // The sum is made in 64 bits so that a large count cannot overflow, and it stops at 0:
            // from 10, a skip of -50 reports -10.
            const int64_t target = std::max<int64_t>(int64_t{m_position} + count, 0);
            const int32_t at = SourcePosition();
            int32_t moved = 0;
            // The step starts from the source's place, which may be ahead of m_position after the
            // search: at position 5 with the source at 24, skipping 10 moves the source by -9.
            result = m_source->Skip(static_cast<int32_t>(std::clamp<int64_t>(target - at, INT32_MIN, INT32_MAX)),
                                    &moved);
            m_position = SourcePosition();
        } else {
            // While the search is open, the position may go no further than the samples already
            // seen, and the source is left alone.
            m_position = static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(int64_t{m_position} + count, 0), m_searchPosition));
        }
        if (skipped)
            *skipped = m_position - from;
        return result;
    });
}

} // namespace CalcEnums
