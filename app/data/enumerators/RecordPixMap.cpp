/*
 * Lays the records of a recording side by side on one pixel axis and converts between pixels,
 * records and ticks. Each record has a slot made of a gap followed by its data, kept in three
 * parallel lists of slot start, gap and data width. Changes to gaps, scale or recording only mark
 * the table dirty, and the queries that need it rebuild it first. A record in progress is the last
 * slot; its width is kept apart from the table and grows with AddLiveTicks between BeginLive and
 * EndLive.
 */
#include "app/data/enumerators/RecordPixMap.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace RecordData {

namespace {

// The modes decide who owns a pixel in the gap before a record: by half gap, the left half goes to
// the previous record; always previous gives it the whole gap. With another value the gap stays
// with the record after it.
constexpr int32_t kModeByHalfGap = 0;
constexpr int32_t kModeAlwaysPrevious = 1;

} // namespace

PixMap::PixMap(IRecordData* recording) : m_recording(recording) {}

HRESULT PixMap::SetClient(void* client)
{
    m_client = client;
    m_dirty = true;
    return S_OK;
}

HRESULT PixMap::NotImplemented4()
{
    m_dirty = true;
    return E_NOTIMPL;
}

HRESULT PixMap::NotImplemented10()
{
    m_dirty = true;
    return E_NOTIMPL;
}

HRESULT PixMap::SetGap(int32_t kind, int32_t width)
{
    m_dirty = true;
    if (kind < kFirstGap || kind > kChangedGap)
        return E_INVALIDARG;
    m_gapWidths[kind] = width;
    return S_OK;
}

HRESULT PixMap::GetGap(int32_t kind, int32_t* width)
{
    if (!width)
        return E_POINTER;
    *width = 0;
    if (kind < kFirstGap || kind > kChangedGap)
        return E_INVALIDARG;
    *width = m_gapWidths[kind];
    return S_OK;
}

HRESULT PixMap::SetTicksPerPixel(int32_t num, int32_t den)
{
    // A zero part would divide by zero in every conversion.
    if (num <= 0 || den <= 0)
        return E_INVALIDARG;
    // The ratio is kept as integers for the recording's exact conversions and as a double for the
    // map's own arithmetic: 3 and 2 give 1.5 ticks per pixel.
    m_num = num;
    m_den = den;
    m_ticksPerPixel = static_cast<double>(num) / den;
    m_dirty = true;
    return S_OK;
}

HRESULT PixMap::GetTicksPerPixel(int32_t* ratio)
{
    if (!ratio)
        return E_POINTER;
    ratio[0] = m_num;
    ratio[1] = m_den;
    return S_OK;
}

HRESULT PixMap::SetRecordData(IUnknown* recording)
{
    m_dirty = true;
    Kel::COMPtr<IRecordData> found;
    if (recording)
        recording->QueryInterface(IRecordData::iid, found.ClearForOutputVoid());
    // A null object, or one without the interface, leaves the map with no recording, and the next
    // build then finds no records.
    m_recording = found;
    return found ? S_OK : E_NOINTERFACE;
}

HRESULT PixMap::Rebuild()
{
    BuildTable();
    return S_OK;
}

void PixMap::EnsureBuilt()
{
    if (m_dirty)
        BuildTable();
}

// Also called for the number a new record would get. Unless the recording answers S_OK with a
// nonzero word, a record after the first gets the ordinary later gap.
int32_t PixMap::GapOf(int32_t record) const
{
    if (record == 0)
        return m_gapWidths[kFirstGap];
    uint32_t changed = 0;
    if (m_recording && m_recording->GetRecordFirstSegmentWord(0, record, &changed) == S_OK && changed != 0)
        return m_gapWidths[kChangedGap];
    return m_gapWidths[kLaterGap];
}

int64_t PixMap::WidthOf(int32_t record) const
{
    int64_t width = 0;
    // Ticks divided by the ticks per pixel: the record's samples at den/num per tick.
    const RationalNumber perTick{m_den, m_num};
    if (m_recording)
        m_recording->GetRecordSampleCount(0, record, &perTick, &width);
    return width;
}

