// The class objects of a calculation: registration, identity, creation of calculations and
// of settings.
#include <gtest/gtest.h>

#include <random>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "calc/framework/CalcProtocol.h"
#include "calc/framework/tests/CalcTestTypes.h"

namespace calc_framework_test {

// Gives the calculation class number 0 and its settings class number 1 in one family, which the
// first test checks. It must stay above the class object built from it, since globals in one
// source file are constructed in order of definition.
CalcDescriptor gTestDescriptor{u"TestCalc", u"Test Channel Calculation", 0, &kTestCalcFamily, 0, 1};
TestCalcClass gTestCalcClass(gTestDescriptor);
// One static class object per enumerator row, outside the unnamed namespace so that other sources
// can link to them. The last one uses the older class template with an older enumerator.
CalcEnums::CalcEnumClass2<TestSampleEnum> gPlainClass(CalcEnumRow::BinaryOpArith);
CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gNormaliserClass(CalcEnumRow::Normaliser);
CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gNormaliserSecClass(CalcEnumRow::NormaliserSec);
CalcEnums::CalcEnumNumericParamsClass<TestEventEnum> gEventMaxClass(CalcEnumRow::EventMax);
CalcEnums::CalcEnumNumericParamsClass<TestSampleEnum> gMedianClass(CalcEnumRow::MedianFilter);
CalcEnums::CalcEnumClass2<TestSampleEnum> gCompositeClass(CalcEnumRow::CompositeCalcEnum);
CalcEnums::CalcEnumClass<TestOldEnum> gCompositeOlderClass(CalcEnumRow::CompositeCalcEnumOlder);

namespace {

// Fetches one class object at a time until the enumerator stops giving exactly one. A failed
// category lookup marks the running test as failed and yields an empty list if there is no
// enumerator.
std::vector<TQuonId> IdsInCategory(const GUID& category)
{
    std::vector<TQuonId> ids;
    Kel::COMPtr<IEnumClassObjects> found;
    EXPECT_EQ(Framework().objects.EnumCategory(&category, found.ClearForOutput()), S_OK);
    Kel::COMPtr<IQuonClassObject> next;
    ULONG fetched = 0;
    while (found && found->Next(1, next.ClearForOutput(), &fetched) == S_OK && fetched == 1) {
        TQuonId id = 0;
        next->GetClassId(&id);
        ids.push_back(id);
    }
    return ids;
}

bool Contains(const std::vector<TQuonId>& ids, TQuonId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

TEST(CalcClassTest, TheModuleWalkListsBothClassesUnderTheirCategoriesWithOneDynamicId)
{
    // Called for its effect, with the result dropped. Each test here starts this way, since class
    // ids are asked of the framework.
    Framework();
    TQuonId calcId = 0;
    TQuonId settingsId = 0;
    ASSERT_EQ(gTestCalcClass.GetClassId(&calcId), S_OK);
    ASSERT_EQ(gTestCalcClass.Settings().GetClassId(&settingsId), S_OK);
    // The family is assigned at run time, so the test can only require that it is not 0 and that
    // both classes share it. The numbers come from the descriptor and are compared exactly.
    EXPECT_NE(Quon::FamilyOf(calcId), 0);
    EXPECT_EQ(Quon::FamilyOf(calcId), Quon::FamilyOf(settingsId));
    EXPECT_EQ(Quon::NumberOf(calcId), 0);
    EXPECT_EQ(Quon::NumberOf(settingsId), 1);
    EXPECT_TRUE(Contains(IdsInCategory(kCalculationClassCategory), calcId));
    EXPECT_TRUE(Contains(IdsInCategory(kCalcSettingsCategory), settingsId));
    // Guards against the settings class being listed as a calculation, which the two positive
    // checks would not notice.
    EXPECT_FALSE(Contains(IdsInCategory(kCalculationClassCategory), settingsId));

    // The host finds it as a calculation class by id.
    Kel::COMPtr<ICalculationClass> found;
    ASSERT_EQ(Framework().objects.GetClassObject(calcId, ICalculationClass::iid, found.ClearForOutputVoid()), S_OK);
    EXPECT_EQ(found.get(), static_cast<ICalculationClass*>(&gTestCalcClass));
}

TEST(CalcClassTest, AClassIdIsAskedOfTheFrameworkOnceAndKept)
{
    Framework();
    // A GUID of its own, so that no other registration has asked for it and the count starts at 0.
    // It is static because the descriptor keeps its address.
    static constexpr GUID kFresh = MakeGuid("0B7C1E52-3D4A-4F60-9E21-7A5C3B2D1E99");
    CalcDescriptor descriptor{u"Fresh", u"", 0, &kFresh, 4, 5};
    EXPECT_EQ(Framework().counting.Asks(kFresh), 0);
    const TQuonId first = CalcClassId(descriptor);
    EXPECT_EQ(Framework().counting.Asks(kFresh), 1);
    EXPECT_EQ(CalcClassId(descriptor), first);
    EXPECT_EQ(Quon::NumberOf(first), 4);
    const TQuonId settings = CalcSettingsClassId(descriptor);
    EXPECT_EQ(Quon::NumberOf(settings), 5);
    EXPECT_EQ(Quon::FamilyOf(settings), Quon::FamilyOf(first));
    EXPECT_EQ(CalcSettingsClassId(descriptor), settings);
    // Four calls, two asks: one for the calculation id and one for the settings id. The repeated
    // calls were answered from the kept values.
    EXPECT_EQ(Framework().counting.Asks(kFresh), 2);
}

TEST(CalcClassTest, NamesDescriptionFlagsAndFacesOfTheClassObjects)
{
    Framework();
    Kel::String name;
    Kel::String description;
    ASSERT_EQ(gTestCalcClass.GetName(name.OutArg()), S_OK);
    ASSERT_EQ(gTestCalcClass.GetDescription(description.OutArg()), S_OK);
    EXPECT_EQ(name, Kel::String(u"TestCalc"));
    EXPECT_EQ(description, Kel::String(u"Test Channel Calculation"));
    Kel::String settingsName;
    ASSERT_EQ(gTestCalcClass.Settings().GetClassName(settingsName.BStrOutArg()), S_OK);
    // The descriptor holds no such name; it is the calculation's name with "Settings" appended.
    EXPECT_EQ(settingsName, Kel::String(u"TestCalcSettings"));
    // Starts at -1 so that the expected 0 can only come from the call.
    int32_t flags = -1;
    EXPECT_EQ(gTestCalcClass.GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0);
    // The static class does not count.
    EXPECT_EQ(gTestCalcClass.AddRef(), 1u);
    EXPECT_EQ(gTestCalcClass.Release(), 1u);

    void* face = nullptr;
    EXPECT_EQ(gTestCalcClass.QueryInterface(IQuonClassObject::iid, &face), S_OK);
    // The base identity is answered with the ICalculationClass face, so the raw address must equal
    // that cast. No release follows, because this static object does not count references.
    EXPECT_EQ(face, static_cast<ICalculationClass*>(&gTestCalcClass));
    // The two class objects are told apart by their faces: the calculation class refuses the
    // generic one, and the settings class below answers it but refuses ICalculationClass.
    EXPECT_EQ(gTestCalcClass.QueryInterface(IGenericClassObject::iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    for (const IID& iid : {IUnknown::iid, IQuonClassObject::iid, IPersistClassObject::iid, IGenericClassObject::iid}) {
        Kel::COMPtr<IUnknown> settings;
        EXPECT_EQ(gTestCalcClass.Settings().QueryInterface(iid, settings.ClearForOutputVoid()), S_OK);
    }
    EXPECT_EQ(gTestCalcClass.Settings().QueryInterface(ICalculationClass::iid, &face), E_NOINTERFACE);
}

TEST(CalcClassTest, CreateCalculationWithoutContextFails)
{
    Framework();
    // A non-null start value shows that the failing call itself clears the output.
    ICalculation* made = reinterpret_cast<ICalculation*>(0x1);
    EXPECT_EQ(gTestCalcClass.CreateCalculation(2, nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
}

TEST(CalcClassTest, TheCalculationIsTheHostsAndDiesWithTheCallersReference)
{
    Framework();
    auto recording = calc_test::MakeRecording();
    const int hostsBefore = calc_test::EnumHosts().alive;
    ICalculation* made = nullptr;
    ASSERT_EQ(gTestCalcClass.CreateCalculation(2, static_cast<IKymarSetCalcData*>(recording.get()), &made), S_OK);
    ASSERT_NE(made, nullptr);
    // The returned face is implemented by the host object, not by the test calculation, so the
    // query went through to the aggregated inner.
    EXPECT_NE(dynamic_cast<calc_test::FakeEnumHost*>(made), nullptr);
    EXPECT_EQ(calc_test::EnumHosts().alive, hostsBefore + 1);
    EXPECT_EQ(gTestCalcsAlive, 1);
    // A single release of the host's face ends everything. That shows the face counts on the outer
    // object and that creation left no reference of its own behind; the host count below confirms
    // the inner went too.
    EXPECT_EQ(made->Release(), 0u);
    EXPECT_EQ(gTestCalcsAlive, 0);
    EXPECT_EQ(calc_test::EnumHosts().alive, hostsBefore);
}

// Checks COM's identity rule across the aggregate: asking any face for IUnknown must give the same
// pointer, whether the calculation or its host implements that face.
TEST(CalcClassTest, EveryHostFaceGivesBackTheCalculationsOwnUnknown)
{
    Framework();
    auto recording = calc_test::MakeRecording();
    Kel::COMPtr<ICalculation> made;
    ASSERT_EQ(gTestCalcClass.CreateCalculation(0, static_cast<IKymarSetCalcData*>(recording.get()),
                                               made.ClearForOutput()),
              S_OK);
    const auto own = Kel::Query<IUnknown>(made.get());
    const auto calc = Kel::Query<IChannelCalc3>(made.get());
    ASSERT_TRUE(calc);
    EXPECT_EQ(Kel::Query<IUnknown>(calc.get()).get(), own.get());
    EXPECT_EQ(Kel::Query<IUnknown>(Kel::Query<IOffLineData>(made.get()).get()).get(), own.get());
    EXPECT_EQ(Kel::Query<IUnknown>(Kel::Query<ICalcEnumHost>(made.get()).get()).get(), own.get());
    // The two older identities are the calculation's own face.
    EXPECT_EQ(Kel::Query<IUnknown>(made.get(), IChannelCalc::iid).get(), static_cast<IUnknown*>(calc.get()));
    EXPECT_EQ(Kel::Query<IUnknown>(made.get(), IChannelCalc2::iid).get(), static_cast<IUnknown*>(calc.get()));
    // Neither the calculation nor the host has this face, so the host's refusal must reach the
    // caller.
    EXPECT_FALSE(Kel::Query<IOnLineDataSink>(made.get()));
}

TEST(CalcClassTest, WithoutAHostTheCalculationRefusesTheHostsFaces)
{
    Framework();
    auto recording = calc_test::MakeRecording();
    calc_test::EnumHosts().refuse = true;
    ICalculation* made = nullptr;
    // Without a host nothing answers ICalculation, so creation ends in E_NOINTERFACE, and the
    // half-usable object must be gone again, as the alive count shows.
    EXPECT_EQ(gTestCalcClass.CreateCalculation(1, static_cast<IKymarSetCalcData*>(recording.get()), &made),
              E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(gTestCalcsAlive, 0);

    // Built directly, because the class object would not hand out a calculation without a host.
    // Hosts must still be refused at this point: the constructor asks for one only once. The
    // switch is set back right afterwards so that later tests get their hosts.
    auto* calc = new TestCalc(gTestCalcClass, static_cast<IKymarSetCalcData*>(recording.get()), 1);
    calc_test::EnumHosts().refuse = false;
    for (const IID& iid : {ICalculation::iid, IOffLineData::iid, ICalcEnumHost::iid, IOnLineDataSink::iid}) {
        void* face = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(calc->QueryInterface(iid, &face), E_NOINTERFACE);
        EXPECT_EQ(face, nullptr);
    }
    // The enumerator class itself is registered; the call fails because there is no host to
    // receive an enumerator.
    EXPECT_EQ(calc->SetEnumClass(gPlainClass.Descriptor().classId), E_FAIL);
    EXPECT_EQ(calc->Release(), 0u);
}

TEST(CalcClassTest, ARunTimeClassRegistersItsSettingsClassAndLeavesTheModuleList)
{
    Framework();
    static constexpr GUID kRunTime = MakeGuid("0B7C1E52-3D4A-4F60-9E21-7A5C3B2D1E42");
    CalcDescriptor descriptor{u"Later", u"Made at run time", 0, &kRunTime, 0, 1};
    // Unlike the static class objects, this one is created with new and really counts: it starts
    // at 1, goes to 2 and back, and deletes itself at 0.
    auto* made = new CalcClassRefCounted<TestCalc>(descriptor);
    Kel::COMPtr<IPersistClassObject> settings;
    EXPECT_EQ(Framework().objects.GetClassObject(CalcSettingsClassId(descriptor), IPersistClassObject::iid,
                                                 settings.ClearForOutputVoid()),
              S_OK);
    // Compares addresses, so the framework must return this very settings object and not another
    // of the same kind.
    EXPECT_EQ(settings.get(), static_cast<IPersistClassObject*>(&made->Settings()));
    EXPECT_EQ(made->AddRef(), 2u);
    EXPECT_EQ(made->Release(), 1u);
    EXPECT_EQ(made->Release(), 0u);
    // Walks the whole module list after the deletion. An entry left behind would point to a
    // destroyed object. The pointer is only compared.
    for (QuonClassObject* object = QuonClassObject::Head(); object; object = object->Next())
        EXPECT_NE(object->GetInterface(), static_cast<IQuonClassObject*>(static_cast<ICalculationClass*>(made)));
    // The framework still holds the settings class.
    EXPECT_EQ(Framework().objects.UnregisterClassObject(settings), S_OK);
}

// ---- settings from streams ----

std::vector<uint8_t> WrittenSettings(const std::vector<float>& values)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner scope destroys the stream before the bytes are copied out, so anything it
        // writes on closing is included.
        Kel::BinOutStreamImpl out(&buffer, false, false, Framework().Services());
        TestSettings settings;
        settings.values = values;
        settings.Write(&out);
    }
    return {buffer.Data(), buffer.Data() + buffer.Size()};
}

// Returns the result of the read and fills made separately, since a failed read can still hand out
// an object. Callers must check the result, not just the pointer.
HRESULT ReadSettings(const std::vector<uint8_t>& bytes, Kel::COMPtr<IPersistObject>& made)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, Framework().Services());
    return gTestCalcClass.Settings().CreateFromStream(0, &in, made.ClearForOutput());
}

TEST(CalcClassTest, SettingsComeFromAStreamAndStayOutWhenTheReadFails)
{
    Framework();
    const std::vector<uint8_t> whole = WrittenSettings({1.5f, -2.0f, 3.25f});
    Kel::COMPtr<IPersistObject> made;
    ASSERT_EQ(ReadSettings(whole, made), S_OK);
    ASSERT_TRUE(made);
    // All three numbers are exact in binary, so comparing with == is sound.
    EXPECT_EQ(static_cast<TestSettings*>(made.get())->values, (std::vector<float>{1.5f, -2.0f, 3.25f}));

    // Cut inside the values: the object is handed out with the failure.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 2);
    const HRESULT hr = ReadSettings(cut, made);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(made);

    Kel::COMPtr<IUnknown> empty;
    EXPECT_EQ(gTestCalcClass.Settings().CreateInstance(nullptr, IPersistObject::iid, empty.ClearForOutputVoid()), S_OK);
    EXPECT_TRUE(empty);
}

TEST(CalcClassTest, DamagedSettingsStreamsFailThroughTheStreamNeverThrowing)
{
    Framework();
    const std::vector<uint8_t> whole = WrittenSettings({1, 2, 3, 4});
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(59);
    // Tries every shorter prefix, the empty one included. The length is printed on failure to show
    // where the read went wrong.
    for (size_t length = 0; length < whole.size(); ++length) {
        Kel::COMPtr<IPersistObject> made;
        EXPECT_TRUE(FAILED(ReadSettings({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)}, made)))
            << length;
    }
    // A bad version or count is thrown inside the read and comes back as its code: the
    // version, the count and its negation stand before the four values.
    const size_t version = whole.size() - 4 * 4 - 12;
    std::vector<uint8_t> damaged = whole;
    damaged[version] = 2;
    Kel::COMPtr<IPersistObject> refused;
    EXPECT_EQ(ReadSettings(damaged, refused), static_cast<HRESULT>(0x80048204));
    // Starts again from the intact bytes, so that only the count check can fail this time.
    damaged = whole;
    // Eight bytes past the version lies the negated count. Flipping one bit there leaves the count
    // at 4 but breaks the agreement between the two, which gives a different code from the bad
    // version.
    damaged[version + 8] ^= 1;
    EXPECT_EQ(ReadSettings(damaged, refused), static_cast<HRESULT>(0x80048203));
    for (int round = 0; round < 200; ++round) {
        damaged = whole;
        // The mask runs from 1 to 255 and is never 0, so the chosen byte really changes.
        damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        Kel::COMPtr<IPersistObject> made;
        // Success is allowed here: damage inside a float just gives another number. The only
        // demand is that no exception leaves the read.
        EXPECT_NO_THROW(ReadSettings(damaged, made));
    }
    std::vector<uint8_t> noise(64);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    Kel::COMPtr<IPersistObject> made;
    // Random bytes have to be refused. With the fixed seed they are the same 64 on each run, so
    // the outcome does not depend on luck.
    EXPECT_TRUE(FAILED(ReadSettings(noise, made)));
}

} // namespace

} // namespace calc_framework_test
