// Expressions through the composite over three 4-M-sample float channels, pulled in blocks of
// 16,000 as a host pulls a computed channel, against muparser's bulk evaluation of the same
// expressions over the same data and against a plain loop computing the formula. Counters:
// "vs_muparser" is muparser's time over the composite's (goal at least 3), "vs_plain" the
// plain loop's time over the composite's. muparser's bulk mode runs on OpenMP threads (all the
// machine's cores unless OMP_NUM_THREADS says otherwise). Every side starts from the same state:
// the composite's sources read the very arrays the plain loop reads (no fresh copy left in the
// cache), muparser's thread pool is made before it is timed, and after muparser the bench waits
// until its threads stop spinning, which otherwise slows whatever is timed next.
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSamples = 4 * 1024 * 1024;
constexpr int32_t kBlock = 16000;

const std::vector<std::vector<float>>& Channels()
{
    static const std::vector<std::vector<float>> channels = [] {
        std::vector<std::vector<float>> made(3, std::vector<float>(kSamples));
        for (int32_t i = 0; i < kSamples; ++i) {
            made[0][static_cast<size_t>(i)] = static_cast<float>(i % 1000) * 0.01f - 5;
            made[1][static_cast<size_t>(i)] = static_cast<float>(i % 777) * 0.02f;
            made[2][static_cast<size_t>(i)] = static_cast<float>(i % 313) * 0.03f + 0.5f;
        }
        return made;
    }();
    return channels;
}

// The channels as the composite's sources read them, shared by every reader.
const std::vector<std::shared_ptr<calc_test::ArrayData>>& SourceData()
{
    static const std::vector<std::shared_ptr<calc_test::ArrayData>> data = [] {
        std::vector<std::shared_ptr<calc_test::ArrayData>> made;
        for (const auto& channel : Channels()) {
            made.push_back(std::make_shared<calc_test::ArrayData>());
            made.back()->values = channel;
        }
        return made;
    }();
    return data;
}

IKymarData2* Recording()
{
    static calc_test::FakeRecording* recording = [] {
        ArithEnums::ArithEnumClasses();
        calc_test::CalcTestFramework::Get();
        auto* made = new calc_test::FakeRecording(3);
        made->AddRecord({kBlock});
        return made;
    }();
    return recording;
}

struct Case {
    const char16_t* kymar;
    const char* muparser;
};

const Case kCases[] = {
    {u"Ch1*2+Ch2-Ch3/3", "Ch1*2+Ch2-Ch3/3"},
    {u"Sqrt(Ch1*Ch1+Ch2*Ch2)", "sqrt(Ch1*Ch1+Ch2*Ch2)"},
    {u"(Ch1-Ch2)/(Ch3+1)*1000+Sin(Ch2)", "(Ch1-Ch2)/(Ch3+1)*1000+sin(Ch2)"},
};

// The formula of each case as a hand-written loop would compute it, in the composite's double
// precision, inlined so that the compiler may vectorise it.
template <typename Formula>
double PlainSeconds(std::vector<float>& out, Formula formula)
{
    const auto& channels = Channels();
    const auto start = Clock::now();
    for (int32_t at = 0; at < kSamples; at += kBlock) {
        const int32_t n = std::min(kBlock, kSamples - at);
        const float* a = channels[0].data() + at;
        const float* b = channels[1].data() + at;
        const float* c = channels[2].data() + at;
        for (int32_t i = 0; i < n; ++i)
            out[static_cast<size_t>(i)] = formula(double{a[i]}, double{b[i]}, double{c[i]});
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainSeconds(int64_t which, std::vector<float>& out)
{
    switch (which) {
    case 0:
        return PlainSeconds(out, [](double a, double b, double c) { return static_cast<float>(a * 2 + b - c / 3); });
    case 1:
        return PlainSeconds(out, [](double a, double b, double) { return static_cast<float>(std::sqrt(a * a + b * b)); });
    default:
        return PlainSeconds(
            out, [](double a, double b, double c) { return static_cast<float>((a - b) / (c + 1) * 1000 + std::sin(b)); });
    }
}

double CompositeSeconds(const Case& c, std::vector<float>& out)
{
    Kel::COMPtr<ICalcEnum> made;
    CalcEnums::CompositeCalcEnumClass()->CreateEnum(Recording(), made.ClearForOutput());
    int32_t flags = 0;
    made->SetParams(Kel::String(c.kymar).Interface(), &flags);
    std::vector<Kel::COMPtr<IEnumFloatEx>> sources;
    std::vector<IUnknown*> faces;
    for (const auto& data : SourceData()) {
        sources.emplace_back().Attach(new calc_test::ArraySource(data));
        faces.push_back(sources.back().get());
    }
    std::vector<IAutoKelString*> units(3, nullptr);
    made->Start(0, 3, faces.data(), units.data(), 0.001, 0);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    const auto start = Clock::now();
    for (int32_t at = 0; at < kSamples; at += kBlock) {
        int32_t fetched = 0;
        values->Next(std::min(kBlock, kSamples - at), out.data(), &fetched);
    }
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double MuparserSeconds(const Case& c, std::vector<double>& out)
{
    const auto& channels = Channels();
    // muparser's bulk mode reads double arrays.
    static std::vector<std::vector<double>> wide = [&] {
        std::vector<std::vector<double>> made;
        for (const auto& channel : channels)
            made.emplace_back(channel.begin(), channel.end());
        return made;
    }();
    mu::Parser parser;
    parser.DefineVar("Ch1", wide[0].data());
    parser.DefineVar("Ch2", wide[1].data());
    parser.DefineVar("Ch3", wide[2].data());
    parser.SetExpr(c.muparser);
    // The first evaluation in the process starts the thread pool.
    static const bool poolStarted = [&] {
        parser.Eval(out.data(), kSamples);
        return true;
    }();
    benchmark::DoNotOptimize(poolStarted);
    const auto start = Clock::now();
    parser.Eval(out.data(), kSamples);
    benchmark::DoNotOptimize(out.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // OpenMP's idle threads spin for some milliseconds before they sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return seconds;
}

void BM_Composite(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    std::vector<float> block(kBlock);
    std::vector<double> bulk(kSamples);
    double composite = 0, muparser = 0, plain = 0;
    for (auto _ : state) {
        composite += CompositeSeconds(c, block);
        muparser += MuparserSeconds(c, bulk);
        plain += PlainSeconds(state.range(0), block);
    }
    state.counters["vs_muparser"] = muparser / composite;
    state.counters["vs_plain"] = plain / composite;
    const double samples = static_cast<double>(kSamples) * static_cast<double>(state.iterations());
    state.counters["Msamples_per_s"] = samples / composite / 1e6;
    state.counters["muparser_Msamples_per_s"] = samples / muparser / 1e6;
    state.counters["plain_Msamples_per_s"] = samples / plain / 1e6;
}

BENCHMARK(BM_Composite)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
