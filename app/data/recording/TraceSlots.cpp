// The slots of the recording that serve the trace drawing: the record value enumerators
// (per-pixel reducers and poly-lines over a record), the pixel map, the live trace's queue
// and the poly-line enumerators of a block or of a value stream.
#include "app/data/recording/KymarMemData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "app/data/enumerators/QueuePolyLineEnum.h"
#include "app/data/enumerators/RecordPixMap.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "app/data/recording/SourcePolyLines.h"

namespace Kymar {

namespace {

constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

} // namespace

// Does the work that the three EnumRecordValues slots share: it checks the arguments, finds the
// block that supplies the record's data, limits the end and picks the scaling, then lets make
// create the enumerator. When there is no block the result is S_FALSE and make is not called.
HRESULT KymarMemData::EnumRecordValuesWith(uint32_t flags, int32_t channel, const RationalNumber* ratio,
                                           int32_t record, int64_t end, const double* scaling,
                                           const RecordValuesMaker& make)
{
    // Both parts of the ratio serve as factor or divisor in the pixel count below, so zero and
    // negative values are refused.
    if (!ratio || ratio->num <= 0 || ratio->den <= 0)
        return E_INVALIDARG;
    const int32_t last = m_template->m_info.recordNumber;
    if (record < 0 || record > last)
        return E_INVALIDARG;
    const uint32_t resolved = ResolveFlags(flags, channel);
    const uint32_t first = RecordFirstSegment(record);
    const bool sampledNow = m_sampling && record == last;
    uint32_t segment = first;
    // A record without a segment is served from the template, and its end is left open because no
    // stored length limits it.
    if (first >= m_segments.size()) {
        segment = kTemplateSegment;
        end = kOpenEnd;
    }
    BlockRep* rep = GetBlockRep(segment, channel);
    IBlockData* block = rep ? rep->Block(resolved) : nullptr;
    if (!block)
        return S_FALSE;
    // A record still being sampled grows, so its end is passed on as asked and make is told that
    // it is live; a finished one is cut at its last pixel.
    if (segment != kTemplateSegment && !sampledNow) {
        // The ratio is samples per pixel: the record's end is its samples at the channel's rate.
        BlockHeader header;
        block->GetHeader(&header);
        const double samples = std::ceil(header.sampleOffset + header.samplesPerTick * RecordLength(record));
        // The clamp comes before the cast because a double outside the int64_t range has no
        // defined conversion. 9.0e15 lies below 2^53, where doubles still hold whole numbers
        // exactly.
        const auto count = static_cast<int64_t>(std::clamp(samples, 0.0, 9.0e15));
        // Rounds up so that a last, partly filled pixel counts: 1000 samples at 3/1 give (1000 +
        // 2) / 3 = 334 pixels, and at 3/2 they give (2000 + 2) / 3 = 667.
        const int64_t pixels = (count * ratio->den + ratio->num - 1) / ratio->num;
        end = std::min(end, pixels);
    }
    double combined[2];
    // The chosen pointer may lead into combined, which lives in this frame, so it is valid only
    // until make returns.
    const double* use = CombinedScaling(rep, resolved, scaling, combined) ? combined : scaling;
    return make(block, resolved, end, use, sampledNow);
}

HRESULT KymarMemData::EnumRecordValues(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first,
                                       int32_t record, int64_t end, const double* scaling, int32_t kind,
                                       IPolyLineEnumEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The lambda reads ratio without a test of its own: EnumRecordValuesWith has refused null
    // before it calls make. The output was cleared first, so a return before that call leaves it
    // null.
    return EnumRecordValuesWith(flags, channel, ratio, record, end, scaling,
                                [&](IBlockData* block, uint32_t resolved, int64_t to, const double* use, bool live) {
                                    return block->CreatePixPolyLineEnum(
                                        this, static_cast<int32_t>(resolved), channel, ratio->num, ratio->den, first,
                                        record, to, use, live ? VARIANT_TRUE : VARIANT_FALSE, kind, out);
                                });
}

HRESULT KymarMemData::EnumRecordValuesAt(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first,
                                         int32_t record, int64_t end, const double* scaling, int32_t reserved,
                                         IEnumFloatPixEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Differs from EnumRecordValues in the enumerator it asks the block for. Capturing by
    // reference works because make runs before this call returns.
    return EnumRecordValuesWith(flags, channel, ratio, record, end, scaling,
                                [&](IBlockData* block, uint32_t resolved, int64_t to, const double* use, bool live) {
                                    return block->CreateMeanPixEnum(this, static_cast<int32_t>(resolved), channel,
                                                                    ratio->num, ratio->den, first, record, to, use,
                                                                    live ? VARIANT_TRUE : VARIANT_FALSE, reserved,
                                                                    out);
                                });
}

HRESULT KymarMemData::EnumRecordValuesFrom(uint32_t flags, int32_t channel, const RationalNumber* ratio,
                                           int64_t first, int32_t record, int64_t end, const double* scaling,
                                           int32_t policy, IEnumTripleFloatPixEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return EnumRecordValuesWith(flags, channel, ratio, record, end, scaling,
                                [&](IBlockData* block, uint32_t resolved, int64_t to, const double* use, bool live) {
                                    return block->CreateTripleEnum(this, static_cast<int32_t>(resolved), channel,
                                                                   ratio->num, ratio->den, first, record, to, use,
                                                                   live ? VARIANT_TRUE : VARIANT_FALSE, policy, out);
                                });
}

HRESULT KymarMemData::CreatePixMap(int32_t, IRecordDataPixMap** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) RecordData::PixMap(static_cast<IRecordData*>(this));
    // The nothrow form of new yields null instead of throwing when memory runs out, and that null
    // becomes E_OUTOFMEMORY.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The enumerator gets flags already resolved for the channel, while the record and channel numbers
// are passed as they come.
HRESULT KymarMemData::CreatePolyLineEnum(uint32_t flags, int32_t kind, int32_t record, int32_t channel,
                                         double ticksPerPixel, double start, const double* scaling,
                                         IPolyLineEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) QueuePolyLineEnum(static_cast<IKymarData2*>(this), ResolveFlags(flags, channel), kind,
                                                record, channel, ticksPerPixel, start, scaling);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Lets the segment's block extend an existing poly-line. S_FALSE can mean that the segment has no
// such block; the result of a second try is returned as it is.
HRESULT KymarMemData::ContinuePolyLine(uint32_t flags, int32_t segment, int32_t channel, IPolyLineEnum* enumerator)
{
    if (!enumerator)
        return E_POINTER;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    const uint32_t resolved = ResolveFlags(flags, channel);
    if (!rep || !rep->Block(resolved))
        return S_FALSE;
    HRESULT hr = rep->Block(resolved)->ContinuePolyLine(enumerator);
    // Anything but S_OK, S_FALSE included, leads to one more try after EnsureBlockData. The block
    // is looked up again for it rather than kept from before that call.
    if (hr != S_OK) {
        EnsureBlockData(static_cast<uint32_t>(segment), channel, resolved, rep);
        hr = rep->Block(resolved)->ContinuePolyLine(enumerator);
    }
    return hr;
}

HRESULT KymarMemData::CreatePolyLineEnumFromSource(int32_t, IEnumFloatEx* source, double ticksPerPixel,
                                                   int32_t startPixel, const double* scaling, IPolyLineEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = EnumPolyLine::CreateFromSource(source, ticksPerPixel, startPixel, scaling);
    return S_OK;
}

} // namespace Kymar
