/*
 * Builds a calculation enumerator from its class object, gives it parameters and sources, and
 * drains what it produces into vectors. A test calls Make, then StartOver, then ReadEvents or
 * ReadSamples on an interface queried from the same object. The readers go on from the
 * enumerator's current position, so a second read gives what follows the first.
 */
#pragma once
// What the event tests share: the enumerators made through their class objects, started over
// array sources, and their output read in blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "calc/events/EventClasses.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArrayEventSource.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace event_test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Looks the class object up by the name in its table row. A miss is recorded as a failure, and the
// first object is returned only so that the reference is valid.
inline ICalcEnumClass2& ClassOf(CalcEnumRow row)
{
    calc_test::CalcTestFramework::Get();
    for (ICalcEnumClass2* object : EventEnums::EventClassObjects()) {
        Kel::COMPtr<IAutoKelString> name;
        object->GetName(name.ClearForOutput());
        if (Kel::String(name.get()) == Kel::String(CalcEnumClassRowOf(row).name))
            return *object;
    }
    ADD_FAILURE() << "no class object";
    return *EventEnums::EventClassObjects().front();
}

inline Kel::COMPtr<ICalcEnum> Make(CalcEnumRow row, const char16_t* params)
{
    // One recording serves every call and stays alive until the program ends.
    static auto recording = calc_test::MakeRecording();
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(ClassOf(row).CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    EXPECT_EQ(made->SetParams(Kel::String(params).Interface(), &flags), S_OK);
    EXPECT_EQ(flags, kCalcChangeWindowedAll);
    return made;
}

inline HRESULT StartOver(ICalcEnum* calc, std::vector<IUnknown*> sources, double secsPerTick = 0.01,
                         const char16_t* units = u"mV")
{
    const Kel::String text(units);
    // Each source gets the same unit text, and the pointers are borrowed from `text`, which lives
    // only for this call.
    std::vector<IAutoKelString*> unitTexts(sources.size(), text.Interface());
    return calc->Start(0, static_cast<int32_t>(sources.size()), sources.data(), unitTexts.data(), secsPerTick, 0);
}

// Every event up to endTick, asked for in blocks of `block` events.
inline std::vector<EventRecord> ReadEvents(IEnumEventEx* events, int32_t endTick = INT_MAX, int32_t block = 3,
                                           HRESULT* last = nullptr)
{
    std::vector<EventRecord> out;
    std::vector<EventRecord> buffer(static_cast<size_t>(block));
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t count = 0;
        int32_t position = 0;
        // The room is given in bytes, 16 to an event, so a block of 3 asks for 48.
        const HRESULT hr = events->NextEvents(block * 16, endTick, buffer.data(), &count, &position);
        out.insert(out.end(), buffer.begin(), buffer.begin() + count);
        if (last)
            *last = hr;
        // An empty block ends the read whatever the result code; the guard above bounds a source
        // that keeps delivering.
        if (count == 0)
            break;
    }
    return out;
}

inline std::vector<float> ReadSamples(IEnumFloatEx* values, int32_t count, int32_t block)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(block));
    while (static_cast<int32_t>(out.size()) < count) {
        int32_t fetched = 0;
        // The last request is cut to what is still wanted, so the result can be shorter than
        // `count` but not longer.
        values->Next(std::min<int32_t>(block, count - static_cast<int32_t>(out.size())), buffer.data(), &fetched);
        out.insert(out.end(), buffer.begin(), buffer.begin() + fetched);
        if (fetched == 0)
            break;
    }
    return out;
}

inline bool NoValue(float x) { return std::isnan(x) || std::isinf(x); }

} // namespace event_test
