// Painting a whole recording: the 16-channel 1 kHz 8-hour recording of the trace benchmarks
// drawn by 16 channel trace painters, each into a 1920-column band of a 1920 x 1080 screen
// bitmap (15,000 ticks per pixel), from the record's poly-line enumerators. Each iteration
// also times a plain sum over the same 16-bit samples; the counter "ratio" is the painting's
// time over the sum's (the goal is at most 1.5), "Msamples_per_s" the painting's rate.
#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "app/recording_window/panes/ChannelTracePainter.h"
#include "bench/TraceRecordingFixture.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;
using trace_bench::kChannels;
using trace_bench::kPixels;
using trace_bench::TraceRecording;

constexpr int kScreenHeight = 1080;
constexpr int kBandHeight = kScreenHeight / kChannels;

class NoGrid final : public IDrawChannelDataHost {
public:
    void DrawGridColumns(TDC&, int, int) override {}
};

int64_t PaintAll(TraceRecording<int16_t>& r, TMemoryDC& screen)
{
    NoGrid grid;
    const double ticksPerPixel = static_cast<double>(r.samplesPerChannel) / kPixels;
    // The band's rows span the sample range.
    const double scaling[2] = {-static_cast<double>(kBandHeight) / 65536, -32768};
    int64_t drawn = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        screen.SetViewportOrg(TPoint(0, c * kBandHeight));
        ChannelTracePainter painter(&grid, c, static_cast<IKymarData2*>(r.data));
        painter.SetSize(TSize(kPixels, kBandHeight));
        painter.SetTicksPerPixel(ticksPerPixel, 0);
        painter.BeginRecord(0, 0, scaling, nullptr);
        for (const AllChanRef& segment : r.data->Segments())
            painter.AddBlock(segment.get(), true);
        painter.DrawColumns(screen, kPixels, 0, true);
        drawn += kPixels - painter.Backlog();
    }
    screen.SetViewportOrg(TPoint(0, 0));
    return drawn;
}

void BM_PaintRecording16(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static TApplication app(u"trace painter bench");
    TraceRecording<int16_t> r(kBlockKind16Bit);
    TMemoryDC screen(kPixels, kScreenHeight);
    double sumSeconds = 0;
    double paintSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(r.PlainSum());
        const auto b = Clock::now();
        benchmark::DoNotOptimize(PaintAll(r, screen));
        const auto c = Clock::now();
        sumSeconds += std::chrono::duration<double>(b - a).count();
        paintSeconds += std::chrono::duration<double>(c - b).count();
    }
    const double samples = static_cast<double>(r.samplesPerChannel) * kChannels * static_cast<double>(state.iterations());
    state.counters["ratio"] = sumSeconds > 0 ? paintSeconds / sumSeconds : 0;
    state.counters["Msamples_per_s"] = paintSeconds > 0 ? samples / paintSeconds / 1e6 : 0;
    state.counters["sum_Msamples_per_s"] = sumSeconds > 0 ? samples / sumSeconds / 1e6 : 0;
}

BENCHMARK(BM_PaintRecording16)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
