/*
 * Turns one source into a stream at another sample rate by holding each value, averaging boxes or
 * applying a rational polyphase filter. The hold and the box mean pull samples from m_buffer and
 * keep their next boundary as a double, so a factor such as 2.5 does not drift. They place the
 * buffer lazily: Start and backward skips clear m_synced, and the next read runs Position. The
 * resampler instead fills in the hooks of the windowed-filter base, going from start edge to
 * steady running to end edge, with m_phase carrying the fraction of a source sample between
 * outputs.
 */
#include "calc/filters/RateEnums.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>
#include <sstream>

#include "calc/enums/NoDelayBases.h"
#include "calc/filters/EnumCopy.h"
#include "calc/framework/CalcEnumClass.h"

namespace RateEnums {

namespace {

constexpr int32_t kRecordingSegment = 0xFFFE;
// Taps per unit of the widest factor: (int)(7.6756563364231445 / 0.2 + 1).
constexpr int32_t kDefaultTapsPerFactor = 39;
constexpr double kDefaultCutOffPerFactor = 0.9;
// Relative difference below which two tick lengths count as equal when the resampler converts a
// start tick.
constexpr double kSameRate = 1e-6;

// The classic locale keeps the decimal point a point whatever the global locale is, so the
// parameter text can be read back.
std::string ClassicText(double value, int precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return out.str();
}

// Narrows a 64-bit distance by saturation; a plain cast could turn a long forward move into a
// backward one.
int32_t Clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// These live as long as the module, which keeps the bare pointers in the list below valid.
CalcEnums::CalcEnumClass2<StepInterpolator> gStepInterpolatorClass(CalcEnumRow::StepInterpolator);
CalcEnums::CalcEnumClass2<BoxCarDecimator> gBoxCarDecimatorClass(CalcEnumRow::BoxCarDecimator);
CalcEnums::CalcEnumClass2<Resampler> gResamplerClass(CalcEnumRow::Resampler);

} // namespace

const std::vector<ICalcEnumClass2*>& RateEnumClasses()
{
    static const std::vector<ICalcEnumClass2*> classes = {&gBoxCarDecimatorClass, &gStepInterpolatorClass,
                                                          &gResamplerClass};
    return classes;
}

// ---- RateEnumBase -------------------------------------------------------------------------

HRESULT RateEnumBase::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(m_params, text);
}

HRESULT RateEnumBase::MapSourceChange(int32_t, int32_t sourceFlags, int32_t* changeFlags)
{
    return CalcEnumFilter::MapWindowedSourceChange(sourceFlags, changeFlags);
}

HRESULT RateEnumBase::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT RateEnumBase::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kCalcTraitsDelayed;
    return S_OK;
}

HRESULT RateEnumBase::MayGrow(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    // While samples are still buffered, or with no buffer at all, the source is not asked; the
    // question is passed on once the buffer is drained.
    if (ValuesPending() || !m_buffer) {
        *complete = VARIANT_TRUE;
        return S_OK;
    }
    IEnumFloatEx* source = m_buffer->Source();
    return CalcEnums::SourceCompletion(source, source && CalcEnums::IsCalcSource(source), complete);
}

HRESULT RateEnumBase::ReadFactor(IAutoKelString* text, int32_t* changeFlags, double& factor)
{
    // The text is kept as given, not as understood: "0.5" comes back from GetParams although the
    // factor in use is 1.
    m_params = Kel::String(text);
    factor = 1.0;
    auto in = CalcEnumFilter::ClassicInput(m_params);
    double value = 0;
    if (in >> value)
        factor = value;
    // A factor below 1 would end every box at once or never move on.
    if (!std::isfinite(factor) || factor < 1.0)
        factor = 1.0;
    if (changeFlags)
        *changeFlags = kCalcChangeWindowedAll;
    return S_OK;
}