void PixMap::BuildTable()
{
    m_slotStarts.clear();
    m_gaps.clear();
    m_widths.clear();
    int32_t count = 0;
    if (m_recording)
        m_recording->GetNumRecords(&count);
    int64_t pixel = 0;
    // Slots adjoin without holes. With gaps 10 and 5 and widths 100 and 50, the slots start at 0
    // and 110, the data at 10 and 115, and the total is 165.
    for (int32_t i = 0; i < count; ++i) {
        m_slotStarts.push_back(pixel);
        m_gaps.push_back(GapOf(i));
        m_widths.push_back(WidthOf(i));
        pixel += m_gaps.back() + m_widths.back();
    }
    // The recording does not count the live record yet, so it gets a slot of its own. Its width
    // stays 0 because m_liveWidth carries the real one.
    if (m_live && m_liveIndex == count) {
        m_slotStarts.push_back(pixel);
        m_gaps.push_back(GapOf(m_liveIndex));
        m_widths.push_back(0);
    }
    // A rebuild may have moved the live record, for example after a gap change, and AddLiveTicks
    // relies on this cached start.
    if (m_live && m_liveIndex < Count())
        m_liveDataStart = DataStart(m_liveIndex);
    m_dirty = false;
}

// The record must be below Count(). The end is exclusive and equals the start of the next slot;
// the last record has none, so its width is added instead.
int64_t PixMap::DataEnd(int32_t record) const
{
    if (record + 1 < Count())
        return m_slotStarts[static_cast<size_t>(record) + 1];
    if (m_live && record == m_liveIndex)
        return DataStart(record) + m_liveWidth;
    return DataStart(record) + m_widths[static_cast<size_t>(record)];
}

int32_t PixMap::FindRecord(int64_t pixel) const
{
    // Finds the first slot beyond the pixel and steps back one. With slots at 0 and 110, pixel 112
    // gives record 1 even though it lies in that record's gap. Pixels before the first slot give
    // 0, those past the end the last record.
    const auto after = std::upper_bound(m_slotStarts.begin(), m_slotStarts.end(), pixel);
    if (after == m_slotStarts.begin())
        return 0;
    return static_cast<int32_t>(after - m_slotStarts.begin()) - 1;
}

int32_t PixMap::LiveRecordNumber() const
{
    // The records before the open one: the number of the record being recorded, or the
    // number a new record would get.
    int32_t closed = 0;
    if (m_recording)
        m_recording->GetNumClosedRecords(&closed);
    return closed;
}

HRESULT PixMap::BeginLive()
{
    // The build must come before m_live is set, or it could append a slot for the index of an
    // earlier live record.
    EnsureBuilt();
    m_live = true;
    m_liveTicks = 0;
    m_liveWidth = 0;
    m_liveIndex = LiveRecordNumber();
    // If the table already has a slot for the live record, none is added.
    if (Count() == m_liveIndex) {
        m_slotStarts.push_back(Count() > 0 ? DataEnd(Count() - 1) : 0);
        m_gaps.push_back(GapOf(m_liveIndex));
        m_widths.push_back(0);
    }
    if (m_liveIndex < Count())
        m_liveDataStart = DataStart(m_liveIndex);
    return S_OK;
}

HRESULT PixMap::AddLiveTicks(int32_t ticks, int64_t* end)
{
    m_liveTicks += ticks;
    // The width is computed from the total, so fractions are not lost at each call: at 1.5 ticks
    // per pixel, three calls of one tick make 2 pixels, where rounding each down would make 0.
    m_liveWidth = static_cast<int64_t>(static_cast<double>(m_liveTicks) / m_ticksPerPixel);
    if (end)
        *end = m_liveDataStart + m_liveWidth;
    return S_OK;
}

HRESULT PixMap::EndLive()
{
    m_live = false;
    m_liveTicks = 0;
    m_liveWidth = 0;
    // The next build takes the finished record's width from the recording in place of the live
    // one.
    m_dirty = true;
    return S_OK;
}

