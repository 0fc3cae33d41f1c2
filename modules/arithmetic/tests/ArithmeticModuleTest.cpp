// The built module as the program meets it: copied into a run tree of the test's own, loaded by
// the extension manager for a fake application over the framework's services, and asked for its
// classes by category and id; the calculation it offers computes a channel from an expression.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <utility>
#include <vector>

#include "app/shell/ExtensionEntry.h"
#include "app/shell/ExtensionManager.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/framework/CalcProtocol.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/interfaces/CalcSettingsInterfaces.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Number 0 of this family is the calculation class and number 1 its settings object; the tests
// below rely on both numbers.
constexpr GUID kArithmeticFamily = MakeGuid("C3397303-5AAD-11D3-AB07-00A0CC40B4CE");
// Number 0 of this family is the enumerator class that takes a whole expression as its parameter
// text.
constexpr GUID kCompositeFamily = MakeGuid("88736FEF-F85F-4B09-862A-B4E59B348DE4");

// Gives the module the test framework's own factory and id service, so whatever the module
// registers lands in the same objects that IdOf and Category ask later.
class Application final : public app_test::FakeQuonApplication {
public:
    // The pointer goes out without an added reference, as in GetDynamicIdFactory below. Both
    // services belong to the test framework.
    HRESULT GetObjectFactory(IObjectFactory** factory) override
    {
        *factory = &calc_test::CalcTestFramework::Get().objects;
        return S_OK;
    }
    // IdOf must ask this same service: a family's number is given out at run time, and another
    // service could give the same GUID a different number.
    HRESULT GetDynamicIdFactory(IDynamicIdFactory** ids) override
    {
        *ids = &calc_test::CalcTestFramework::Get().ids;
        return S_OK;
    }
    HRESULT GetFileVersion(ULONG* high, ULONG* low) override
    {
        *high = 0x00050000;
        *low = 0;
        return S_OK;
    }
};

// Builds a class id from the family's run-time number in the upper 16 bits and the class number in
// the lower 16. A family numbered 3 with class number 1 gives 0x00030001. The ids cannot be
// constants, because the upper half is known only once the service has answered.
TQuonId IdOf(const GUID& family, uint16_t number)
{
    // Zero to begin with, because the call's result is not checked: if nothing is written, the id
    // is just the class number.
    unsigned short dynamic = 0;
    calc_test::CalcTestFramework::Get().ids.GetDynamicId(&family, &dynamic);
    return static_cast<TQuonId>(dynamic) << 16 | number;
}

// Collects the ids of the class objects registered under a category, fetching them one at a time.
// A failed lookup or a missing enumerator gives an empty list, which the callers' searches then
// report as a class not found.
std::vector<TQuonId> Category(const GUID& category)
{
    std::vector<TQuonId> ids;
    Kel::COMPtr<IEnumClassObjects> found;
    if (FAILED(calc_test::CalcTestFramework::Get().objects.EnumCategory(&category, found.ClearForOutput())) || !found)
        return ids;
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        TQuonId id = 0;
        next->GetClassId(&id);
        ids.push_back(id);
        // Next hands over a reference with each object; it is given back here once the id has been
        // read.
        next->Release();
    }
    return ids;
}

class ArithmeticModuleTest : public TempFolderTest {
protected:
    // Runs before the suite's first test and leaves its verdict in loaded. An assertion here would
    // not point at a single test, so each test asserts the flag itself before it touches any
    // class.
    static void SetUpTestSuite()
    {
        // Loaded once: the module stays in the process as in the program.
        static TempFolder tree("kymar-arith-module");
        const fs::path folder = fs::path(tree.PathOf("Essential Files/Standard Extensions"));
        fs::create_directories(folder);
        // ARITHMETIC_MODULE is the path of the built module, defined outside this source. The copy
        // leaves the build's own file untouched.
        fs::copy_file(ARITHMETIC_MODULE, folder / "Arithmetic.kyxmod", fs::copy_options::overwrite_existing);
        static Application application;
        // Allocated and never deleted, so no manager destructor runs at process exit, while the
        // module's class objects may still be registered with the shared factory.
        static auto* manager = new ExtensionManager(&application);
        // Kept in a named string so that the buffer lives through the call below. The cast there
        // needs a WCHAR of 16 bits, the width of char16_t.
        const std::u16string path = (folder / "Arithmetic.kyxmod").u16string();
        manager->InstallExtension(reinterpret_cast<LPCWSTR>(path.c_str()), 0x000D0014, 0, VARIANT_TRUE);
        // The size is tested first, so front() is never called on an empty list. An entry that
        // exists but was disabled counts as not loaded.
        loaded = manager->Entries().size() == 1 && !manager->Entries().front()->IsDisabled();
    }

