/*
 * Creates an integral calculation, starts it on its sources and drains its output into a vector.
 * MakeIntegral hands back one object seen through two interfaces, calc for control and values for
 * reading. StartOn goes to calc before Pull reads values, and may be repeated to run the same
 * object afresh.
 */
#pragma once
// What the integral tests share: enumerators made through their class objects over the
// fake recording, started on array sources, and read in blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "calc/integral/IntegralClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace integral_test {

struct Made {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumFloatEx> values;
};

// index 0: the full integral; 1: the simple one.
inline Made MakeIntegral(int index, const std::u16string& params, IKymarData2* recording)
{
    calc_test::CalcTestFramework::Get();
    Made made;
    ICalcEnumClass2* object = CalcEnumIntegral::IntegralClassObjects()[static_cast<size_t>(index)];
    EXPECT_EQ(object->CreateEnum(recording, made.calc.ClearForOutput()), S_OK);
    int32_t flags = 0;
    made.calc->SetParams(Kel::String(std::u16string_view(params)).Interface(), &flags);
    EXPECT_EQ(flags, kCalcChangeAll);
    made.values = Kel::Query<IEnumFloatEx>(made.calc.get());
    return made;
}

inline HRESULT StartOn(ICalcEnum* calc, std::vector<IEnumFloatEx*> sources, double secsPerTick,
                       std::vector<std::u16string> units = {}, int32_t dataFlags = 0, int32_t segment = 0)
{
    std::vector<IUnknown*> in(sources.begin(), sources.end());
    std::vector<Kel::String> names;
    for (const auto& unit : units)
        names.emplace_back(std::u16string_view(unit));
    // A source without a unit keeps a null entry, and surplus units are dropped. The pointers are
    // taken once names has stopped growing, and names outlives the Start call.
    std::vector<IAutoKelString*> unitFaces(in.size(), nullptr);
    for (size_t i = 0; i < names.size() && i < unitFaces.size(); ++i)
        unitFaces[i] = names[i].Interface();
    return calc->Start(segment, static_cast<int32_t>(in.size()), in.data(), unitFaces.data(), secsPerTick,
                       dataFlags);
}

// Stops at the first short block: with 300 values, count 400 and step 31, nine blocks give 279,
// the tenth gives 21, and result is what that tenth call returned. step must be at least 1, since
// a request for 0 values never counts as short.
inline std::vector<float> Pull(IEnumFloatEx* values, int64_t count, int32_t step, HRESULT* result = nullptr)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(step));
    HRESULT hr = S_OK;
    while (static_cast<int64_t>(out.size()) < count) {
        int32_t fetched = 0;
        const auto want = static_cast<int32_t>(std::min<int64_t>(step, count - static_cast<int64_t>(out.size())));
        hr = values->Next(want, buffer.data(), &fetched);
        out.insert(out.end(), buffer.begin(), buffer.begin() + fetched);
        if (fetched < want)
            break;
    }
    if (result)
        *result = hr;
    return out;
}

// Compares bits, because a float comparison could never match a NaN pattern.
inline bool IsNoValue(float x) { return std::bit_cast<uint32_t>(x) == kCalcNoValueBits; }

// A recording of one record of the given length at dt.
inline Kel::COMPtr<calc_test::FakeRecording> OneRecord(int32_t length, double dt)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({length}, dt);
    return recording;
}

} // namespace integral_test