// On failure the previous buffer and units stay untouched, so a caller that wants them gone must
// drop them itself. On success the cleared m_synced makes the next read run Position before it
// takes a value.
bool RateEnumBase::BindSource(int32_t count, IUnknown** sources, IAutoKelString** units)
{
    Kel::COMPtr<IEnumFloatEx> source;
    if (count > 0 && sources && sources[0])
        source = Kel::Query<IEnumFloatEx>(sources[0]);
    if (!source)
        return false;
    m_buffer.emplace(source.get());
    m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
    m_synced = 0;
    return true;
}

int32_t RateEnumBase::SegmentFirstTick(int32_t segment) const
{
    IKymarData2* recording = Recording();
    int32_t tick = 0;
    if (!recording)
        return 0;
    const uint32_t first = PackPosition(static_cast<uint32_t>(segment) & 0xFFFF, 0);
    // Both a failed lookup and a negative tick fall back to 0, so callers can use the result as a
    // start position without a check.
    if (FAILED(recording->PositionToRecordTick(kRecordTickUnconverted, first, 0, &tick)) || tick < 0)
        return 0;
    return tick;
}

double RateEnumBase::SegmentSecsPerTick(int32_t segment, int32_t dataFlags) const
{
    IKymarData2* recording = Recording();
    double seconds = 0;
    // Negative dataFlags select the segment being recorded in place of the one passed in. A result
    // of 0 means unknown, and callers must test for it before dividing.
    if (!recording || FAILED(recording->GetSegmentSecsPerTick(dataFlags < 0 ? kRecordingSegment : segment, &seconds)))
        return 0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// ---- StepInterpolator ---------------------------------------------------------------------

HRESULT StepInterpolator::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] { return ReadFactor(text, changeFlags, m_outPerIn); });
}

HRESULT StepInterpolator::Clone(ICalcEnum** copy) { return CalcEnumFilter::CloneInto(*this, copy); }
HRESULT StepInterpolator::Clone(IEnumFloatEx** copy) { return CalcEnumFilter::CloneInto(*this, copy); }

HRESULT StepInterpolator::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        // A known segment rate overrides the factor from the parameters. A source at 0.01 s per
        // tick in a segment at 0.001 s gives 10 outputs per input and an output tick of 0.001 s.
        // When the segment rate is unknown, the parameter's factor stays; a ratio below 1 becomes
        // 1.
        if (const double segmentSecs = SegmentSecsPerTick(segment, dataFlags); segmentSecs > 0) {
            const double factor = secsPerTick / segmentSecs;
            m_outPerIn = std::isfinite(factor) && factor >= 1.0 ? factor : 1.0;
        }
        m_secsPerTick = secsPerTick / m_outPerIn;
        if (!BindSource(count, sources, units))
            return E_FAIL;
        m_tick = SegmentFirstTick(dataFlags < 0 ? kRecordingSegment : segment);
        m_nextChange = m_tick;
        return S_OK;
    });
}

HRESULT StepInterpolator::Stop()
{
    m_buffer.reset();
    return S_OK;
}

// Moves the buffer to the source sample that covers m_tick, for instance sample 2 for tick 25 at a
// factor of 10. Making the next change due at m_tick forces the read to fetch a value before it
// writes, as m_held may stem from another place.
void StepInterpolator::Position()
{
    const int64_t target = static_cast<int64_t>(m_tick / m_outPerIn);
    m_buffer->Advance(Clamped(target - m_buffer->SourceIndex()));
    m_synced = 3;
    m_nextChange = m_tick;
}

