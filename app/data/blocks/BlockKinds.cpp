/*
 * Does the work of a block that depends on its sample type, as one template instantiated for
 * 12-bit, 16-bit and float samples: appending, summing, finding extremes, adopting and repairing
 * blobs, copying, packing and reading values. The two appends advance the blob's used word and the
 * header's counts together, while AdoptBlob can derive the counts from the blob instead. Appends
 * need a blob in place, with room for the new samples plus one spare slot. Samples are stored raw;
 * ranges and values are multiplied by the kind's raw factor on the way out.
 */
#include "app/data/blocks/BlockKinds.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "app/data/blocks/BlobPacking.h"
#include "app/data/enumerators/ValueEnumFactory.h"
#include "app/data/heaps/Heap.h"
#include "base/startup/StartupTables.h"
#include "base/string/KelString.h"

namespace {

constexpr HRESULT kFewerSamplesThanTicks = ToHResult(0x8004820B);
constexpr double kTickRounding = 0.00001;

// What one sample adds to the checksum. Integers are sign-extended, so -1 adds 0xFFFFFFFF and the
// samples 5 and -1 sum to 4; floats add their bit pattern, which keeps the sum exact. The total
// wraps modulo 2^32.
template <typename Sample>
uint32_t SampleBits(Sample sample)
{
    if constexpr (std::is_same_v<Sample, float>)
        return std::bit_cast<uint32_t>(sample);
    else
        return static_cast<uint32_t>(static_cast<int32_t>(sample));
}

// The sample type alone does not tell the integer kinds apart here; a raw factor of 16 marks the
// 12-bit form.
template <typename Traits>
ValueEnums::SampleForm FormOf()
{
    if constexpr (std::is_same_v<typename Traits::Sample, float>)
        return ValueEnums::SampleForm::Float;
    else if constexpr (Traits::kRawFactor == 16)
        return ValueEnums::SampleForm::Int12;
    else
        return ValueEnums::SampleForm::Int16;
}

template <typename Sample>
bool Skipped(Sample sample)
{
    if constexpr (std::is_same_v<Sample, float>)
        return !std::isfinite(sample);
    else
        return false;
}

// Extremes of the values of samples [first, last); for floats NaN and infinity are left
// out and the extremes stay at the largest float and its negative when all are.
template <typename Sample>
FloatRange Extremes(const Sample* first, const Sample* last, double rawFactor)
{
    if constexpr (std::is_same_v<Sample, float>) {
        float low = FLT_MAX;
        float high = -FLT_MAX;
        for (const Sample* at = first; at < last; ++at) {
            if (Skipped(*at))
                continue;
            low = std::min(low, *at);
            high = std::max(high, *at);
        }
        return FloatRange{low, high};
    } else {
        // With no samples these stay at the type's opposite ends, low above high, so merging them
        // with another range by min and max changes nothing. KeepExtremes relies on this for an
        // empty blob.
        int32_t low = std::numeric_limits<Sample>::max();
        int32_t high = std::numeric_limits<Sample>::min();
        for (const Sample* at = first; at < last; ++at) {
            low = std::min<int32_t>(low, *at);
            high = std::max<int32_t>(high, *at);
        }
        return FloatRange{static_cast<float>(low * rawFactor), static_cast<float>(high * rawFactor)};
    }
}

// The pointer from MungerOfKind is used without a check, so a kind's kPackingKind must be one that
// function knows.
const Pack::IDataMunger& MungerOf(uint32_t packingKind) { return *Pack::MungerOfKind(packingKind); }

} // namespace

template <typename Traits>
HRESULT BlockDataImp<Traits>::GetMaxBlobUsed(int32_t* used)
{
    if (!used)
        return E_POINTER;
    *used = Traits::kMaxUsed;
    return S_OK;
}

// The bound for a blob of kMaxBlobSamples samples. PackBlob asks for the bound of the actual
// sample count instead.
template <typename Traits>
HRESULT BlockDataImp<Traits>::GetPackedBound(int32_t* bound)
{
    if (!bound)
        return E_POINTER;
    *bound = static_cast<int32_t>(MungerOf(Traits::kPackingKind).PackedBound(kMaxBlobSamples));
    return S_OK;
}

