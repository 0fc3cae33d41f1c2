#pragma once
// The float values of one channel between two positions of one record, however many
// segments that spans: the segments' own enumerators chained, opened one after the other
// (or, skipping backwards, the one before). GetPosition counts from the record's start.
#include <array>
#include <cstdint>
#include <optional>

#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace Kymar {

class ConstRecordEnum final : public ComObject<IEnumFloatEx> {
    using Base = ComObject<IEnumFloatEx>;

public:
    // flags already resolved; scaling (two doubles) is copied. Usable() tells whether the
    // start's segment gave an enumerator.
    ConstRecordEnum(IKymarData2* recording, uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                    const double* scaling);

    bool Usable() const { return m_segmentEnum != nullptr; }
    uint32_t End() const { return m_end; }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

private:
    ConstRecordEnum(const ConstRecordEnum& other);
    ~ConstRecordEnum() override = default;

    // The segment's enumerator from position to the end's tick in the end's segment (else
    // the segment's end).
    HRESULT Open(uint32_t position);
    const double* ScalingPointer() const { return m_scaling ? m_scaling->data() : nullptr; }
    uint32_t EndSegment() const { return SegmentOf(m_end); }

    int32_t m_segment = 0;
    Kel::COMPtr<IKymarData2> m_recording;
    Kel::COMPtr<IEnumFloatEx> m_segmentEnum;
    int32_t m_channel = 0;
    uint32_t m_start = 0;
    uint32_t m_recordStart = kNoPosition;
    uint32_t m_end = 0;
    int32_t m_index = 0;
    std::optional<std::array<double, 2>> m_scaling;
    uint32_t m_flags = 0;
};

} // namespace Kymar