HRESULT StepInterpolator::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_buffer)
        return E_UNEXPECTED;
    if (!m_synced)
        Position();
    // After a read that brought no samples, one more is tried here on each call before the loop
    // looks at the buffer.
    if (m_buffer->LastCount() == 0)
        m_buffer->Refill();
    int32_t written = 0;
    HRESULT result = S_OK;
    while (written < count) {
        // The boundary keeps its fraction and is truncated just for the comparison. At a factor of
        // 2.5 from tick 0 the changes are due at 0, 2.5, 5 and 7.5, so the values are held for 2,
        // 3, 2 and 3 ticks.
        if (static_cast<int64_t>(m_nextChange) <= m_tick) {
            // Leaving here changes neither m_nextChange nor m_tick, so a later call resumes at the
            // same change.
            if (!m_buffer->EnsureFilled()) {
                result = m_buffer->LastResult();
                break;
            }
            m_held = m_buffer->Value();
            m_nextChange += m_outPerIn;
            m_buffer->Step();
        }
        const int64_t until = static_cast<int64_t>(m_nextChange);
        // The count can be 0 after a skip: at tick 2 with a factor of 2.5 the first value ends at
        // 2.5, truncated to 2. Nothing is written then, and the next pass takes the second value,
        // just as unbroken reading would.
        const auto n = static_cast<int32_t>(std::clamp<int64_t>(until - m_tick, 0, count - written));
        std::fill_n(values + written, n, m_held);
        written += n;
        m_tick += n;
    }
    if (fetched)
        *fetched = written;
    return written == count ? S_OK : result;
}

HRESULT StepInterpolator::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (!m_buffer)
        return E_UNEXPECTED;
    const int32_t from = m_tick;
    // The sum is formed in 64 bits and held at 0 and INT32_MAX; a skip cut short by these limits
    // shows up in the moved count below.
    m_tick = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_tick} + count, 0, INT32_MAX));
    HRESULT result = S_OK;
    if (count <= 0) {
        // Going back leaves the buffer where it is, and the next read places it.
        m_synced = 0;
    } else {
        const int64_t e = m_buffer->SourceIndex();
        const int32_t f = Clamped(static_cast<int64_t>(m_tick / m_outPerIn) - e);
        const int32_t g = m_buffer->Advance(f);
        if (g == f) {
            m_synced = 3;
            // The change is set to the start of the covering sample, not to m_tick. Skipping to
            // tick 25 at a factor of 10 puts it at 20, so the value fetched next is held up to
            // tick 30, for the 5 ticks left.
            m_nextChange = static_cast<double>(e + f) * m_outPerIn;
        } else {
            m_tick = static_cast<int32_t>(std::min<double>(m_outPerIn * static_cast<double>(e + g + 1), INT32_MAX));
            m_synced = 0;
            if (m_buffer->AtEnd())
                result = m_buffer->LastResult();
        }
    }
    const int32_t moved = m_tick - from;
    if (skipped)
        *skipped = moved;
    if (moved == count)
        return S_OK;
    // A short skip must not report S_OK, so it becomes S_FALSE unless the buffer gave a result of
    // its own.
    return result == S_OK ? S_FALSE : result;
}

HRESULT StepInterpolator::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_tick;
    return S_OK;
}

// ---- BoxCarDecimator ----------------------------------------------------------------------

BoxCarDecimator::BoxCarDecimator(const BoxCarDecimator& other)
    : RateEnumBase(other), m_nextBoxEnd(other.m_nextBoxEnd), m_inPerOut(other.m_inPerOut), m_sum(other.m_sum),
      m_inputIndex(other.m_inputIndex), m_outputIndex(other.m_outputIndex), m_boxCount(other.m_boxCount),
      m_dataFlags(other.m_dataFlags)
{
    // The queue interface belongs to one particular source, so the copy asks the source of its own
    // buffer instead of taking over the other's pointer.
    if (m_buffer && m_buffer->Source())
        m_queue = Kel::Query<IBlockDataQueue>(m_buffer->Source());
}

HRESULT BoxCarDecimator::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] { return ReadFactor(text, changeFlags, m_inPerOut); });
}

HRESULT BoxCarDecimator::Clone(ICalcEnum** copy) { return CalcEnumFilter::CloneInto(*this, copy); }
HRESULT BoxCarDecimator::Clone(IEnumFloatEx** copy) { return CalcEnumFilter::CloneInto(*this, copy); }