    static inline bool loaded = false;
};

TEST_F(ArithmeticModuleTest, TheModuleRegistersItsClassesByCategory)
{
    ASSERT_TRUE(loaded);
    const auto calculations = Category(kCalculationClassCategory);
    EXPECT_NE(std::find(calculations.begin(), calculations.end(), IdOf(kArithmeticFamily, 0)), calculations.end());
    const auto settings = Category(kCalcSettingsCategory);
    EXPECT_NE(std::find(settings.begin(), settings.end(), IdOf(kArithmeticFamily, 1)), settings.end());
    // The category is read from the shared factory, so an enumerator class registered by anything
    // else in this process would also count here and break the exact size below.
    const auto enums = Category(kCalcEnumClassCategory);
    // One class object per row of the class table, each under its family and number.
    EXPECT_EQ(enums.size(), static_cast<size_t>(kCalcEnumRowCount));
    // The count shows a class object too many, this loop names the row that is missing; neither
    // check would do alone.
    for (const CalcEnumClassRow& row : CalcEnumClassTable())
        EXPECT_NE(std::find(enums.begin(), enums.end(), IdOf(CalcFamilyGuid(row.family), row.number)), enums.end())
            << Kel::String(row.name).NarrowText();
    EXPECT_NE(std::find(enums.begin(), enums.end(), IdOf(kCompositeFamily, 0)), enums.end());
}

// Each enumerator class of the category by its name, with the call names an expression knows it by.
std::vector<std::pair<Kel::String, std::vector<Kel::String>>> EnumClassNames()
{
    std::vector<std::pair<Kel::String, std::vector<Kel::String>>> names;
    Kel::COMPtr<IEnumClassObjects> found;
    if (FAILED(calc_test::CalcTestFramework::Get().objects.EnumCategory(&kCalcEnumClassCategory,
                                                                       found.ClearForOutput())) ||
        !found)
        return names;
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IQuonClassObject> object;
        // Attach takes over the reference that Next gave, so the object is released at the end of
        // each pass, including the one cut short by continue.
        object.Attach(next);
        auto described = Kel::Query<ICalcEnumClass2>(object.get());
        // A class object without this interface has no name to ask for and is left out of the
        // list.
        if (!described)
            continue;
        Kel::COMPtr<IAutoKelString> name;
        described->GetName(name.ClearForOutput());
        std::vector<Kel::String> aliases;
        // Only classes that offer this interface have call names; the others stay in the result
        // with an empty alias list.
        if (auto function = Kel::Query<ICalcNumericParamsFuncClass>(object.get())) {
            int32_t count = 0;
            function->GetCallNameCount(&count);
            for (int32_t i = 0; i < count; ++i) {
                Kel::COMPtr<IAutoKelString> alias;
                function->GetCallName(i, alias.ClearForOutput());
                aliases.emplace_back(alias.get());
            }
        }
        names.emplace_back(Kel::String(name.get()), std::move(aliases));
    }
    return names;
}

