/*
 * Builds enumerators the way a host would and reads them in blocks. A test calls MakeShiftEnum,
 * then StartOn with a source, then Pull. The recording stays with the test, which passes it in as
 * a raw pointer.
 */
#pragma once
// What the shift tests share: enumerators made through their class objects and read in blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calc/shift/ShiftClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace shift_test {

// Two interfaces of one enumerator: calc sets it up and starts it, values reads it.
struct Made {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumFloatEx> values;
};

// index 0: the shift; 1: the leading no-value remover.
inline Made MakeShiftEnum(int index, const std::u16string& params, IKymarData2* recording)
{
    calc_test::CalcTestFramework::Get();
    Made made;
    ICalcEnumClass2* object = CalcEnumShift::ShiftClassObjects()[static_cast<size_t>(index)];
    EXPECT_EQ(object->CreateEnum(recording, made.calc.ClearForOutput()), S_OK);
    int32_t flags = 0;
    made.calc->SetParams(Kel::String(std::u16string_view(params)).Interface(), &flags);
    made.values = Kel::Query<IEnumFloatEx>(made.calc.get());
    return made;
}

inline HRESULT StartOn(ICalcEnum* calc, IEnumFloatEx* source, double secsPerTick, int32_t segment = 0)
{
    IUnknown* sources[1] = {source};
    IAutoKelString* units[1] = {nullptr};
    // A null source is passed as a count of 0, which lets a test start without any source.
    return calc->Start(segment, source ? 1 : 0, sources, units, secsPerTick, 0);
}

inline std::vector<float> Pull(IEnumFloatEx* values, int64_t count, int32_t step, HRESULT* result = nullptr)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(step));
    HRESULT hr = S_OK;
    while (static_cast<int64_t>(out.size()) < count) {
        int32_t fetched = 0;
        // The last block is trimmed, so the enumerator is not moved past count.
        const auto want = static_cast<int32_t>(std::min<int64_t>(step, count - static_cast<int64_t>(out.size())));
        hr = values->Next(want, buffer.data(), &fetched);
        out.insert(out.end(), buffer.begin(), buffer.begin() + fetched);
        // A short block ends the reading whatever the result code, so a source that is still open
        // cannot cause an endless loop.
        if (fetched < want)
            break;
    }
    if (result)
        *result = hr;
    return out;
}

inline std::vector<float> Ramp(size_t n)
{
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<float>(i + 1);
    return values;
}

} // namespace shift_test
