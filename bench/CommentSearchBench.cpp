// Finding a comment by its text: FindCommentText forward over 200,000 comments of one
// recording whose only match is the last, against a plain lower-cased contains over the
// same texts held in one vector, in the same run. The counter "ratio" is the search's time
// over the plain loop's (the goal is at most 2).
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "app/editing/repeat/RepeatSearch.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

// Setup builds the recording and a vector with the same texts in the same order, outside the
// measured loop. Each iteration then runs the library search and the plain loop back to back and
// adds their times to separate sums, from which the ratio is taken at the end. Both have to go
// through all the texts, since the match comes last.
constexpr uint32_t kSegments = 100;
constexpr uint32_t kSegmentTicks = 60000;
constexpr uint32_t kCommentsPerSegment = 2000;
constexpr uint32_t kNumbered = 0x81000000;

void BM_FindCommentTextAtTheLastOf200000(benchmark::State& state)
{
    UnitConvert::InstallUnitsLibrary();
    auto* recording = new KymarMemData(1, 128, 0);
    recording->AddRef();
    for (uint32_t s = 0; s < kSegments; ++s) {
        AllChanRef segment = NewSegment(1);
        segment->m_info.length = kSegmentTicks;
        // Only segment 0 carries the record start flag, so the other 99 continue its record.
        segment->m_info.flags = s == 0 ? kRecordStart : 0;
        segment->m_info.secsPerTick = 0.001;
        recording->AppendSegment(std::move(segment));
    }
    recording->RebuildSegmentInfo();
    std::vector<std::u16string> texts;
    texts.reserve(kSegments * kCommentsPerSegment);
    for (uint32_t s = 0; s < kSegments; ++s) {
        for (uint32_t i = 0; i < kCommentsPerSegment; ++i) {
            const bool last = s + 1 == kSegments && i + 1 == kCommentsPerSegment;
            // The letter cycles from a to z, so i = 26 gives a again; none of these texts contains
            // the wanted words.
            std::u16string text = last ? u"Drug Given at the end" : u"Baseline comment " + std::u16string(1, u'a' + i % 26);
            // The largest tick is 1999 * 30 = 59970, still inside the segment's 60000. The text
            // must be read here, before the next line moves it away.
            recording->AddComment(Kel::String(std::u16string_view(text)), 0, PackPosition(s, i * 30), 0, kNumbered);
            texts.push_back(std::move(text));
        }
    }
    uint32_t end = 0;
    recording->GetEndPosition(&end);
    const Kel::String wanted(u"DRUG GIVEN");
    // Lowered once, outside the timing; the plain loop pays only for lowering the texts.
    const std::u16string lowered = RepeatSearch::LowerCase(wanted.View());
    double searched = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        uint32_t found = 0;
        const HRESULT hr = RepeatSearch::FindCommentText(recording, -2, 0, 0, end, &found, wanted);
        const auto middle = Clock::now();
        // The size stands for no match: hit + 1 then differs from the size, while the last index,
        // 199999, gives exactly 200000.
        size_t hit = texts.size();
        for (size_t i = 0; i < texts.size(); ++i) {
            if (RepeatSearch::LowerCase(texts[i]).find(lowered) != std::u16string::npos) {
                hit = i;
                break;
            }
        }
        const auto stop = Clock::now();
        if (hr != S_OK || hit + 1 != texts.size())
            state.SkipWithError("the last comment was not found");
        benchmark::DoNotOptimize(found);
        searched += std::chrono::duration<double>(middle - start).count();
        plain += std::chrono::duration<double>(stop - middle).count();
    }
    state.counters["ratio"] = plain > 0 ? searched / plain : 0;
    // Texts are counted once per iteration, although both searches pass over them.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
    recording->Release();
}
BENCHMARK(BM_FindCommentTextAtTheLastOf200000)->Unit(benchmark::kMillisecond);

} // namespace
