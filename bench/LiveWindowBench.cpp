// Sampling into a recording window: a simulated unit of 16 channels of 16-bit samples at
// 100 kHz delivers 50-ms batches (5000 ticks) into a new recording, on which a 1920 x 1080
// window shows the run in its main section at 1:1, 50:1 or 2000:1. The samples are a hash
// of the tick, the hardest case for drawing: nearly every column's line crosses the pane.
// Timed is the window's own work per batch: its ticks-added event (the new columns drawn
// into every pane's ring, the rings handed to their windows) and the paint that copies
// them to the screen. Counters: "fraction_of_real_time", that time per event over the
// 50 ms the event carries (the goal is at most 0.25), "of_which_painting" the paint's
// share of it; "owed_columns", the columns every pane still owes after the stop (pending
// strips and painter backlogs; the goal is 0).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/FakeWindowDocument.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr int32_t kLiveChannels = 16;
constexpr double kSecsPerTick = 1e-5;
constexpr double kRunSeconds = 3;
constexpr int kLiveWidth = 1920;
constexpr int kLiveHeight = 1080;

class LiveBenchFrame final : public TWindow {
public:
    LiveBenchFrame() : TWindow(static_cast<TWindow*>(nullptr), u"live window bench")
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.W = kLiveWidth;
        Attr.H = kLiveHeight;
    }
};

// Stands in the recording's sink list for the window and times its ticks-added events.
class TimedSink final : public ComObject<IOnLineDataSink> {
public:
    explicit TimedSink(KymarWindowView& window) : m_window(window) {}

    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) override
    {
        return m_window.GetSinkOptions(option, flag);
    }
    HRESULT SamplingStarted() override { return m_window.SamplingStarted(); }
    HRESULT RecordStarted(const TimeDate* start, uint32_t low, uint32_t high, int32_t origin,
                          VARIANT_BOOL recording) override
    {
        return m_window.RecordStarted(start, low, high, origin, recording);
    }
    HRESULT BlocksAdded(IAllChan* segment) override { return m_window.BlocksAdded(segment); }
    HRESULT DataAdded(int32_t ticks) override
    {
        const auto began = Clock::now();
        const HRESULT hr = m_window.DataAdded(ticks);
        seconds += std::chrono::duration<double>(Clock::now() - began).count();
        if (ticks > 0)
            ++events;
        return hr;
    }
    HRESULT RecordEnded(uint32_t* changes) override { return m_window.RecordEnded(changes); }
    HRESULT SamplingStopped(VARIANT_BOOL changed) override { return m_window.SamplingStopped(changed); }
    HRESULT Notify(uint32_t code, int32_t value) override { return m_window.Notify(code, value); }
    HRESULT GetPriority(int32_t* priority) override { return m_window.GetPriority(priority); }
    HRESULT GetChannelNeed(int32_t channel, int32_t flags, int32_t kind, int32_t* need) override
    {
        return m_window.GetChannelNeed(channel, flags, kind, need);
    }

    double seconds = 0;
    int64_t events = 0;

private:
    ~TimedSink() override = default;
    KymarWindowView& m_window;
};

void SampleIntoWindow(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Kept to the process's end: the toolkit's windows must not outlive its thread data.
    static TApplication& app = *new TApplication(u"live window bench");
    handlers_test::TestFramework::Get();
    UnitConvert::InstallUnitsLibrary();
    const double compression = static_cast<double>(state.range(0));
    std::vector<int16_t> samples(100000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 2654435761u >> 16);

    double eventSeconds = 0;
    double paintSeconds = 0;
    int64_t events = 0;
    int64_t owed = 0;
    for (auto _ : state) {
        auto* data = new KymarMemData(0, 128, 0);
        data->AddRef();
        Kel::COMPtr<testing::SimulatedDataSource> source;
        source.Attach(new testing::SimulatedDataSource(std::vector<uint32_t>(kLiveChannels, kBlockKind16Bit),
                                                       kSecsPerTick));
        source->table = samples;
        testing::SimulatedAcquisition unit(data, source.get());
        unit.PrepareChannels();

        window_test::FakeWindowDocument document;
        document.recording = data;
        document.channels = kLiveChannels;
        auto frame = std::make_unique<LiveBenchFrame>();
        auto view = std::make_unique<KymarWindowView>(frame.get(), static_cast<IDocument*>(&document), nullptr);
        frame->Create();
        view->MoveWindow(TRect(0, 0, kLiveWidth, kLiveHeight));
        app.PumpWaitingMessages();
        view->Section(0)->SetCompression(compression, false, false);
        app.PumpWaitingMessages();
        data->RemoveOnLineSink(0, static_cast<IOnLineDataSink*>(view.get()));
        Kel::COMPtr<TimedSink> timed;
        timed.Attach(new TimedSink(*view));
        data->AddOnLineSink(0, static_cast<IOnLineDataSink*>(timed.get()));

        unit.Start();
        double painting = 0;
        const auto batches = static_cast<int>(kRunSeconds / testing::SimulatedAcquisition::kBatchSeconds);
        for (int i = 0; i < batches; ++i) {
            unit.Batch();
            const auto began = Clock::now();
            app.PumpWaitingMessages();
            painting += std::chrono::duration<double>(Clock::now() - began).count();
        }
        unit.Stop();
        app.PumpWaitingMessages();
        for (int c = 0; c < view->ChannelCount(); ++c)
            for (TKymarChannelDataPane* pane : {view->Row(c)->MainPane(), view->Row(c)->LeftPane()})
                owed += pane->PendingStrip() + pane->Painter().Backlog();
        eventSeconds += timed->seconds;
        paintSeconds += painting;
        events += timed->events;

        data->RemoveOnLineSink(0, static_cast<IOnLineDataSink*>(timed.get()));
        view.reset();
        frame.reset();
        // The toolkit deletes the frame's window later: before the recording goes.
        app.PumpWaitingMessages();
        data->Release();
    }
    const double realTime =
        static_cast<double>(std::max<int64_t>(1, events)) * testing::SimulatedAcquisition::kBatchSeconds;
    state.counters["fraction_of_real_time"] = (eventSeconds + paintSeconds) / realTime;
    state.counters["of_which_painting"] = paintSeconds / realTime;
    state.counters["owed_columns"] = static_cast<double>(owed);
}

BENCHMARK(SampleIntoWindow)->Arg(1)->Arg(50)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
