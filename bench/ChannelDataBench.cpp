// Printing a whole recording: the 16-channel 1 kHz 8-hour recording of the trace benchmarks
// drawn by 16 channel traces of the drawing objects (the ones pages and modules use), each
// into a 1920-column band of a 1920 x 1080 bitmap (15,000 ticks per pixel), as min/max
// envelopes read through the buffered float readers. Each iteration also times a plain sum
// over the same 16-bit samples; the counter "ratio" is the drawing's time over the sum's,
// "Msamples_per_s" the drawing's rate. TRACE_BENCH_HOURS sets a shorter recording.
#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/ChannelData.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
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

void DrawAll(TraceRecording<int16_t>& r, TMemoryDC& screen)
{
    KymarDisplayInfo display;
    display.SetGridShown(false);
    display.SetGraticuleStyle(0);
    display.SetGridColour(0);
    display.SetFlagBit(KymarDisplayInfo::kShowComments, false);
    ChannelDisplayInfo options;
    FloatingViewPos view(r.data, 0, r.data->EndPosition(), &screen);
    view.SetPixelWidth(kPixels);
    for (int32_t c = 0; c < kChannels; ++c) {
        ChannelData trace(&view, c, &display, &options);
        trace.SetRect(TRect(0, c * kBandHeight, kPixels, (c + 1) * kBandHeight));
        // The band's rows span the sample range.
        trace.SetScaling(-static_cast<double>(kBandHeight) / 65536, -32768);
        trace.Paint(screen, 0);
    }
}

void BM_DrawRecording16(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static TApplication app(u"channel data bench");
    TraceRecording<int16_t> r(kBlockKind16Bit);
    TMemoryDC screen(kPixels, kScreenHeight);
    double sumSeconds = 0;
    double drawSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(r.PlainSum());
        const auto b = Clock::now();
        DrawAll(r, screen);
        const auto c = Clock::now();
        sumSeconds += std::chrono::duration<double>(b - a).count();
        drawSeconds += std::chrono::duration<double>(c - b).count();
    }
    const double samples = static_cast<double>(r.samplesPerChannel) * kChannels * static_cast<double>(state.iterations());
    state.counters["ratio"] = sumSeconds > 0 ? drawSeconds / sumSeconds : 0;
    state.counters["Msamples_per_s"] = drawSeconds > 0 ? samples / drawSeconds / 1e6 : 0;
    state.counters["sum_Msamples_per_s"] = sumSeconds > 0 ? samples / sumSeconds / 1e6 : 0;
}

BENCHMARK(BM_DrawRecording16)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
