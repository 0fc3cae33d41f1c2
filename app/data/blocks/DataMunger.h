#pragma once
// The difference and bit-plane stages of sample packing, in two variants: 16-bit packing
// (packing kind 4, 12-bit and 16-bit blocks) and float packing (kind 5, float blocks).
//
// Each sample becomes its difference from the previous one (the first from 0), groups of
// 32 differences become bit planes, and plane j of group g is the 32-bit word j x G + g of
// the plane area (G groups, the last one padded with zero words).
#include <cstdint>

#include "app/data/interfaces/IBlockData.h"

namespace Pack {

inline constexpr HRESULT kWrongPackingKind = ToHResult(0x8004820E);
inline constexpr HRESULT kWrongPackingVersion = ToHResult(0x8004820D);
inline constexpr HRESULT kDestinationTooSmall = ToHResult(0x8004820C);
inline constexpr uint32_t kPackingVersion = 1;
inline constexpr uint32_t kGroupSamples = 32;

struct IDataMunger {
    // The kind must be the variant's and the capacity at least PackedBound of the source.
    virtual HRESULT CheckPack(uint32_t kind, uint32_t capacity, uint32_t sourceUsed) const = 0;
    // The header's packing kind must be the variant's and its packing version 1.
    virtual HRESULT CheckUnpack(const SampleBlob& header) const = 0;
    // planes: MungedSize(sampleBytes) bytes, 4-byte aligned.
    virtual void Munge(uint32_t sampleBytes, const void* samples, uint32_t* planes) const = 0;
    virtual void Unmunge(uint32_t sampleBytes, void* samples, const uint32_t* planes) const = 0;
    virtual uint32_t MungedSize(uint32_t sampleBytes) const = 0;
    virtual uint32_t Version() const = 0;
    virtual ~IDataMunger() = default;
    // The worst-case packed blob size for a sample count.
    virtual uint32_t PackedBound(uint32_t sampleCount) const = 0;

    virtual uint32_t PackingKind() const = 0;
    virtual uint32_t SampleWidth() const = 0;
    // No coding of the samples' planes is shorter than this (0 where the variant knows
    // no floor); found far quicker than the planes, it spares them where packing cannot pay.
    virtual uint32_t CodedSizeFloor(uint32_t sampleBytes, const void* samples) const = 0;
};

struct DataMungerTraitsInt16 {
    using Sample = int16_t;
    static constexpr uint32_t kPackingKind = 4;
    static constexpr uint32_t kPlanes = 17;
};

struct DataMungerTraitsFloat {
    using Sample = float;
    static constexpr uint32_t kPackingKind = 5;
    static constexpr uint32_t kPlanes = 32;
};

template <typename Traits>
class DataMunger final : public IDataMunger {
public:
    HRESULT CheckPack(uint32_t kind, uint32_t capacity, uint32_t sourceUsed) const override;
    HRESULT CheckUnpack(const SampleBlob& header) const override;
    void Munge(uint32_t sampleBytes, const void* samples, uint32_t* planes) const override;
    void Unmunge(uint32_t sampleBytes, void* samples, const uint32_t* planes) const override;
    uint32_t MungedSize(uint32_t sampleBytes) const override;
    uint32_t Version() const override { return kPackingVersion; }
    uint32_t PackedBound(uint32_t sampleCount) const override;
    uint32_t PackingKind() const override { return Traits::kPackingKind; }
    uint32_t SampleWidth() const override { return sizeof(typename Traits::Sample); }
    uint32_t CodedSizeFloor(uint32_t sampleBytes, const void* samples) const override;
};

const IDataMunger& Int16Munger();
const IDataMunger& FloatMunger();
// The variant of a packing kind, or null.
const IDataMunger* MungerOfKind(uint32_t packingKind);

// The float difference stage and its reverse, formed in extended precision and rounded to
// single precision, as stored files were written. NaN and infinity travel unchanged and
// reset the previous value to 0.
uint32_t FloatDifference(uint32_t value, float& previous);
uint32_t FloatSum(uint32_t stored, float& previous);

} // namespace Pack
