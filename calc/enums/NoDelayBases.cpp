/*
 * Carries the common enumerator plumbing for calculations whose output has no delay: position,
 * completion, units and result codes are handled here, while derived classes supply the samples
 * through Fill, Transform or Compute. Start must come first, since it binds the sources, settles
 * the output units and sets the tick length that GetOutputInfo reports. The sourceless base keeps
 * its own position, the single-source base leaves position to its source, and the multi-source
 * base leaves it to m_sync, which hands out only samples that every source has delivered.
 * Completion answers from either kind of source pass through SourceCompletion, so callers see one
 * convention.
 */
#include "calc/enums/NoDelayBases.h"

#include "calc/enums/SplitterEnum.h"

#include <locale>
#include <sstream>

namespace CalcEnums {

namespace {

HRESULT ShareOrEmpty(const Kel::String& text, IAutoKelString** out) { return ShareCalcText(text, out); }

HRESULT Traits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = 0;
    return S_OK;
}

} // namespace

bool IsCalcSource(IUnknown* source)
{
    if (Kel::Query<ICalcEnum>(source))
        return true;
    // A splitter's reader answers only the float face, in the splitter's sense.
    const auto values = Kel::Query<IEnumFloatEx>(source);
    return dynamic_cast<SplitterEnum::Enum*>(values.get()) != nullptr;
}

HRESULT SourceCompletion(IEnumFloatEx* source, bool calcSense, VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    // With no source nothing can still arrive, so the output counts as final. A single-source
    // enumerator therefore answers complete after Stop.
    if (!source) {
        *complete = VARIANT_TRUE;
        return S_OK;
    }
    VARIANT_BOOL answer = VARIANT_FALSE;
    const HRESULT hr = source->MayGrow(&answer);
    // A calculation's answer passes through unchanged, but a failed call from either kind of
    // source reports "not complete" along with its error code.
    if (calcSense || FAILED(hr)) {
        *complete = FAILED(hr) ? VARIANT_FALSE : answer;
        return hr;
    }
    // The recording's sense is the reverse: -1 with S_OK becomes VARIANT_FALSE with S_FALSE, and 0
    // with S_OK becomes VARIANT_TRUE with S_OK.
    if (hr == S_FALSE || answer != VARIANT_FALSE) {
        *complete = VARIANT_FALSE;
        return S_FALSE;
    }
    *complete = VARIANT_TRUE;
    return S_OK;
}

int32_t ReadCalcInt(const Kel::String& text, int32_t fallback)
{
    std::istringstream in(text.NarrowText());
    in.imbue(std::locale::classic());
    // Reading into 64 bits lets the range test see values that do not fit the result: "3000000000"
    // parses and then yields the fallback. Text after the number is ignored, so "12abc" gives 12,
    // while "abc" or an empty text gives the fallback.
    int64_t value = 0;
    if (!(in >> value) || value < INT32_MIN || value > INT32_MAX)
        return fallback;
    return static_cast<int32_t>(value);
}

// ---- SourcelessCalc ----

HRESULT SourcelessCalc::Start(int32_t segment, int32_t, IUnknown**, IAutoKelString**, double secsPerTick, int32_t)
{
    m_secsPerTick = secsPerTick;
    m_position = 0;
    // The position counts record ticks, so it begins at the tick where the segment starts. Without
    // a recording, or when the conversion fails or gives a negative tick, it stays 0.
    if (IKymarData2* recording = Recording()) {
        int32_t tick = 0;
        const uint32_t first = PackPosition(static_cast<uint32_t>(segment) & 0xFFFF, 0);
        if (SUCCEEDED(recording->PositionToRecordTick(kRecordTickUnconverted, first, 0, &tick)) && tick >= 0)
            m_position = tick;
    }
    // Must follow the final assignment of m_position, because overrides derive their own state
    // from it.
    Moved();
    return S_OK;
}

HRESULT SourcelessCalc::GetParams(IAutoKelString** text) { return ShareOrEmpty(m_params, text); }

HRESULT SourcelessCalc::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareOrEmpty(m_units, units) : S_OK;
}

