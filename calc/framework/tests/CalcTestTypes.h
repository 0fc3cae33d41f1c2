/*
 * Gives the framework tests small objects with predictable answers, so that a failure points at
 * the framework's bases and class objects. The calculation takes its scaling, enumerator and host
 * handling from its base and hands out blank settings. The sample enumerator yields its own
 * position as the value, the event enumerator is empty, and the older one answers zeros or
 * refusals. Objects made with new pass one reference to whoever receives them. Shared between
 * tests are the class objects at the end and a counter of living calculations.
 */
#pragma once
// The calculation, settings and enumerators of the framework tests, with their class
// objects (defined once, in CalcClassTest.cpp) registered through the module walk.
#include <atomic>

#include "base/errors/Errors.h"
#include "calc/framework/CalcClass.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/framework/CalcEnumClass.h"
#include "calc/framework/ChannelCalcBase.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"
#include "platform/com/ComObject.h"

namespace calc_framework_test {

// Being inline, the constant has a single definition however many test files include this header.
inline constexpr GUID kTestCalcFamily = MakeGuid("0B7C1E52-3D4A-4F60-9E21-7A5C3B2D1E01");

// A version word, a count followed by its negation, then that many floats.
class TestSettings final : public ComObject<IPersistObject> {
public:
    // Reads what Write produces. A failing stream is reported through the result, while a wrong
    // version or count is thrown as XKel, so a caller has to be ready for both. The old values are
    // cleared only after these checks and survive a refused header.
    HRESULT Read(IBinInStream* stream) override
    {
        ULONG version = 0;
        stream->ReadWord32(&version);
        // Checked before the version is judged: after a failed read the version may still be 0,
        // and a stream error would be thrown as a wrong version.
        if (stream->StreamState() != S_OK)
            return stream->StreamState();
        if (version != 1)
            throw XKel(0x80048204);
        ULONG count = 0;
        ULONG negated = 0;
        stream->ReadWord32(&count);
        stream->ReadWord32(&negated);
        // The sum wraps around in unsigned arithmetic: a count of 3 is stored with 0xFFFFFFFD, and
        // together they give 0. An empty list stores 0 twice and passes as well.
        if (count + negated != 0)
            throw XKel(0x80048203);
        values.clear();
        // The stream state is part of the condition so that a large count over a short stream
        // stops soon after the first failed read instead of running through the whole count.
        for (ULONG i = 0; i < count && stream->StreamState() == S_OK; ++i) {
            float value = 0;
            stream->ReadFloat(&value);
            values.push_back(value);
        }
        return stream->StreamState();
    }
    HRESULT Write(IBinOutStream* stream) override
    {
        stream->WriteWord32(1);
        stream->WriteWord32(static_cast<ULONG>(values.size()));
        // Subtracting from 0u gives the two's complement that Read adds back to zero. With an
        // empty list it is simply 0.
        stream->WriteWord32(0u - static_cast<ULONG>(values.size()));
        for (float value : values)
            stream->WriteFloat(value);
        return stream->StreamState();
    }
    // Answers a zero id with S_OK, so these settings cannot be traced to a class through their own
    // id.
    HRESULT GetObjId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }

    std::vector<float> values;
};

// Raised by the constructor of TestCalc and lowered by its destructor, so a test can compare it
// before and after to see whether a calculation was really released.
inline std::atomic<int> gTestCalcsAlive{0};

// Overrides only what the tests need and leaves the rest, such as GetCalcText and Detach, to the
// base, whose defaults are themselves under test.
class TestCalc final : public ChannelCalcBase {
public:
    using Settings = TestSettings;

    TestCalc(CalcClassBase& classObject, IUnknown* context, int32_t channel)
        : ChannelCalcBase(classObject, context, channel)
    {
        ++gTestCalcsAlive;
    }

    // Offers no editor. The edited output may be null and is cleared otherwise, so a caller never
    // takes a leftover pointer for new settings.
    static HRESULT EditSettings(CalcClassBase&, IUnknown*, IUnknown*, IUnknown*, int32_t, IPersistObject*,
                                IPersistObject** edited)
    {
        if (edited)
            *edited = nullptr;
        return E_NOTIMPL;
    }

