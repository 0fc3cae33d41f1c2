// First visits to a recording's pages: an 8-hour file of 16 channels at 1 kHz of an
// EEG-like signal (which packs to about 60 %) is opened, and the blocks of one page at a
// compression of 2000 ticks per pixel on a 1920-pixel section (3.84 M ticks, 240 segments
// of every channel) are brought in from the file, which the page cache holds, channel by
// channel as the window draws them. Each iteration visits a page not visited before; the
// reference, in the same run and alternately first, is a memcpy of the same number of
// unpacked bytes between buffers that are already the process's. The counter
// "ratio_to_memcpy" is memcpy's time over the visit's (goal at least 0.25);
// "Msamples_per_s" the visit's rate. The first pages land in memory new to the process;
// once the budget of decoded blocks is reached, pages come in over the memory of those
// drawn least recently. Then the whole recording is browsed and the resident memory it
// added is set against the budget. Last, the recording window jumps at 2000 ticks per pixel
// to pages not in memory and to pages just drawn ("new_vs_loaded", the ratio of their
// median times; goal at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/DiscardHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/FakeWindowDocument.h"
#include "bench/DocumentBenchWorld.h"
#include "bench/EegSignal.h"
#include "bench/SampleBlocks.h"
#include "platform/testing/ResidentMemory.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr int32_t kChannels = 16;
constexpr uint32_t kSegmentTicks = 16000;
constexpr uint64_t kHourTicks = 3600 * 1000;
constexpr uint32_t kHours = 8;
constexpr uint32_t kPageSegments = 1920 * 2000 / kSegmentTicks;
// Distinct stretches of the signal per channel, repeated through the file.
constexpr uint32_t kDistinctSegments = 16;

using document_bench::BenchApplication;
using document_bench::NoManager;

Kel::COMPtr<IBlockData> EegBlock(int32_t channel, int64_t firstTick)
{
    return bench_blocks::SampleBlock(bench_signal::EegSamples(channel, firstTick, kSegmentTicks));
}

// Touches each visited block's first sample, as a reader of its buffer does.
class FirstSample final : public IBlockBufferVisitor {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Visit(const void* samples, const BlockHeader* header) override
    {
        if (!samples || !header)
            return S_FALSE;
        sum += *static_cast<const int16_t*>(samples);
        samplesSeen += header->sampleCount;
        return S_OK;
    }
    int64_t sum = 0;
    uint64_t samplesSeen = 0;
};

// The file's folder, with its 600 MB file, goes at exit even though the world of the
// benchmarks is left alone then.
TempFolder& TheFolder()
{
    static TempFolder folder;
    return folder;
}

struct World {
    World()
    {
        document_bench::StartFramework(application);
        path = Kel::String(std::u16string_view(TheFolder().PathOf("eight-hours-eeg.kelkym")));
        std::vector<std::vector<Kel::COMPtr<IBlockData>>> blocks(kDistinctSegments);
        for (uint32_t s = 0; s < kDistinctSegments; ++s)
            for (int32_t c = 0; c < kChannels; ++c)
                blocks[s].push_back(EegBlock(c, int64_t{s} * kSegmentTicks));
        auto document = std::make_unique<DKymarDocument>(&manager);
        document->InitDoc();
        // Whole segments: the hours are a multiple of them.
        document_bench::AppendSegments(*document->GetMemData(), kChannels, kSegmentTicks, uint64_t{kHours} * kHourTicks,
                                       [&](uint32_t index, size_t c) { return blocks[index % kDistinctSegments][c]; });
        document->SaveAsFile(path, false, 0, 0);
    }

    std::unique_ptr<DKymarDocument> Open()
    {
        auto document = std::make_unique<DKymarDocument>(&manager);
        document->Open(ofRead, path.c_str());
        return document;
    }

    BenchApplication application;
    NoManager manager;
    Kel::String path;
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

// Brings in every block of the page's segments, channel by channel.
uint64_t VisitPage(KymarMemData& data, uint32_t firstSegment)
{
    FirstSample visitor;
    for (int32_t c = 0; c < kChannels; ++c)
        for (uint32_t s = firstSegment; s < firstSegment + kPageSegments; ++s)
            data.VisitBlockBuffer(1, static_cast<int32_t>(s), c, &visitor);
    benchmark::DoNotOptimize(visitor.sum);
    return visitor.samplesSeen;
}

// The document of the page benchmarks, opened once; the next page not visited yet.
struct Browsing {
    std::unique_ptr<DKymarDocument> document = TheWorld().Open();
    KymarMemData& data = *document->GetMemData();
    uint32_t pages = static_cast<uint32_t>(data.Segments().size()) / kPageSegments;
    uint32_t next = 0;
    uint64_t residentAtOpen = ResidentBytes();
};

Browsing& TheBrowsing()
{
    static Browsing* browsing = [] {
        const char* text = std::getenv("FIRST_VISIT_BUDGET_MIB");
        const uint64_t mib = text && std::atoll(text) > 0 ? static_cast<uint64_t>(std::atoll(text)) : 256;
        KelUtil::SetDiscardBudget(mib * 1024 * 1024);
        return new Browsing;
    }();
    return *browsing;
}

void VisitPagesAgainstMemcpy(benchmark::State& state)
{
    Browsing& b = TheBrowsing();
    const size_t bytes = size_t{kPageSegments} * kChannels * kSegmentTicks * 2;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 2);
    double visitSeconds = 0;
    double copySeconds = 0;
    uint64_t samples = 0;
    bool visitFirst = true;
    const uint64_t evictions = DiscardHeap::Evictions();
    for (auto _ : state) {
        if (b.next >= b.pages) {
            state.SkipWithError("no page left that was not visited");
            break;
        }
        auto visit = [&] {
            const auto start = Clock::now();
            samples += VisitPage(b.data, b.next++ * kPageSegments);
            visitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        };
        auto copy = [&] {
            const auto start = Clock::now();
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
            copySeconds += std::chrono::duration<double>(Clock::now() - start).count();
        };
        if (visitFirst) {
            visit();
            copy();
        } else {
            copy();
            visit();
        }
        visitFirst = !visitFirst;
    }
    state.counters["ratio_to_memcpy"] = visitSeconds > 0 ? copySeconds / visitSeconds : 0;
    state.counters["Msamples_per_s"] = visitSeconds > 0 ? double(samples) / visitSeconds / 1e6 : 0;
    state.counters["visit_ms"] = 1000 * visitSeconds / double(state.iterations());
    state.counters["memcpy_ms"] = 1000 * copySeconds / double(state.iterations());
    // The discard heap's pages (of two blocks each) taken back for the visits.
    state.counters["heap_pages_taken_back"] = double(DiscardHeap::Evictions() - evictions);
}

