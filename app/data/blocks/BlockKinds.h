#pragma once
// The three kinds of sample block: the operations that depend on the sample type
// (BlockDataImp over the kind's traits) and the leaves that add the kind identifier and
// make copies.
#include <cstdint>

#include "app/data/blocks/BlockDataBase.h"

// Traits of the kinds. Raw factor: a 12-bit block stores each sample divided by 16.
struct Block12BitEnums {
    using Sample = int16_t;
    static constexpr uint32_t kKind = kBlockKind12Bit;
    static constexpr double kRawFactor = 16;
    static constexpr int32_t kMaxUsed = 32012;
    static constexpr uint32_t kPackingKind = 4;
};
struct Block16BitEnums {
    using Sample = int16_t;
    static constexpr uint32_t kKind = kBlockKind16Bit;
    static constexpr double kRawFactor = 1;
    static constexpr int32_t kMaxUsed = 32012;
    static constexpr uint32_t kPackingKind = 4;
};
struct BlockFloatEnums {
    using Sample = float;
    static constexpr uint32_t kKind = kBlockKindFloat;
    static constexpr double kRawFactor = 1;
    static constexpr int32_t kMaxUsed = 64012;
    static constexpr uint32_t kPackingKind = 5;
};

template <typename Traits>
class BlockDataImp : public BlockDataBase {
public:
    using Sample = typename Traits::Sample;

    HRESULT GetMaxBlobUsed(int32_t* used) override;
    HRESULT GetPackedBound(int32_t* bound) override;
    HRESULT CopyRange(IHeap* heap, int32_t from, int32_t to, IBlockData** copy) override;
    HRESULT UnpackBlob(const SampleBlob* source, SampleBlob* destination) override;
    HRESULT PackBlob(const SampleBlob* source, SampleBlob* destination) override;
    HRESULT AppendSamples(uint32_t ticks, int32_t sampleSize, const void* samples, VARIANT_BOOL flush,
                          uint32_t* appended) override;
    HRESULT AppendFromEnum(uint32_t ticks, IUnknown* source, VARIANT_BOOL flush, int32_t reserved,
                           double* last) override;
    HRESULT AdoptBlob(int32_t reserved, SampleBlob* blob, IHeap* heap, uint32_t* ticks, VARIANT_BOOL* repaired,
                      Kel::String* error) override;
    HRESULT Checksum(int32_t* sum, VARIANT_BOOL store) override;
    HRESULT CreateFloatEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                            IEnumFloatEx** out) override;
    HRESULT CreateDoubleEnum(int32_t flags, int32_t first, int32_t last, const double* scaling,
                             IEnumDoubleEx** out) override;
    HRESULT CreateSamplerEnum(int32_t flags, double ticksPerValue, double first, double last, const double* scaling,
                              const double* valueRange, IEnumFloatEx** out, int32_t* kind) override;
    HRESULT GetValueDouble(int32_t flags, int32_t index, const double* scaling, double* value) override;
    HRESULT GetValueFloat(int32_t flags, int32_t index, const double* scaling, float* value) override;
    HRESULT GetRange(FloatRange* range) override;
    HRESULT GetRangeOf(int32_t from, int32_t to, FloatRange* range) override;

    uint32_t Kind() const override { return Traits::kKind; }
    uint32_t SampleSize() const override { return sizeof(Sample); }
    int32_t MaxBlobUsed() const override { return Traits::kMaxUsed; }

protected:
    BlockDataImp() = default;

    const Sample* Samples() const { return reinterpret_cast<const Sample*>(SampleBytes()); }
    Sample* MutableTypedSamples() const { return reinterpret_cast<Sample*>(MutableSamples()); }
    // The value of stored samples [from, to) as a range (values, not stored units).
    FloatRange RangeOfStored(uint32_t from, uint32_t to) const;
    uint32_t SumOfStored(uint32_t count) const;
    // The samples that ticks more complete; negative when the header cannot tell.
    int64_t SamplesForTicks(uint32_t ticks) const;
    // The blob's checksum of its first count samples, summed now when the blob has none.
    uint32_t ValidChecksum(uint32_t count) const;
    // The extremes of the first `before` samples and the new ones behind them, kept for the
    // next append.
    FloatRange KeepExtremes(uint32_t before, const Sample* first, const Sample* last);
    // Room after the used samples, keeping the spare slot.
    int64_t Room() const;
    // One value, or the failure of the request.
    HRESULT ReadValue(int32_t flags, int32_t index, const double* scaling, double& value);
    SampleBlob* PlaceholderBlob() const override;
};

class BlockData12Bit final : public BlockDataImp<Block12BitEnums> {
public:
    HRESULT CloneEmpty(IBlockData** clone) override;
};

class BlockData16Bit final : public BlockDataImp<Block16BitEnums> {
public:
    HRESULT CloneEmpty(IBlockData** clone) override;
};

class BlockDataFloat final : public BlockDataImp<BlockFloatEnums> {
public:
    HRESULT CloneEmpty(IBlockData** clone) override;
};

// The placeholder blob of a kind: 16000 samples alternating between a large positive and
// negative value, consistent and with a valid checksum; made once from the standard heap.
SampleBlob* PlaceholderBlobOf(uint32_t kind);
