// Arbitrary parameter texts for every arithmetic enumerator, then a start over short
// sources and a few reads: refused codes fail, anything else reads its defaults, and
// nothing reads or writes outside a buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/enums/ArithEnums.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calc_test::CalcTestFramework::Get();
    // Made once and kept for all later inputs, so the runs share one recording.
    static auto* recording = [] {
        auto* made = new calc_test::FakeRecording();
        made->AddRecord({40, 40});
        return made;
    }();
    std::u16string text;
    // Two bytes make one UTF-16 unit, low byte first; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    const Kel::String params(text);
    for (ICalcEnumClass2* classObject : ArithEnums::ArithEnumClasses()) {
        Kel::COMPtr<ICalcEnum> calc;
        if (FAILED(classObject->CreateEnum(recording, calc.ClearForOutput())))
            continue;
        int32_t flags = 0;
        // The result is ignored on purpose of coverage: a refused text still goes on to Start.
        calc->SetParams(params.Interface(), &flags);
        // The sources hold 6, 4 and 3 samples, so the read of 9 below runs past the end of each.
        auto a = calc_test::MakeArraySource({1, -2, 0, 3.5f, -0.0f, 1e30f});
        auto b = calc_test::MakeArraySource({0, 2, -1, 7});
        auto c = calc_test::MakeArraySource({2, 2, 2});
        IUnknown* sources[] = {a.source.get(), b.source.get(), c.source.get()};
        IAutoKelString* units[] = {params.Interface(), params.Interface(), params.Interface()};
        // The first byte also picks segment 0, 1 or 2; the record lists two lengths, so 2 lies
        // past them. Empty input has no first byte and takes 0.
        const int32_t segment = size > 0 ? data[0] % 3 : 0;
        if (FAILED(calc->Start(segment, 3, sources, units, 0.001, 0)))
            continue;
        const auto values = Kel::Query<IEnumFloatEx>(calc.get());
        float buffer[9];
        int32_t fetched = 0;
        values->Next(9, buffer, &fetched);
        int32_t skipped = 0;
        // Steps back so that the next read covers samples again after the end was met.
        values->Skip(-5, &skipped);
        values->Next(3, buffer, &fetched);
        double secsPerTick = 0;
        Kel::String outputUnits;
        calc->GetOutputInfo(&secsPerTick, outputUnits.OutArg());
        calc->Stop();
    }
    return 0;
}
