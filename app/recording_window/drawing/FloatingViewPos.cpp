/*
 * Converts between recording positions (a segment with a tick in it) and pixels on one axis.
 * SetPositionRange fixes the range and sizes m_table to one entry per segment; Layout fills the
 * entries from the segment lengths, the gaps and the ticks per pixel. The conversions read m_table
 * and m_startOffset, so a new range or scaling has to go through Layout before pixels are asked
 * for. The value lookups convert first and then read the recording.
 */
#include "app/recording_window/drawing/FloatingViewPos.h"

#include <algorithm>
#include <cmath>

#include "app/data/recording/KymarMemData.h"
#include "app/recording_window/drawing/Scale.h"

namespace Kymar {

namespace {

constexpr int32_t kPlainGapMillimetres = 3;

int32_t TruncatedInt(double value)
{
    // Written as a negated test so that NaN falls in here too and ends as 0; other values outside
    // the int32 range stop at its limits.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? INT32_MAX : (value < 0 ? INT32_MIN : 0);
    return static_cast<int32_t>(value);
}

} // namespace

KymarDataMetrics::KymarDataMetrics(const TDC* dc)
{
    TScreenDC screen;
    const TDC& device = dc ? *dc : static_cast<const TDC&>(screen);
    // Truncated before it is multiplied: at 96 dots per inch 3.78 becomes 3, so the plain gap is 9
    // pixels, not 11.
    const auto p = static_cast<int32_t>(device.GetDeviceCaps(LOGPIXELSX) * kInchesPerMillimetre);
    m_pixelsPerMillimetre[0] = m_pixelsPerMillimetre[1] = m_pixelsPerMillimetre[2] = p;
    m_plainGap = kPlainGapMillimetres * p;
    KymarScale measure(true, 0, 0, 0, 2, kScaleVertical, kScaleMaxPixelsPerRawUnit);
    measure.CreateFonts(device);
    m_scaleGap = measure.GetLabelWidth(device);
}

FloatingViewPos::FloatingViewPos(KymarMemData* recording, uint32_t start, uint32_t end, const TDC* dc)
    : KymarDataMetrics(dc), m_recording(recording), m_start(start), m_end(end)
{
    SetPositionRange(start, end, false);
}

const AllChan* FloatingViewPos::Segment(uint32_t segment) const
{
    if (!m_recording || segment >= m_recording->Segments().size())
        return nullptr;
    return m_recording->Segments()[segment].get();
}

uint32_t FloatingViewPos::SegmentLength(uint32_t segment) const
{
    const AllChan* s = Segment(segment);
    return s ? s->m_info.length : 0;
}

void FloatingViewPos::SetPositionRange(uint32_t start, uint32_t end, bool keepWidth)
{
    if (start < kNoPosition && end < kNoPosition) {
        if (end < start)
            std::swap(start, end);
        // Positions past the recording's end would lay out segments it does not hold.
        const uint32_t last = m_recording ? m_recording->EndPosition() : 0;
        m_start = std::min(start, last);
        m_end = std::min(end, last);
    } else {
        m_start = m_end = kNoPosition;
    }
    // An empty table is the sign for "no range", which HasTable reports; a range whose start
    // equals its end counts as none.
    m_table.clear();
    if (m_start == m_end)
        return;
    m_table.assign(EndSegment() - StartSegment() + 1, 0.0);
    if (keepWidth)
        SetPixelWidth(m_pixelExtent);
    else
        Layout();
}

void FloatingViewPos::SetTicksPerPixel(double ticksPerPixel)
{
    // The negated comparison also turns NaN away; a zero here would make Layout divide by it.
    if (!(ticksPerPixel > 0) || !std::isfinite(ticksPerPixel))
        return;
    m_ticksPerPixel = ticksPerPixel;
    Layout();
    m_pixelExtent = TruncatedInt(PositionToPixel(m_end));
}

bool FloatingViewPos::SetPixelWidth(int32_t width)
{
    // Remembered before the checks, so a width set while the range is empty still serves a later
    // SetPositionRange with keepWidth.
    m_pixelExtent = width;
    if (m_start == m_end || m_table.empty())
        return false;
    const uint32_t first = StartSegment();
    const uint32_t last = EndSegment();
    double ticks = 0;
    int64_t gaps = 0;
    if (first == last) {
        ticks = static_cast<double>(TickOf(m_end)) - TickOf(m_start);
    } else {
        ticks = static_cast<double>(SegmentLength(first)) - TickOf(m_start) + TickOf(m_end);
        // The extra pixel puts the end on the last pixel of the width. Example: segment 0 has 1000
        // ticks, the range runs from its tick 200 to tick 200 of segment 1, and the gap is 9. That
        // makes 1000 ticks and 10 gap pixels, so a width of 510 gives 1000 / 500 = 2 ticks per
        // pixel and the end falls on pixel 509.
        gaps = GapBefore(last) + 1;
        for (uint32_t s = first + 1; s < last; ++s) {
            ticks += SegmentLength(s);
            gaps += GapBefore(s);
        }
    }
    // No ticks to spread (a range of empty segments) would give no scaling at all.
    if (gaps >= width || !(ticks > 0))
        return false;
    m_ticksPerPixel = ticks / static_cast<double>(width - gaps);
    Layout();
    m_pixelExtent = TruncatedInt(PositionToPixel(m_end));
    return true;
}

void FloatingViewPos::Layout()
{
    if (m_table.empty())
        return;
    const uint32_t first = StartSegment();
    double sum = 0;
    for (size_t k = 0; k < m_table.size(); ++k) {
        const auto segment = static_cast<uint32_t>(first + k);
        // An entry is the pixel where the segment's gap begins, not its data. In the example above
        // the entries are 0 and 500, and m_startOffset is 100.
        m_table[k] = sum;
        sum += SegmentLength(segment) / m_ticksPerPixel + GapBefore(segment);
    }
    m_startOffset = m_table[0] + TickOf(m_start) / m_ticksPerPixel + GapBefore(first);
}

int32_t FloatingViewPos::GapBefore(uint32_t segment) const
{
    const AllChan* s = Segment(segment);
    if (!s || !s->StartsLaterRecord())
        return 0;
    return s->HasChangedChannels() ? m_scaleGap : m_plainGap;
}

double FloatingViewPos::PositionToPixel(uint32_t position) const
{
    if (m_table.empty())
        return 0;
    // Positions outside the range get the pixel of the nearer edge; m_start itself gives 0.
    position = std::clamp(position, m_start, m_end);
    const uint32_t segment = SegmentOf(position);
    return m_table[segment - StartSegment()] + GapBefore(segment) + TickOf(position) / m_ticksPerPixel -
           m_startOffset;
}

double FloatingViewPos::SegmentStartPixel(uint32_t segment) const
{
    if (m_table.empty())
        return 0;
    segment = std::clamp(segment, StartSegment(), EndSegment());
    // Negative for the first segment when the range starts inside it, since pixel 0 belongs to
    // m_start.
    return m_table[segment - StartSegment()] - m_startOffset;
}

double FloatingViewPos::PixelToPositionEx(double x, uint32_t& position) const
{
    // Answered even without a table, whereas a positive x then leaves position untouched.
    if (x <= 0) {
        position = m_start;
        return -x;
    }
    if (m_table.empty())
        return 0;
    const double d = x + m_startOffset;
    // Finds the last entry not above d, so among segments that share a start pixel the last one
    // wins.
    const auto after = std::upper_bound(m_table.begin(), m_table.end(), d);
    const size_t index = after == m_table.begin() ? 0 : static_cast<size_t>(after - m_table.begin()) - 1;
    const auto segment = static_cast<uint32_t>(StartSegment() + index);
    // The distance into the segment's data, zero or less inside its gap. With entry 500, gap 9 and
    // offset 100, x = 405 gives h = -4: tick 0 and an answer of 4. At 2 ticks per pixel x = 419
    // gives h = 10 and tick 20.
    const double h = d - m_table[index] - GapBefore(segment);
    double tick = h <= 0 ? 0 : std::floor(h * m_ticksPerPixel + 0.5);
    const uint32_t length = SegmentLength(segment);
    tick = std::min(tick, length > 0 ? static_cast<double>(length - 1) : 0.0);
    position = PackPosition(segment, static_cast<uint32_t>(tick));
    return h <= 0 ? -h : 0;
}

void FloatingViewPos::PixelToPosition(double& x, uint32_t& position) const
{
    if (x <= 0) {
        position = m_start;
        x = 0;
    }
    const double r = PixelToPositionEx(x, position);
    if (r > 0) {
        const uint32_t segment = SegmentOf(position);
        // The limit is half a plain gap even when the gap is a wider scale gap, so most of a wide
        // gap goes to the segment before it. With a gap of 9, x = 402 has r = 7 and moves back to
        // 400, the gap's start; x = 405 has r = 4 and moves on to 409, the first sample.
        if (r > m_plainGap / 2 && segment != 0) {
            // Far before the data: the end of what lies before the gap.
            const uint32_t length = SegmentLength(segment - 1);
            position = PackPosition(segment - 1, length > 0 ? length - 1 : 0);
            x -= GapBefore(segment) - r;
        } else {
            x += r;
        }
        return;
    }
    // Below one tick per pixel samples lie more than a pixel apart, so x moves to the sample that
    // was chosen.
    if (m_ticksPerPixel < 1)
        x = PositionToPixel(position);
}

double FloatingViewPos::RecordEndPixel(uint32_t segment) const
{
    if (!Segment(segment))
        return PositionToPixel(m_end);
    uint32_t start = 0;
    uint32_t end = 0;
    if (!m_recording->RecordRangeOfSegment(segment, start, end))
        return PositionToPixel(m_end);
    return PositionToPixel(std::min(end, m_end));
}

bool FloatingViewPos::GetValueAtPosition(int32_t channel, uint32_t position, uint32_t flags, double& pixel,
                                         double& value) const
{
    // The start is tested by segment: a position before m_start in the same segment passes and
    // gets pixel 0.
    if (m_table.empty() || SegmentOf(position) < StartSegment() || position > m_end)
        return false;
    pixel = PositionToPixel(position);
    return m_recording->GetValueDouble(flags, position, channel, nullptr, &value) == S_OK;
}

bool FloatingViewPos::GetValueAtPixel(int32_t channel, double& x, uint32_t flags, uint32_t& position,
                                      double& value) const
{
    // Past the end of the range no sample lies under the pixel.
    if (m_table.empty() || x > PositionToPixel(m_end))
        return false;
    PixelToPosition(x, position);
    // The end is excluded here, while GetValueAtPosition lets m_end itself through.
    if (position >= m_end)
        return false;
    return m_recording->GetValueDouble(flags, position, channel, nullptr, &value) == S_OK;
}

bool FloatingViewPos::GetFloatValueAtPixel(int32_t channel, double& x, uint32_t& position, float& value) const
{
    constexpr uint32_t kAutomaticBlock = 0xC0000000;
    if (m_table.empty() || x > PositionToPixel(m_end))
        return false;
    PixelToPosition(x, position);
    if (position >= m_end)
        return false;
    return m_recording->GetValueFloat(kAutomaticBlock, position, channel, nullptr, &value) == S_OK;
}

} // namespace Kymar
