#pragma once
// The poly-line enumerator of the live trace: the trace painter hands it each new segment of
// the channel in order; it walks on from one block's poly-line enumerator to the next, so
// the trace runs on unbroken across block boundaries.
#include <cstdint>
#include <deque>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace Kymar {

class QueuePolyLineEnum final : public ComObject<IPolyLineEnum, IBlockDataQueue> {
public:
    // The scaling pair is copied; flags select the block of each segment.
    QueuePolyLineEnum(IKymarData2* recording, uint32_t flags, int32_t kind, int32_t firstSegment, int32_t channel,
                      double ticksPerPixel, double start, const double* scaling);

    HRESULT Next(int32_t x, int32_t pixels, int32_t maxPoints, POINT* points, int32_t* pointsWritten,
                 int32_t* pixelsDone) override;
    HRESULT Skip(int32_t pixels, int32_t* skipped) override;
    HRESULT Clone(IPolyLineEnum** copy) override;
    HRESULT ContinueWith(IBlockData*, const void*, const BlockHeader*) override { return E_NOTIMPL; }
    HRESULT SetComplete() override;
    HRESULT GetLastValue(double* value) override;
    HRESULT AddBlock(IAllChan* segment) override;

private:
    QueuePolyLineEnum(const QueuePolyLineEnum& other);
    ~QueuePolyLineEnum() override = default;

    HRESULT OpenNextBlock();
    void ContinueIntoNextBlock();
    void PassCompleteWhenLast();

    Kel::COMPtr<IKymarData2> m_recording;
    uint32_t m_flags = 0;
    int32_t m_kind = 0;
    int32_t m_segment = 0;
    int32_t m_channel = 0;
    double m_ticksPerPixel = 1;
    double m_start = 0;
    double m_scaling[2] = {1, 0};
    bool m_scaled = false;
    Kel::COMPtr<IPolyLineEnum> m_current;
    std::deque<Kel::COMPtr<IBlockData>> m_pending;
    bool m_endOfData = false;
};

} // namespace Kymar
