// The enumerator protocol's bases, the enumerator class objects and the class table.
#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "calc/framework/tests/CalcTestTypes.h"

namespace calc_framework_test {

namespace {

// The enumerator comes back through an output argument that the smart pointer takes over. EXPECT
// is used because ASSERT cannot appear in a function that returns a value, so after a failure the
// caller goes on with whatever the pointer then holds.
template <typename Class>
Kel::COMPtr<ICalcEnum> Made(Class& classObject, IKymarData2* recording)
{
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(classObject.CreateEnum(recording, made.ClearForOutput()), S_OK);
    return made;
}

class CalcEnumTest : public ::testing::Test {
protected:
    // The framework is fetched before the recording is built, and the recording gets one record
    // with a single value. The tests draw their numbers from the counting enumerator, so that
    // value does not show up in an expectation.
    void SetUp() override
    {
        Framework();
        recording = calc_test::MakeRecording();
        recording->AddRecord({100});
    }
    // Lends a plain pointer. The fixture keeps the reference, so an enumerator made from it must
    // not be used after the test ends.
    IKymarData2* Recording() const { return recording.get(); }

    Kel::COMPtr<calc_test::FakeRecording> recording;
};

TEST_F(CalcEnumTest, TheBaseMapsAnySourceChangeToAChangeOfTheOutputAndCachesNothing)
{
    const auto made = Made(gPlainClass, Recording());
    // Zero maps to zero, and each nonzero source tried, with one bit, two bits or all bits set,
    // collapses to the same single flag, 0x40000000. The source bits are not passed through: 1
    // does not come back as 1.
    const int32_t cases[][2] = {{0, 0}, {1, 0x40000000}, {0x40000002, 0x40000000}, {-1, 0x40000000}};
    for (const auto& [source, expected] : cases) {
        // Starts at a value that is in no expected column, so a call that returned S_OK without
        // writing its output would fail the next check.
        int32_t flags = -7;
        EXPECT_EQ(made->MapSourceChange(0, source, &flags), S_OK);
        EXPECT_EQ(flags, expected) << source;
    }
    EXPECT_EQ(made->InvalidateFrom(kCalcChangeAll, 0, 0), S_OK);
    // and the output is unchanged by it
    const auto values = Kel::Query<IEnumFloatEx>(made.get());
    // Reading three values first moves the enumerator off its start. A base that rewound on
    // InvalidateFrom would then report position 0 instead of 3; before the read the two cases
    // would look the same.
    float first[3] = {};
    int32_t fetched = 0;
    values->Next(3, first, &fetched);
    made->InvalidateFrom(kCalcChangeAll, 0, 0);
    int32_t position = -1;
    values->GetPosition(&position);
    EXPECT_EQ(position, 3);
}

// Neither test enumerator overrides QueryInterface here, so these answers come from the bases. A
// sample enumerator must not answer for events or the reverse, and neither current face may pass
// for the older ICalcEnumFloat.
TEST_F(CalcEnumTest, SampleAndEventEnumeratorsAnswerOnlyTheirOwnFaces)
{
    const auto samples = Made(gPlainClass, Recording());
    const auto events = Made(gEventMaxClass, Recording());
    EXPECT_TRUE(Kel::Query<IEnumFloatEx>(samples.get()));
    EXPECT_FALSE(Kel::Query<IEnumEventEx>(samples.get()));
    EXPECT_TRUE(Kel::Query<IEnumEventEx>(events.get()));
    EXPECT_FALSE(Kel::Query<IEnumFloatEx>(events.get()));
    EXPECT_FALSE(Kel::Query<ICalcEnumFloat>(samples.get()));
    // One object: both faces give back the primary unknown and count one reference.
    const auto face = Kel::Query<IEnumFloatEx>(samples.get());
    // COM identity: asking any face for IUnknown has to give the same pointer, because callers
    // compare those pointers to tell whether two interfaces belong to one object.
    EXPECT_EQ(Kel::Query<IUnknown>(face.get()).get(), static_cast<IUnknown*>(samples.get()));
    EXPECT_EQ(Kel::Query<ICalcEnum>(face.get()).get(), samples.get());

    int32_t size = 0;
    // GetEventSize, Reserved10 and SkipEvents are not overridden by the test class, so the size of
    // 16, the zero and the refusal are the event base's own defaults.
    const auto eventFace = Kel::Query<IEnumEventEx>(events.get());
    EXPECT_EQ(eventFace->GetEventSize(&size), S_OK);
    EXPECT_EQ(size, 16);
    int32_t reserved = -1;
    EXPECT_EQ(eventFace->Reserved10(&reserved), S_OK);
    EXPECT_EQ(reserved, 0);
    int32_t skipped = -1;
    EXPECT_EQ(eventFace->SkipEvents(3, &skipped), E_NOTIMPL);
    int32_t remaining = -1;
    // The call is refused, yet the output is still set to 0, so a caller that ignores the result
    // reads no stale number. For SkipEvents above only the result is checked, not the output.
    EXPECT_EQ(face->GetRemaining(&remaining), E_NOTIMPL);
    EXPECT_EQ(remaining, 0);
}

// Covers two links an enumerator keeps: the one back to the class object that made it, and, for a
// clone, the position it was copied at.
TEST_F(CalcEnumTest, AnEnumeratorNamesItsClassAndACloneGoesOnFromTheSamePlace)
{
    const auto made = Made(gPlainClass, Recording());
    TQuonId id = 0;
    EXPECT_EQ(made->GetClassId(&id), S_OK);
    TQuonId classId = 0;
    gPlainClass.GetClassId(&classId);
    EXPECT_EQ(id, classId);
    Kel::COMPtr<IUnknown> classObject;
    EXPECT_EQ(made->GetClass(classObject.ClearForOutput()), S_OK);
    // The cast goes through ICalcEnumClass2 first to fix which IUnknown of the class object is
    // compared. A COM object with several faces can hold several IUnknown bases at different
    // addresses.
    EXPECT_EQ(classObject.get(), static_cast<IUnknown*>(static_cast<ICalcEnumClass2*>(&gPlainClass)));

    const auto values = Kel::Query<IEnumFloatEx>(made.get());
    float buffer[4] = {};
    int32_t fetched = 0;
    // Uses up 0, 1, 2 and 3, so the next value is 4 for the original and for a true copy. A clone
    // that started afresh would give 0.
    values->Next(4, buffer, &fetched);
    Kel::COMPtr<ICalcEnum> copy;
    // ASSERT, because the copy is dereferenced below and a failed clone would crash the test
    // program.
    ASSERT_EQ(made->Clone(copy.ClearForOutput()), S_OK);
    float original[3] = {};
    float cloned[3] = {};
    // The original reads 4, 5, 6 before the copy is touched. If the two shared a position, the
    // copy would go on with 7, so equal results show that each has its own.
    values->Next(3, original, &fetched);
    Kel::Query<IEnumFloatEx>(copy.get())->Next(3, cloned, &fetched);
    EXPECT_EQ(std::vector<float>(original, original + 3), std::vector<float>(cloned, cloned + 3));
    EXPECT_EQ(cloned[0], 4.0f);
}

TEST_F(CalcEnumTest, ClassObjectsRefuseWhatTheyCannotMake)
{
    // The address 0x1 is a marker that is never dereferenced. It shows whether a refused call
    // clears its output: a caller that releases any non-null result would otherwise release
    // garbage.
    ICalcEnum* made = reinterpret_cast<ICalcEnum*>(0x1);
    EXPECT_EQ(gPlainClass.CreateEnum(nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    made = reinterpret_cast<ICalcEnum*>(0x1);
    // The recording is valid here, so the refusal concerns the call with parameters itself, and
    // the result is E_NOTIMPL instead of the E_FAIL given for a null recording.
    EXPECT_EQ(gPlainClass.CreateEnumWithParams(Recording(), nullptr, 0, nullptr, nullptr, &made), E_NOTIMPL);
    EXPECT_EQ(made, nullptr);
    // The older class object follows the same rule, null recording to E_FAIL and a cleared output,
    // though it hands out a different interface.
    ICalcEnumFloat* older = reinterpret_cast<ICalcEnumFloat*>(0x1);
    EXPECT_EQ(gCompositeOlderClass.CreateEnum(nullptr, &older), E_FAIL);
    EXPECT_EQ(older, nullptr);
    Kel::COMPtr<ICalcEnumFloat> madeOlder;
    EXPECT_EQ(gCompositeOlderClass.CreateEnum(Recording(), madeOlder.ClearForOutput()), S_OK);
    EXPECT_TRUE(madeOlder);
}

// The class objects share enumerator types, so what differs between them, call names, parameter
// limits and argument counts, has to come from the data behind each class and not from the
// enumerator.
TEST_F(CalcEnumTest, NumericClassesDescribeTheirCallsAndParameters)
{
    int32_t count = 0;
    EXPECT_EQ(gNormaliserClass.GetCallNameCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    Kel::String name;
    EXPECT_EQ(gNormaliserClass.GetCallName(1, name.OutArg()), S_OK);
    EXPECT_EQ(name, Kel::String(u"Normalize"));
    EXPECT_EQ(gEventMaxClass.GetCallNameCount(&count), S_OK);
    EXPECT_EQ(count, 17);
    EXPECT_EQ(gEventMaxClass.GetCallName(0, name.OutArg()), S_OK);
    EXPECT_EQ(name, Kel::String(u"eMax"));

    double maximum = 0;
    double minimum = 0;
    // The maximum comes before the minimum in the argument list. Both are doubles, so a swap would
    // compile and show up only in these values.
    EXPECT_EQ(gNormaliserSecClass.GetParamInfo(3, &maximum, &minimum, name.OutArg()), S_OK);
    EXPECT_EQ(maximum, 1e30);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(name, Kel::String(u"Suppression"));
    maximum = minimum = 42;
    IAutoKelString* untouched = reinterpret_cast<IAutoKelString*>(0x1);
    // Index 3 was answered above, so 4 is the first past the end and -1 lies below the start.
    // Unlike CreateEnum, a refused GetParamInfo leaves all three outputs as they were, hence the
    // 42s and the marker pointer.
    for (int32_t index : {4, -1}) {
        EXPECT_EQ(gNormaliserSecClass.GetParamInfo(index, &maximum, &minimum, &untouched), E_INVALIDARG);
        EXPECT_EQ(maximum, 42);
        EXPECT_EQ(minimum, 42);
        EXPECT_EQ(untouched, reinterpret_cast<IAutoKelString*>(0x1));
    }
    // The name may be left out by passing null while the limits are still delivered.
    EXPECT_EQ(gMedianClass.GetParamInfo(1, &maximum, &minimum, nullptr), S_OK);
    EXPECT_EQ(maximum, 255);
    EXPECT_EQ(minimum, 3);
    // With every output null the index is still checked: this class has parameters 0 and 1, so 2
    // is refused.
    EXPECT_EQ(gMedianClass.GetParamInfo(2, nullptr, nullptr, nullptr), E_INVALIDARG);

    TQuonId id = 0;
    int32_t maxArgs = 0;
    int32_t minArgs = 0;
    uint32_t flags = 1;
    EXPECT_EQ(gEventMaxClass.GetFunctionInfo(name.OutArg(), &id, &maxArgs, &minArgs, &flags), S_OK);
    EXPECT_EQ(name, Kel::String(u"EventMax"));
    TQuonId classId = 0;
    gEventMaxClass.GetClassId(&classId);
    EXPECT_EQ(id, classId);
    EXPECT_EQ(maxArgs, 2);
    EXPECT_EQ(minArgs, 2);
    EXPECT_EQ(flags, kCallNameSelectsMode);

    // The second face is the class object's.
    const auto numeric = Kel::Query<ICalcNumericParamsFuncClass>(static_cast<ICalcEnumClass2*>(&gNormaliserClass));
    // Goes from the class object to its numeric face and back, and must land on the same pointer.
    // The plain class has no such face, which is how a caller can tell the two kinds apart.
    ASSERT_TRUE(numeric);
    EXPECT_EQ(Kel::Query<ICalcEnumClass2>(numeric.get()).get(), static_cast<ICalcEnumClass2*>(&gNormaliserClass));
    EXPECT_FALSE(Kel::Query<ICalcNumericParamsFuncClass>(static_cast<ICalcEnumClass2*>(&gPlainClass)));
}

TEST_F(CalcEnumTest, EveryKindOfClassObjectIsListedUnderTheEnumeratorCategory)
{
    TQuonId composite = 0;
    TQuonId older = 0;
    gCompositeClass.GetClassId(&composite);
    gCompositeOlderClass.GetClassId(&older);
    EXPECT_NE(composite, older);
    // Both ids carry number 0 and yet differ, so the distinction lies in the rest of the id. Code
    // that looked only at the number would confuse the two.
    EXPECT_EQ(Quon::NumberOf(composite), 0);
    EXPECT_EQ(Quon::NumberOf(older), 0);
    const GUID* plain = nullptr;
    const GUID* numeric = nullptr;
    const GUID* olderCategory = nullptr;
    gPlainClass.GetCategory(&plain);
    gNormaliserClass.GetCategory(&numeric);
    gCompositeOlderClass.GetCategory(&olderCategory);
    EXPECT_EQ(*plain, kCalcEnumClassCategory);
    EXPECT_EQ(*numeric, *plain);
    EXPECT_EQ(*olderCategory, *plain);
    // Registered by the module walk: the framework finds each by its id and face.
    Kel::COMPtr<ICalcEnumClass> found;
    EXPECT_EQ(Framework().objects.GetClassObject(older, ICalcEnumClass::iid, found.ClearForOutputVoid()), S_OK);
    Kel::COMPtr<ICalcEnumClass2> notCurrent;
    // The older class is found by its id but does not answer the current interface, so a caller
    // has to try both faces to support both protocols.
    EXPECT_EQ(Framework().objects.GetClassObject(older, ICalcEnumClass2::iid, notCurrent.ClearForOutputVoid()),
              E_NOINTERFACE);
    Kel::String className;
    gCompositeOlderClass.GetClassName(className.BStrOutArg());
    EXPECT_EQ(className, Kel::String(u"CompositeCalcEnum"));
}

// A plain TEST without the fixture: the table is checked as data, with no recording and no
// enumerator made.
TEST(CalcEnumClassTableTest, TheTableHoldsEveryClassOnceWithItsFamilyAndNumber)
{
    const auto table = CalcEnumClassTable();
    ASSERT_EQ(table.size(), 34u);
    std::set<std::pair<int, int>> identities;
    int numeric = 0;
    for (const CalcEnumClassRow& row : table) {
        // The set refuses a pair it already holds, so second is false for a repeated family and
        // number. The number alone may recur in another family.
        EXPECT_TRUE(identities.emplace(static_cast<int>(row.family), row.number).second) << Kel::String(row.name).NarrowText();
        // Kind and numeric pointer must agree in both directions, so code may test either one
        // before it reads the parameters.
        EXPECT_EQ(row.kind == CalcEnumKind::Numeric, row.numeric != nullptr);
        if (row.numeric) {
            ++numeric;
            EXPECT_EQ(row.numeric->params.size(), static_cast<size_t>(row.numeric->maxArgs));
            EXPECT_LE(row.numeric->minArgs, row.numeric->maxArgs);
        }
    }
    EXPECT_EQ(numeric, 14);
    std::set<std::string> families;
    // Counts distinct GUID texts, so two families sharing one GUID would bring the set below 15
    // and fail.
    for (int family = 0; family < kCalcFamilyCount; ++family)
        families.insert(GuidToNarrowText(CalcFamilyGuid(static_cast<CalcFamily>(family))));
    EXPECT_EQ(families.size(), 15u);

    const CalcEnumClassRow& differential = CalcEnumClassRowOf(CalcEnumRow::DifferentialEnum);
    EXPECT_EQ(Kel::String(differential.description),
              Kel::String(u"Differentiates using a Savitzgy-Golay smoothing filter"));
    EXPECT_EQ(differential.family, CalcFamily::B);
    const CalcEnumClassRow& sampleTime = CalcEnumClassRowOf(CalcEnumRow::SampleTimeEnum);
    EXPECT_EQ(Kel::String(sampleTime.name), Kel::String(u"SampleTime"));
    EXPECT_EQ(sampleTime.number, 3);
    const CalcEnumClassRow& eventCount = CalcEnumClassRowOf(CalcEnumRow::EventCount);
    EXPECT_EQ(eventCount.family, CalcFamily::M);
    EXPECT_EQ(eventCount.number, 12);
    const CalcEnumClassRow& peaks = CalcEnumClassRowOf(CalcEnumRow::PeakCycEnum);
    EXPECT_EQ(peaks.numeric->flags, 0xC0000000u);
    // -DBL_MAX is the lowest finite double, so negative values are allowed. DBL_MIN would be wrong
    // here, as it is the smallest positive normal value.
    EXPECT_EQ(peaks.numeric->params[1].minimum, -DBL_MAX);
    EXPECT_EQ(Kel::String(CalcEnumClassRowOf(CalcEnumRow::MedianFilter).enumClass), Kel::String(u"MedianFilter::Enum"));
    EXPECT_EQ(CalcEnumClassRowOf(CalcEnumRow::CompositeCalcEnumOlder).kind, CalcEnumKind::Older);
}

} // namespace

} // namespace calc_framework_test
