#pragma once
// What the parameter fuzz targets share: the enumerator of the class the first byte picks,
// given the rest as its text, then a start over a short source, reads and skips both ways,
// and a read through a copy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace params_fuzz {

// The counts of one run: read, skip on, read 64, skip back, read, skip far, read 64, read the copy.
struct ReadPlan {
    int32_t firstRead;
    int32_t skipOn;
    int32_t skipBack;
    int32_t againRead;
    int32_t skipFar;
    int32_t copyRead;
};

// Null where the input is too short or the class makes no enumerator; what the text sets is
// not checked: a refused text must only make the start fail or read defaults.
inline Kel::COMPtr<ICalcEnum> MadeFromText(const std::vector<ICalcEnumClass2*>& classes, const uint8_t* data,
                                           size_t size)
{
    calc_test::CalcTestFramework::Get();
    static auto* recording = [] {
        auto* made = new calc_test::FakeRecording();
        made->AddRecord({60, 60});
        return made;
    }();
    Kel::COMPtr<ICalcEnum> calc;
    if (size < 2)
        return calc;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kel::String params(text.c_str());
    ICalcEnumClass2* classObject = classes[data[0] % classes.size()];
    if (FAILED(classObject->CreateEnum(recording, calc.ClearForOutput())))
        return Kel::COMPtr<ICalcEnum>();
    int32_t flags = 0;
    calc->SetParams(params.Interface(), &flags);
    return calc;
}

inline void StartAndRead(ICalcEnum* calc, std::vector<float> values, int32_t segment, double secsPerTick,
                         int32_t dataFlags, const ReadPlan& plan)
{
    auto source = calc_test::MakeArraySource(std::move(values));
    IUnknown* sources[] = {source.source.get()};
    IAutoKelString* units[] = {nullptr};
    if (FAILED(calc->Start(segment, 1, sources, units, secsPerTick, dataFlags)))
        return;
    const auto out = Kel::Query<IEnumFloatEx>(calc);
    if (!out)
        return;
    std::vector<float> buffer(64);
    int32_t fetched = 0;
    out->Next(plan.firstRead, buffer.data(), &fetched);
    int32_t skipped = 0;
    out->Skip(plan.skipOn, &skipped);
    out->Next(64, buffer.data(), &fetched);
    out->Skip(-plan.skipBack, &skipped);
    out->Next(plan.againRead, buffer.data(), &fetched);
    out->Skip(plan.skipFar, &skipped);
    out->Next(64, buffer.data(), &fetched);
    Kel::COMPtr<IEnumFloatEx> clone;
    if (SUCCEEDED(out->Clone(clone.ClearForOutput())) && clone)
        clone->Next(plan.copyRead, buffer.data(), &fetched);
    calc->Stop();
}

} // namespace params_fuzz
