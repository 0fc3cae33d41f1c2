/*
 * Takes an enumerator from its class object to a vector of results that a test can compare.
 * MakeEnum creates it, sets its parameters and queries the interface that yields values; StartOn
 * then binds it to a source, and Pull reads until the count is reached or an answer comes up
 * short. Values are pulled only after a Start, and RunOver does the whole sequence for one record.
 * Input comes from seeded generators, from fixture files or from a source that holds back its
 * tail. SameBits compares results exactly, where a tolerance would hide a difference between block
 * sizes.
 */
#pragma once
// What the filter tests share: the classes through their class objects, sources that pause
// like live data, pulling in blocks of awkward sizes, and the fixtures made by the script
// beside them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/filters/FilterClasses.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"
#include "platform/com/ComObject.h"

namespace filter_test {

// Block sizes whose boundaries must not change the output.
inline const std::vector<int32_t> kBlocks = {1, 2, 13, 813};

// Looks the class up by its name in the class table, first among the filters and then among the
// windows, so a row and its class object must carry the same name.
inline ICalcEnumClass2& ClassOf(CalcEnumRow row)
{
    calc_test::CalcTestFramework::Get();
    for (const auto* list : {&CalcEnumFilter::FilterClassObjects(), &CalcEnumFilter::WindowClassObjects()}) {
        for (ICalcEnumClass2* object : *list) {
            Kel::COMPtr<IAutoKelString> name;
            object->GetName(name.ClearForOutput());
            if (Kel::String(name.get()) == Kel::String(CalcEnumClassRowOf(row).name))
                return *object;
        }
    }
    // The failure is recorded without stopping the test. A reference has to be returned all the
    // same, so the first filter class stands in, and later failures in that test may only follow
    // from this one.
    ADD_FAILURE() << "no class object";
    return *CalcEnumFilter::FilterClassObjects().front();
}

// calc and values are two interfaces of one enumerator: control goes through the first and reading
// through the second, and both act on the same position.
struct Made {
    Kel::COMPtr<ICalcEnum> calc;
    Kel::COMPtr<IEnumFloatEx> values;
    HRESULT params = E_FAIL;
    int32_t flags = 0;
};

inline Made MakeEnum(CalcEnumRow row, const std::u16string& params, IKymarData2* recording)
{
    Made made;
    EXPECT_EQ(ClassOf(row).CreateEnum(recording, made.calc.ClearForOutput()), S_OK);
    // The answer is kept, not checked, so that tests of refused parameters can read it. The
    // temporary string lives until the end of this statement, which is as long as its interface
    // pointer may be used here.
    made.params = made.calc->SetParams(Kel::String(std::u16string_view(params)).Interface(), &made.flags);
    made.values = Kel::Query<IEnumFloatEx>(made.calc.get());
    return made;
}

// A null source is passed as a count of zero, which lets a test ask how Start answers without
// input. The arrays live only during the call, so an enumerator must take what it needs from them
// before Start returns.
inline HRESULT StartOn(ICalcEnum* calc, IEnumFloatEx* source, double secsPerTick = 0.001, int32_t dataFlags = 0,
                       int32_t segment = 0)
{
    IUnknown* sources[1] = {source};
    IAutoKelString* units[1] = {nullptr};
    return calc->Start(segment, source ? 1 : 0, sources, units, secsPerTick, dataFlags);
}

// Up to count values in steps of step; result gets the last call's answer.
inline std::vector<float> Pull(IEnumFloatEx* values, int64_t count, int32_t step, HRESULT* result = nullptr)
{
    // step must be at least 1: with 0 the loop would never gain a value nor see a short answer.
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(step));
    HRESULT hr = S_OK;
    while (static_cast<int64_t>(out.size()) < count) {
        int32_t fetched = 0;
        // The last request is cut to what is still missing, so never more than count values are
        // consumed: 20 values in steps of 13 are read as 13 and then 7.
        const auto want = static_cast<int32_t>(std::min<int64_t>(step, count - static_cast<int64_t>(out.size())));
        hr = values->Next(want, buffer.data(), &fetched);
        out.insert(out.end(), buffer.begin(), buffer.begin() + fetched);
        // A short answer ends the loop whatever its result code. The code left in result tells the
        // cases apart: S_FALSE at the end of the data, S_OK when live data pause.
        if (fetched < want)
            break;
    }
    if (result)
        *result = hr;
    return out;
}

inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bits makes equal NaNs match and tells 0.0 from -0.0, which == would not. The test
    // for empty vectors keeps a possibly null data pointer away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The generator the fixture script shares: 24 bits of a 32-bit linear congruence in [-0.5, 0.5).