HRESULT SourcelessCalc::GetTraits(int32_t* traits) { return Traits(traits); }

HRESULT SourcelessCalc::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count <= 0)
        return count == 0 ? S_OK : E_INVALIDARG;
    if (!values)
        return E_POINTER;
    // Fill runs before the position advances, so m_position is still the tick of values[0]. Moved
    // is not called after a read; a derived class with its own counter has to advance it in Fill.
    Fill(count, values);
    // The sum is formed in 64 bits and stops at INT32_MAX instead of wrapping to a negative
    // position.
    m_position = static_cast<int32_t>(std::min<int64_t>(int64_t{m_position} + count, INT32_MAX));
    if (fetched)
        *fetched = count;
    return S_OK;
}

HRESULT SourcelessCalc::Skip(int32_t count, int32_t* skipped)
{
    // Moves are cut off at both ends of the range. From position 10, a skip of -25 reaches 0,
    // reports -10 and returns S_FALSE.
    const int64_t target = std::clamp<int64_t>(int64_t{m_position} + count, 0, INT32_MAX);
    const auto moved = static_cast<int32_t>(target - m_position);
    m_position = static_cast<int32_t>(target);
    if (skipped)
        *skipped = moved;
    Moved();
    return moved == count ? S_OK : S_FALSE;
}

HRESULT SourcelessCalc::Reset()
{
    m_position = 0;
    Moved();
    return S_OK;
}

HRESULT SourcelessCalc::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

HRESULT SourcelessCalc::MayGrow(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    *complete = VARIANT_TRUE;
    return S_OK;
}

// ---- SingleSourceNoDelayCalc ----

SingleSourceNoDelayCalc::SingleSourceNoDelayCalc(const SingleSourceNoDelayCalc& other)
    : CalcEnumBase2(other), m_calcSource(other.m_calcSource), m_sourceUnits(other.m_sourceUnits)
{
    // Reading advances a source, so sharing one would let the copy and the original move each
    // other's position.
    if (other.m_source)
        other.m_source->Clone(m_source.ClearForOutput());
}

HRESULT SingleSourceNoDelayCalc::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units,
                                       double secsPerTick, int32_t)
{
    m_secsPerTick = secsPerTick;
    Kel::COMPtr<IEnumFloatEx> source;
    if (count > 0 && sources && sources[0])
        source = Kel::Query<IEnumFloatEx>(sources[0]);
    if (!source)
        return E_FAIL;
    m_source = source;
    // Remembered here because MayGrow needs it to interpret the source's answer.
    m_calcSource = IsCalcSource(source.get());
    m_sourceUnits = units && units[0] ? Kel::String(units[0]) : Kel::String();
    // Runs after m_sourceUnits is set, as the derived class may build its units from them.
    m_units = OutputUnits(m_sourceUnits);
    return S_OK;
}

HRESULT SingleSourceNoDelayCalc::Stop()
{
    m_source.Reset();
    return S_OK;
}

HRESULT SingleSourceNoDelayCalc::GetParams(IAutoKelString** text) { return ShareOrEmpty(m_params, text); }

HRESULT SingleSourceNoDelayCalc::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareOrEmpty(m_units, units) : S_OK;
}

HRESULT SingleSourceNoDelayCalc::GetTraits(int32_t* traits) { return Traits(traits); }

HRESULT SingleSourceNoDelayCalc::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (!m_source)
        return E_FAIL;
    if (count <= 0)
        return count == 0 ? S_OK : E_INVALIDARG;
    int32_t got = 0;
    HRESULT hr = m_source->Next(count, values, &got);
    // Keeps a count reported by the source within the caller's buffer before Transform walks over
    // it.
    got = std::clamp(got, 0, count);
    Transform(got, values);
    if (fetched)
        *fetched = got;
    // A full block is a success whatever code the source gave. A short one never returns S_OK: 60
    // of 100 samples with S_OK becomes S_FALSE, and other codes pass through.
    if (got == count)
        return S_OK;
    return hr == S_OK ? S_FALSE : hr;
}

