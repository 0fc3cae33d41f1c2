// Kel::String: appends are amortised, copies never copy characters, resource texts load
// with their OEM tokens replaced.
#include <benchmark/benchmark.h>

#include <string>

#include "base/oem/OemNames.h"
#include "base/string/KelString.h"
#include "platform/resource/Resource.h"

namespace {

void BM_KelStringAppendCharacters(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        Kel::String s;
        for (int64_t i = 0; i < n; ++i)
            s += u'a';
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KelStringAppendCharacters)->Arg(64)->Arg(64 * 1024);

// The rate must not fall with the text's length.
void BM_KelStringCopy(benchmark::State& state)
{
    const Kel::String text(std::u16string(static_cast<size_t>(state.range(0)), u'x').c_str());
    for (auto _ : state) {
        Kel::String copy = text;
        benchmark::DoNotOptimize(copy.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KelStringCopy)->Arg(16)->Arg(64 * 1024);

void BM_KelStringLoadResourceWithTokens(benchmark::State& state)
{
    static const resource::StringResource texts[] = {{9001, u"KYMARFORWINDOWS cannot find the DRAVEX unit; ask KEL."}};
    HMODULE module = resource::ModuleNamed(u"string-bench");
    resource::AddStringTable(module, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), texts);
    Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens); // as a deliverable's start-up does
    for (auto _ : state)
        benchmark::DoNotOptimize(Kel::String(module, 9001).Length());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KelStringLoadResourceWithTokens);

} // namespace