    // Refuses, but writes both outputs first. Neither pointer may be null.
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL* flag) override
    {
        *conversion = nullptr;
        *flag = -1;
        return E_NOTIMPL;
    }
    HRESULT SetSettings(IPersistObject*, VARIANT_BOOL) override { return S_OK; }
    // Makes a new, empty settings object on each call, which the caller must release. SetSettings
    // keeps nothing, so what was set does not come back here.
    HRESULT GetSettings(IPersistObject** settings) override
    {
        *settings = new TestSettings();
        return S_OK;
    }
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = 0x10000000;
        return S_OK;
    }
    HRESULT GetOption(int32_t, int32_t* value) override
    {
        *value = 0;
        return E_NOTIMPL;
    }

private:
    // A private destructor keeps a TestCalc off the stack and from being deleted directly; it is
    // meant to end through Release.
    ~TestCalc() override { --gTestCalcsAlive; }
};

// A sample enumerator that counts up from 0.
class TestSampleEnum final : public CalcEnums::CalcEnumBase2 {
public:
    TestSampleEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumBase2(classObject, recording) {}

    // Keeps the text for GetParams and reports a change of everything, even when the text equals
    // the one already held.
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override
    {
        m_params = Kel::String(text);
        *changeFlags = kCalcChangeAll;
        return S_OK;
    }
    HRESULT GetParams(IAutoKelString** text) override { return ShareCalcText(m_params, text); }
    // Clone exists twice, told apart only by the type of the output pointer. Both copy the whole
    // object, so position, parameters and tick length carry over whichever face the caller holds.
    HRESULT Clone(ICalcEnum** copy) override
    {
        *copy = new TestSampleEnum(*this);
        return S_OK;
    }
    // Rewinds to 0 and keeps the tick length, which GetOutputInfo hands back. The remaining
    // arguments are ignored, so the counting does not depend on the channel or its sources.
    HRESULT Start(int32_t, int32_t, IUnknown**, IAutoKelString**, double secsPerTick, int32_t) override
    {
        m_secsPerTick = secsPerTick;
        m_position = 0;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override
    {
        *secsPerTick = m_secsPerTick;
        return ShareCalcText(m_units, units);
    }
    HRESULT GetTraits(int32_t* traits) override
    {
        *traits = 0;
        return S_OK;
    }
    // Never runs out: fetched equals count on each call. From position 4, a call for three values
    // gives 4, 5, 6 and leaves the position at 7.
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(m_position++);
        *fetched = count;
        return S_OK;
    }
    // Moves on without producing values, so skipping 3 from the start makes the next value 3.
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        m_position += count;
        *skipped = count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        *copy = new TestSampleEnum(*this);
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        *position = m_position;
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* complete) override
    {
        *complete = VARIANT_TRUE;
        return S_OK;
    }

private:
    // Private, so copies are made through the two Clone methods. The default member-wise copy is
    // what carries m_position into a clone.
    TestSampleEnum(const TestSampleEnum&) = default;
    int32_t m_position = 0;
};