HRESULT BoxCarDecimator::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units,
                               double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        m_secsPerTick = secsPerTick * m_inPerOut;
        m_dataFlags = dataFlags;
        m_queue.Reset();
        // Exactly one source is accepted. The buffer is dropped on failure, so later reads answer
        // E_UNEXPECTED instead of running on the old source.
        if (count != 1 || !BindSource(count, sources, units)) {
            m_buffer.reset();
            return E_FAIL;
        }
        m_queue = Kel::Query<IBlockDataQueue>(m_buffer->Source());
        m_inputIndex = static_cast<int32_t>(m_buffer->SourceIndex());
        // The source may already stand inside a box. At sample 25 with boxes of 10 the output
        // index is 2, and Position will then ask the buffer to go back to sample 20.
        m_outputIndex = static_cast<int32_t>(m_inputIndex / m_inPerOut);
        return S_OK;
    });
}

HRESULT BoxCarDecimator::Stop()
{
    m_queue.Reset();
    m_buffer.reset();
    return S_OK;
}

// Drops any half-filled box and starts the one at m_outputIndex afresh. m_inputIndex follows the
// distance the buffer really moved, which may be less than was asked.
void BoxCarDecimator::Position()
{
    m_sum = 0;
    m_boxCount = 0;
    const int64_t first = static_cast<int64_t>(m_outputIndex * m_inPerOut);
    m_inputIndex += m_buffer->Advance(Clamped(first - m_inputIndex));
    m_synced = 3;
    // From the box's own start, so that boxes after a skip fall where reading puts them.
    m_nextBoxEnd = (m_outputIndex + 1.0) * m_inPerOut;
}

HRESULT BoxCarDecimator::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0 || (count > 0 && !values))
        return E_INVALIDARG;
    if (!m_buffer)
        return E_UNEXPECTED;
    if (!m_synced)
        Position();
    int32_t written = 0;
    while (written < count) {
        if (!m_buffer->EnsureFilled())
            break;
        // Truncating a fractional end varies the box size: at 2.5 the ends are 2, 5, 7 and 10, so
        // the boxes hold 2, 3, 2 and 3 samples.
        const auto boxEnd = static_cast<int64_t>(m_nextBoxEnd);
        // This stops either at the box end or when the buffered samples run out. In the second
        // case the sum and count stay in the members, and the box goes on after a refill or in a
        // later call.
        while (!m_buffer->AtEnd() && m_inputIndex < boxEnd) {
            m_sum += m_buffer->Value();
            ++m_boxCount;
            ++m_inputIndex;
            m_buffer->Step();
        }
        if (m_inputIndex >= boxEnd) {
            // Taking at least 1 as the divisor makes a box without samples 0 instead of a division
            // by zero.
            values[written++] = static_cast<float>(m_sum / std::max(m_boxCount, 1));
            m_nextBoxEnd += m_inPerOut;
            m_sum = 0;
            m_boxCount = 0;
        }
    }
    // The rest of the data forms a shorter last box once the source has ended with S_FALSE; other
    // results leave it pending. With 23 samples and boxes of 10, the third value is the mean of 3.
    // Clearing the count keeps it from being written twice.
    if (written < count && m_buffer->AtEnd() && m_buffer->LastResult() == S_FALSE && m_boxCount > 0) {
        values[written++] = static_cast<float>(m_sum / m_boxCount);
        m_sum = 0;
        m_boxCount = 0;
    }
    m_outputIndex += written;
    if (fetched)
        *fetched = written;
    if (written == count)
        return S_OK;
    return m_buffer->AtEnd() ? m_buffer->LastResult() : S_OK;
}