inline std::vector<float> LcgValues(size_t n, uint32_t seed)
{
    std::vector<float> values(n);
    uint32_t state = seed;
    for (float& value : values) {
        // The unsigned product wraps modulo 2^32, as the congruence needs. The state advances
        // before its first use, so the seed itself is never given out.
        state = state * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly, and 16777216 is 2^24. A state of
        // 0x80000000 gives 0.5 - 0.5 = 0.
        value = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return values;
}

inline std::vector<float> RandomValues(size_t n, uint32_t seed)
{
    // A fixed seed repeats the same values on each run, but the standard leaves the distribution's
    // algorithm to the library. Use these values to compare runs with each other, not with stored
    // fixtures.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& value : values)
        value = uniform(generator);
    return values;
}

// Each line of a fixture file but the empty ones and the comments, to read, in the classic locale.
template <typename Read>
void ForFixtureLines(const std::string& name, Read read)
{
    std::ifstream in(std::string(FILTER_FIXTURES) + "/" + name);
    // A missing file is reported here, and the caller then goes on with no lines at all.
    EXPECT_TRUE(in.good()) << name;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream field(line);
        // Without this a global locale with a decimal comma would cut numbers such as 0.5 short.
        field.imbue(std::locale::classic());
        read(field);
    }
}

// The index and value pairs of a fixture file.
inline std::vector<std::pair<size_t, double>> ReadPairs(const std::string& name)
{
    std::vector<std::pair<size_t, double>> pairs;
    ForFixtureLines(name, [&](std::istringstream& field) {
        size_t index = 0;
        double value = 0;
        if (field >> index >> value)
            pairs.emplace_back(index, value);
    });
    return pairs;
}

inline std::vector<float> AsFloats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

// The whole run of an enumerator of the row over values from the start of a record.
inline std::vector<float> RunOver(CalcEnumRow row, const std::u16string& params, const std::vector<float>& values,
                                  int32_t block = 813, double secsPerTick = 0.001)
{
    auto recording = calc_test::MakeRecording();
    recording->AddRecord({static_cast<int32_t>(values.size())}, secsPerTick);
    Made made = MakeEnum(row, params, recording.get());
    auto source = calc_test::MakeArraySource(values);
    EXPECT_EQ(StartOn(made.calc.get(), source.source.get(), secsPerTick), S_OK);
    return Pull(made.values.get(), static_cast<int64_t>(values.size()) + 10, block);
}

// The pattern is a NaN, which compares unequal even to itself, so only its bits can identify it.
inline bool IsNoValue(float value) { return std::bit_cast<uint32_t>(value) == 0x7F886000u; }

// The numbers of a fixture file, comments skipped.
inline std::vector<double> ReadFixture(const std::string& name)
{
    std::vector<double> values;
    ForFixtureLines(name, [&](std::istringstream& field) {
        double value = 0;
        if (field >> value)
            values.push_back(value);
    });
    return values;
}

// A source that answers S_OK with what it has until it is completed (live data not yet there).
class PausingSource final : public ComObject<IEnumFloatEx> {
public:
    // available must not exceed the number of values; unlike MakeAvailable, the constructor does
    // not limit it.
    explicit PausingSource(std::vector<float> values, size_t available)
        : m_values(std::move(values)), m_available(available)
    {
    }
    // n must not fall below the position already read, because Next subtracts the two as unsigned
    // numbers.
    void MakeAvailable(size_t n) { m_available = std::min(n, m_values.size()); }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        const size_t n = std::min<size_t>(static_cast<size_t>(count), m_available - m_position);
        std::copy_n(m_values.begin() + static_cast<ptrdiff_t>(m_position), n, values);
        m_position += n;
        *fetched = static_cast<int32_t>(n);
        if (n == static_cast<size_t>(count))
            return S_OK;
        // With 12 values of which 11 are available, Next(13) gives 11 and S_OK, a pause. Once the
        // twelfth is available, it gives 1 and S_FALSE, the end.
        return m_available == m_values.size() ? S_FALSE : S_OK;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        // The sum is formed in signed 64 bits so that a backward skip can pass zero before it is
        // clamped. From position 5 a skip of -8 moves -5 and answers S_FALSE. Unlike Next, a short
        // skip answers S_FALSE during a pause too.
        const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(m_position) + count, 0,
                                                   static_cast<int64_t>(m_available));
        *skipped = static_cast<int32_t>(target - static_cast<int64_t>(m_position));
        m_position = static_cast<size_t>(target);
        return *skipped == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        // The copy has its own values and limit, so MakeAvailable on one does not reach the other.
        auto* made = new PausingSource(m_values, m_available);
        made->m_position = m_position;
        *copy = made;
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        *position = static_cast<int32_t>(m_position);
        return S_OK;
    }
    HRESULT GetRemaining(int32_t* count) override
    {
        *count = static_cast<int32_t>(m_available - m_position);
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = m_available == m_values.size() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

private:
    std::vector<float> m_values;
    // How many leading values may be read so far. It stays between m_position and the size of
    // m_values.
    size_t m_available;
    size_t m_position = 0;
};

} // namespace filter_test