TEST_F(ArithmeticModuleTest, TheModuleOffersTheEventClassesWithTheirAliases)
{
    ASSERT_TRUE(loaded);
    const auto names = EnumClassNames();
    struct Expected {
        const char16_t* name;
        std::vector<const char16_t*> aliases;
    };
    // The order of the aliases matters, since they are compared index by index with GetCallName.
    // The class's own name is not repeated among them.
    const Expected expected[] = {
        {u"EventInterpolator", {u"EventInterp", u"EvInterp"}},
        {u"EventPeriod", {u"ePeriod", u"EventFrequency", u"eFreq", u"EventRate", u"eRate"}},
        {u"EventMax",
         {u"eMax", u"EventMin", u"eMin", u"EventHeight", u"eHeight", u"EventOTMPTTM", u"eOTMPTTM", u"EventMean",
          u"eMean", u"EventVariance", u"eVariance", u"EventIntegral", u"eIntegral", u"EventMaxDerivative",
          u"eMaxDeriv", u"EventMinDerivative", u"eMinDeriv"}},
        {u"EventCount", {u"eCount"}},
        {u"NaNEventSkip", {u"nanskip", u"skipnan"}},
    };
    for (const Expected& e : expected) {
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&](const auto& entry) { return entry.first == Kel::String(e.name); });
        // Has to stop the test, not just record a failure: the next lines read through found, and
        // the loop after them indexes by the expected size.
        ASSERT_NE(found, names.end()) << Kel::String(e.name).NarrowText();
        ASSERT_EQ(found->second.size(), e.aliases.size()) << Kel::String(e.name).NarrowText();
        for (size_t i = 0; i < e.aliases.size(); ++i)
            EXPECT_EQ(found->second[i], Kel::String(e.aliases[i])) << Kel::String(e.name).NarrowText();
    }
}