HRESULT BoxCarDecimator::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (!m_buffer)
        return E_UNEXPECTED;
    const int32_t from = m_outputIndex;
    m_outputIndex = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_outputIndex} + count, 0, INT32_MAX));
    HRESULT result = S_OK;
    if (count < 0) {
        m_synced = 0;
    } else if (count > 0) {
        const int32_t wanted = Clamped(static_cast<int64_t>(m_outputIndex * m_inPerOut) - m_inputIndex);
        const int32_t moved = m_buffer->Advance(wanted);
        m_inputIndex += moved;
        if (moved == wanted) {
            m_boxCount = 0;
            m_sum = 0;
            m_synced = 3;
            m_nextBoxEnd = (m_outputIndex + 1.0) * m_inPerOut;
        } else {
            // When the source runs out, the index falls back to the box holding the place reached.
            // Skipping 5 boxes of 10 over 23 samples moves 23, gives index 2 and reports 2
            // skipped. Clearing m_synced makes the next read return to sample 20, so the partial
            // box can still be read.
            m_outputIndex = static_cast<int32_t>(m_inputIndex / m_inPerOut);
            m_synced = 0;
            result = m_buffer->LastResult();
        }
    }
    const int32_t moved = m_outputIndex - from;
    if (skipped)
        *skipped = moved;
    if (moved == count)
        return S_OK;
    return result == S_OK ? S_FALSE : result;
}

HRESULT BoxCarDecimator::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_outputIndex;
    return S_OK;
}

// ---- Resampler ----------------------------------------------------------------------------

Resampler::Resampler(const Resampler& other)
    : FIRFilterEnumBase(other), m_ratio(other.m_ratio), m_decimation(other.m_decimation),
      m_interpolation(other.m_interpolation), m_lastValue(other.m_lastValue), m_edgeValue(other.m_edgeValue),
      m_phase(other.m_phase), m_key(other.m_key), m_hasTable(other.m_hasTable), m_phaseGain(other.m_phaseGain)
{
}

Resampler::~Resampler() { LetTableGo(); }

// Our own reference to the table is emptied before the shared one is released. The flag makes a
// second call harmless, as SetParams and the destructor may both come here.
void Resampler::LetTableGo()
{
    m_coefficients = CalcEnumFilter::CoefficientTable();
    if (m_hasTable)
        CalcEnumFilter::ReleaseCoefficients(m_key);
    m_hasTable = false;
}

HRESULT Resampler::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        if (changeFlags)
            *changeFlags = kCalcChangeWindowedAll;
        auto in = CalcEnumFilter::ClassicInput(Kel::String(text));
        // Fields absent from the text keep these defaults, so "4" alone means a decimation by 4
        // with no interpolation. For the last three, the number of fields read decides whether
        // they replace the derived values.
        double fields[5] = {1, 1, 0, 0, 0};
        int read = 0;
        for (double& field : fields) {
            if (!(in >> field))
                break;
            ++read;
        }
        const auto inRange = [](double value, double lowest, double highest) {
            return std::isfinite(value) && value >= lowest && value <= highest;
        };
        if (!inRange(fields[0], 1, kMaxFactor) || !inRange(fields[1], 1, kMaxFactor))
            return E_INVALIDARG;
        const auto d = static_cast<int32_t>(fields[0]);
        const auto u = static_cast<int32_t>(fields[1]);
        const int32_t widest = std::max(d, u);
        // The default length grows with the wider factor and is made odd, then rounded up to a
        // multiple of u. For 3 and 2 this gives 117, then 118 taps and a cut-off of 0.3.
        int32_t odd = kDefaultTapsPerFactor * widest;
        odd += odd % 2 == 0 ? 1 : 0;
        CalcEnumFilter::CoefficientKey key{kDefaultCutOffPerFactor / widest, 0, u * ((odd + u - 1) / u)};
        if (read > 2) {
            if (!std::isfinite(fields[2]))
                return E_INVALIDARG;
            key.cutOff = fields[2];
        }
        if (read > 3) {
            if (!inRange(fields[3], kMinTaps, kMaxTaps))
                return E_INVALIDARG;
            key.taps = static_cast<int32_t>(fields[3]);
        }
        if (read > 4) {
            if (!std::isfinite(fields[4]))
                return E_INVALIDARG;
            key.lowerCutOff = fields[4];
        }
        // Each of the u phases needs the same number of taps, so a given length is rounded up too:
        // 100 taps with u = 3 become 102, or 34 per phase. The result may pass kMaxTaps slightly.
        key.taps = u * ((key.taps + u - 1) / u);

        // Refused text has returned by now, so the old factors and table remain in use after an
        // error.
        LetTableGo();
        m_decimation = d;
        m_interpolation = u;
        m_ratio = static_cast<double>(d) / u;
        SetLength(key.taps / u);
        m_key = key;
        m_coefficients = CalcEnumFilter::SharedCoefficients(key);
        m_hasTable = true;
        m_phaseGain.clear();
        // The coefficients of different phases need not add up to the same sum, which would put a
        // ripple on a constant input. Each gain lifts its phase to the total: sums of 0.6 and 0.4
        // get gains of 1/0.6 and 2.5, and both then yield 1. A phase that sums to 0 gets gain 0.
        if (u > 1) {
            std::vector<double> sums(static_cast<size_t>(u), 0.0);
            double total = 0;
            for (int32_t k = 0; k < m_coefficients.Count(); ++k) {
                sums[static_cast<size_t>(k % u)] += m_coefficients[k];
                total += m_coefficients[k];
            }
            for (const double sum : sums)
                m_phaseGain.push_back(sum != 0 ? total / sum : 0.0);
        }
        return S_OK;
    });
}

