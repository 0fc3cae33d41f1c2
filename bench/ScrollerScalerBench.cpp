// The scroller scaler: adding one sample column to a 2000-pixel-wide trace against adding
// one to a 200-pixel-wide trace, both in the same run, alternately first. A new column
// draws only itself into the ring, so the "ratio" counter (the wide trace's rate over the
// narrow one's) should stay near 1, and at least 0.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "controls/scaler/ScrollerScaler.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/ui/Application.h"

namespace {

constexpr int kNarrow = 200;
constexpr int kWide = 2000;
constexpr int kHeight = 240;
constexpr int kScaleWidth = 30;

// The recording window's drag scale stands in: a plain child with a few ticks.
class BenchScale final : public KelControls::IDragScaleControl {
public:
    explicit BenchScale(TWindow* parent) : m_window(parent, nullptr) { m_window.Attr.Style = WS_CHILD | WS_VISIBLE; }
    TWindow* Window() override { return &m_window; }
    uint16_t WindowId() const override { return 1; }
    void GetDataRange(double& a, double& b) const override { a = 32000, b = -32000; }
    void SetDataRange(double, double) override {}
    void UpdateTickLayout() override {}
    int32_t GetTickCount() const override { return 6; }
    int32_t GetTickRow(int32_t index) const override { return index * 40; }
    double GetPixelFactor() const override { return -0.005; }
    double GetPixelOffset() const override { return 24000; }
    bool IsMappingSuspended() const override { return false; }
    double GetUnitsScale() const override { return 1; }
    double GetUnitsOffset() const override { return 0; }
    void SetScaling(UnitConvRep*) override {}
    int32_t GetMinWidth() const override { return kScaleWidth; }

private:
    TWindow m_window;
};

// The framework's services, for the scale's message handler.
class BenchFramework final : public quon_test::FrameworkServices {};

class BenchProvider final : public KelControls::DragScaleProvider {
public:
    std::unique_ptr<KelControls::IDragScaleControl> CreateControl(TWindow* parent, uint16_t,
                                                                  const KelControls::DragScaleLayout&,
                                                                  KelControls::IDragScaleEvents*) override
    {
        return std::make_unique<BenchScale>(parent);
    }
    int32_t GetDigitHeight() override { return 10; }
    HRESULT CreateDragScale(HWND, int32_t, int32_t, int32_t, int32_t, IDragScale**) override { return E_NOTIMPL; }
    HRESULT CreateScale(int32_t, int32_t, int32_t, IScale**) override { return E_NOTIMPL; }
};

std::unique_ptr<ScrollerScaler> MakeScaler(TWindow& parent, int dataWidth)
{
    // No control of the parent has the placeholder's id: the scaler keeps its own place.
    constexpr int kNoPlaceholder = 999;
    auto scaler = std::make_unique<ScrollerScaler>(&parent, kNoPlaceholder, 1, 0, 0x80050025, nullptr, nullptr);
    // The pane is the scaler less the scale and the 2-pixel frames on either side.
    scaler->Attr.X = 0;
    scaler->Attr.Y = 0;
    scaler->Attr.W = dataWidth + kScaleWidth + 4;
    scaler->Attr.H = kHeight;
    return scaler;
}

void BM_ScrollerAddColumnWideAgainstNarrow(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureToolkit();
    static BenchFramework* framework = [] {
        auto* made = new BenchFramework;
        UseFrameworkObject(made);
        return made;
    }();
    (void)framework;
    BenchProvider provider;
    KelControls::SetDragScaleProvider(&provider);
    TWindow parent(static_cast<TWindow*>(nullptr), u"scalers");
    parent.Attr.W = kWide + 100;
    parent.Attr.H = kHeight + 60;
    std::unique_ptr<ScrollerScaler> narrow = MakeScaler(parent, kNarrow);
    std::unique_ptr<ScrollerScaler> wide = MakeScaler(parent, kWide);
    if (!parent.Create()) {
        state.SkipWithError("no window");
        KelControls::SetDragScaleProvider(nullptr);
        return;
    }
    for (ScrollerScaler* s : {narrow.get(), wide.get()})
        s->Pane().SetScaling(-0.005, 24000);
    if (narrow->Pane().DataWidth() != kNarrow || wide->Pane().DataWidth() != kWide) {
        state.SkipWithError("the panes did not get their widths");
        KelControls::SetDragScaleProvider(nullptr);
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration narrowTime{}, wideTime{};
    bool narrowFirst = true;
    int sample = 0;
    for (auto _ : state) {
        const int low = (sample * 37) % 20000 - 10000;
        const int high = low + 500;
        ++sample;
        auto add = [&](ScrollerScaler& scaler, Clock::duration& spent) {
            auto start = Clock::now();
            scaler.AddPair(low, high);
            spent += Clock::now() - start;
        };
        if (narrowFirst) {
            add(*narrow, narrowTime);
            add(*wide, wideTime);
        } else {
            add(*wide, wideTime);
            add(*narrow, narrowTime);
        }
        narrowFirst = !narrowFirst;
    }
    const double narrowSeconds = std::chrono::duration<double>(narrowTime).count();
    const double wideSeconds = std::chrono::duration<double>(wideTime).count();
    state.counters["ratio"] = wideSeconds > 0 ? narrowSeconds / wideSeconds : 0;
    state.counters["narrow_us"] = benchmark::Counter(narrowSeconds * 1e6 / double(state.iterations()));
    state.counters["wide_us"] = benchmark::Counter(wideSeconds * 1e6 / double(state.iterations()));
    narrow.reset();
    wide.reset();
    KelControls::SetDragScaleProvider(nullptr);
}

}  // namespace

BENCHMARK(BM_ScrollerAddColumnWideAgainstNarrow)->Unit(benchmark::kMicrosecond);