// The first pages: the heap's memory is new to the process, and the system has to supply it.
void BM_FirstVisitFreshHeap(benchmark::State& state) { VisitPagesAgainstMemcpy(state); }
// Once the heap is at its budget: each new page takes back the memory of the least recently
// drawn ones and reuses it, as browsing a long recording does from then on.
void BM_FirstVisitAtBudget(benchmark::State& state) { VisitPagesAgainstMemcpy(state); }

// The rest of the recording, then what browsing all of it added to the process.
void BM_ResidentAfterBrowsingAll(benchmark::State& state)
{
    Browsing& b = TheBrowsing();
    for (auto _ : state) {
        for (uint32_t s = b.next * kPageSegments; s < b.data.Segments().size(); s += kPageSegments)
            VisitPage(b.data, s);
        b.next = b.pages;
    }
    state.counters["resident_MiB_above_open"] = double(ResidentBytes() - b.residentAtOpen) / (1024 * 1024);
    state.counters["budget_MiB"] = double(KelUtil::DiscardBudget()) / (1024 * 1024);
    state.counters["decoded_MiB_visited"] =
        double(b.data.Segments().size()) * kChannels * kSegmentTicks * 2 / (1024 * 1024);
}

class JumpFrame final : public TWindow {
public:
    JumpFrame() : TWindow(static_cast<TWindow*>(nullptr), u"first visit bench")
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.W = 1920;
        Attr.H = 1080;
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The recording window on the file at 2000 ticks per pixel: 20 jumps to pages whose blocks
// are not in memory (every block let go before each), and 20 to pages just drawn (the
// window is first sent elsewhere and back), as medians.
void BM_WindowJumpNewAgainstLoaded(benchmark::State& state)
{
    static TApplication& app = *new TApplication(u"first visit bench");
    World& world = TheWorld();
    auto document = world.Open();
    KymarMemData& data = *document->GetMemData();
    window_test::FakeWindowDocument face;
    face.recording = &data;
    face.channels = kChannels;
    auto frame = std::make_unique<JumpFrame>();
    auto view = std::make_unique<KymarWindowView>(frame.get(), static_cast<IDocument*>(&face), nullptr);
    frame->Create();
    view->MoveWindow(TRect(0, 0, 1920, 1080));
    app.PumpWaitingMessages();
    TimeScalePane& section = *view->Section(0);
    section.SetCompression(2000, false, false);
    const int64_t pageTicks = int64_t{2000} * section.Width();
    const int64_t ticks = int64_t{kHours} * int64_t{kHourTicks};
    std::mt19937 random(43);
    std::uniform_int_distribution<int64_t> place(0, ticks - pageTicks - 1);
    auto jump = [&](int64_t tick) {
        const auto start = Clock::now();
        section.ScrollToPosition(static_cast<uint32_t>(tick / kSegmentTicks) << 16 | static_cast<uint32_t>(tick % kSegmentTicks), 2);
        view->Invalidate(false);
        view->UpdateWindow();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto letGo = [&] {
        for (const AllChanRef& segment : data.Segments())
            for (size_t c = 0; c < segment->Count(); ++c)
                if (BlockRep* rep = segment->At(c); rep && rep->m_rawBlock)
                    rep->m_rawBlock->DiscardBuffer();
    };
    std::vector<double> fresh;
    std::vector<double> loaded;
    for (auto _ : state) {
        for (int j = 0; j < 20; ++j) {
            const int64_t tick = place(random);
            letGo();
            fresh.push_back(jump(tick));
            jump((tick + ticks / 2) % (ticks - pageTicks));
            loaded.push_back(jump(tick));
        }
    }
    state.counters["new_page_ms"] = 1000 * Median(fresh);
    state.counters["loaded_page_ms"] = 1000 * Median(loaded);
    state.counters["new_vs_loaded"] = Median(loaded) > 0 ? Median(fresh) / Median(loaded) : 0;
    view.reset();
    frame.reset();
    app.PumpWaitingMessages();
}

// The 8-hour file holds seven whole pages; a budget of 256 MiB (FIRST_VISIT_BUDGET_MIB) holds two.
BENCHMARK(BM_FirstVisitFreshHeap)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstVisitAtBudget)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResidentAfterBrowsingAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowJumpNewAgainstLoaded)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