HRESULT Resampler::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    // Seventeen significant digits restore a double exactly. The fields follow the order SetParams
    // reads, with the taps as rounded there, so a round trip gives the same key.
    constexpr int kExact = 17;
    const std::string params = std::to_string(m_decimation) + '\t' + std::to_string(m_interpolation) + '\t' +
                               ClassicText(m_key.cutOff, kExact) + '\t' + std::to_string(m_key.taps) + '\t' +
                               ClassicText(m_key.lowerCutOff, kExact);
    return ShareCalcText(Kel::String(params.c_str()), text);
}

HRESULT Resampler::Clone(ICalcEnum** copy) { return CalcEnumFilter::CloneInto(*this, copy); }
HRESULT Resampler::Clone(IEnumFloatEx** copy) { return CalcEnumFilter::CloneInto(*this, copy); }

HRESULT Resampler::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                         double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        const HRESULT hr = FIRFilterEnumBase::Start(segment, count, sources, units, secsPerTick, dataFlags);
        m_secsPerTick = secsPerTick * m_decimation / m_interpolation;
        m_phase = 0;
        if (FAILED(hr))
            return hr;
        IKymarData2* recording = Recording();
        double segmentSecs = 0;
        if (!recording || FAILED(recording->GetSegmentSecsPerTick(segment, &segmentSecs)) || !(segmentSecs > 0))
            return hr;
        // The segment's first tick is converted to output ticks: with 0.001 s per segment tick and
        // 0.004 s per output, tick 1000 becomes position 250. Where a lookup fails, the position
        // left by the base Start stands.
        const double r = m_secsPerTick / segmentSecs;
        int32_t t0 = 0;
        const uint32_t first = PackPosition(static_cast<uint32_t>(segment) & 0xFFFF, 0);
        if (FAILED(recording->PositionToRecordTick(kRecordTickUnconverted, first, 0, &t0)) || t0 < 0)
            return hr;
        // Without the tolerance, a ratio a hair above 1 would truncate tick 1000 to 999.
        m_position = std::fabs(r - 1) < kSameRate ? t0 : static_cast<int32_t>(t0 / r);
        return hr;
    });
}

