// The display's line drawing: 16 channels of 1920 pixel columns into a 1920 x 1080 surface,
// through the device context's PolyPolyline against the toolkit doing the same work the
// same way, for each of the device context's paths:
// - vertical segments (a column's lowest to its highest value, as a dense trace is drawn),
//   which the device context fills as the rectangles of their pixels: against the toolkit
//   filling those rectangles;
// - slanted segments, which it strokes as lines: against the toolkit's drawLines;
// - one polyline of 1920 points per channel, which it strokes as a polyline: against the
//   toolkit's drawPolyline.
// Each iteration draws both, alternately first, so that both see the same machine; the
// "ratio" counter (device context time / toolkit time) is what to read.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kChannels = 16;

struct Figures {
    std::vector<POINT> points;
    std::vector<DWORD> counts;  // per channel
    int perChannel = 0;         // polylines per channel
    std::vector<QPoint> qpoints;
    std::vector<QRect> columns;  // the pixels of vertical segments
};

enum class Shape { Vertical, Slanted, Polyline };

Figures MakeFigures(Shape shape)
{
    Figures f;
    std::mt19937 random(42);
    const int band = kHeight / kChannels;
    for (int ch = 0; ch < kChannels; ++ch) {
        const int top = ch * band;
        int last = top + band / 2;
        for (int x = 0; x < kWidth; ++x) {
            const int a = top + int(random() % band);
            const int b = top + int(random() % band);
            if (shape == Shape::Vertical) {
                f.points.push_back(POINT{x, std::min(a, b)});
                f.points.push_back(POINT{x, std::max(a, b) + 1});
                f.columns.emplace_back(x, std::min(a, b), 1, std::max(a, b) + 1 - std::min(a, b));
            } else if (shape == Shape::Slanted) {
                f.points.push_back(POINT{x, last});
                f.points.push_back(POINT{x + 1, a});
                last = a;
            } else {
                f.points.push_back(POINT{x, a});
            }
        }
    }
    f.perChannel = shape == Shape::Polyline ? 1 : kWidth;
    f.counts.assign(size_t(f.perChannel), shape == Shape::Polyline ? DWORD(kWidth) : DWORD(2));
    for (const POINT& p : f.points)
        f.qpoints.emplace_back(p.x, p.y);
    return f;
}

void DrawThroughDc(TDC& dc, const Figures& f)
{
    const size_t perChannel = f.points.size() / kChannels;
    for (int ch = 0; ch < kChannels; ++ch)
        dc.PolyPolyline(f.points.data() + size_t(ch) * perChannel, f.counts.data(), f.perChannel);
}

void DrawThroughToolkit(QPainter& painter, const Figures& f, Shape shape)
{
    const size_t perChannel = f.qpoints.size() / kChannels;
    if (shape == Shape::Vertical) {
        // The pixels the device context fills, filled by the toolkit.
        for (const QRect& column : f.columns)
            painter.fillRect(column, Qt::black);
        return;
    }
    painter.setPen(QPen(Qt::black, 0));
    for (int ch = 0; ch < kChannels; ++ch) {
        const QPoint* at = f.qpoints.data() + size_t(ch) * perChannel;
        if (shape == Shape::Slanted)
            painter.drawLines(at, kWidth);
        else
            painter.drawPolyline(at, kWidth);
    }
}

void Compare(benchmark::State& state, Shape shape)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureToolkit();
    const Figures f = MakeFigures(shape);
    TMemoryDC dc(kWidth, kHeight);
    dc.SelectObject(TPen(TColor::Black));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    using Clock = std::chrono::steady_clock;
    Clock::duration throughDc{}, throughToolkit{};
    bool dcFirst = true;
    for (auto _ : state) {
        auto timeDc = [&] {
            auto start = Clock::now();
            DrawThroughDc(dc, f);
            throughDc += Clock::now() - start;
        };
        auto timeToolkit = [&] {
            auto start = Clock::now();
            DrawThroughToolkit(painter, f, shape);
            throughToolkit += Clock::now() - start;
        };
        if (dcFirst) {
            timeDc();
            timeToolkit();
        } else {
            timeToolkit();
            timeDc();
        }
        dcFirst = !dcFirst;
    }
    const double dcSeconds = std::chrono::duration<double>(throughDc).count();
    const double toolkitSeconds = std::chrono::duration<double>(throughToolkit).count();
    state.counters["ratio"] = toolkitSeconds > 0 ? dcSeconds / toolkitSeconds : 0;
    state.counters["dc_ms"] = benchmark::Counter(dcSeconds * 1e3 / double(state.iterations()));
    state.counters["toolkit_ms"] = benchmark::Counter(toolkitSeconds * 1e3 / double(state.iterations()));
}

void BM_PolyPolylineVertical(benchmark::State& state) { Compare(state, Shape::Vertical); }
void BM_PolyPolylineSlanted(benchmark::State& state) { Compare(state, Shape::Slanted); }
void BM_PolyPolylineLongPolylines(benchmark::State& state) { Compare(state, Shape::Polyline); }

}  // namespace

BENCHMARK(BM_PolyPolylineVertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyPolylineSlanted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyPolylineLongPolylines)->Unit(benchmark::kMillisecond);