HRESULT SingleSourceNoDelayCalc::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    return m_source ? m_source->Skip(count, skipped) : E_FAIL;
}

HRESULT SingleSourceNoDelayCalc::Reset() { return m_source ? m_source->Reset() : E_FAIL; }

HRESULT SingleSourceNoDelayCalc::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = 0;
    return m_source ? m_source->GetPosition(position) : E_FAIL;
}

HRESULT SingleSourceNoDelayCalc::MayGrow(VARIANT_BOOL* complete)
{
    return SourceCompletion(m_source, m_calcSource, complete);
}

// ---- MultiSourceNoDelayCalc ----

MultiSourceNoDelayCalc::MultiSourceNoDelayCalc(const MultiSourceNoDelayCalc& other)
    : CalcEnumBase2(other), m_sourceUnits(other.m_sourceUnits)
{
}

HRESULT MultiSourceNoDelayCalc::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units,
                                      double secsPerTick, int32_t)
{
    m_secsPerTick = secsPerTick;
    // Sources from an earlier Start are dropped first; otherwise the new ones would be appended
    // behind them and Compute would read the old ones by index.
    m_sync.Clear();
    m_sourceUnits.clear();
    for (int32_t i = 0; i < count; ++i) {
        const auto source = sources ? Kel::Query<IEnumFloatEx>(sources[i]) : Kel::COMPtr<IEnumFloatEx>();
        if (!source)
            return E_FAIL;
        m_sync.AddSource(source);
        m_sourceUnits.push_back(units && units[i] ? Kel::String(units[i]) : Kel::String());
    }
    m_units = OutputUnits();
    return count >= SourcesNeeded() ? S_OK : E_FAIL;
}

HRESULT MultiSourceNoDelayCalc::Stop()
{
    m_sync.Clear();
    return S_OK;
}

HRESULT MultiSourceNoDelayCalc::GetParams(IAutoKelString** text) { return ShareOrEmpty(m_params, text); }

HRESULT MultiSourceNoDelayCalc::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareOrEmpty(m_units, units) : S_OK;
}

HRESULT MultiSourceNoDelayCalc::GetTraits(int32_t* traits) { return Traits(traits); }

HRESULT MultiSourceNoDelayCalc::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0)
        return E_INVALIDARG;
    // Checked again here because a stopped enumerator or a fresh copy has no sources, and Compute
    // indexes them without a test.
    if (static_cast<int32_t>(m_sync.Count()) < SourcesNeeded())
        return E_FAIL;
    int32_t produced = 0;
    // Requests may be larger than the buffers. With 1024 samples per buffer and full sources, a
    // request for 3000 runs as 1024, 1024 and 952, leaving 72 for the next call.
    while (produced < count) {
        if (m_sync.Available() == 0 && !m_sync.Refill())
            break;
        const int32_t n = std::min(count - produced, m_sync.Available());
        // Compute reads at the current read index, so Consume must come after it.
        Compute(n, values + produced);
        m_sync.Consume(n);
        produced += n;
    }
    if (fetched)
        *fetched = produced;
    if (produced == count || m_sync.Available() > 0)
        return S_OK;
    // Sources at different positions produce nothing, which is no success either.
    const HRESULT limiting = m_sync.Limiting();
    // The limiting code belongs to the source holding the fewest samples. If one holds 1024 and
    // another 600 with S_FALSE, 600 are delivered and S_FALSE is returned.
    return limiting == S_OK ? S_FALSE : limiting;
}

HRESULT MultiSourceNoDelayCalc::Skip(int32_t count, int32_t* skipped) { return m_sync.Skip(count, skipped); }

HRESULT MultiSourceNoDelayCalc::Reset() { return m_sync.Reset(); }

HRESULT MultiSourceNoDelayCalc::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_sync.Position();
    return S_OK;
}

HRESULT MultiSourceNoDelayCalc::MayGrow(VARIANT_BOOL* complete)
{
    // Completion writes through the pointer without testing it, so null has to be turned away
    // here.
    if (!complete)
        return E_POINTER;
    return m_sync.Completion(complete);
}

} // namespace CalcEnums