bool Resampler::TimeInData() const
{
    const int64_t centre = int64_t{m_windowStart} + m_lookBehind - m_write;
    // The phase carries a rounding offset of half a sample, taken off again here. With an
    // interpolation of 3, phases 0, 1 and 2 lie a third before, on and a third after the centre
    // sample.
    return centre * m_interpolation + m_phase - m_interpolation / 2 < 0;
}

int64_t Resampler::SourceIndexOf(int64_t q) const
{
    // Rounds to the nearest source sample. At decimation 2 and interpolation 3, output 1 lies at
    // 0.67 and output 2 at 1.33, and both map to sample 1.
    return (q * m_decimation + m_interpolation / 2) / m_interpolation;
}

double Resampler::PhaseSum(const float* window) const
{
    const int32_t u = m_interpolation;
    // Each phase uses every u-th coefficient, counted from the far end: with u = 3, phase 0 uses
    // 2, 5, 8 and so on. Since the table holds m_length times u taps, the last index stays inside
    // it.
    const float* h = m_coefficients.begin() + (u - 1 - m_phase);
    double sum = 0;
    if (u == 1) {
        for (int32_t i = 0; i < m_length; ++i)
            sum += double{window[i]} * h[i];
        return sum;
    }
    for (int32_t i = 0; i < m_length; ++i)
        sum += double{window[i]} * h[static_cast<ptrdiff_t>(i) * u];
    return sum;
}

float Resampler::SteadyValue(const float* window)
{
    double sum = PhaseSum(window);
    if (m_interpolation > 1)
        sum *= m_phaseGain[static_cast<size_t>(m_interpolation - 1 - m_phase)];
    m_lastValue = static_cast<float>(sum);
    return m_lastValue;
}

// The shortcut for equal rates reads m_length + n - 1 samples from m_windowStart, so the caller
// must have that many in the buffer. It also keeps m_lastValue current, which the end edge
// repeats.
int32_t Resampler::SteadyRun(float* out, int32_t n)
{
    if (m_interpolation > 1 || m_decimation > 1)
        return FIRFilterEnumBase::SteadyRun(out, n);
    // One in, one out: the window moves a sample a step.
    const float* h = m_coefficients.begin();
    const float* x = At(m_windowStart);
    for (int32_t j = 0; j < n; ++j, ++x) {
        double sum = 0;
        for (int32_t i = 0; i < m_length; ++i)
            sum += double{x[i]} * h[i];
        out[j] = static_cast<float>(sum);
    }
    if (n > 0)
        m_lastValue = out[n - 1];
    m_windowStart += n;
    m_windowEnd += n;
    return n;
}

// Returns how many source samples the window moves. At decimation 2 and interpolation 3, starting
// from phase 1, the steps are 1, 0 and 1 with phases 0, 2 and 1; a step of 0 reuses the window
// with other coefficients.
int32_t Resampler::SteadyStep()
{
    m_phase += m_decimation;
    const int32_t step = m_phase / m_interpolation;
    m_phase %= m_interpolation;
    return step;
}

