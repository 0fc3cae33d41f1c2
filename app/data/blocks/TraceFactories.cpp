// The block's factories of the trace enumerators: per-pixel reducers, the record value
// enumerator, the poly-line enumerators of a block and of a record, and the (min, max, mean)
// enumerator for any ratio. A block of any kind offers them; 12-bit blocks read their
// stored samples through the scaling {16 x scale, offset / 16}.
#include <new>

#include "app/data/blocks/BlockDataBase.h"
#include "app/data/blocks/BlockPolyLines.h"
#include "app/data/blocks/RecordEnumPix.h"
#include "app/data/enumerators/PixelSteps.h"
#include "app/data/interfaces/TraceCodes.h"

namespace {

using namespace KymarBlockData;

// Passed as the end sample, together with a first sample of 0, where an enumerator is to cover the
// whole record.
constexpr int32_t kWholeRecordEnd = 0x7FFFFFFF;

// A ratio both of whose parts are positive; boost::rational would throw on a zero part.
bool UsableRatio(int32_t num, int32_t den) { return num > 0 && den > 0; }

// Folds the 12-bit factor into the caller's scaling, so a 12-bit block can be read by the int16_t
// enumerators. A caller's {0.5, 32} becomes {8, 2} for a 12-bit block and stays {0.5, 32} for the
// other kinds. A null scaling gives {16, 0} for 12-bit and the default Scaling otherwise.
Scaling BlockScaling(bool twelveBit, const double* scaling)
{
    if (twelveBit)
        return scaling ? Scaling{16 * scaling[0], scaling[1] / 16} : Scaling{16, 0};
    return scaling ? Scaling{scaling[0], scaling[1]} : Scaling{};
}

// Picks the sample type from the block's kind and builds the reducer with the given policy; 12-bit
// blocks take the int16_t branch, their factor being in setup.scaling already. S_OK does not prove
// that an object exists: a failed nothrow allocation leaves *out null, so callers that depend on
// the object test the pointer as well.
template <template <typename> class Policy, typename Out>
HRESULT MakeReducer(const BlockDataBase& block, const ReducerSetup& setup, Out** out)
{
    try {
        if (block.Kind() == kBlockKindFloat)
            *out = new (std::nothrow) RecordEnumPix<float, Policy<float>>(setup);
        else
            *out = new (std::nothrow) RecordEnumPix<int16_t, Policy<int16_t>>(setup);
    } catch (const boost::bad_rational&) {
        // Ratio arithmetic in a reducer's constructor may throw; the exception is turned into a
        // result code here so that it doesn't leave the COM method.
        return E_INVALIDARG;
    }
    return S_OK;
}

// Gathers the arguments shared by the per-pixel reducers. The sample offset and samples per tick
// come from this block's header, so they hold for the whole record the reducer walks, not only for
// this block's samples.
ReducerSetup SetupOf(const BlockDataBase& block, IKymarData2* recording, int32_t flags, int32_t channel, Ratio q,
                     Ratio p, int64_t firstPixel, int32_t record, int64_t endPixel, const double* scaling,
                     VARIANT_BOOL live)
{
    ReducerSetup setup;
    setup.recording = recording;
    setup.flags = static_cast<uint32_t>(flags);
    setup.channel = channel;
    setup.q = q;
    setup.p = p;
    setup.x0 = block.Header().sampleOffset;
    setup.samplesPerTick = block.Header().samplesPerTick;
    setup.firstPixel = firstPixel;
    setup.record = record;
    setup.endPixel = endPixel;
    setup.scaling = BlockScaling(block.Kind() == kBlockKind12Bit, scaling);
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and any nonzero value counts as
    // live.
    setup.live = live != VARIANT_FALSE;
    return setup;
}

// Hands the scaling pointer on as it is, null included, and does not add the 12-bit factor; the
// caller must put it in here or apply it to the values later, but not both. Returns null when the
// allocation fails.
IEnumFloatEx* NewRecordEnum(const BlockDataBase& block, IKymarData2* recording, int32_t flags, int32_t channel,
                            int32_t first, int32_t record, int32_t end, const double* scaling, bool live)
{
    const BlockHeader& header = block.Header();
    if (block.Kind() == kBlockKindFloat)
        return new (std::nothrow) RecordEnum<float>(recording, static_cast<uint32_t>(flags), channel, first, record,
                                                    end, scaling, live, header.samplesPerTick, header.sampleOffset);
    return new (std::nothrow) RecordEnum<int16_t>(recording, static_cast<uint32_t>(flags), channel, first, record, end,
                                                  scaling, live, header.samplesPerTick, header.sampleOffset);
}

} // namespace