// Takes sample indices, half open, and needs a blob that holds samples up to the second one. The
// early return matters: without samples, Extremes would give a reversed range, not the empty
// marker.
template <typename Traits>
FloatRange BlockDataImp<Traits>::RangeOfStored(uint32_t from, uint32_t to) const
{
    if (from >= to)
        return EmptyRange();
    return Extremes(Samples() + from, Samples() + to, Traits::kRawFactor);
}

template <typename Traits>
uint32_t BlockDataImp<Traits>::SumOfStored(uint32_t count) const
{
    uint32_t sum = 0;
    const Sample* samples = Samples();
    for (uint32_t i = 0; i < count; ++i)
        sum += SampleBits(samples[i]);
    return sum;
}

// Needs a blob. The appends call it before they raise the used word or set the flag, so the result
// covers exactly the samples that were there before.
template <typename Traits>
uint32_t BlockDataImp<Traits>::ValidChecksum(uint32_t count) const
{
    const SampleBlob* blob = Blob();
    // A blob that came unpacked carries no checksum: it is summed once before it grows.
    if (count > 0 && !(blob->flags & kBlobChecksumValid))
        return SumOfStored(count);
    return static_cast<uint32_t>(blob->checksum);
}

// Folds new samples into the kept extremes. These count as current only for the same blob and the
// same number of earlier samples; otherwise the earlier samples are scanned again. The result is
// cached for the next append, which then reads just its own samples.
template <typename Traits>
FloatRange BlockDataImp<Traits>::KeepExtremes(uint32_t before, const Sample* first, const Sample* last)
{
    const SampleBlob* blob = Blob();
    FloatRange kept = m_extremes.range;
    if (m_extremes.blob != blob || m_extremes.count != before)
        kept = Extremes(Samples(), Samples() + before, Traits::kRawFactor);
    const FloatRange added = Extremes(first, last, Traits::kRawFactor);
    m_extremes.blob = blob;
    m_extremes.count = before + static_cast<uint32_t>(last - first);
    m_extremes.range = FloatRange{std::min(kept.minimum, added.minimum), std::max(kept.maximum, added.maximum)};
    return m_extremes.range;
}

// How many samples the block lacks to cover its present ticks plus the given ones. With offset 0,
// rate 0.5, 3 ticks and 2 samples, one more tick needs ceil(0.5 * 4) = 2 in total, so the answer
// is 0: a tick need not bring a sample. The result is negative when the total is out of range or
// no number, or when the block already holds more.
template <typename Traits>
int64_t BlockDataImp<Traits>::SamplesForTicks(uint32_t ticks) const
{
    const double total =
        std::ceil(m_header.sampleOffset + m_header.samplesPerTick * (static_cast<double>(m_header.tickCount) + ticks));
    if (!(total >= 0 && total <= UINT32_MAX))
        return -1;
    return static_cast<int64_t>(total) - m_header.sampleCount;
}

