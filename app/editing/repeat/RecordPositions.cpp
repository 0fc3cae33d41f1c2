/*
 * Translates between packed segment positions and ticks counted within a record, which can span
 * several segments. The functions ask the recording and turn each failure into a plain value, such
 * as false, zero or the caller's fallback, so callers need no error codes.
 */
#include "app/editing/repeat/RecordPositions.h"

#include <cmath>

#include "base/containers/SmartPtr.h"

namespace Kymar::RepeatSearch {

namespace {

constexpr double kFallbackSecondsPerTick = 0.001;

} // namespace

bool ToRecordTick(IKymarData2* data, uint32_t position, RecordTick& at)
{
    int32_t segments = 0;
    if (!data || position == kNoPosition || FAILED(data->GetNumSegments(&segments)) ||
        SegmentOf(position) >= static_cast<uint32_t>(segments))
        return false;
    const auto segment = static_cast<int32_t>(SegmentOf(position));
    int32_t record = 0, first = segment;
    if (FAILED(data->GetSegmentRecordNumber(segment, &record)) || FAILED(data->GetRecordFirstSegment(segment, &first)))
        return false;
    int64_t tick = TickOf(position);
    // Adds the lengths of the record's earlier segments. With a first segment of 300 ticks, tick
    // 20 of the second becomes tick 320 of the record.
    for (int32_t s = first; s < segment; ++s) {
        int32_t length = 0;
        data->GetSegmentLength(s, &length);
        tick += length;
    }
    at = RecordTick{static_cast<int32_t>(tick), record};
    return true;
}

uint32_t ToPosition(IKymarData2* data, const RecordTick& at, uint32_t fallback)
{
    uint32_t position = kNoPosition;
    // A call that succeeds but gives no position also leads to the fallback.
    if (!data || FAILED(data->RecordTickToPositionEx(&at, &position)) || position == kNoPosition)
        return fallback;
    return position;
}

int32_t RecordLength(IKymarData2* data, int32_t record)
{
    Kel::COMPtr<IRecordData> records;
    int32_t length = 0;
    if (!data || record < 0 || FAILED(data->QueryInterface(IRecordData::iid, records.ClearForOutputVoid())) ||
        !records || FAILED(records->GetRecordLength(0, record, &length)))
        return 0;
    return length;
}

bool RecordExists(IKymarData2* data, int32_t record)
{
    int32_t segment = 0;
    // Compares with S_OK itself, so another success code such as S_FALSE means there is no such
    // record.
    return data && record >= 0 && data->RecordToSegment(record, &segment) == S_OK;
}

double SecondsPerTick(IKymarData2* data, uint32_t segment)
{
    double seconds = 0;
    // Zero, negative and non-finite values are refused, so callers can divide by the result.
    if (!data || FAILED(data->GetSegmentSecsPerTick(static_cast<int32_t>(segment), &seconds)) ||
        !std::isfinite(seconds) || seconds <= 0)
        return kFallbackSecondsPerTick;
    return seconds;
}

int64_t GlobalTick(IKymarData2* data, uint32_t position)
{
    int32_t tick = 0;
    // Tick 0 is a real place, the start of the recording, so failure needs a negative value.
    if (!data || FAILED(data->PositionToTick(position, &tick)))
        return -1;
    return tick;
}

} // namespace Kymar::RepeatSearch