HRESULT BlockDataBase::CreateMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                         int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                         const double* scaling, VARIANT_BOOL live, int32_t reserved,
                                         IEnumFloatPixEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the bits under the mask must be zero; others in reserved are ignored. The ratio is
    // checked before it is built, because a zero denominator would throw outside MakeReducer's try
    // block.
    if ((static_cast<uint32_t>(reserved) & kTraceCodeLowWord) != 0 || !recording || !UsableRatio(num, den))
        return E_INVALIDARG;
    const Ratio p(num, den);
    // The same ratio serves as q and p; only CreateMinMaxMeanPixEnum lets the two differ.
    return MakeReducer<MeanPolicy>(
        *this, SetupOf(*this, recording, flags, channel, p, p, firstPixel, record, endPixel, scaling, live), out);
}

HRESULT BlockDataBase::CreateMinMaxPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                           int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                           const double* scaling, VARIANT_BOOL live, int32_t kind, int32_t* made,
                                           IEnumPairFloatPixEx** out)
{
    // Cleared before the other checks, so made reads 0 on every failing return too.
    if (made)
        *made = 0;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if ((static_cast<uint32_t>(kind) & kTraceCodeLowWord) != kPixelRange || !recording || !UsableRatio(num, den))
        return E_INVALIDARG;
    const Ratio p(num, den);
    // At one or below there is nothing to reduce, which is a success without an object: 4/4
    // returns S_OK with *out null and made 0, while 5/4 goes on to a reducer. Callers must look at
    // made or *out, not only at the result.
    if (p <= 1)
        return S_OK;
    const HRESULT hr = MakeReducer<MinMaxContPolicy>(
        *this, SetupOf(*this, recording, flags, channel, p, p, firstPixel, record, endPixel, scaling, live), out);
    if (made && *out)
        *made = 1;
    return hr;
}

HRESULT BlockDataBase::CreateMinMaxMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t qNum,
                                               int32_t qDen, int32_t num, int32_t den, int64_t firstPixel,
                                               int32_t record, int64_t endPixel, const double* scaling,
                                               VARIANT_BOOL live, int32_t policy, IEnumTripleFloatPixEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!recording || !UsableRatio(qNum, qDen) || !UsableRatio(num, den))
        return E_INVALIDARG;
    // Here q and p come from separate arguments, and each has passed its own check above.
    const ReducerSetup setup =
        SetupOf(*this, recording, flags, channel, Ratio(qNum, qDen), Ratio(num, den), firstPixel, record, endPixel,
                scaling, live);
    // Only the masked bits choose the reducer; a policy that matches neither case is refused with
    // *out still null.
    switch (static_cast<uint32_t>(policy) & kTraceCodeLowWord) {
    case kReducerContinuousMean:
        return MakeReducer<MinMaxContMeanPolicy>(*this, setup, out);
    case kReducerMean:
        return MakeReducer<MinMaxMeanPolicy>(*this, setup, out);
    default:
        return E_INVALIDARG;
    }
}

