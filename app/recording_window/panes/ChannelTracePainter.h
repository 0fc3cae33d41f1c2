#pragma once
// Draws one channel's trace into pixel columns of a channel data pane, from a record's
// poly-line enumerator: stored records in one pass, live records column batch by batch.
// The pane is a ring of columns: a run may start near the right edge and go on at column
// 0. Rows outside the band between the channel's raw limits are hatched. The caller
// selects the trace's pen; the lines are one-pixel cosmetic ones.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "platform/ui/Dc.h"

struct IUnitsConversion;

namespace Kymar {

// The owning pane's background: its grid, drawn into count columns from x (wrapping at
// the pane width), which also advances the pane's grid phase.
class IDrawChannelDataHost {
public:
    virtual ~IDrawChannelDataHost() = default;
    virtual void DrawGridColumns(TDC& dc, int count, int x) = 0;
    // The columns' whole background at once: white with the grid, what a white fill and
    // DrawGridColumns give, in one pass (advancing the grid phase alike). False, with
    // nothing drawn, when the host cannot: the painter fills and calls DrawGridColumns.
    virtual bool LayGridColumns(TDC&, int, int) { return false; }
};

class ChannelTracePainter {
public:
    static constexpr int kPointsPerCall = 256;

    ChannelTracePainter(IDrawChannelDataHost* host, int32_t channel, IUnknown* recording);
    ~ChannelTracePainter();
    ChannelTracePainter(const ChannelTracePainter&) = delete;
    ChannelTracePainter& operator=(const ChannelTracePainter&) = delete;

    void SetSize(const TSize& size) { m_size = size; }
    void SetTicksPerPixel(double ticksPerPixel, int kind);
    // The band from the conversion's raw limits and a new enumerator for the record from
    // startPixel (pixels into the record); scaling is {factor, offset}: row = (raw +
    // offset) x factor.
    void BeginRecord(int32_t record, double startPixel, const double scaling[2], IUnitsConversion* conversion);
    // A new enumerator for the record going on at the kept live segment.
    HRESULT Restart(int32_t record, const double scaling[2]);
    void AddBlock(IAllChan* segment, bool pass);
    // The latest live segment is held until the end whatever the flag: a restart needs it in a
    // recorded run as in a monitored one.
    void BeginSampling(int16_t flag);
    void EndSampling();
    // No more data come for the record.
    void EndOfData();
    void SkipPixels(int count);
    void DrawPixels(TDC& dc, int count, int x, bool flag);
    void DrawColumns(TDC& dc, int count, int x, bool endOfData);

    int32_t Backlog() const { return m_backlog; }
    bool HasEnumerator() const { return m_enumerator != nullptr; }
    // The last value the enumerator consumed; E_FAIL without one.
    HRESULT GetLastValue(double* value) const;
    int32_t BandTop() const { return m_bandTop; }
    int32_t BandBottom() const { return m_bandBottom; }
    bool HatchAbove() const { return m_hatchAbove; }
    bool HatchBelow() const { return m_hatchBelow; }
    bool IsSampling() const { return m_sampling; }

    // The shared band brush (created by the first painter).
    static const TBrush& BandBrush();

private:
    void NewEnumerator(int32_t record, double startPixel, const double scaling[2]);
    void FillColumns(TDC& dc, int x, int count, int top, int bottom, const TBrush& brush) const;

    double m_ticksPerPixel = 1;
    TSize m_size{0, 0};
    IDrawChannelDataHost* m_host = nullptr;
    Kel::COMPtr<IPolyLineEnum> m_enumerator;
    Kel::COMPtr<IBlockDataQueue> m_queue;
    Kel::COMPtr<IKymarSetCalcData> m_dataSource;
    Kel::COMPtr<IAllChan> m_keptSegment;
    int32_t m_channel = 0;
    int32_t m_backlog = 0;
    int32_t m_bandTop = 0;
    int32_t m_bandBottom = 0;
    int32_t m_kind = 0;
    bool m_sampling = false;
    bool m_hatchBelow = false;
    bool m_hatchAbove = false;
    // The lines of one DrawPixels call, drawn with one PolyPolyline.
    std::vector<POINT> m_points;
};

} // namespace Kymar
