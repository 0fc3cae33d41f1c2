/*
 * Draws one channel's trace as separate line segments over a background of white, grid and hatched
 * bands, in a pane whose columns wrap from the right edge to the left. BeginRecord or Restart
 * creates the enumerator that yields the lines and the queue through which AddBlock feeds it, and
 * DrawPixels takes the lines out. m_backlog carries the columns the enumerator could not supply
 * yet to the next call, so a live trace stays continuous. Without an enumerator only the band
 * pattern is painted.
 */
#include "app/recording_window/panes/ChannelTracePainter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/units/UnitsInterfaces.h"

namespace Kymar {

namespace {


// Limited before the cast, because converting a double outside the int32_t range is undefined; NaN
// has no order to clamp by and becomes row 0.
int32_t TruncatedRow(double row)
{
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (std::isnan(row))
        return 0;
    return static_cast<int32_t>(std::clamp(row, kMin, kMax));
}

// Every entry 2: each pair of points is one line.
const DWORD* PairCounts(size_t lines)
{
    static std::vector<DWORD> counts(ChannelTracePainter::kPointsPerCall / 2, 2);
    // The table only grows and is shared by all painters. Growing may move it, so the returned
    // pointer must be used before the next call.
    if (counts.size() < lines)
        counts.resize(lines, 2);
    return counts.data();
}

} // namespace

const TBrush& ChannelTracePainter::BandBrush()
{
    static const THatch8x8Brush brush(THatch8x8Brush::Hatch11F1, TColor(GetSysColor(COLOR_BTNFACE)), TColor::White);
    return brush;
}

ChannelTracePainter::ChannelTracePainter(IDrawChannelDataHost* host, int32_t channel, IUnknown* recording)
    : m_host(host), m_channel(channel)
{
    if (recording)
        recording->QueryInterface(IKymarSetCalcData::iid, reinterpret_cast<void**>(m_dataSource.ClearForOutput()));
    PairCounts(kPointsPerCall / 2);
    BandBrush();
    m_points.reserve(kPointsPerCall);
}

ChannelTracePainter::~ChannelTracePainter() = default;

// Takes effect with the next enumerator; one that already exists keeps the values it was created
// with.
void ChannelTracePainter::SetTicksPerPixel(double ticksPerPixel, int kind)
{
    m_ticksPerPixel = ticksPerPixel;
    m_kind = kind;
}

void ChannelTracePainter::NewEnumerator(int32_t record, double startPixel, const double scaling[2])
{
    // Both are let go first, so that a failure leaves no old enumerator drawing the previous
    // record.
    m_queue = nullptr;
    m_enumerator = nullptr;
    if (!m_dataSource)
        return;
    m_dataSource->CreatePolyLineEnum(kFlagChooseBlock, m_kind, record, m_channel, m_ticksPerPixel, startPixel,
                                     scaling, m_enumerator.ClearForOutput());
    if (m_enumerator)
        m_enumerator->QueryInterface(IBlockDataQueue::iid, reinterpret_cast<void**>(m_queue.ClearForOutput()));
}

void ChannelTracePainter::BeginRecord(int32_t record, double startPixel, const double scaling[2],
                                      IUnitsConversion* conversion)
{
    float upper = std::numeric_limits<float>::infinity();
    float lower = -std::numeric_limits<float>::infinity();
    if (conversion)
        conversion->GetLimits(0, &upper, &lower);
    const double factor = scaling ? scaling[0] : 1;
    const double offset = scaling ? scaling[1] : 0;
    double top = (upper + offset) * factor;
    double bottom = (lower + offset) * factor;
    // A negative factor puts the upper limit on the upper row, a positive one reverses the two.
    // With factor -2 and offset -100, limits of 90 and -50 give rows 20 and 300.
    if (top > bottom)
        std::swap(top, bottom);
    // Infinite limits, the default without a conversion, hatch nothing. In the example above, a
    // pane 250 rows high is hatched over rows 0 to 20 and not below, since 300 is past its end.
    // m_size must therefore be set before this call.
    m_hatchAbove = std::isfinite(top) && top > 0;
    m_bandTop = std::min(TruncatedRow(top), static_cast<int32_t>(m_size.cy));
    m_hatchBelow = std::isfinite(bottom) && bottom < m_size.cy;
    m_bandBottom = std::max(TruncatedRow(bottom), 0);
    NewEnumerator(record, startPixel, scaling);
}

HRESULT ChannelTracePainter::Restart(int32_t record, const double scaling[2])
{
    m_backlog = 0;
    double startPixel = 0;
    if (m_keptSegment) {
        int32_t length = 0;
        m_keptSegment->GetLength(&length);
        // The new trace starts where the kept segment ends on screen: a length of 1000 at 4 ticks
        // per pixel is pixel 250. The segment is then queued again, and S_FALSE tells that there
        // was none.
        startPixel = length / m_ticksPerPixel;
    }
    NewEnumerator(record, startPixel, scaling);
    if (!m_queue)
        return E_FAIL;
    return m_keptSegment ? m_queue->AddBlock(m_keptSegment.get()) : S_FALSE;
}

void ChannelTracePainter::AddBlock(IAllChan* segment, bool pass)
{
    if (pass && m_queue)
        m_queue->AddBlock(segment);
    // Held in a recorded run too, not only in a monitored one: a restart continues the trace in it.
    if (m_sampling)
        m_keptSegment = segment;
}

void ChannelTracePainter::BeginSampling(int16_t)
{
    m_sampling = true;
    m_backlog = 0;
}

void ChannelTracePainter::EndSampling()
{
    m_enumerator = nullptr;
    m_queue = nullptr;
    m_keptSegment = nullptr;
    m_sampling = false;
}

void ChannelTracePainter::EndOfData()
{
    if (m_enumerator)
        m_enumerator->SetComplete();
}

void ChannelTracePainter::SkipPixels(int count)
{
    if (!m_enumerator || count <= 0)
        return;
    // Columns the enumerator cannot skip yet stay in the backlog: of 10 asked and 6 skipped, 4 are
    // left for the next DrawPixels.
    m_backlog += count;
    int32_t skipped = 0;
    m_enumerator->Skip(count, &skipped);
    m_backlog = std::max(0, m_backlog - std::max(0, skipped));
}

void ChannelTracePainter::FillColumns(TDC& dc, int x, int count, int top, int bottom, const TBrush& brush) const
{
    if (count <= 0 || top >= bottom)
        return;
    const int width = m_size.cx;
    // A run past the right edge goes on at the left: 20 columns from 90 in a pane of 100 fill 90
    // to 100 and then 0 to 10.
    const int first = std::min(x + count, width);
    dc.FillRect(TRect(x, top, first, bottom), brush);
    if (x + count > width)
        dc.FillRect(TRect(0, top, x + count - width, bottom), brush);
}

void ChannelTracePainter::DrawPixels(TDC& dc, int count, int x, bool flag)
{
    const int width = m_size.cx;
    const int height = m_size.cy;
    if (width <= 0 || count <= 0)
        return;
    // The remainder of a negative number is negative in C++, so the width is added and the
    // remainder taken again: -5 in a pane of 100 becomes 95.
    x = ((x % width) + width) % width;
    count = std::min(count, width);
    const bool band = !m_enumerator || flag;
    // Without hatched rows the grid laid on white is the whole background.
    const bool laid = !band && !m_hatchAbove && !m_hatchBelow && m_host && m_host->LayGridColumns(dc, count, x);
    if (!laid)
        FillColumns(dc, x, count, 0, height, band ? BandBrush() : TBrush(TColor::White));
    if (!m_enumerator)
        return;
    // The two brushes trade places under flag, so the rows outside the limits still stand out from
    // the background.
    const TBrush outside = flag ? TBrush(TColor(GetSysColor(COLOR_BTNFACE))) : BandBrush();
    if (m_hatchAbove)
        FillColumns(dc, x, count, 0, m_bandTop, outside);
    if (m_hatchBelow)
        FillColumns(dc, x, count, m_bandBottom, height, outside);
    if (m_host && !laid)
        m_host->DrawGridColumns(dc, count, x);

    // More than one pane width would draw over itself, so the oldest columns are skipped. With
    // width 100, count 30 and backlog 90, 20 are skipped and 70 remain.
    if (m_backlog > 0 && width < count + m_backlog) {
        int32_t skipped = 0;
        m_enumerator->Skip(count + m_backlog - width, &skipped);
        m_backlog = std::max(0, m_backlog - std::max(0, skipped));
    }
    // Drawing resumes at the first column still owed: at x 10 with a backlog of 30 that is -20,
    // wrapped to 80 in a pane of 100.
    x -= m_backlog;
    if (x < 0)
        x += width;
    int remaining = count + m_backlog;
    m_points.clear();
    POINT batch[kPointsPerCall];
    while (remaining > 0) {
        int32_t written = 0;
        int32_t consumed = 0;
        // A request stops at the right edge, so no line crosses the wrap; the next pass goes on
        // from column 0.
        m_enumerator->Next(x, std::min(width - x, remaining), kPointsPerCall, batch, &written, &consumed);
        // An odd last point has no partner and is dropped, as each line needs two.
        written = std::clamp(written, 0, kPointsPerCall) & ~1;
        consumed = std::max(consumed, 0);
        // No points and no columns means the enumerator has no more data for now; without this
        // exit the loop would never end.
        if (written == 0 && consumed == 0)
            break;
        m_points.insert(m_points.end(), batch, batch + written);
        remaining -= consumed;
        x += consumed;
        if (x >= width)
            x -= width;
    }
    // One call for the whole batch: the line count is the points over two.
    if (!m_points.empty()) {
        const size_t lines = m_points.size() / 2;
        dc.PolyPolyline(m_points.data(), PairCounts(lines), static_cast<int>(lines));
    }
    m_backlog = std::max(0, remaining);
}

// Draws from the enumerator with no backlog. Outside sampling the enumerator is then released, so
// another call needs BeginRecord first and GetLastValue fails until then.
void ChannelTracePainter::DrawColumns(TDC& dc, int count, int x, bool endOfData)
{
    m_backlog = 0;
    if (endOfData && m_enumerator)
        m_enumerator->SetComplete();
    DrawPixels(dc, count, x, false);
    if (m_sampling)
        return;
    m_queue = nullptr;
    m_enumerator = nullptr;
}

HRESULT ChannelTracePainter::GetLastValue(double* value) const
{
    if (!value)
        return E_POINTER;
    return m_enumerator ? m_enumerator->GetLastValue(value) : E_FAIL;
}

} // namespace Kymar