HRESULT PixMap::GetNextRecordStart(int64_t* pixel)
{
    if (!pixel)
        return E_POINTER;
    EnsureBuilt();
    if (m_live) {
        *pixel = m_liveDataStart;
        return S_OK;
    }
    // Without a live record, this is where the data of a new one would begin, after the last data
    // and its gap: 165 + 5 = 170. S_FALSE tells this forecast from a real start.
    const int64_t end = Count() > 0 ? DataEnd(Count() - 1) : 0;
    *pixel = end + GapOf(Count());
    return S_FALSE;
}

HRESULT PixMap::GetRecordData(IRecordData** recording)
{
    if (!recording)
        return E_POINTER;
    *recording = m_recording.get();
    // The caller receives its own reference and must release it.
    if (*recording)
        (*recording)->AddRef();
    return *recording ? S_OK : S_FALSE;
}

HRESULT PixMap::GetTotalPixels(int64_t* pixels)
{
    if (!pixels)
        return E_POINTER;
    EnsureBuilt();
    *pixels = Count() > 0 ? DataEnd(Count() - 1) : 0;
    return S_OK;
}

HRESULT PixMap::GetRecordCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    EnsureBuilt();
    *count = Count();
    return S_OK;
}

HRESULT PixMap::RecordFromPixel(int64_t pixel, int32_t* record)
{
    if (!record)
        return E_POINTER;
    EnsureBuilt();
    *record = 0;
    if (Count() == 0)
        return S_FALSE;
    *record = FindRecord(pixel);
    return S_OK;
}

HRESULT PixMap::PixelToRecordOffset(int64_t pixel, RecordPixelOffset* offset, int64_t* end)
{
    if (!offset)
        return E_POINTER;
    EnsureBuilt();
    *offset = RecordPixelOffset{};
    if (end)
        *end = 0;
    if (Count() == 0 || pixel < 0)
        return S_FALSE;
    const int32_t record = FindRecord(pixel);
    const int64_t dataEnd = DataEnd(record);
    // Only pixels behind the last record get here, because elsewhere the next slot begins at
    // dataEnd. A pixel in a gap succeeds with a negative offset.
    if (pixel >= dataEnd)
        return S_FALSE;
    *offset = RecordPixelOffset{pixel - DataStart(record), record};
    if (end)
        *end = dataEnd;
    return S_OK;
}

HRESULT PixMap::RecordOffsetToPixel(const RecordPixelOffset* offset, int64_t* pixel)
{
    if (!offset || !pixel)
        return E_POINTER;
    EnsureBuilt();
    // An unknown record yields the end of the last data with S_FALSE. For a known one the offset
    // is not clamped, so a negative one lands in the gap.
    if (offset->record < 0 || offset->record >= Count()) {
        *pixel = Count() > 0 ? DataEnd(Count() - 1) : 0;
        return S_FALSE;
    }
    *pixel = DataStart(offset->record) + offset->offset;
    return S_OK;
}

HRESULT PixMap::GetRecordExtent(int32_t record, int64_t* lead, int64_t* end)
{
    if (!lead)
        return E_POINTER;
    EnsureBuilt();
    // INT64_MIN marks an unknown record. Otherwise lead is relative to the data start, the gap as
    // a negative number, while end is a position on the whole axis.
    if (record < 0 || record >= Count()) {
        *lead = INT64_MIN;
        if (end)
            *end = INT64_MIN;
        return S_FALSE;
    }
    *lead = -m_gaps[static_cast<size_t>(record)];
    if (end)
        *end = DataEnd(record);
    return S_OK;
}

bool PixMap::GoesToPrevious(int32_t mode, int32_t record, bool inLeftHalf) const
{
    // The first record has no predecessor, whatever the mode.
    if (record <= 0)
        return false;
    return (mode == kModeByHalfGap && inLeftHalf) || mode == kModeAlwaysPrevious;
}

