#pragma once
// The float values of one channel across a run of segments: a queue of the channel's
// blocks, one per segment, read one after the other. A live enumerator is registered with
// the recording, which hands it every new segment while sampling; its clones (a ring with
// it) get the same segments through it.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "app/data/enumerators/QueueIUnknown.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace Kymar {

class QueueEnumEx final : public ComObject<IEnumFloatEx, IBlockDataQueue> {
    using Base = ComObject<IEnumFloatEx, IBlockDataQueue>;

public:
    using Scaling = std::array<double, 2>;

    // recording may be null (the caller adds every block); end 0xFFFFFFFF: open end;
    // delivered: the starting value of GetPosition.
    QueueEnumEx(IKymarData2* recording, uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                const double* scaling, int32_t delivered, bool live);

    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    HRESULT AddBlock(IAllChan* segment) override;

    bool IsLive() const { return m_live; }
    size_t QueuedBlocks() const { return m_queue.Count(); }

private:
    QueueEnumEx(const QueueEnumEx& other);
    ~QueueEnumEx() override;

    // Pushes the segment's block (no ring pass); false when it has none.
    bool Enqueue(IAllChan* segment);
    HRESULT OpenNextBlock();
    template <typename Step>
    HRESULT Walk(int32_t count, int32_t* done, const Step& step);

    // What the queue holds beside each block: its segment and the scaling it is read with.
    struct Entry {
        int32_t segment = 0;
        std::optional<Scaling> scaling;
    };

    Kel::COMPtr<IEnumFloatEx> m_current;
    Kel::COMPtr<IKymarData2> m_recording;
    uint32_t m_start = 0;
    uint32_t m_end = 0xFFFFFFFF;
    int32_t m_segment = 0;
    int32_t m_channel = 0;
    int32_t m_delivered = 0;
    uint32_t m_flags = 0;
    COMQueue<IBlockData> m_queue;
    std::deque<Entry> m_entries;
    std::optional<Scaling> m_effectiveScaling;
    std::optional<Scaling> m_callerScaling;
    QueueEnumEx* m_nextClone = this;
    bool m_primary = true;
    bool m_live = false;
};

} // namespace Kymar