// Samples that still fit, less one for the spare slot. The used word does not count its own 4
// bytes, so they are taken off too: 116 bytes of capacity with used at 12 leave 100 bytes, which
// is 50 two-byte samples and a room of 49. Without a blob it is -1, so that even an append of 0
// samples is refused before the blob is touched.
template <typename Traits>
int64_t BlockDataImp<Traits>::Room() const
{
    const SampleBlob* blob = Blob();
    if (!blob)
        return -1;
    const int64_t free = int64_t{Capacity()} - blob->used - kBlobUsedWordBytes;
    return free / static_cast<int64_t>(sizeof(Sample)) - 1;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::AppendSamples(uint32_t ticks, int32_t sampleSize, const void* samples,
                                            VARIANT_BOOL flush, uint32_t* appended)
{
    if (appended)
        *appended = 0;
    if (sampleSize != static_cast<int32_t>(sizeof(Sample)))
        return E_FAIL;
    if (ticks == 0)
        return S_FALSE;
    const int64_t count = SamplesForTicks(ticks);
    if (count < 0 || count > Room() || (count > 0 && !samples))
        return E_FAIL;
    SampleBlob* blob = Blob();
    const uint32_t before = UsedSamples();
    // The write position comes from the used word, not from the header's sample count.
    Sample* at = MutableTypedSamples() + (blob->used - kBlobUsedOverhead) / sizeof(Sample);
    uint32_t sum = ValidChecksum(before);
    if (count > 0) {
        std::memcpy(at, samples, static_cast<size_t>(count) * sizeof(Sample));
        for (int64_t i = 0; i < count; ++i)
            sum += SampleBits(at[i]);
        // The spare slot: readers that look one sample ahead stay inside the blob.
        at[count] = at[count - 1];
    }
    // The check word is left as it was, so from here until it is rewritten it can differ from
    // used. AdoptBlob uses that difference to find a shorter length.
    blob->checksum = static_cast<int32_t>(sum);
    blob->used += static_cast<uint32_t>(count * sizeof(Sample));
    blob->flags |= kBlobChecksumValid;
    // The range of all used samples, from the kept extremes and the new samples only.
    const FloatRange all = KeepExtremes(before, at, at + count);
    m_range = before + count > 0 ? all : EmptyRange();
    if (flush)
        CommitBlob(flush);
    // The header's counts are raised last. Until then AvailableSamples, which takes the smaller of
    // header count and blob count, gives no more than the old header count.
    m_header.sampleCount += static_cast<uint32_t>(count);
    m_header.tickCount += ticks;
    if (appended)
        *appended = static_cast<uint32_t>(count);
    return S_OK;
}

// Lets the enumerator write straight into the blob behind the used samples. Nothing of the block
// has changed if the source lacks the interface for this sample type. The amount fetched, not the
// result of Next, decides what is added.
template <typename Traits>
HRESULT BlockDataImp<Traits>::AppendFromEnum(uint32_t ticks, IUnknown* source, VARIANT_BOOL flush, int32_t,
                                             double* last)
{
    if (ticks == 0)
        return S_FALSE;
    const int64_t count = SamplesForTicks(ticks);
    if (!source || count < 0 || count > Room())
        return E_FAIL;
    SampleBlob* blob = Blob();
    const uint32_t before = (blob->used - kBlobUsedOverhead) / sizeof(Sample);
    Sample* at = MutableTypedSamples() + before;
    int32_t fetched = 0;
    if constexpr (std::is_same_v<Sample, float>) {
        Kel::COMPtr<IEnumFloatEx> values;
        if (FAILED(source->QueryInterface(values.ClearForOutput())))
            return E_NOINTERFACE;
        values->Next(static_cast<int32_t>(count), at, &fetched);
    } else {
        Kel::COMPtr<IEnumShortEx> values;
        if (FAILED(source->QueryInterface(values.ClearForOutput())))
            return E_NOINTERFACE;
        values->Next(static_cast<int32_t>(count), at, &fetched);
    }
    fetched = std::clamp<int32_t>(fetched, 0, static_cast<int32_t>(count));
    // When nothing was fetched, the block's own last sample is repeated, or zero if it has none.
    // The copy goes into the slot after the new samples, which Room kept free, and the caller
    // receives it as stored, without the raw factor.
    const Sample lastSample = fetched > 0 ? at[fetched - 1] : (before > 0 ? at[-1] : Sample{});
    at[fetched] = lastSample;
    if (last)
        *last = static_cast<double>(lastSample);
    if (fetched > 0) {
        const FloatRange added = Extremes(at, at + fetched, Traits::kRawFactor);
        if (IsEmptyRange(m_range))
            m_range = added;
        else
            m_range = FloatRange{std::min(m_range.minimum, added.minimum), std::max(m_range.maximum, added.maximum)};
        uint32_t sum = ValidChecksum(before);
        for (int32_t i = 0; i < fetched; ++i)
            sum += SampleBits(at[i]);
        blob->checksum = static_cast<int32_t>(sum);
        blob->flags |= kBlobChecksumValid;
        // Extended only when already current, to avoid a rescan here. Otherwise the count no
        // longer matches and the next AppendSamples scans afresh.
        if (m_extremes.blob == blob && m_extremes.count == before)
            KeepExtremes(before, at, at + fetched);
    }
    blob->used += static_cast<uint32_t>(fetched) * sizeof(Sample);
    m_header.sampleCount += static_cast<uint32_t>(fetched);
    // The ticks count in full even when samples are short, so the next append asks for the missing
    // ones as well: at rate 1, 10 ticks with 7 samples fetched followed by 5 ticks ask for 15 - 7
    // = 8. A short fetch returns before the commit.
    m_header.tickCount += ticks;
    if (fetched < count)
        return kFewerSamplesThanTicks;
    if (flush)
        CommitBlob(flush);
    return S_OK;
}

// Sums the used samples and tells whether the blob's stored sum agreed. Storing does not alter the
// answer, since the comparison is made first: S_FALSE can mean a difference that has just been
// overwritten. It is also the answer without a blob.
template <typename Traits>
HRESULT BlockDataImp<Traits>::Checksum(int32_t* sum, VARIANT_BOOL store)
{
    SampleBlob* blob = Blob();
    const uint32_t total = blob ? SumOfStored(UsedSamples()) : 0;
    if (sum)
        *sum = static_cast<int32_t>(total);
    if (!blob)
        return S_FALSE;
    const bool equal = static_cast<uint32_t>(blob->checksum) == total;
    if (store) {
        blob->checksum = static_cast<int32_t>(total);
        blob->flags |= kBlobChecksumValid;
    }
    return equal ? S_OK : S_FALSE;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::AdoptBlob(int32_t, SampleBlob* blob, IHeap* heap, uint32_t* ticks,
                                        VARIANT_BOOL* repaired, Kel::String* error)
{
    if (ticks)
        *ticks = 0;
    if (repaired)
        *repaired = VARIANT_FALSE;
    if (error)
        error->Empty();
    // The cache is keyed by address and count alone, and another blob may sit at the same address,
    // so it is dropped first.
    m_extremes = KeptExtremes{};
    auto refuse = [error] {
        if (error)
            *error = Kel::ChecksumBlockLengthMessage();
        return S_FALSE;
    };
    if (!blob) {
        DropBuffer();
        return refuse();
    }
    const int64_t recorded = KelUtil::RecordedAllocationSize(heap, blob);
    const bool known = recorded != KelUtil::kNoRecord;
    // The largest used word the allocation can hold; without a record the blob is trusted.
    const uint64_t limit = !known ? UINT32_MAX : (recorded >= kBlobUsedWordBytes ? recorded - kBlobUsedWordBytes : 0);
    // Adopting the blob already held must not drop it, which would give it back to the heap. From
    // here on a refusal leaves the blob with the block.
    if (blob != Blob()) {
        DropBuffer();
        TakeBuffer(heap, blob, known ? static_cast<uint32_t>(recorded) : 0);
    }
    // An allocation too small for a blob's head is not read at all.
    if (known && recorded < kBlobHeaderBytes)
        return refuse();
    auto fits = [limit](int64_t used) { return used >= kBlobUsedOverhead && used <= static_cast<int64_t>(limit); };
    auto consistent = [blob] { return blob->check == BlobCheckOf(blob->used); };

    // Without a valid checksum just the lengths can be tested. The header is kept as it is, live
    // bit included, and its tick count is reported.
    if (!(blob->flags & kBlobChecksumValid)) {
        if (!consistent() || !fits(blob->used))
            return refuse();
        SetBufferSize(blob->used + kBlobUsedWordBytes);
        if (ticks)
            *ticks = m_header.tickCount;
        return S_OK;
    }

    bool fixed = false;
    // The length test has to come first: it keeps the sum from reading beyond the allocation.
    const bool matches = fits(blob->used) &&
                         static_cast<uint32_t>(blob->checksum) ==
                             SumOfStored((blob->used - kBlobUsedOverhead) / static_cast<uint32_t>(sizeof(Sample)));
    if (!matches) {
        // If used and check agree, the length is not in doubt and the samples are wrong, so the
        // blob is refused. If they differ, the shorter length is taken: used 212 with check -112
        // is cut to 112, which leaves 100 bytes, or 50 two-byte samples.
        if (consistent())
            return refuse();
        const int64_t shorter = std::min<int64_t>(-int64_t{blob->check}, blob->used);
        if (!fits(shorter) || shorter > Traits::kMaxUsed)
            return refuse();
        blob->used = static_cast<uint32_t>(shorter);
        fixed = true;
    }
    if (!consistent()) {
        blob->check = BlobCheckOf(blob->used);
        fixed = true;
    }

    const double perTick = m_header.samplesPerTick;
    const uint32_t samples = (blob->used - kBlobUsedOverhead) / static_cast<uint32_t>(sizeof(Sample));
    // Whole ticks covered by the samples. The small addition absorbs division error: a quotient of
    // 9.999999 gives 10 ticks, while 9.9 stays at 9. An offset beyond the samples gives a negative
    // number, stored below as 0.
    const double tickCount = std::trunc((samples - m_header.sampleOffset) / perTick + kTickRounding);
    if (!(std::isfinite(perTick) && perTick > 0 && std::isfinite(tickCount) && tickCount <= static_cast<double>(UINT32_MAX)))
        return refuse();
    SetBufferSize(blob->used + kBlobUsedWordBytes);
    // The stored sum may belong to the longer blob, so it is taken again over the samples kept.
    if (fixed) {
        blob->checksum = static_cast<int32_t>(SumOfStored(samples));
        blob->flags |= kBlobChecksumValid;
    }
    m_header.flags &= ~kBlockLiveBit;
    m_header.sampleCount = samples;
    m_header.tickCount = static_cast<uint32_t>(std::max(tickCount, 0.0));
    if (ticks)
        *ticks = m_header.tickCount;
    if (repaired)
        *repaired = ToVariantBool(fixed);
    return S_OK;
}

// Copies ticks [from, to) into a new block with its own blob from heap. At rate 2.5 and offset 0,
// ticks 3 to 5 start at position 7.5: the copy begins at sample 7 with offset 0.5 and takes ceil(5
// + 0.5) = 6 samples. An empty span gives a block without samples and S_FALSE.
template <typename Traits>
HRESULT BlockDataImp<Traits>::CopyRange(IHeap* heap, int32_t from, int32_t to, IBlockData** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    if (from < 0 || to < from)
        return E_INVALIDARG;
    if (!Blob())
        return E_OUTOFMEMORY;
    const double perTick = m_header.samplesPerTick;
    const uint32_t ticks = static_cast<uint32_t>(to - from);
    BlockHeader header;
    header.samplesPerTick = perTick;
    header.sampleOffset = m_header.sampleOffset;
    if (from != 0) {
        const double position = m_header.sampleOffset + perTick * from;
        header.sampleOffset = position - std::floor(position);
    }
    const double needed = std::ceil(perTick * ticks + header.sampleOffset);
    const double first = std::floor(from * perTick + m_header.sampleOffset);
    if (!(needed >= 0 && first >= 0 && first + needed <= UsedSamples()))
        return E_INVALIDARG;

    IBlockData* made = nullptr;
    if (FAILED(CloneEmpty(&made)))
        return E_OUTOFMEMORY;
    auto* block = static_cast<BlockDataImp*>(made);
    // Replaces the header that CloneEmpty copied: with the source's counts, AppendSamples would
    // work out its need from the source's end.
    block->m_header = header;
    // The one sample extra is the spare slot that Room holds back; without it the append below
    // would fail.
    const auto bytes = static_cast<uint32_t>((needed + 1) * sizeof(Sample) + kBlobHeaderBytes);
    if (!block->AllocateBuffer(heap, bytes)) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = made->AppendSamples(ticks, sizeof(Sample), Samples() + static_cast<size_t>(first), VARIANT_TRUE,
                                           nullptr);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *copy = made;
    return hr;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::UnpackBlob(const SampleBlob* source, SampleBlob* destination)
{
    if (!source || !destination)
        return E_POINTER;
    const bool packed = (source->flags & kBlobPackingKindMask) != 0;
    uint32_t sampleBytes = source->used >= kBlobUsedOverhead ? source->used - kBlobUsedOverhead : 0;
    // A packed blob names its unpacked size in the word after its head: one too short to
    // hold that word is damaged.
    if (packed && uint64_t{source->used} + kBlobUsedWordBytes < Pack::kPackedDataOffset)
        return E_FAIL;
    if (packed)
        std::memcpy(&sampleBytes, reinterpret_cast<const uint8_t*>(source) + Pack::kPackedSampleBytesOffset,
                    sizeof sampleBytes);
    // On entry the destination's used word holds its capacity. It must be read before unpacking,
    // which writes to the destination.
    const uint32_t capacity = destination->used;
    if (uint64_t{capacity} < uint64_t{sampleBytes} + kBlobUsedOverhead)
        return E_FAIL;
    return Pack::UnpackBlob(MungerOf(Traits::kPackingKind), reinterpret_cast<const uint8_t*>(source),
                            size_t{source->used} + kBlobUsedWordBytes, reinterpret_cast<uint8_t*>(destination), capacity);
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::PackBlob(const SampleBlob* source, SampleBlob* destination)
{
    if (!source || !destination)
        return E_POINTER;
    // An unpacked source longer than the kind's largest blob is refused. As in UnpackBlob, the
    // destination's used word gives the capacity, which must reach the munger's bound for this
    // many samples.
    if (source->used < kBlobUsedOverhead || source->used > static_cast<uint32_t>(Traits::kMaxUsed))
        return E_FAIL;
    const Pack::IDataMunger& munger = MungerOf(Traits::kPackingKind);
    const uint32_t samples = (source->used - kBlobUsedOverhead) / static_cast<uint32_t>(sizeof(Sample));
    const uint32_t capacity = destination->used;
    if (capacity < munger.PackedBound(samples))
        return E_FAIL;
    return Pack::PackBlob(munger, reinterpret_cast<const uint8_t*>(source), size_t{source->used} + kBlobUsedWordBytes,
                          reinterpret_cast<uint8_t*>(destination), capacity, Traits::kPackingKind);
}

// The type of out selects the float or double walk; the form tells it how this kind's samples are
// stored.
template <typename Traits>
HRESULT BlockDataImp<Traits>::CreateFloatEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                                              IEnumFloatEx** out)
{
    return ValueEnums::CreateWalk(*this, FormOf<Traits>(), flags, first, last, scaling, out);
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::CreateDoubleEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                                               IEnumDoubleEx** out)
{
    return ValueEnums::CreateWalk(*this, FormOf<Traits>(), flags, first, last, scaling, out);
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::CreateSamplerEnum(int32_t flags, double ticksPerValue, double first, double last,
                                                const double* scaling, const double* valueRange, IEnumFloatEx** out,
                                                int32_t* kind)
{
    return ValueEnums::CreateSampler(*this, FormOf<Traits>(), flags, ticksPerValue, first, last, scaling, valueRange,
                                     out, kind);
}

// Reads one sample and writes value only on success, so callers preset it. A tick index becomes a
// sample index by rate and offset: rate 2.5, offset 0.5 and tick 3 give sample 8. At one sample
// per tick the index is used directly.
template <typename Traits>
HRESULT BlockDataImp<Traits>::ReadValue(int32_t flags, int32_t index, const double* scaling, double& value)
{
    if (!Blob())
        return S_FALSE;
    int64_t at = index;
    if (m_header.samplesPerTick != 1.0 && (flags & kIndexIsTick)) {
        const double position = std::trunc(m_header.sampleOffset + m_header.samplesPerTick * index);
        // Clamped so that the cast is defined for huge positions; NaN, which is unequal to itself,
        // becomes -1 and fails the test below.
        at = position == position ? static_cast<int64_t>(std::clamp(position, -1.0, static_cast<double>(UINT32_MAX))) : -1;
    }
    if (at < 0 || at >= AvailableSamples())
        return E_FAIL;
    value = static_cast<double>(Samples()[at]) * Traits::kRawFactor;
    // The shift is added before the gain: a stored 100 with raw factor 16 is 1600, and scaling
    // {0.5, -600} makes it 500.
    if (scaling)
        value = (value + scaling[1]) * scaling[0];
    return S_OK;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::GetValueDouble(int32_t flags, int32_t index, const double* scaling, double* value)
{
    if (!value)
        return E_POINTER;
    // Preset to the no-value marker, which the caller receives when ReadValue finds no sample.
    double read = std::bit_cast<double>(kNoValueDoubleBits);
    const HRESULT hr = ReadValue(flags, index, scaling, read);
    *value = read;
    return hr;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::GetValueFloat(int32_t flags, int32_t index, const double* scaling, float* value)
{
    if (!value)
        return E_POINTER;
    *value = MissingValue();
    double read = 0;
    const HRESULT hr = ReadValue(flags, index, scaling, read);
    if (hr == S_OK)
        *value = static_cast<float>(read);
    return hr;
}

// An empty cached range means not known yet, so the samples are scanned. A blob without samples
// gives the empty range with S_OK; S_FALSE is kept for a block without a blob.
template <typename Traits>
HRESULT BlockDataImp<Traits>::GetRange(FloatRange* range)
{
    if (!range)
        return E_POINTER;
    if (!IsEmptyRange(m_range)) {
        *range = m_range;
        return S_OK;
    }
    if (!Blob()) {
        *range = EmptyRange();
        return S_FALSE;
    }
    const FloatRange computed = RangeOfStored(0, UsedSamples());
    // A live block's range grows with every append; it is never cached.
    if (!IsLive())
        m_range = computed;
    *range = computed;
    return S_OK;
}

template <typename Traits>
HRESULT BlockDataImp<Traits>::GetRangeOf(int32_t from, int32_t to, FloatRange* range)
{
    if (!range)
        return E_POINTER;
    // A span over the whole block is answered by GetRange and can use the cached range.
    if (from == 0 && to >= 0 && static_cast<uint32_t>(to) >= m_header.tickCount)
        return GetRange(range);
    *range = EmptyRange();
    if (!Blob())
        return S_FALSE;
    const auto first = static_cast<uint32_t>(std::max(from, 0));
    // Negative bounds become 0 and the end is cut to the used samples; a span left empty gives the
    // empty range with S_OK.
    const uint32_t last = std::min(static_cast<uint32_t>(std::max(to, 0)), UsedSamples());
    *range = RangeOfStored(first, last);
    return S_OK;
}

template <typename Traits>
SampleBlob* BlockDataImp<Traits>::PlaceholderBlob() const
{
    return PlaceholderBlobOf(Traits::kKind);
}

// The member definitions are in this source file, so the three kinds are instantiated here for the
// code that links to them.
template class BlockDataImp<Block12BitEnums>;
template class BlockDataImp<Block16BitEnums>;
template class BlockDataImp<BlockFloatEnums>;

namespace {

// The clone gets the source's header, counts included, but neither its blob nor its range. The
// caller owns its one reference; when allocation fails the output is null.
template <typename Block>
HRESULT CloneEmptyOf(const Block& source, IBlockData** clone)
{
    if (!clone)
        return E_POINTER;
    auto* made = new (std::nothrow) Block();
    *clone = made;
    if (!made)
        return E_OUTOFMEMORY;
    made->SetHeader(&source.Header());
    return S_OK;
}

} // namespace

HRESULT BlockData12Bit::CloneEmpty(IBlockData** clone) { return CloneEmptyOf(*this, clone); }
HRESULT BlockData16Bit::CloneEmpty(IBlockData** clone) { return CloneEmptyOf(*this, clone); }
HRESULT BlockDataFloat::CloneEmpty(IBlockData** clone) { return CloneEmptyOf(*this, clone); }
