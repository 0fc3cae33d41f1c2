/*
 * Times the conversions between UTF-16 and UTF-8 on short and long text built from one repeated
 * phrase, whose micro sign keeps it from being pure ASCII.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "platform/com/CodePage.h"

namespace {

// Whole 23-unit pieces are added until n is reached, so 64 gives 69 units, or 72 bytes in UTF-8.
std::u16string SampleText(size_t n)
{
    std::u16string text;
    const std::u16string piece = u"Channel 1 \u00b5V mean 12.5 ";
    while (text.size() < n)
        text += piece;
    return text;
}

void BM_Utf16ToUtf8(benchmark::State& state)
{
    std::u16string text = SampleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf16ToUtf8(text));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(64)->Arg(64 * 1024);

void BM_Utf8ToUtf16(benchmark::State& state)
{
    std::string text = Utf16ToUtf8(SampleText(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToUtf16(text));
    // Items here are UTF-8 bytes, not UTF-16 units.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(64 * 1024);

} // namespace