TEST_F(ArithmeticModuleTest, TheModulesCompositeComputesAnExpression)
{
    ASSERT_TRUE(loaded);
    auto recording = calc_test::MakeRecording(3);
    recording->AddRecord({10});
    Kel::COMPtr<ICalcEnumClass2> composite;
    ASSERT_EQ(calc_test::CalcTestFramework::Get().objects.GetClassObject(IdOf(kCompositeFamily, 0), ICalcEnumClass2::iid,
                                                                      composite.ClearForOutputVoid()),
              S_OK);
    Kel::COMPtr<ICalcEnum> made;
    ASSERT_EQ(composite->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // The expression is set before Start, which then receives one source for each channel it
    // reads.
    EXPECT_EQ(made->SetParams(Kel::String(u"(Ch1-Ch2)*0.5").Interface(), &flags), S_OK);
    auto a = calc_test::MakeArraySource({3, 5, 7});
    auto b = calc_test::MakeArraySource({1, 1, 1});
    // In the order of the channels in the expression: a stands for Ch1 and b for Ch2. The first
    // value is (3-1)*0.5 = 1, the last (7-1)*0.5 = 3.
    IUnknown* sources[2] = {a.source.get(), b.source.get()};
    IAutoKelString* units[2] = {nullptr, nullptr};
    ASSERT_EQ(made->Start(0, 2, sources, units, 0.001, 0), S_OK);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    ASSERT_TRUE(values);
    float out[3] = {};
    int32_t fetched = 0;
    values->Next(3, out, &fetched);
    ASSERT_EQ(fetched, 3);
    // Exact comparison is sound here, as these small whole numbers and the factor 0.5 have exact
    // float forms.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
}

TEST_F(ArithmeticModuleTest, TheModulesCompositeFiltersThroughTheModulesResamplers)
{
    ASSERT_TRUE(loaded);
    // Eight seconds at 1 kHz, long enough to leave a wide middle stretch after both ends are set
    // aside.
    const int32_t n = 8000;
    auto recording = calc_test::MakeRecording(3);
    recording->AddRecord({n});
    Kel::COMPtr<ICalcEnumClass2> composite;
    ASSERT_EQ(calc_test::CalcTestFramework::Get().objects.GetClassObject(IdOf(kCompositeFamily, 0), ICalcEnumClass2::iid,
                                                                      composite.ClearForOutputVoid()),
              S_OK);
    Kel::COMPtr<ICalcEnum> made;
    ASSERT_EQ(composite->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // The cutoff of 50 Hz lies well between the two tones of the input.
    ASSERT_EQ(made->SetParams(Kel::String(u"Lowpass(Ch1,50)").Interface(), &flags), S_OK);
    // 10 Hz and 200 Hz at 1 kHz: the low-pass keeps the first and removes the second.
    std::vector<float> input(n);
    for (int32_t i = 0; i < n; ++i)
        input[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * 10 * i * 0.001) +
                                                           std::sin(2 * std::numbers::pi * 200 * i * 0.001));
    auto source = calc_test::MakeArraySource(input);
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    ASSERT_EQ(made->Start(0, 1, sources, units, 0.001, 0), S_OK);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    std::vector<float> out(n);
    int32_t fetched = 0;
    values->Next(n, out.data(), &fetched);
    ASSERT_EQ(fetched, n);
    // The first and last 1000 samples are skipped, because a filter lacks neighbours on one side
    // there. The step of 37 shares no factor with the 100-sample period of the 10 Hz tone, so the
    // checks fall on many phases. Comparing at the same index also rules out a delay: one sample
    // late would be off by up to 0.063, beyond the tolerance of 0.02.
    for (int32_t i = 1000; i < n - 1000; i += 37)
        EXPECT_NEAR(out[static_cast<size_t>(i)], std::sin(2 * std::numbers::pi * 10 * i * 0.001), 0.02) << i;
}

TEST_F(ArithmeticModuleTest, TheModulesCompositeIntegratesAndShifts)
{
    ASSERT_TRUE(loaded);
    auto recording = calc_test::MakeRecording(3);
    // Half a second per sample, the same interval that Start gets below; the expected values
    // depend on it.
    recording->AddRecord({6}, 0.5);
    Kel::COMPtr<ICalcEnumClass2> composite;
    ASSERT_EQ(calc_test::CalcTestFramework::Get().objects.GetClassObject(IdOf(kCompositeFamily, 0), ICalcEnumClass2::iid,
                                                                      composite.ClearForOutputVoid()),
              S_OK);
    struct Case {
        const char16_t* expression;
        std::vector<float> expected;
    };
    // With 0.5 s per sample, Integrate adds 2*0.5 = 1, then 4*0.5 = 2, giving 1, 3, 6. Shift by 1
    // second moves the data two samples later and fills the gap with the first value. IntegrateAbs
    // sums |2-7|*0.5 = 2.5 and |4-7|*0.5 = 1.5 to 4, then starts again after each second, that is
    // every two samples.
    const Case cases[] = {
        {u"Integrate(Ch1)", {1, 3, 6, 10, 15, 21}},
        {u"SimpleIntegral(Ch1)", {1, 3, 6, 10, 15, 21}},
        {u"Shift(Ch1,1)", {2, 2, 2, 4, 6, 8}},
        {u"IntegrateAbs(Ch1-7,\"timed\",1)", {2.5, 4, 0.5, 1, 1.5, 4}},
    };
    for (const Case& c : cases) {
        // A new enumerator for each case, so no running sum or parameter carries over from the
        // expression before.
        Kel::COMPtr<ICalcEnum> made;
        ASSERT_EQ(composite->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
        int32_t flags = 0;
        ASSERT_EQ(made->SetParams(Kel::String(c.expression).Interface(), &flags), S_OK);
        auto source = calc_test::MakeArraySource({2, 4, 6, 8, 10, 12});
        IUnknown* sources[1] = {source.source.get()};
        IAutoKelString* units[1] = {nullptr};
        ASSERT_EQ(made->Start(0, 1, sources, units, 0.5, 0), S_OK);
        auto values = Kel::Query<IEnumFloatEx>(made.get());
        std::vector<float> out(6);
        int32_t fetched = 0;
        values->Next(6, out.data(), &fetched);
        ASSERT_EQ(fetched, 6) << Kel::String(c.expression).NarrowText();
        // Whole vectors are compared exactly; every value is a multiple of 0.5 and so has an exact
        // float form.
        EXPECT_EQ(out, c.expected) << Kel::String(c.expression).NarrowText();
    }
}

TEST_F(ArithmeticModuleTest, TheModulesCyclicMeasuresReadThePeakFindersEvents)
{
    ASSERT_TRUE(loaded);
    const int32_t n = 5000;
    auto recording = calc_test::MakeRecording(3);
    recording->AddRecord({n});
    Kel::COMPtr<ICalcEnumClass2> composite;
    ASSERT_EQ(calc_test::CalcTestFramework::Get().objects.GetClassObject(IdOf(kCompositeFamily, 0), ICalcEnumClass2::iid,
                                                                      composite.ClearForOutputVoid()),
              S_OK);
    Kel::COMPtr<ICalcEnum> made;
    ASSERT_EQ(composite->CreateEnum(recording.get(), made.ClearForOutput()), S_OK);
    int32_t flags = 0;
    // Three functions nested: the peak finder yields events, EventPeriod measures the time between
    // them, and EvInterp fills in the samples between events. EvInterp is one of
    // EventInterpolator's call names.
    ASSERT_EQ(made->SetParams(Kel::String(u"EvInterp(EventPeriod(peakcyc(Ch1,0.5)))").Interface(), &flags), S_OK);
    // 2 Hz at 1000 samples per second: the first peak at tick 125.
    std::vector<float> input(n);
    for (int32_t i = 0; i < n; ++i)
        input[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * 2 * i * 0.001));
    auto source = calc_test::MakeArraySource(input);
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    ASSERT_EQ(made->Start(0, 1, sources, units, 0.001, 0), S_OK);
    auto values = Kel::Query<IEnumFloatEx>(made.get());
    ASSERT_TRUE(values);
    std::vector<float> out(n);
    int32_t fetched = 0;
    values->Next(n, out.data(), &fetched);
    ASSERT_EQ(fetched, n);
    // Before the first peak there is no event to take a value from, so the output is NaN. It needs
    // isnan, since NaN is unequal even to itself.
    EXPECT_TRUE(std::isnan(out[100]));
    // At the first peak the period is already known, though it ends only with the next peak at
    // tick 625: 500 samples of 1 ms are 0.5 s.
    EXPECT_NEAR(out[125], 0.5f, 1e-4);
    // Tick 3000 lies between the peaks at 2625 and 3125, so this value comes from the
    // interpolation.
    EXPECT_NEAR(out[3000], 0.5f, 1e-4);
}

TEST_F(ArithmeticModuleTest, TheModulesCalculationTakesSettingsMadeByAutomation)
{
    ASSERT_TRUE(loaded);
    auto& objects = calc_test::CalcTestFramework::Get().objects;
    Kel::COMPtr<IPersistObject> settings;
    ASSERT_EQ(objects.CreateObject(nullptr, IdOf(kArithmeticFamily, 1), IPersistObject::iid,
                                   settings.ClearForOutputVoid()),
              S_OK);
    // A second interface of the same settings object: what is written through it is what
    // SetSettings receives below.
    auto setter = Kel::Query<Kel::ISetCalcFromString>(settings.get());
    ASSERT_TRUE(setter);
    setter->SetAll(Kel::String(u"(Ch1-Ch2)*0.5").Interface(), Kel::String(u"V").Interface(), 10, -10, 3, 0x40000000);
    Kel::COMPtr<ICalculationClass> calcClass;
    ASSERT_EQ(objects.GetClassObject(IdOf(kArithmeticFamily, 0), ICalculationClass::iid, calcClass.ClearForOutputVoid()),
              S_OK);
    Kel::COMPtr<IAutoKelString> name;
    calcClass->GetName(name.ClearForOutput());
    EXPECT_EQ(Kel::String(name.get()), Kel::String(u"Arithmetic"));
    auto recording = calc_test::MakeRecording(3);
    recording->AddRecord({10});
    Kel::COMPtr<ICalculation> calculation;
    // The channel index counts from zero, so 2 is the third channel, which the expression does not
    // read.
    ASSERT_EQ(calcClass->CreateCalculation(2, static_cast<IKymarSetCalcData*>(recording.get()),
                                           calculation.ClearForOutput()),
              S_OK);
    auto channelCalc = Kel::Query<IChannelCalc3>(calculation.get());
    ASSERT_TRUE(channelCalc);
    EXPECT_EQ(channelCalc->SetSettings(settings.get(), VARIANT_TRUE), S_OK);
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(channelCalc->GetCalcText(0, text.ClearForOutput()), S_OK);
    // The calculation's text is the expression as it was set, with an equals sign in front.
    EXPECT_EQ(Kel::String(text.get()), Kel::String(u"=(Ch1-Ch2)*0.5"));
}

} // namespace