void Resampler::FillStartEdge(float*& out, float* end)
{
    if (m_state == kStarted) {
        // Uses the same rounding as SourceIndexOf, with the remainder as the phase; the two must
        // agree, or the filter would be evaluated at the wrong fraction.
        const int64_t m = int64_t{m_decimation} * m_position + m_interpolation / 2;
        m_phase = static_cast<int32_t>(m % m_interpolation);
        PlaceAtHistory(m / m_interpolation);
    }
    // Asks for the samples the requested outputs consume plus a window and one spare, less those
    // already read. For 100 outputs at 2 over 3 with 39 taps per phase that is 66 + 39 + 1 = 106,
    // limited to the free buffer space.
    const int64_t wanted = (int64_t{end - out} * m_decimation) / m_interpolation + m_length + 1 - (m_write - m_origin);
    ReadAtWrite(static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, m_bufferEnd - m_write)));
    // With less than a full window and a source that may still deliver, nothing is written,
    // because the edge value would otherwise be fixed from too few samples.
    if (m_write < m_origin + m_length && m_lastResult == S_OK)
        return;
    const int32_t last = std::min(m_origin + m_length, m_write);
    const int32_t m = last - m_origin;
    // The edge value is computed once per start. A full window is filtered and scaled by the
    // interpolation, since a phase carries about that fraction of the coefficient sum; shorter
    // data gives its plain mean, and no data gives 0.
    if (m_state == kHistoryRead) {
        Prime(m_origin, last);
        if (m == m_length) {
            m_edgeValue = static_cast<float>(PhaseSum(At(m_origin)) * m_interpolation);
        } else {
            double sum = 0;
            for (int32_t i = m_origin; i < last; ++i)
                sum += *At(i);
            m_edgeValue = m > 0 ? static_cast<float>(sum / m) : 0.0f;
        }
        m_lastValue = m_edgeValue;
        m_state = kStartEdge;
    }
    while (m_windowStart < m_origin && out < end && TimeInData()) {
        *out++ = m_edgeValue;
        const int32_t step = SteadyStep();
        m_windowStart += step;
        m_windowEnd += step;
    }
    // The data ended before the window could be filled, so there is no steady part and the held
    // value covers the remaining outputs.
    if (m_write < m_windowEnd && m_lastResult != S_OK) {
        m_state = kEnded;
        FillEndEdge(out, end);
        m_state = kIdle;
        return;
    }
    if (m_windowStart >= m_origin)
        m_state = kSteady;
}

// Repeats the last value for outputs whose time still lies inside the data. Ten samples from
// position 0 at decimation 2 and interpolation 3 thus give 15 outputs in all.
void Resampler::FillEndEdge(float*& out, float* end)
{
    while (out < end && TimeInData()) {
        *out++ = m_lastValue;
        const int32_t step = SteadyStep();
        m_windowStart += step;
        m_windowEnd += step;
    }
}

HRESULT Resampler::Skip(int32_t count, int32_t* skipped)
{
    // Short and backward skips go to the base; jumping the source pays off once the distance
    // exceeds the buffer and the run-in below.
    if (count < 0 || count < BufferSize() + m_lookBehind + 2 || !m_source)
        return FIRFilterEnumBase::Skip(count, skipped);
    if (skipped)
        *skipped = 0;
    const int32_t from = m_position;
    const int64_t target = int64_t{m_position} + count;
    // Stops short of the target, so the last few outputs are computed and thrown away, which lets
    // the filter settle before the first value wanted.
    const int64_t q = target - (m_lookBehind + 2);
    int32_t sourcePosition = 0;
    m_source->GetPosition(&sourcePosition);
    const int64_t jump = SourceIndexOf(q) - sourcePosition - m_lookBehind;
    int32_t moved = 0;
    if (jump > 0)
        m_source->Skip(Clamped(jump), &moved);
    // The source may have moved less than asked, so its real position decides where the output
    // resumes.
    m_source->GetPosition(&sourcePosition);
    // Finds the first output whose window starts at or after the source position; the division can
    // land too low, and the loop corrects it. With the source at 100, a look-behind of 19 and
    // rates 2 over 3 this gives 178, which maps back to sample 119.
    int64_t position = std::max<int64_t>(m_position, ((int64_t{sourcePosition} + m_lookBehind) * m_interpolation) /
                                                         m_decimation);
    while (position < q && SourceIndexOf(position) - m_lookBehind < sourcePosition)
        ++position;
    m_position = Clamped(std::min(position, target));
    // Returning to the started state makes the next read derive window and phase from the new
    // m_position.
    m_state = kStarted;
    int64_t produced = 0;
    const HRESULT hr = target > m_position ? DropThroughNext(target - m_position, &produced) : S_OK;
    const int32_t done = m_position - from;
    if (skipped)
        *skipped = done;
    return done == count ? S_OK : hr;
}

} // namespace RateEnums
