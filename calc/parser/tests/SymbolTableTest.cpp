// The functions registered enumerator classes offer: their names and aliases, variant
// indices, source and argument texts, and the rule that the first name registered wins.
#include <memory>
#include <string>
#include <vector>

#include "calc/enums/ArithEnums.h"
#include "calc/framework/CalcEnumClass.h"
#include "calc/parser/tests/ParserTestSupport.h"
#include "framework/client/QuonAccess.h"

namespace calc_parser_test {
namespace {

using namespace CalcParser;

// Registered with the test program's other class objects, as a module's are.
CalcEnums::CalcEnumNumericParamsClass<ArithEnums::ConstEnum> gPeakCycClass(CalcEnumRow::PeakCycEnum);
CalcEnums::CalcEnumNumericParamsClass<ArithEnums::ConstEnum> gEventMaxClass(CalcEnumRow::EventMax);

// A class a later module might register.
class TestFunctionClass final : public ICalcNumericParamsFuncClass, public IQuonClassObject {
public:
    // info is what GetFunctionInfo answers; a failing code makes a class that is registered but
    // cannot describe itself.
    TestFunctionClass(uint16_t number, const char16_t* name, std::vector<std::u16string> aliases, uint32_t flags,
                      HRESULT info = S_OK)
        : m_number(number), m_name(name), m_aliases(std::move(aliases)), m_flags(flags), m_info(info)
    {
    }

    // The object has two interface bases, so the pointer must be cast to the one asked for.
    // IUnknown is answered by the same base as ICalcNumericParamsFuncClass, which keeps the
    // object's identity stable. An unknown id clears the output and gives E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == ICalcNumericParamsFuncClass::iid)
            *object = static_cast<ICalcNumericParamsFuncClass*>(this);
        else if (riid == IQuonClassObject::iid)
            *object = static_cast<IQuonClassObject*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    // The count is constant and Release does not delete: the fixture's unique_ptr owns the object.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // The GUID is the same for all objects of this class, so the number has to differ between
    // those registered together.
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = QuonIdOf(MakeGuid("6B1F0E52-3C1D-4E57-9A51-0D7C2E9B1A01"), m_number);
        return S_OK;
    }
    HRESULT GetCategory(const GUID** category) override
    {
        *category = &kCalcEnumClassCategory;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* name) override { return *name = nullptr, E_NOTIMPL; }

    HRESULT GetCallNameCount(int32_t* count) override
    {
        *count = static_cast<int32_t>(m_aliases.size());
        return S_OK;
    }
    HRESULT GetCallName(int32_t index, IAutoKelString** name) override
    {
        // An index outside the count given by GetCallNameCount makes at() throw.
        return ShareCalcText(Kel::String(m_aliases.at(static_cast<size_t>(index))), name);
    }
    HRESULT GetFunctionInfo(IAutoKelString** name, TQuonId* id, int32_t* maxArgs, int32_t* minArgs,
                            uint32_t* flags) override
    {
        // Leaves before the outputs are written, so a caller must not read them after a failure.
        if (FAILED(m_info))
            return m_info;
        ShareCalcText(Kel::String(m_name), name);
        GetClassId(id);
        *maxArgs = 2;
        *minArgs = 1;
        *flags = m_flags;
        return S_OK;
    }
    // Indices 0 and 1 match the maximum of two arguments in GetFunctionInfo. The outputs may be
    // null, and each is then left out.
    HRESULT GetParamInfo(int32_t index, double* maximum, double* minimum, IAutoKelString** name) override
    {
        if (index < 0 || index > 1)
            return E_INVALIDARG;
        if (maximum)
            *maximum = 10;
        if (minimum)
            *minimum = 0;
        if (name)
            ShareCalcText(Kel::String(index == 0 ? u"Input" : u"Gain"), name);
        return S_OK;
    }

    // Registering and unregistering both go through this pointer, so the factory is given the same
    // address twice.
    IQuonClassObject* Face() { return this; }

private:
    uint16_t m_number;
    const char16_t* m_name;
    std::vector<std::u16string> m_aliases;
    uint32_t m_flags;
    HRESULT m_info;
};

class RegisteredFunctionTest : public ParserTest {
protected:
    // The classes are unregistered and the table cleared while m_added still owns the objects;
    // m_added is destroyed after TearDown, and a table kept past that could hold pointers to dead
    // objects.
    void TearDown() override
    {
        for (const auto& added : m_added)
            GetObjectFactory()->UnregisterClassObject(added->Face());
        ClearSymbolTable();
        ParserTest::TearDown();
    }
    // A class registered after the program's own; the table is built again on the next
    // parse. The fixture keeps it while the table holds it.
    template <typename... Args>
    void Register(Args&&... args)
    {
        m_added.push_back(std::make_unique<TestFunctionClass>(std::forward<Args>(args)...));
        ASSERT_EQ(GetObjectFactory()->RegisterClassObject(m_added.back()->Face()), S_OK);
        ClearSymbolTable();
    }

