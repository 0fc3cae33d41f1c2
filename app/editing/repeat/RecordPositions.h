#pragma once
// Packed positions as records and ticks within them, for the steppers and the searches.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"

namespace Kymar::RepeatSearch {

// The record of the position and its tick within the record; false outside the recording.
bool ToRecordTick(IKymarData2* data, uint32_t position, RecordTick& at);
// The position of the record's tick; fallback when the recording has no such place.
uint32_t ToPosition(IKymarData2* data, const RecordTick& at, uint32_t fallback);
// The record's length in ticks; 0 when there is no such record.
int32_t RecordLength(IKymarData2* data, int32_t record);
bool RecordExists(IKymarData2* data, int32_t record);
// The seconds per tick of the segment, 0.001 when the recording gives no usable value.
double SecondsPerTick(IKymarData2* data, uint32_t segment);
// The position's tick counted from the start of the recording; -1 outside it.
int64_t GlobalTick(IKymarData2* data, uint32_t position);

} // namespace Kymar::RepeatSearch