HRESULT PixMap::PixelToRecordTick(int32_t mode, int64_t pixel, int64_t* offset, RecordTick* tick)
{
    if (!offset || !tick)
        return E_POINTER;
    EnsureBuilt();
    *offset = 0;
    *tick = RecordTick{};
    if (Count() == 0)
        return S_FALSE;
    const int32_t record = FindRecord(pixel);
    *offset = pixel - DataStart(record);
    tick->record = record;
    if (*offset >= 0) {
        // Pixels are the record's samples at the map's ticks per pixel.
        const RationalNumber ticksPerPixel{m_num, m_den};
        return m_recording->SampleToRecordTick(0, record, &ticksPerPixel, *offset, &tick->tick);
    }
    const int32_t gap = m_gaps[static_cast<size_t>(record)];
    // For a gap of 10, offsets -10 to -6 are the left half and -5 to -1 the right. A pixel left
    // with the following record reports tick 0.
    if (!GoesToPrevious(mode, record, *offset + gap / 2 < 0))
        return S_OK;
    // The pixel snaps to the end of the previous record, so the tick is that record's length. The
    // offset still refers to the following record and stays negative.
    tick->record = record - 1;
    return m_recording->GetRecordLength(0, record - 1, &tick->tick);
}

HRESULT PixMap::RecordTickToPixel(int32_t record, double tick, double* pixel)
{
    if (!pixel)
        return E_POINTER;
    EnsureBuilt();
    *pixel = 0;
    if (record < 0 || record >= Count())
        return E_INVALIDARG;
    *pixel = static_cast<double>(DataStart(record)) + tick / m_ticksPerPixel;
    return S_OK;
}

HRESULT PixMap::PixelToRecordTickAt(int32_t mode, double pixel, int64_t* offset, int32_t* record, double* tick)
{
    if (!offset || !record || !tick)
        return E_POINTER;
    EnsureBuilt();
    *offset = 0;
    *record = 0;
    *tick = 0;
    if (Count() == 0)
        return S_FALSE;
    // The cast only serves the slot search; the fraction lives on in x. At pixel 114.5 with data
    // starting at 115, x is -0.5: the reported offset truncates to 0, yet the pixel is still
    // treated as gap.
    const int32_t found = FindRecord(static_cast<int64_t>(pixel));
    const double x = pixel - static_cast<double>(DataStart(found));
    *offset = static_cast<int64_t>(x);
    *record = found;
    if (x >= 0) {
        *tick = x * m_ticksPerPixel;
        return S_OK;
    }
    const int32_t gap = m_gaps[static_cast<size_t>(found)];
    if (!GoesToPrevious(mode, found, x + gap / 2 < 0))
        return S_OK;
    *record = found - 1;
    int32_t length = 0;
    const HRESULT hr = m_recording->GetRecordLength(0, found - 1, &length);
    *tick = length;
    return hr;
}

HRESULT PixMap::GetRecordTimeInfo(uint32_t flags, int64_t pixels, int32_t record, int32_t option,
                                  RecordTimeInfo* info, double* secsPerPixel, double* ticks)
{
    if (!info)
        return E_POINTER;
    const HRESULT hr = m_recording ? m_recording->GetRecordTimeInfo(static_cast<int32_t>(flags), record, option, info)
                                   : E_FAIL;
    if (secsPerPixel)
        *secsPerPixel = info->secsPerTick * m_ticksPerPixel;
    // This converts a distance, not a position, so neither gaps nor the table matter; 10 pixels at
    // 1.5 ticks per pixel are 15 ticks.
    if (ticks)
        *ticks = pixels <= 0 ? 0 : static_cast<double>(pixels) * m_ticksPerPixel;
    return hr;
}

HRESULT PixMap::GetRecordStartPixel(int32_t record, int64_t* pixel)
{
    if (!pixel)
        return E_POINTER;
    EnsureBuilt();
    if (m_live && record == m_liveIndex)
        return GetNextRecordStart(pixel);
    if (record >= 0 && record < Count()) {
        *pixel = DataStart(record);
        return S_OK;
    }
    *pixel = INT64_MAX;
    // The number right after the last record gets S_FALSE, others out of range an error; both
    // report INT64_MAX.
    return record == Count() ? S_FALSE : E_INVALIDARG;
}

} // namespace RecordData
