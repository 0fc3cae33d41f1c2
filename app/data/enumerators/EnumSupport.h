#pragma once
// What every value enumerator shares: the lock it holds on its block for its lifetime,
// the interfaces of its output type, and the transforms from stored sample to value.
#include <cstdint>

#include "app/data/blocks/BlockDataBase.h"

namespace ValueEnums {

// One lock on a block: the buffer stays in memory, and the block alive, while it is held.
class BlockLock {
public:
    explicit BlockLock(BlockDataBase& block) : m_block(&block) { m_block->Lock(); }
    BlockLock(const BlockLock& other) : m_block(other.m_block) { m_block->Lock(); }
    BlockLock& operator=(const BlockLock&) = delete;
    ~BlockLock() { m_block->Unlock(); }

    const BlockDataBase& Block() const { return *m_block; }
    BlockDataBase& Block() { return *m_block; }

private:
    BlockDataBase* m_block;
};

template <typename Out>
struct EnumInterfaces;
template <>
struct EnumInterfaces<float> {
    using Ex = IEnumFloatEx;
    using Pix = IEnumFloatPix;
};
template <>
struct EnumInterfaces<double> {
    using Ex = IEnumDoubleEx;
    using Pix = IEnumDoublePix;
};

// The stored sample as a number.
template <typename Sample>
struct Unscaled {
    double operator()(Sample sample) const { return static_cast<double>(sample); }
};

// A 12-bit block's raw value: the stored sample x 16.
struct Times16 {
    double operator()(int16_t sample) const { return sample * 16.0; }
};

// (stored + offset) x scale. A 12-bit block keeps {16 x scale, offset / 16}, which gives
// (raw + offset) x scale of its raw value.
template <typename Sample>
struct Scaled {
    double scale = 1;
    double offset = 0;
    double operator()(Sample sample) const { return (static_cast<double>(sample) + offset) * scale; }
};

template <typename Value>
inline constexpr bool kScaledTransform = false;
template <typename Sample>
inline constexpr bool kScaledTransform<Scaled<Sample>> = true;

} // namespace ValueEnums