// An event enumerator without events.
class TestEventEnum final : public CalcEnums::CalcEnumEventBase {
public:
    TestEventEnum(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumEventBase(classObject, recording) {}

    // Reports 0, no change, since the text cannot affect an output that has no events.
    HRESULT SetParams(IAutoKelString*, int32_t* changeFlags) override
    {
        *changeFlags = 0;
        return S_OK;
    }
    HRESULT GetParams(IAutoKelString** text) override
    {
        *text = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Clone(ICalcEnum** copy) override
    {
        *copy = new TestEventEnum(*this);
        return S_OK;
    }
    HRESULT Start(int32_t, int32_t, IUnknown**, IAutoKelString**, double, int32_t) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override
    {
        *secsPerTick = 0;
        *units = nullptr;
        return S_OK;
    }
    HRESULT GetTraits(int32_t* traits) override
    {
        *traits = 0x20000000;
        return S_OK;
    }
    // S_FALSE is a success code, so a caller that tests only for failure must also look at the
    // count, which is 0. The event buffer and the last output are left untouched.
    HRESULT NextEvents(int32_t, int32_t, CalcEvent*, int32_t* count, int32_t*) override
    {
        *count = 0;
        return S_FALSE;
    }
    HRESULT SeekEvents(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT GetEventPosition(int32_t* tick) override
    {
        *tick = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumEventEx** copy) override
    {
        *copy = new TestEventEnum(*this);
        return S_OK;
    }
    HRESULT IsComplete(VARIANT_BOOL* complete) override
    {
        *complete = VARIANT_TRUE;
        return S_OK;
    }

private:
    TestEventEnum(const TestEventEnum&) = default;
};

// An enumerator of the older protocol: only what the tests reach answers.
class TestOldEnum final : public ComObject<ICalcEnumFloat> {
public:
    // Keeps neither argument and does not object to a null recording, so the E_FAIL that a test
    // expects for one must come from the class object.
    TestOldEnum(ICalcEnumClass*, IKymarData2*) {}

    // Succeeds with nothing fetched and leaves the value buffer alone, so the count has to be read
    // before the buffer.
    HRESULT Next(int32_t, float*, int32_t* fetched) override { return None(fetched); }
    HRESULT Skip(int32_t, int32_t* skipped) override { return None(skipped); }
    HRESULT Reset() override { return S_OK; }
    HRESULT CloneValues(ICalcEnumFloat** copy) override { return Nothing(copy); }
    HRESULT GetPosition(int32_t* position) override { return None(position); }
    HRESULT GetRemaining(int32_t* count) override { return None(count); }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = 0;
        return E_NOTIMPL;
    }
    HRESULT GetClass(IUnknown** classObject) override { return Nothing(classObject); }
    HRESULT SetParams(IAutoKelString*, int32_t* changeFlags) override { return None(changeFlags); }
    HRESULT GetParams(IAutoKelString** text) override { return Nothing(text); }
    HRESULT Clone(ICalcEnumFloat** copy) override { return Nothing(copy); }
    HRESULT Start(int32_t, int32_t, IUnknown**, IAutoKelString**, double, int32_t) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT MapSourceChange(int32_t, int32_t, int32_t* changeFlags) override { return None(changeFlags); }
    HRESULT InvalidateFrom(int32_t, int32_t, int32_t) override { return S_OK; }

private:
    // The answer of the numeric calls: output 0 and S_OK. The pointer must not be null.
    static HRESULT None(int32_t* value)
    {
        *value = 0;
        return S_OK;
    }
    // The answer of the calls that would return an object or text: output null and E_NOTIMPL, so
    // there is nothing for the caller to release. It is a template because the interface types
    // differ.
    template <typename T>
    static HRESULT Nothing(T** value)
    {
        *value = nullptr;
        return E_NOTIMPL;
    }
};

using TestCalcClass = CalcClass<TestCalc>;

// The class objects of the test program.
extern CalcDescriptor gTestDescriptor;
extern TestCalcClass gTestCalcClass;
extern CalcEnums::CalcEnumClass2<TestSampleEnum> gPlainClass;
// Several class objects share TestSampleEnum, so their differing names and parameters come from
// the class objects' own data. Adding one needs a definition beside the others, not a new
// enumerator.
extern CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gNormaliserClass;
extern CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gNormaliserSecClass;
extern CalcEnums::CalcEnumNumericParamsClass<TestEventEnum> gEventMaxClass;
extern CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gMedianClass;
extern CalcEnums::CalcEnumClass2<TestSampleEnum> gCompositeClass;
// Uses the CalcEnumClass template, not CalcEnumClass2, because its enumerator speaks the older
// protocol.
extern CalcEnums::CalcEnumClass<TestOldEnum> gCompositeOlderClass;

// The fixtures call this for its effect and drop the result, before they create anything else.
inline calc_test::CalcTestFramework& Framework() { return calc_test::CalcTestFramework::Get(); }

// Turns a raw text interface into a value that can be compared with ==.
inline Kel::String Text(IAutoKelString* text) { return Kel::String(text); }

} // namespace calc_framework_test
