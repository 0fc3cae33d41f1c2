// Browsing a long recording in the recording window: a 1920 x 1080 window on the 16-channel
// 1 kHz 8-hour recording of the trace benchmarks jumps to random places (fixed seed), each
// jump a scroll of the main section and a full repaint, with a page of 10 s and of 1 h
// (compression = page ticks / section width). The reference, timed in the same run, reduces
// just a page's samples of every channel through the same poly-line enumerators (a
// channel trace painter over the page's segments into a bitmap of the section's size). The
// window and the reference jump to places of their own and take turns at going first, so
// that neither warms the caches for the other.
// The counter "ratio" is the window's time over the reference's (the goal is at most 1.5).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "app/recording_window/panes/ChannelTracePainter.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/FakeWindowDocument.h"
#include "bench/TraceRecordingFixture.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;
using trace_bench::kChannels;
using trace_bench::kSegmentTicks;
using trace_bench::TraceRecording;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kJumps = 20;

class NoGrid final : public IDrawChannelDataHost {
public:
    void DrawGridColumns(TDC&, int, int) override {}
};

class Frame final : public TWindow {
public:
    Frame() : TWindow(static_cast<TWindow*>(nullptr), u"recording window bench")
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.W = kWidth;
        Attr.H = kHeight;
    }
};

// The page's samples of every channel through a painter, as a section of the width shows them.
int64_t ReducePage(TraceRecording<int16_t>& r, TMemoryDC& bitmap, int width, int height, double ticksPerPixel,
                   int64_t firstTick)
{
    NoGrid grid;
    const double scaling[2] = {-static_cast<double>(height) / 65536, -32768};
    const int64_t pageTicks = static_cast<int64_t>(ticksPerPixel * width);
    const auto& segments = r.data->Segments();
    const size_t first = static_cast<size_t>(firstTick / kSegmentTicks);
    const size_t last = std::min(segments.size() - 1, static_cast<size_t>((firstTick + pageTicks) / kSegmentTicks));
    int64_t drawn = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        ChannelTracePainter painter(&grid, c, static_cast<IKymarData2*>(r.data));
        painter.SetSize(TSize(width, height));
        painter.SetTicksPerPixel(ticksPerPixel, 0);
        // Pixels into the first segment's record, as the window begins its records.
        const double startPixel =
            static_cast<double>(firstTick - static_cast<int64_t>(first) * kSegmentTicks) / ticksPerPixel;
        painter.BeginRecord(0, startPixel, scaling, nullptr);
        for (size_t s = first; s <= last; ++s)
            painter.AddBlock(segments[s].get(), true);
        painter.DrawColumns(bitmap, width, 0, true);
        drawn += width - painter.Backlog();
    }
    return drawn;
}

void BrowsePages(benchmark::State& state, double pageSeconds)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Kept to the process's end: the toolkit's windows must not outlive its thread data.
    static TApplication& app = *new TApplication(u"recording window bench");
    handlers_test::TestFramework::Get();
    TraceRecording<int16_t> r(kBlockKind16Bit);
    window_test::FakeWindowDocument document;
    document.recording = r.data;
    document.channels = kChannels;
    auto frame = std::make_unique<Frame>();
    auto view = std::make_unique<KymarWindowView>(frame.get(), static_cast<IDocument*>(&document), nullptr);
    frame->Create();
    view->MoveWindow(TRect(0, 0, kWidth, kHeight));
    app.PumpWaitingMessages();
    TimeScalePane& section = *view->Section(0);
    const int width = section.Width();
    const double ticksPerPixel = pageSeconds * 1000 / width;
    section.SetCompression(ticksPerPixel, false, false);
    const int rowHeight = view->RowLayout().Sizes().empty() ? 1 : view->RowLayout().Sizes()[0];
    TMemoryDC bitmap(width, rowHeight);

    const int64_t ticks = r.samplesPerChannel;
    const auto pageTicks = static_cast<int64_t>(pageSeconds * 1000);
    std::mt19937 random(41);
    std::uniform_int_distribution<int64_t> place(0, std::max<int64_t>(0, ticks - pageTicks - 1));
    double referenceSeconds = 0;
    double windowSeconds = 0;
    auto timeReference = [&](int64_t tick) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(ReducePage(r, bitmap, width, rowHeight, ticksPerPixel, tick));
        referenceSeconds += std::chrono::duration<double>(Clock::now() - a).count();
    };
    auto timeWindow = [&](int64_t tick) {
        const auto a = Clock::now();
        const auto segment = static_cast<uint32_t>(tick / kSegmentTicks);
        const auto within = static_cast<uint32_t>(tick % kSegmentTicks);
        section.ScrollToPosition(segment << 16 | within, 2);
        view->Invalidate(false);
        view->UpdateWindow();
        windowSeconds += std::chrono::duration<double>(Clock::now() - a).count();
    };
    // Each jump, the window and the reference go to places of their own, and take turns at
    // going first: neither finds the other's samples in the caches.
    bool referenceFirst = true;
    for (auto _ : state) {
        for (int j = 0; j < kJumps; ++j) {
            const int64_t referenceTick = place(random);
            const int64_t windowTick = place(random);
            if (referenceFirst) {
                timeReference(referenceTick);
                timeWindow(windowTick);
            } else {
                timeWindow(windowTick);
                timeReference(referenceTick);
            }
            referenceFirst = !referenceFirst;
        }
    }
    state.counters["ratio"] = referenceSeconds > 0 ? windowSeconds / referenceSeconds : 0;
    state.counters["ms_per_jump"] =
        windowSeconds * 1000 / static_cast<double>(kJumps * std::max<int64_t>(1, state.iterations()));
    view.reset();
    frame.reset();
    // The toolkit deletes the frame's window later: before the program's end.
    app.PumpWaitingMessages();
}

void BM_RecordingWindowPages10s(benchmark::State& state) { BrowsePages(state, 10); }
void BM_RecordingWindowPages1h(benchmark::State& state) { BrowsePages(state, 3600); }

BENCHMARK(BM_RecordingWindowPages10s)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingWindowPages1h)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
