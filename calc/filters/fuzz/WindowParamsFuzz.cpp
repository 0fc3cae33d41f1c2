// Arbitrary parameter texts for the smoothing, derivative, normalising, median and energy
// enumerators, then a start over a short source holding NaN and infinities, reads, and skips
// both ways: nothing hangs or reads outside a buffer, whatever the lengths and orders read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "calc/filters/FilterClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calc_test::CalcTestFramework::Get();
    static auto* recording = [] {
        auto* made = new calc_test::FakeRecording();
        made->AddRecord({60, 60});
        return made;
    }();
    if (size < 2)
        return 0;
    // The first byte picks the class, the interval, the source and live data; the rest is the text.
    const uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kel::String params(text.c_str());
    const auto& classes = CalcEnumFilter::WindowClassObjects();
    ICalcEnumClass2* classObject = classes[control % classes.size()];
    Kel::COMPtr<ICalcEnum> calc;
    if (FAILED(classObject->CreateEnum(recording, calc.ClearForOutput())))
        return 0;
    int32_t flags = 0;
    calc->SetParams(params.Interface(), &flags);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {1, nan, -2, 0, inf, 3.5f, -inf, 4, 4, nan, nan, 2, 1, 0, -1, 1e30f, -1e30f};
    if (control & 0x40)
        values.resize(3);
    auto source = calc_test::MakeArraySource(values);
    IUnknown* sources[] = {source.source.get()};
    IAutoKelString* units[] = {nullptr};
    const double secsPerTick = (control & 0x10) ? 0.001 : 0.0625;
    const int32_t dataFlags = (control & 0x20) ? kCalcLiveData : 0;
    if (FAILED(calc->Start(0, 1, sources, units, secsPerTick, dataFlags)))
        return 0;
    const auto out = Kel::Query<IEnumFloatEx>(calc.get());
    if (!out)
        return 0;
    std::vector<float> buffer(64);
    int32_t fetched = 0;
    out->Next(5, buffer.data(), &fetched);
    int32_t skipped = 0;
    out->Skip(2, &skipped);
    out->Next(64, buffer.data(), &fetched);
    out->Skip(-7, &skipped);
    out->Next(11, buffer.data(), &fetched);
    out->Skip(1000, &skipped);
    out->Next(64, buffer.data(), &fetched);
    Kel::COMPtr<IEnumFloatEx> clone;
    if (SUCCEEDED(out->Clone(clone.ClearForOutput())) && clone)
        clone->Next(3, buffer.data(), &fetched);
    calc->Stop();
    return 0;
}
