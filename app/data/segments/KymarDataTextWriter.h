#pragma once
// Selected data of a recording as tab-separated text, row by row: header lines at the
// start of every record, then one row per step of ticks with the time and each selected
// channel's value, and the comments of the row. Rows end with "\r\n".
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"
#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "base/time/ClockTime.h"
#include "base/containers/SmartPtr.h"

class UnitConvertInfo;
struct IKymarComment;

namespace Kymar {

struct TextExportSettings {
    static constexpr int32_t kDefaultValueFormat = 8;

    // Handed to the number formatter as its flags with every value.
    int32_t valueFormat = kDefaultValueFormat;
    // Bit i: channel i is written.
    uint32_t channelMask = 0;
    // Ticks per row.
    int32_t step = 1;
    bool timeColumn = true;
    bool alwaysSeconds = false;
    bool comments = true;
    bool headers = true;
    // Values beyond a conversion's limits are written as the nearer limit's value
    // instead of the out-of-range text.
    bool clipOutOfRange = false;
};

class KymarDataTextWriter {
public:
    // Header kinds, in the order they are written.
    enum HeaderKind : int32_t {
        kNoHeader = 0,
        kInterval = 1,
        kExcelDateTime = 2,
        kTimeFormat = 3,
        kChannelTitle = 4,
        kRange = 5,
        kUnitName = 6,
        kTopValue = 7,
        kBottomValue = 8,
    };

    // The range is [start, end). Bit 31 is added to the time-format flags when the settings
    // ask for seconds always; their low byte is the time mode (0 counts as from the record
    // start) and bit 30 asks for universal time.
    KymarDataTextWriter(IKymarData2* data, uint32_t start, uint32_t end, const TextExportSettings& settings,
                        uint32_t timeFlags);
    ~KymarDataTextWriter();
    KymarDataTextWriter(const KymarDataTextWriter&) = delete;
    KymarDataTextWriter& operator=(const KymarDataTextWriter&) = delete;

    // Writes the next header line or row; true while more lines follow.
    bool WriteNextLine(Kel::WOStream& stream);
    // An upper estimate of the whole text's length in characters.
    int64_t EstimateSize() const;
    // Rows of the range, for a progress display.
    int32_t RowCount() const;

private:
    struct ChannelColumn {
        int32_t channel = 0;
        int32_t column = 0; // among the selected channels, from 1
        bool hasData = false;
        const UnitConvertInfo* units = nullptr;
        Kel::COMPtr<IUnitsConversion> conversion;
        Kel::COMPtr<IEnumFloatEx> values;
        static constexpr int32_t kBufferSize = 16;
        float buffer[kBufferSize] = {};
        int32_t count = 0;
        int32_t next = 0;
        bool exhausted = false;
    };
    // The part of one segment inside the range.
    struct SegmentSpan {
        int32_t segment = 0;
        int32_t firstTick = 0;
        int32_t endTick = 0;
        bool recordStart = false;
    };

    // The time of a segment's rows: the first row's time and the seconds per row tick.
    struct RowClock {
        ClockTime time;
        double base = 0;
        double secsPerTick = 0;
        bool valid = false;
    };

    std::vector<SegmentSpan> Spans() const;
    void SetUpSegment(size_t span);
    void SetUpColumns(const SegmentSpan& span, std::vector<ChannelColumn>& columns) const;
    // The comments of the span that are written: shown in text, on all or a selected channel.
    std::vector<Kel::COMPtr<IKymarComment>> CollectComments(const SegmentSpan& span) const;
    bool MakeClock(const SegmentSpan& span, RowClock& clock) const;
    void WriteHeader(Kel::WOStream& stream, int32_t kind, const SegmentSpan& span,
                     const std::vector<ChannelColumn>& columns) const;
    int32_t LastHeaderKind(const std::vector<ChannelColumn>& columns) const;
    void WriteRow(Kel::WOStream& stream);
    bool NextValue(ChannelColumn& column, float& value) const;
    void WriteValue(Kel::WOStream& stream, const UnitConvertInfo& units, double raw) const;
    void WriteComments(Kel::WOStream& stream, int32_t endTick, bool rowEmpty);
    int32_t ColumnOfChannel(int32_t channel) const;
    Kel::String TimeFormatText() const;
    uint32_t ValueFlags() const;
    int32_t ValueWidth(const UnitConvertInfo& units) const;
    int64_t TimeWidth(const SegmentSpan& span, const RowClock& clock) const;

    Kel::COMPtr<IKymarData2> m_data;
    uint32_t m_start;
    uint32_t m_end;
    TextExportSettings m_settings;
    uint32_t m_timeFlags;
    std::vector<SegmentSpan> m_spans;
    std::vector<int32_t> m_selected;
    size_t m_span = 0;
    int32_t m_tick = 0;
    int32_t m_header = kNoHeader;
    int32_t m_lastHeader = kRange;
    bool m_done = false;
    RowClock m_clock;
    std::vector<ChannelColumn> m_columns;
    std::vector<Kel::COMPtr<IKymarComment>> m_comments;
    size_t m_nextComment = 0;
};

} // namespace Kymar
