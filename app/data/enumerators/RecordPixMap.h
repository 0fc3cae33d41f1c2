#pragma once
// All records of a recording side by side along one pixel axis: each record takes as many
// columns as its length needs at the view's ticks per pixel, with a gap before it. The map
// converts between pixels and (record, tick) both ways, also while a record is recorded.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace RecordData {

class PixMap final : public ComObject<IRecordDataPixMap> {
public:
    enum GapKind : int32_t { kFirstGap = 0, kLaterGap = 1, kChangedGap = 2 };

    explicit PixMap(IRecordData* recording);

    HRESULT SetClient(void* client) override;
    HRESULT NotImplemented4() override;
    HRESULT NotImplemented5() override { return E_NOTIMPL; }
    HRESULT SetGap(int32_t kind, int32_t width) override;
    HRESULT GetGap(int32_t kind, int32_t* width) override;
    HRESULT SetTicksPerPixel(int32_t num, int32_t den) override;
    HRESULT GetTicksPerPixel(int32_t* ratio) override;
    HRESULT NotImplemented10() override;
    HRESULT SetRecordData(IUnknown* recording) override;
    HRESULT Rebuild() override;
    HRESULT BeginLive() override;
    HRESULT AddLiveTicks(int32_t ticks, int64_t* end) override;
    HRESULT EndLive() override;
    HRESULT GetNextRecordStart(int64_t* pixel) override;
    HRESULT GetRecordData(IRecordData** recording) override;
    HRESULT GetTotalPixels(int64_t* pixels) override;
    HRESULT GetRecordCount(int32_t* count) override;
    HRESULT RecordFromPixel(int64_t pixel, int32_t* record) override;
    HRESULT PixelToRecordOffset(int64_t pixel, RecordPixelOffset* offset, int64_t* end) override;
    HRESULT RecordOffsetToPixel(const RecordPixelOffset* offset, int64_t* pixel) override;
    HRESULT GetRecordExtent(int32_t record, int64_t* lead, int64_t* end) override;
    HRESULT PixelToRecordTick(int32_t mode, int64_t pixel, int64_t* offset, RecordTick* tick) override;
    HRESULT RecordTickToPixel(int32_t record, double tick, double* pixel) override;
    HRESULT PixelToRecordTickAt(int32_t mode, double pixel, int64_t* offset, int32_t* record, double* tick) override;
    HRESULT GetRecordTimeInfo(uint32_t flags, int64_t pixels, int32_t record, int32_t option, RecordTimeInfo* info,
                              double* secsPerPixel, double* ticks) override;
    HRESULT GetRecordStartPixel(int32_t record, int64_t* pixel) override;

private:
    ~PixMap() override = default;

    void EnsureBuilt();
    void BuildTable();
    int32_t Count() const { return static_cast<int32_t>(m_slotStarts.size()); }
    int32_t GapOf(int32_t record) const;
    int64_t WidthOf(int32_t record) const;
    int64_t DataStart(int32_t record) const { return m_slotStarts[static_cast<size_t>(record)] + m_gaps[record]; }
    int64_t DataEnd(int32_t record) const;
    int32_t FindRecord(int64_t pixel) const;
    int32_t LiveRecordNumber() const;
    // Whether a pixel in the gap before a record belongs to the record before it.
    bool GoesToPrevious(int32_t mode, int32_t record, bool inLeftHalf) const;

    Kel::COMPtr<IRecordData> m_recording;
    int32_t m_num = 1;
    int32_t m_den = 1;
    double m_ticksPerPixel = 1;
    int32_t m_gapWidths[3] = {0, 0, 0};
    std::vector<int64_t> m_slotStarts;
    std::vector<int32_t> m_gaps;
    std::vector<int64_t> m_widths;
    bool m_live = false;
    int32_t m_liveIndex = 0;
    int64_t m_liveDataStart = 0;
    int64_t m_liveTicks = 0;
    int64_t m_liveWidth = 0;
    bool m_dirty = true;
    void* m_client = nullptr;
};

} // namespace RecordData
