/*
 * Delivers one source's samples moved by a whole number of ticks. Start turns the delay into
 * m_shiftTicks and clears the run state, so it must succeed before Next or Skip. Next drops source
 * samples, steps the source back or repeats the first value until m_lag equals m_shiftTicks, then
 * reads straight into the caller's buffer. Skip only moves the positions and recomputes m_lag,
 * leaving the realignment to the following Next.
 */
#include "calc/shift/Shift.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <locale>
#include <sstream>

#include "base/errors/Errors.h"
#include "calc/enums/NoDelayBases.h"

namespace CalcEnumShift {

namespace {

// Samples are dropped by reading them in blocks of this size, not by Skip, because the last one
// dropped may be needed as end padding.
constexpr int32_t kDropBlock = 32;
constexpr int32_t kTopChanges = static_cast<int32_t>(0xC0000000u);

float ShiftNoValue() { return std::bit_cast<float>(kCalcNoValueBits); }

template <typename Face>
HRESULT ShiftCopy(const ShiftBase& self, Face** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = new ShiftBase(self);
        return S_OK;
    });
}

} // namespace

int32_t ShiftTicksOf(double delaySecs, double secsPerTick)
{
    // Written as a negated test so that a NaN tick length is rejected along with zero and negative
    // ones.
    if (!(secsPerTick > 0) || !std::isfinite(delaySecs))
        return 0;
    // For example, 0.375 s at 0.25 s per tick is 1.5 and gives 2; -0.375 s gives -2.
    const double ticks = std::round(delaySecs / secsPerTick);
    if (!std::isfinite(ticks))
        return 0;
    // Clamping has to precede the cast, which is undefined for a double outside the int32_t range.
    return static_cast<int32_t>(std::clamp(ticks, -double{INT32_MAX}, double{INT32_MAX}));
}

HRESULT ShiftBase::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        std::istringstream in(Kel::String(text).NarrowText());
        // The classic locale keeps the point as decimal separator here and in GetParams, whatever
        // the global locale is.
        in.imbue(std::locale::classic());
        double delay = 0;
        // Without a leading number the previous delay stays and the answer is S_FALSE. A new delay
        // reaches m_shiftTicks only at the next Start.
        if (in >> delay)
            m_delaySecs = delay;
        if (changeFlags)
            *changeFlags = kCalcChangeWindowedAll;
        return in.fail() ? S_FALSE : S_OK;
    });
}

HRESULT ShiftBase::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(15);
    out << m_delaySecs;
    return ShareCalcText(Kel::String(out.str().c_str()), text);
}

HRESULT ShiftBase::Clone(ICalcEnum** copy) { return ShiftCopy(*this, copy); }
HRESULT ShiftBase::Clone(IEnumFloatEx** copy) { return ShiftCopy(*this, copy); }

HRESULT ShiftBase::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                         double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        m_dataFlags = dataFlags;
        m_startSegment = segment;
        m_source.Reset();
        if (count > 0 && sources && sources[0])
            m_source = Kel::Query<IEnumFloatEx>(sources[0]);
        if (!m_source)
            return E_FAIL;
        // Output and source start at the same position, which is why m_lag starts at 0 even when
        // the shift is not 0.
        m_source->GetPosition(&m_position);
        m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
        m_secsPerTick = secsPerTick;
        m_firstValue = m_lastValue = ShiftNoValue();
        m_shiftTicks = ShiftTicksOf(m_delaySecs, secsPerTick);
        m_haveFirst = false;
        m_lag = 0;
        m_sourceResult = S_OK;
        return S_OK;
    });
}

HRESULT ShiftBase::Stop()
{
    m_source.Reset();
    return S_OK;
}

HRESULT ShiftBase::MapSourceChange(int32_t, int32_t sourceFlags, int32_t* changeFlags)
{
    if (!changeFlags)
        return E_POINTER;
    // Either of the top two bits replaces the caller's flags; the lower bits handled below only
    // add to them.
    if (sourceFlags & kTopChanges) {
        *changeFlags = kCalcChangeAll;
        return S_OK;
    }
    if (sourceFlags & kCalcChangeWindowed)
        *changeFlags |= kCalcChangeWindowedAll;
    if (sourceFlags & 0x10000000)
        *changeFlags |= kCalcChangeRate;
    return S_OK;
}

