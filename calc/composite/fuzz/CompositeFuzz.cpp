// Any text as a composite's parameters, then wired over three short array sources and
// pulled: a failure code or the no-value stream, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        ArithEnums::ArithEnumClasses();
        calc_test::CalcTestFramework::Get();
        return true;
    }();
    (void)ready;
    static Kel::COMPtr<calc_test::FakeRecording> recording = [] {
        auto made = calc_test::MakeRecording();
        made->AddRecord({64});
        return made;
    }();
    // Bytes as UTF-16 code units in pairs, an odd last byte on its own.
    std::u16string text;
    for (size_t i = 0; i < size && text.size() < 512; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)));
    Kel::COMPtr<ICalcEnum> made;
    if (FAILED(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), made.ClearForOutput())) || !made)
        return 0;
    int32_t flags = 0;
    made->SetParams(Kel::String(std::u16string_view(text)).Interface(), &flags);
    auto a = calc_test::MakeArraySource({1, -2, 0, 4, 5, 6, 7});
    auto b = calc_test::MakeArraySource({0, 0.5f, 3});
    auto c = calc_test::MakeArraySource({});
    IUnknown* sources[3] = {a.source.get(), b.source.get(), c.source.get()};
    IAutoKelString* units[3] = {nullptr, nullptr, nullptr};
    const int32_t count = size > 0 ? data[0] % 4 : 3;
    made->Start(0, count, sources, units, 0.001, 0);
    if (auto values = Kel::Query<IEnumFloatEx>(made.get())) {
        float out[16];
        int32_t fetched = 0;
        values->Next(16, out, &fetched);
        values->Skip(3, &fetched);
        values->Next(16, out, &fetched);
    }
    made->Stop();
    return 0;
}