HRESULT BlockDataBase::CreateRecordEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t firstSample,
                                        int32_t record, int32_t endSample, const double* scaling, VARIANT_BOOL live,
                                        IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!recording)
        return E_INVALIDARG;
    // A 12-bit block needs its factor even when the caller gives no scaling, so use then points at
    // {16, 0} instead of null. Other kinds pass the caller's pointer through.
    double pair[2] = {0, 0};
    const double* use = scaling;
    if (Kind() == kBlockKind12Bit) {
        const Scaling twelve = BlockScaling(true, scaling);
        pair[0] = twelve.scale;
        pair[1] = twelve.offset;
        use = pair;
    }
    *out = NewRecordEnum(*this, recording, flags, channel, firstSample, record, endSample, use, live != VARIANT_FALSE);
    return S_OK;
}

HRESULT BlockDataBase::CreatePixPolyLineEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                             int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                             const double* scaling, VARIANT_BOOL live, int32_t kind,
                                             IPolyLineEnumEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if ((static_cast<uint32_t>(kind) & kTraceCodeLowWord) != kPixelRange || !recording || !UsableRatio(num, den))
        return E_INVALIDARG;
    const Ratio p(num, den);
    // Above one, as with 3/2, the line is drawn from a min/max reducer; at one or below it steps
    // through single record values. CreateTripleEnum draws the line differently and sends a ratio
    // of exactly one to the reducer.
    if (p > 1) {
        Kel::COMPtr<IEnumPairFloatPixEx> reducer;
        const HRESULT hr = MakeReducer<MinMaxContPolicy>(
            *this, SetupOf(*this, recording, flags, channel, p, p, firstPixel, record, endPixel, scaling, live),
            reducer.ClearForOutput());
        // A null reducer with S_OK is passed on as S_OK with *out null.
        if (hr != S_OK || !reducer)
            return hr;
        *out = new (std::nothrow) EnumPolyLineEx::EnumRange(reducer.get());
        return S_OK;
    }
    // The stepping path accepts no step policy bits, and they are looked for in flags, not in
    // kind. The reducer path above does not test them.
    if (static_cast<uint32_t>(flags) & kStepPolicyMask)
        return E_FAIL;
    Kel::COMPtr<IEnumFloatEx> values;
    // The values are fetched unscaled, with a null scaling, because EnumStep below receives the
    // scaling with the 12-bit factor in it. Giving it in both places would apply it twice.
    values.Attach(NewRecordEnum(*this, recording, flags, channel, 0, record, kWholeRecordEnd, nullptr,
                                live != VARIANT_FALSE));
    if (!values)
        return S_OK;
    *out = new (std::nothrow) EnumPolyLineEx::EnumStep(values.get(), num, den, firstPixel,
                                                        BlockScaling(Kind() == kBlockKind12Bit, scaling));
    return S_OK;
}

HRESULT BlockDataBase::CreateTripleEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num,
                                        int32_t den, int64_t firstPixel, int32_t record, int64_t endPixel,
                                        const double* scaling, VARIANT_BOOL live, int32_t policy,
                                        IEnumTripleFloatPixEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!recording || !UsableRatio(num, den))
        return E_INVALIDARG;
    const VARIANT_BOOL liveFlag = live != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    const Ratio p(num, den);
    if (p >= 1) {
        // The result code is dropped and success is judged by *out alone, so every failure in
        // there reaches the caller as E_INVALIDARG.
        CreateMinMaxMeanPixEnum(recording, flags, channel, num, den, num, den, firstPixel, record, endPixel, scaling,
                                liveFlag, policy, out);
        return *out ? S_OK : E_INVALIDARG;
    }
    // Below one the policy is read through another mask than in the reducer path, so the same
    // argument carries separate codes for the two cases.
    const uint32_t step = static_cast<uint32_t>(policy) & kStepPolicyMask;
    if (step != kStepPlain && step != kStepContinuous)
        return E_INVALIDARG;
    Kel::COMPtr<IEnumFloatEx> values;
    // Here the scaling goes in with the record values, and CreateRecordEnum adds the 12-bit
    // factor.
    CreateRecordEnum(recording, flags, channel, 0, record, kWholeRecordEnd, scaling, liveFlag, values.ClearForOutput());
    if (!values)
        return E_INVALIDARG;
    const double origin = Header().sampleOffset;
    if (step == kStepPlain)
        *out = new (std::nothrow) EnumPix::EnumStep<EnumPix::TripleFloatPolicy>(values.get(), p, p, origin, firstPixel,
                                                                               nullptr);
    else
        *out = new (std::nothrow) EnumPix::EnumStep<EnumPix::TripleFloatContPolicy>(values.get(), p, p, origin,
                                                                                   firstPixel, nullptr);
    return *out ? S_OK : E_INVALIDARG;
}