HRESULT ShiftBase::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT ShiftBase::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

HRESULT ShiftBase::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

HRESULT ShiftBase::MayGrow(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    return CalcEnums::SourceCompletion(m_source.get(), m_source && CalcEnums::IsCalcSource(m_source.get()),
                                       complete);
}

// Callers check m_source first; there is no null test here.
int32_t ShiftBase::SourcePosition() const
{
    int32_t at = 0;
    m_source->GetPosition(&at);
    return at;
}

HRESULT ShiftBase::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_source)
        return E_UNEXPECTED;
    int32_t written = 0;
    // The source ahead of the output: drop what lies between.
    if (m_lag > m_shiftTicks) {
        float dropped[kDropBlock];
        while (m_lag > m_shiftTicks) {
            // The difference is taken in 64 bits, since a lag and a shift of opposite sign can
            // exceed int32_t.
            const auto want = static_cast<int32_t>(std::min<int64_t>(kDropBlock, int64_t{m_lag} - m_shiftTicks));
            int32_t got = 0;
            m_sourceResult = m_source->Next(want, dropped, &got);
            got = std::clamp(got, 0, want);
            if (got == 0)
                break;
            m_lag -= got;
            m_lastValue = dropped[got - 1];
        }
    }
    // The output behind: step the source back, or repeat the first value before it.
    if (m_lag < m_shiftTicks) {
        // Reached, for instance, when Skip came before the first Next: output and source both at
        // 50 with a shift of 7 sends the source back to 43.
        if (SourcePosition() > 0) {
            int32_t moved = 0;
            m_source->Skip(static_cast<int32_t>(std::max<int64_t>(int64_t{m_lag} - m_shiftTicks, INT32_MIN)),
                           &moved);
            m_lag = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_lag} - moved, INT32_MIN, INT32_MAX));
        }
        if (m_lag < m_shiftTicks) {
            // The first value is read once and kept, because later padding may be needed when the
            // source is no longer at its start.
            if (!m_haveFirst) {
                int32_t got = 0;
                m_sourceResult = m_source->Next(1, &m_firstValue, &got);
                got = std::clamp(got, 0, 1);
                m_lastValue = m_firstValue;
                m_lag -= got;
                m_haveFirst = got > 0;
            }
            if (m_haveFirst) {
                // With a shift of 3 from position 0, reading the first sample makes m_lag -1, so
                // four copies follow: three of padding and the sample itself.
                const auto n = static_cast<int32_t>(std::min<int64_t>(int64_t{m_shiftTicks} - m_lag, count));
                std::fill_n(values, n, m_firstValue);
                m_lag += n;
                written += n;
            }
        }
    }
    // From here output and source advance together, so m_lag stays as it is.
    if (m_lag == m_shiftTicks && written < count) {
        int32_t got = 0;
        m_sourceResult = m_source->Next(count - written, values + written, &got);
        got = std::clamp(got, 0, count - written);
        if (got > 0)
            m_lastValue = values[written + got - 1];
        written += got;
    }
    // A source that has ended leaves the last value for the outputs it is still ahead by.
    if (m_sourceResult == S_FALSE) {
        while (m_lag < 0 && written < count) {
            values[written++] = m_lastValue;
            ++m_lag;
        }
    }
    m_position += written;
    if (fetched)
        *fetched = written;
    // A short block passes on the source's latest answer, S_FALSE once it has ended.
    return written == count ? S_OK : m_sourceResult;
}

HRESULT ShiftBase::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (!m_source)
        return E_UNEXPECTED;
    int32_t moved = 0;
    HRESULT result = m_source->Skip(count, &moved);
    const int32_t from = m_position;
    if (count < 0 && moved != count) {
        // The source stopped at the record's start, but the output before it exists still:
        // it repeats the first value there.
        m_position = static_cast<int32_t>(std::max<int64_t>(int64_t{m_position} + count, 0));
        if (m_position - from == count)
            result = S_OK;
    } else {
        m_position += moved;
    }
    // Asking the source where it is, rather than adding up moves, keeps m_lag right when the
    // source stopped short. Next relies on this to realign.
    m_lag = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_position} - SourcePosition(), INT32_MIN, INT32_MAX));
    if (skipped)
        *skipped = m_position - from;
    return m_position - from == count ? S_OK : result;
}

} // namespace CalcEnumShift
