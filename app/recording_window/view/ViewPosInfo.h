#pragma once
// One time-scale section's layout of the whole recording along one pixel axis: segment
// after segment at a compression (ticks per pixel), with a gap before every record but the
// first, extended while a record is sampled. Record starts fall on whole pixels; segments
// within a record follow each other at fractional pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kymar {

class AllChan;
class KymarMemData;

class ViewPosInfo {
public:
    static constexpr uint32_t kNoSegmentIndex = 0xFFFF;
    static constexpr uint32_t kNoPositionValue = 0xFFFF0000;
    // INT_MAX - 32000: no further segment or record.
    static constexpr int32_t kNoFurtherPixel = 0x7FFF82FF;

    ViewPosInfo(KymarMemData* recording, int recordGap, int scaleGap, double ticksPerPixel);

    void Rebuild();
    KymarMemData* Recording() const { return m_recording; }
    void SetRecording(KymarMemData* recording);
    size_t SegmentCount() const { return m_starts.size(); }
    double SegmentStart(uint32_t segment) const { return m_starts[segment]; }
    double TicksPerPixel() const { return m_ticksPerPixel; }
    int RecordGap() const { return m_recordGap; }
    int ScaleGap() const { return m_scaleGap; }
    // The gap before the segment's data: 0 unless it begins a record other than the first.
    int GapOf(uint32_t segment) const;

    double TicksToPixels(uint32_t ticks) const { return ticks / m_ticksPerPixel; }
    double PixelsToTicks(double pixels) const { return pixels * m_ticksPerPixel; }
    uint32_t SegmentAtPixel(double x) const;
    uint32_t PixelToPosition(double x) const;
    int64_t PixelToPositionAndTick(double x, uint32_t& position) const;
    // Ticks into the segment's data at x; the result is how far x lies inside or before the
    // gap (0 inside the data).
    int32_t PixelToOffset(uint32_t segment, int x, int32_t& ticks) const;
    double PixelToOffsetPixels(uint32_t segment, double x) const;
    // -1 without a segment at x.
    int32_t PixelToSegmentOffset(double x, uint32_t& segment, int32_t& ticks) const;
    int64_t PixelToGlobalTick(double x) const;
    int32_t GlobalTickToPixel(int64_t tick) const;
    int32_t PositionToPixel(uint32_t position) const;
    int32_t PositionToPixelFloor(uint32_t position) const;
    // The segments and offsets of a pixel span; false (segments 0xFFFF) when an end has no
    // segment. The depth into the gap of x0 goes to firstGapDepth for segment 0 and to
    // laterGapDepth for later segments.
    bool SpanToPositions(double x0, double x1, uint32_t& firstSegment, uint32_t& lastSegment, int32_t& ticks,
                         int32_t& firstGapDepth, int32_t& laterGapDepth) const;
    bool SpanToPosition(double x0, double x1, uint32_t& first, double& offsetPixels) const;
    // 1 when x has no position; else 0 with the record and the tick within it.
    int RecordAndTickAtPixel(double x, int32_t& record, int32_t& tick) const;
    double DataStartPixel(uint32_t segment) const { return m_starts[segment] + GapOf(segment); }
    double DataEndPixel() const;
    int32_t DataEndPixelTruncated() const { return static_cast<int32_t>(DataEndPixel()); }
    int32_t NextSegmentStart(uint32_t segment) const;
    int32_t NextRecordDataStart(uint32_t segment) const;
    int32_t EndPixel() const;
    double SegmentEndPixel(uint32_t segment) const;
    void SetTicksPerPixel(double ticksPerPixel);
    void SetRecordGap(int gap);
    void SetScaleGap(int gap);

    // Live operations, for the sampling events.
    void BeginRecord(bool continued);
    void AddSegment(const AllChan& segment);
    int32_t AddTicks(int32_t ticks);
    int32_t EndRecord();
    bool RecordLive() const { return m_recordLive; }
    // Waiting for the first segment of the record begun.
    bool RecordPending() const { return m_recordPending; }
    bool LiveOutside() const { return m_liveOutside; }
    double LiveStart() const { return m_liveStart; }
    double LiveTicks() const { return m_liveTicks; }
    double EndPixelValue() const { return m_endPixel; }

private:
    int GapOfSegment(const AllChan& segment) const;
    const AllChan* SegmentAt(uint32_t index) const;
    uint32_t SegmentHoldingTick(int64_t tick) const;

    std::vector<double> m_starts;
    KymarMemData* m_recording = nullptr;
    double m_endPixel = 0;
    double m_ticksPerPixel = 1;
    double m_liveTicks = 0;
    double m_liveStart = 0;
    int m_liveGap = 0;
    int m_recordGap = 6;
    int m_scaleGap = 0;
    bool m_liveOutside = false;
    bool m_recordPending = false;
    bool m_recordLive = false;
};

} // namespace Kymar
