// The drag rectangle: DragRectTracker::MoveTo growing (and shrinking back) an 800 x 600
// inverted rectangle by one pixel, against inverting that whole rectangle once, both on a
// client DC of the same window. Each iteration does both, alternately first; the "ratio"
// counter (whole inversion time / MoveTo time) is what to read: the tracker's move costs
// in proportion to the change, so it should run at several times the reference's rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "controls/drawing/DragRectTracker.h"
#include "platform/ui/Application.h"
#include "platform/ui/gdi/WindowDc.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

void BM_DragRectMoveToAgainstWholeInvert(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureToolkit();
    TWindow window(static_cast<TWindow*>(nullptr), u"drag");
    window.Attr.W = kWidth + 40;
    window.Attr.H = kHeight + 60;
    if (!window.Create()) {
        state.SkipWithError("no window");
        return;
    }
    window.Show(SW_SHOW);
    Kel::DragRectTracker tracker(&window);
    const TRect small(10, 10, 10 + kWidth, 10 + kHeight);
    const TRect grown(10, 10, 11 + kWidth, 11 + kHeight);
    tracker.MoveTo(small);
    using Clock = std::chrono::steady_clock;
    Clock::duration moves{}, inverts{};
    bool moveFirst = true;
    bool grow = true;
    for (auto _ : state) {
        auto timeMove = [&] {
            auto start = Clock::now();
            tracker.MoveTo(grow ? grown : small);
            moves += Clock::now() - start;
        };
        auto timeInvert = [&] {
            auto start = Clock::now();
            TClientDC dc(window.GetHandle());
            dc.InvertRect(small);
            inverts += Clock::now() - start;
        };
        if (moveFirst) {
            timeMove();
            timeInvert();
        } else {
            timeInvert();
            timeMove();
        }
        moveFirst = !moveFirst;
        grow = !grow;
    }
    const double moveSeconds = std::chrono::duration<double>(moves).count();
    const double invertSeconds = std::chrono::duration<double>(inverts).count();
    state.counters["ratio"] = moveSeconds > 0 ? invertSeconds / moveSeconds : 0;
    state.counters["move_us"] = benchmark::Counter(moveSeconds * 1e6 / double(state.iterations()));
    state.counters["invert_us"] = benchmark::Counter(invertSeconds * 1e6 / double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_DragRectMoveToAgainstWholeInvert)->Unit(benchmark::kMicrosecond);
