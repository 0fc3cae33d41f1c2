// Values written through a units conversion, as the text export and the Data Pad write a
// block of samples, against the reference of the same numbers written plainly with the
// same decimals and units: the ratio of the two rates is the cost of the conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/data/units/UnitConvertInfo.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"

namespace {

constexpr int kBlockSamples = 16000;

const UnitConvertInfo& Pressure()
{
    static const UnitConvertInfo info = UnitConvertInfo::FromPoints(
        0, BaseUnitsScaleInfo(), Kel::String(u"V"),
        {Kel::String(u"0"), Kel::String(u"2"), Kel::String(u"0"), Kel::String(u"100")}, Kel::String(u"mmHg"), 1, 1);
    return info;
}

std::vector<float> Samples()
{
    std::vector<float> samples(kBlockSamples);
    for (int i = 0; i < kBlockSamples; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 64000 - 32000);
    return samples;
}

void BM_UnitsWriteValueWithUnits(benchmark::State& state)
{
    const UnitConvertInfo& info = Pressure();
    const std::vector<float> samples = Samples();
    Kel::OStringStream stream;
    for (auto _ : state) {
        stream.Buffer().Clear();
        for (float raw : samples) {
            info.WriteValueWithUnits(stream, 0, raw, UnitConvert::OutOfRange::kNaN);
            stream << u'\t';
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
}
BENCHMARK(BM_UnitsWriteValueWithUnits);

void BM_UnitsReferencePlainFixed(benchmark::State& state)
{
    const UnitConvertInfo& info = Pressure();
    std::vector<double> values;
    for (float raw : Samples())
        values.push_back(info.Convert(0, raw));
    const Kel::String units(u"mmHg");
    Kel::OStringStream stream;
    for (auto _ : state) {
        stream.Buffer().Clear();
        for (double value : values) {
            WriteFixed(value, 1, stream);
            stream << u' ' << units << u'\t';
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
}
BENCHMARK(BM_UnitsReferencePlainFixed);

} // namespace
