// Expressions through the composite over three 4-M-sample float channels, pulled in blocks of
// 16,000 as a host pulls a computed channel, against muparser's bulk evaluation of the same
// expressions over the same data and against a plain loop computing the formula. Counters:
// "vs_muparser" is muparser's time over the composite's (goal at least 3), "vs_plain" the
// plain loop's time over the composite's.
// The composite computes a channel on the one thread that pulls it, so it is compared with
// muparser on one thread: Debian's muparser runs its bulk mode on OpenMP threads, as many as
// the machine has cores, and a one-thread side over a many-thread side gives a figure that
// follows the machine's core count and how many of its cores other work leaves free. That
// figure is still reported, as "vs_muparser_threads" (with "muparser_threads", the number of
// threads), for information. Every side is timed several times in turns and its median taken,
// so that a pass slowed by other work on the machine does not decide the figure. Every side
// starts from the same state: the composite's sources read the very arrays the plain loop
// reads (no fresh copy left in the cache), muparser's thread pool is made before it is timed,
// and after muparser on its threads the bench waits until they stop spinning, which otherwise
// slows whatever is timed next.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <muParser.h>
#include <omp.h>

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

// muparser's bulk evaluation on the given number of OpenMP threads.
double MuparserSeconds(const Case& c, std::vector<double>& out, int threads)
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
    // Bulk mode takes its number of threads from OpenMP's setting for the calling thread.
    omp_set_num_threads(threads);
    // The first evaluation on several threads starts the thread pool.
    static bool poolStarted = false;
    if (threads > 1 && !poolStarted) {
        parser.Eval(out.data(), kSamples);
        poolStarted = true;
    }
    const auto start = Clock::now();
    parser.Eval(out.data(), kSamples);
    benchmark::DoNotOptimize(out.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // OpenMP's idle threads spin for some milliseconds before they sleep.
    if (threads > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return seconds;
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n == 0 ? 0 : n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// OpenMP's number of threads before the bench changes it: the machine's cores, unless
// OMP_NUM_THREADS says otherwise.
const int kAllThreads = omp_get_max_threads();

void BM_Composite(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    std::vector<float> block(kBlock);
    std::vector<double> bulk(kSamples);
    std::vector<double> composite, muparser, threaded, plain;
    for (auto _ : state) {
        composite.push_back(CompositeSeconds(c, block));
        muparser.push_back(MuparserSeconds(c, bulk, 1));
        plain.push_back(PlainSeconds(state.range(0), block));
        threaded.push_back(MuparserSeconds(c, bulk, kAllThreads));
    }
    const double compositeSeconds = Median(composite);
    state.counters["vs_muparser"] = Median(muparser) / compositeSeconds;
    state.counters["vs_muparser_threads"] = Median(threaded) / compositeSeconds;
    state.counters["muparser_threads"] = kAllThreads;
    state.counters["vs_plain"] = Median(plain) / compositeSeconds;
    const double samples = static_cast<double>(kSamples);
    state.counters["Msamples_per_s"] = samples / compositeSeconds / 1e6;
    state.counters["muparser_Msamples_per_s"] = samples / Median(muparser) / 1e6;
    state.counters["plain_Msamples_per_s"] = samples / Median(plain) / 1e6;
}

BENCHMARK(BM_Composite)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
