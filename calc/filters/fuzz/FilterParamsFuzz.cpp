// Arbitrary parameter texts for the filter and rate enumerators, then a start over a short
// source, reads, and skips both ways: refused texts fail, anything else reads its defaults,
// and nothing hangs, reads outside a buffer or allocates beyond the parameter ranges.
#include <cstddef>
#include <cstdint>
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
    // The first byte picks the class, the interval and the reads; the rest is the text.
    const uint8_t control = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kel::String params(text.c_str());
    const auto& classes = CalcEnumFilter::FilterClassObjects();
    ICalcEnumClass2* classObject = classes[control % classes.size()];
    Kel::COMPtr<ICalcEnum> calc;
    if (FAILED(classObject->CreateEnum(recording, calc.ClearForOutput())))
        return 0;
    int32_t flags = 0;
    calc->SetParams(params.Interface(), &flags);
    auto source = calc_test::MakeArraySource({1, -2, 0, 3.5f, -0.0f, 1e30f, 4, 4, 4, 2, 1, 0, -1});
    IUnknown* sources[] = {source.source.get()};
    IAutoKelString* units[] = {nullptr};
    const double secsPerTick = (control & 0x10) ? 0.001 : 0.0001;
    const int32_t dataFlags = (control & 0x20) ? kCalcLiveData : 0;
    if (FAILED(calc->Start(control >> 6 & 1, 1, sources, units, secsPerTick, dataFlags)))
        return 0;
    const auto values = Kel::Query<IEnumFloatEx>(calc.get());
    if (!values)
        return 0;
    std::vector<float> buffer(64);
    int32_t fetched = 0;
    values->Next(7, buffer.data(), &fetched);
    int32_t skipped = 0;
    values->Skip(3, &skipped);
    values->Next(64, buffer.data(), &fetched);
    values->Skip(-5, &skipped);
    values->Next(13, buffer.data(), &fetched);
    values->Skip(500, &skipped);
    values->Next(64, buffer.data(), &fetched);
    Kel::COMPtr<IEnumFloatEx> clone;
    if (SUCCEEDED(values->Clone(clone.ClearForOutput())) && clone)
        clone->Next(5, buffer.data(), &fetched);
    calc->Stop();
    return 0;
}
