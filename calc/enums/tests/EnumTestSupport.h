/*
 * Gives tests a short path from a table row to samples they can compare. ClassOf finds the class
 * object, MakeEnum configures an enumerator from it, StartOn connects the sources, and only then
 * does Pull read. Problems on the way are recorded as non-fatal expectations or handed back as
 * results for the caller to check.
 */
#pragma once
// What the enumerator tests share: making an enumerator of a class of the table through its
// class object, starting it on sources and pulling its samples in steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "calc/enums/ArithEnums.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace calc_enums_test {

inline ICalcEnumClass2& ClassOf(CalcEnumRow row)
{
    // The framework is fetched before the table is touched; at() throws for a row beyond the
    // table.
    calc_test::CalcTestFramework::Get();
    return *ArithEnums::ArithEnumClasses().at(static_cast<size_t>(row));
}

struct Made {
    Kel::COMPtr<ICalcEnum> calc;
    // A second interface of the enumerator in calc, so reading here moves the same object.
    Kel::COMPtr<IEnumFloatEx> values;
    HRESULT params = E_FAIL;
};

inline Made MakeEnum(CalcEnumRow row, const char16_t* params, IKymarData2* recording)
{
    Made made;
    EXPECT_EQ(ClassOf(row).CreateEnum(recording, made.calc.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // The result is kept and not checked here, which leaves the judgement to the test.
    made.params = made.calc->SetParams(Kel::String(params).Interface(), &flags);
    EXPECT_EQ(flags, 0x40000002);
    made.values = Kel::Query<IEnumFloatEx>(made.calc.get());
    return made;
}

// Starts on the sources with their units.
inline HRESULT StartOn(ICalcEnum* calc, std::vector<IEnumFloatEx*> sources, std::vector<Kel::String> units = {},
                       int32_t segment = 0, double secsPerTick = 0.001)
{
    // Missing units become default strings. The vector is a by-value parameter, so the text
    // pointers taken from it stay valid until Start returns.
    units.resize(sources.size());
    std::vector<IUnknown*> unknowns(sources.begin(), sources.end());
    std::vector<IAutoKelString*> texts;
    for (const Kel::String& unit : units)
        texts.push_back(unit.Interface());
    return calc->Start(segment, static_cast<int32_t>(sources.size()), unknowns.data(), texts.data(), secsPerTick, 0);
}

// count samples read in steps of step; result gets the last call's answer.
inline std::vector<float> Pull(IEnumFloatEx* values, int32_t count, int32_t step, HRESULT* result = nullptr)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(step));
    HRESULT hr = S_OK;
    // A short read ends the loop: 100 wanted in steps of 30 from 70 samples asks for 30 three
    // times and gets 30, 30 and 10. The step must be positive, as 0 would never finish.
    while (static_cast<int32_t>(out.size()) < count) {
        int32_t fetched = 0;
        const int32_t want = std::min(step, count - static_cast<int32_t>(out.size()));
        hr = values->Next(want, buffer.data(), &fetched);
        out.insert(out.end(), buffer.begin(), buffer.begin() + fetched);
        if (fetched < want)
            break;
    }
    if (result)
        *result = hr;
    return out;
}

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Any two NaNs match whatever their bits, but 0.0 and -0.0 differ.
inline bool SameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i], b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

inline Kel::String Units(ICalcEnum* calc)
{
    double secsPerTick = 0;
    Kel::String units;
    calc->GetOutputInfo(&secsPerTick, units.OutArg());
    return units;
}

} // namespace calc_enums_test