HRESULT BlockDataBase::CreatePolyLineEnum(int32_t kind, double ticksPerColumn, double start, const double* scaling,
                                          IPolyLineEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!HoldsBuffer())
        return S_FALSE;
    if (Lock() != S_OK) {
        // Unlock balances Lock even when Lock did not return S_OK; leaving it out would keep the
        // count raised.
        Unlock();
        return S_FALSE;
    }
    // The sample pointer is taken only once the lock is held, and the lock then stays with the
    // enumerator that reads through it.
    const void* samples = SampleBytes();
    const Scaling use = BlockScaling(Kind() == kBlockKind12Bit, scaling);
    const bool isFloat = Kind() == kBlockKindFloat;
    IPolyLineEnum* made = nullptr;
    // Any kind but kBlockLinesRange gives points. For a range, the samples per column decide: 4
    // ticks at 0.5 samples per tick make 2, which takes the range enumerator, while 2 ticks make
    // 1, which takes the one-to-one enumerator.
    if (kind != kBlockLinesRange) {
        // The cast gives both arms of the conditional a common type, since the float and int16_t
        // instances are unrelated classes.
        made = isFloat ? static_cast<IPolyLineEnum*>(
                             new (std::nothrow) EnumPolyLinePoints<float>(this, samples, ticksPerColumn, start, use))
                       : new (std::nothrow) EnumPolyLinePoints<int16_t>(this, samples, ticksPerColumn, start, use);
    } else if (ticksPerColumn * m_header.samplesPerTick > 1) {
        made = isFloat ? static_cast<IPolyLineEnum*>(
                             new (std::nothrow) EnumPolyLineRange<float>(this, samples, ticksPerColumn, start, use))
                       : new (std::nothrow) EnumPolyLineRange<int16_t>(this, samples, ticksPerColumn, start, use);
    } else {
        made = isFloat ? static_cast<IPolyLineEnum*>(new (std::nothrow) EnumPolyLine1To1<float>(this, samples, start, use))
                       : new (std::nothrow) EnumPolyLine1To1<int16_t>(this, samples, start, use);
    }
    // Without an enumerator nobody would release the lock taken above, so it is given back here;
    // the call still returns S_OK, with *out null.
    if (!made)
        Unlock();
    *out = made;
    return S_OK;
}

// Offers this block to an existing enumerator as its next one, under a lock taken as in
// CreatePolyLineEnum. S_FALSE comes back without asking the enumerator when the block has no
// buffer or cannot be locked; otherwise the enumerator's own result is returned.
HRESULT BlockDataBase::ContinuePolyLine(IPolyLineEnum* enumerator)
{
    if (!enumerator)
        return E_POINTER;
    if (!HoldsBuffer())
        return S_FALSE;
    if (Lock() != S_OK) {
        Unlock();
        return S_FALSE;
    }
    // Copied after locking, so the enumerator is given a local copy and not the block's own
    // header.
    const BlockHeader header = m_header;
    const HRESULT hr = enumerator->ContinueWith(this, SampleBytes(), &header);
    // The enumerator keeps the lock only when it took the block.
    if (hr != S_OK)
        Unlock();
    return hr;
}