    std::vector<std::unique_ptr<TestFunctionClass>> m_added;
};

TEST_F(ParserTest, RegisteredNamesCarryTheirVariantIndex)
{
    // The number after the arguments is the variant: -1 for the class's own name, otherwise the
    // position among its aliases, as with eMax at 0 and EventMin at 1. peakcyc also puts its
    // source text in front, in lower case and without blanks, so "Ch1 + Ch2" becomes "ch1+ch2".
    const std::vector<std::pair<const char16_t*, std::u16string>> cases = {
        {u"EventMax(Ch1,Ch2)", u"Ch1, Ch2, EventMax{-1}"}, {u"eMax(Ch1,Ch2)", u"Ch1, Ch2, eMax{0}"},
        {u"EMAX(Ch1,Ch2)", u"Ch1, Ch2, EMAX{0}"},          {u"EventMin(Ch1,Ch2)", u"Ch1, Ch2, EventMin{1}"},
        {u"EventHeight(Ch1,Ch2)", u"Ch1, Ch2, EventHeight{3}"},
        {u"peakcyc(Ch1 + Ch2, 0.5)", u"Ch1, Ch2, B21, peakcyc{ch1+ch2|0|0.5}"},
        {u"peakcyc($src1,1)", u"$src1, peakcyc{$$unknown|0|1}"},
        {u"PeakCycEnum(RCh1,1,2,3)", u"RCh1, PeakCycEnum{rch1|-1|1|2|3}"},
    };
    for (const auto& [text, list] : cases) {
        const Parsed parsed = Parse(text);
        ASSERT_EQ(parsed.hr, S_OK) << std::string(parsed.error.begin(), parsed.error.end());
        EXPECT_EQ(Describe(parsed.list), list);
    }
    const Parsed height = Parse(u"EventHeight(Ch1,Ch2)");
    EXPECT_EQ(height.list[2]->GetSourceCount(), 2);
    // An alias gives a node of the same class; the variant alone tells EventHeight from EventMax.
    EXPECT_EQ(height.list[2]->classId, ClassIdOf(CalcEnumRow::EventMax));
}

TEST_F(ParserTest, RegisteredFunctionsCheckTheirArguments)
{
    // Each error stands just after the opening bracket, 8 for "peakcyc(" and 5 for "eMax(",
    // whichever argument is at fault. The message uses the name as called. In the first row -2 is
    // below the minimum of -1.
    const std::vector<std::tuple<const char16_t*, std::u16string, int32_t>> cases = {
        {u"peakcyc(Ch1,1,2,-2)", u"peakcyc: Reset Time (seconds) parameter error: max value is 1.79769313486232e+308, "
                                 u"min value is -1.", 8},
        {u"peakcyc(Ch1,\"x\")", u"peakcyc: MinHeight (physical units) parameter error: expected Number.", 8},
        {u"peakcyc()", u"peakcyc requires 1 source followed by up to 3 optional numeric parameters\r\n Usage:\r\n"
                       u"peakcyc(Source,MinHeight (physical units),MinPeriod (seconds),Reset Time (seconds)).", 8},
        {u"eMax(Ch1)", u"eMax requires 2 sources followed by up to 0 optional numeric parameters\r\n Usage:\r\n"
                       u"eMax(DataSource,EventSource).", 5},
        {u"eMax(Ch1,\"a\")", u"eMax: EventSource parameter error: expected a data source.", 5},
    };
    for (const auto& [text, message, position] : cases) {
        const Parsed parsed = Parse(text);
        EXPECT_EQ(parsed.hr, E_FAIL);
        EXPECT_EQ(parsed.error, message);
        EXPECT_EQ(parsed.position, position);
    }
}

TEST_F(RegisteredFunctionTest, TheFirstRegistrationOfANameWins)
{
    // Both the name and the alias are taken already by the program's own classes, and this class
    // comes later, so neither lookup may reach it.
    Register(1, u"Smooth", std::vector<std::u16string>{u"peakcyc"}, 0u);
    const Parsed parsed = Parse(u"smooth(Ch1,11)");
    ASSERT_EQ(parsed.hr, S_OK);
    EXPECT_EQ(Describe(parsed.list), u"Ch1, smooth{11}");
    EXPECT_EQ(parsed.list[1]->classId, ClassIdOf(CalcEnumRow::CombFilter2));
    EXPECT_EQ(Describe(Parse(u"peakcyc(Ch1,1)").list), u"Ch1, peakcyc{ch1|0|1}");
}

TEST_F(RegisteredFunctionTest, AClassThatCannotDescribeItselfIsLeftOut)
{
    // The failing info keeps out the alias as well as the name.
    Register(2, u"Broken", std::vector<std::u16string>{u"brk"}, 0u, E_FAIL);
    Register(3, u"Scaled", std::vector<std::u16string>{u"sc"}, kFunctionFlagBit29);
    EXPECT_EQ(Parse(u"Broken(Ch1)").error, u"'Broken' not understood.");
    EXPECT_EQ(Parse(u"brk(Ch1)").error, u"'brk' not understood.");
    // Without the variant flag an alias is the same function; bit 29 puts the argument
    // text in front.
    const Parsed scaledCall = Parse(u"sc( Ch1 , 2 )");
    ASSERT_EQ(scaledCall.hr, S_OK);
    // The parameters are the argument text "ch1,2" and then the number 2; the source is a node of
    // its own, and no variant index appears.
    EXPECT_EQ(Describe(scaledCall.list), u"Ch1, sc{ch1,2|2}");
    // 11 is above the 10 that GetParamInfo gives for index 1, Gain.
    EXPECT_EQ(Parse(u"Scaled(Ch1,11)").error, u"Scaled: Gain parameter error: max value is 10, min value is 0.");
}

} // namespace
} // namespace calc_parser_test
