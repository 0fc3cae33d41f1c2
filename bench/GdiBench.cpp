// The display's line drawing: 16 channels of 1920 vertical segments each (one per pixel
// column, from a column's lowest to its highest value) into a 1920 x 1080 surface, once
// through the device context's PolyPolyline and once straight through the toolkit's
// drawLines. Each iteration draws both, alternately first, so that both see the same
// machine; the "ratio" counter (device context time / toolkit time) is what to read.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kChannels = 16;

struct Channels {
    std::vector<POINT> points;  // kChannels x kWidth pairs
    std::vector<DWORD> counts;  // all 2
    std::vector<QPoint> qpoints;
};

const Channels& MakeChannels()
{
    static const Channels channels = [] {
        Channels c;
        std::mt19937 random(42);
        const int band = kHeight / kChannels;
        for (int ch = 0; ch < kChannels; ++ch) {
            int top = ch * band;
            for (int x = 0; x < kWidth; ++x) {
                int a = top + int(random() % band), b = top + int(random() % band);
                c.points.push_back(POINT{x, std::min(a, b)});
                c.points.push_back(POINT{x, std::max(a, b) + 1});
            }
        }
        c.counts.assign(size_t(kWidth), 2);
        for (const POINT& p : c.points)
            c.qpoints.emplace_back(p.x, p.y);
        return c;
    }();
    return channels;
}

void DrawThroughDc(TDC& dc, const Channels& c)
{
    for (int ch = 0; ch < kChannels; ++ch)
        dc.PolyPolyline(c.points.data() + size_t(ch) * kWidth * 2, c.counts.data(), kWidth);
}

void DrawThroughPainter(QPainter& painter, const Channels& c)
{
    painter.setPen(QPen(Qt::black, 0));
    for (int ch = 0; ch < kChannels; ++ch)
        painter.drawLines(c.qpoints.data() + size_t(ch) * kWidth * 2, kWidth);
}

void BM_PolyPolylineAgainstDrawLines(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureToolkit();
    const Channels& c = MakeChannels();
    TMemoryDC dc(kWidth, kHeight);
    dc.SelectObject(TPen(TColor::Black));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    using Clock = std::chrono::steady_clock;
    Clock::duration throughDc{}, throughPainter{};
    bool dcFirst = true;
    for (auto _ : state) {
        auto timeDc = [&] {
            auto start = Clock::now();
            DrawThroughDc(dc, c);
            throughDc += Clock::now() - start;
        };
        auto timePainter = [&] {
            auto start = Clock::now();
            DrawThroughPainter(painter, c);
            throughPainter += Clock::now() - start;
        };
        if (dcFirst) {
            timeDc();
            timePainter();
        } else {
            timePainter();
            timeDc();
        }
        dcFirst = !dcFirst;
    }
    double dcSeconds = std::chrono::duration<double>(throughDc).count();
    double painterSeconds = std::chrono::duration<double>(throughPainter).count();
    state.counters["ratio"] = painterSeconds > 0 ? dcSeconds / painterSeconds : 0;
    state.counters["dc_ms"] = benchmark::Counter(dcSeconds * 1e3 / double(state.iterations()));
    state.counters["drawlines_ms"] = benchmark::Counter(painterSeconds * 1e3 / double(state.iterations()));
    state.counters["dc_segments/s"] = dcSeconds > 0 ? double(kChannels) * kWidth * double(state.iterations()) / dcSeconds : 0;
}

}  // namespace

BENCHMARK(BM_PolyPolylineAgainstDrawLines)->Unit(benchmark::kMillisecond);
