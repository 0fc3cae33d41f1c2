// Arbitrary parameter texts for the integral and the shift, then a start with one or two
// sources over a recording of several segments, reads, and skips both ways: nothing crashes,
// reads outside a buffer or grows the per-segment cache without bound.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calc/integral/Integral.h"
#include "calc/integral/IntegralClasses.h"
#include "calc/shift/ShiftClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

calc_test::FakeRecording& FuzzRecording()
{
    static auto* recording = [] {
        auto* made = new calc_test::FakeRecording();
        made->AddRecord({40, 40, 40});
        made->AddRecord({30, 30});
        return made;
    }();
    return *recording;
}

std::vector<float> FuzzValues(size_t n, uint8_t seed)
{
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<float>(static_cast<int>((i * 7 + seed) % 11) - 5) * 0.5f;
    if (seed & 1)
        values[0] = values[1] = std::numeric_limits<float>::quiet_NaN();
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    calc_test::CalcTestFramework::Get();
    // First byte: the class and the start; second: the reads; the rest: the text.
    const uint8_t control = data[0];
    const uint8_t reads = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    ICalcEnumClass2* classObject = (control & 1) ? CalcEnumShift::ShiftClassObjects()[0]
                                                 : CalcEnumIntegral::IntegralClassObjects()[0];
    Kel::COMPtr<ICalcEnum> calc;
    if (FAILED(classObject->CreateEnum(&FuzzRecording(), calc.ClearForOutput())))
        return 0;
    int32_t flags = 0;
    calc->SetParams(Kel::String(text.c_str()).Interface(), &flags);

    const bool secondRecord = control & 2;
    const int32_t segment = secondRecord ? 3 + (control >> 2 & 1) : control >> 2 & 3;
    const size_t length = secondRecord ? 60 : 120;
    const int32_t dataFlags = (control & 0x10) ? ((control & 0x20) ? kCalcLiveDataCached : kCalcLiveData) : 0;
    const double secsPerTick = (control & 0x40) ? 0.5 : 0.01;
    auto source = calc_test::MakeArraySource(FuzzValues(length, reads));
    auto events = calc_test::MakeArraySource(FuzzValues(length, static_cast<uint8_t>(reads + 3)));
    const Kel::String volts(u"V");
    IUnknown* sources[2] = {source.source.get(), events.source.get()};
    IAutoKelString* units[2] = {volts.Interface(), (control & 0x80) ? nullptr : volts.Interface()};
    if (FAILED(calc->Start(segment, (control & 0x80) ? 2 : 1, sources, units, secsPerTick, dataFlags)))
        return 0;
    auto out = Kel::Query<IEnumFloatEx>(calc.get());
    std::vector<float> buffer(256);
    int32_t got = 0;
    out->Next(reads % 97 + 1, buffer.data(), &got);
    out->Skip(reads % 53, &got);
    out->Next(200, buffer.data(), &got);
    out->Skip(-static_cast<int32_t>(reads % 150), &got);
    out->Next(reads % 31 + 1, buffer.data(), &got);
    calc->InvalidateFrom(kCalcChangeFromSource, reads % 4, 0);
    out->Skip(-1000, &got);
    out->Next(256, buffer.data(), &got);
    Kel::COMPtr<IEnumFloatEx> copy;
    if (SUCCEEDED(out->Clone(copy.ClearForOutput())) && copy)
        copy->Next(17, buffer.data(), &got);
    if (const auto* integral = dynamic_cast<CalcEnumIntegral::IntegralBase*>(calc.get()))
        if (integral->Cache().Count() > 64)
            __builtin_trap(); // one entry per segment of a five-segment recording, or per live stretch
    calc->Stop();
    return 0;
}
