// What the nodes do when applied: parameter texts, folding of functions, argument checks
// with their texts, numbers as parameter texts write them, and making enumerators.
#include <string>
#include <vector>

#include "base/text/StrStream.h"
#include "calc/enums/ArithEnums.h"
#include "calc/parser/tests/ParserTestSupport.h"
#include "calc/testing/FakeRecording.h"

namespace calc_parser_test {
namespace {

using namespace CalcParser;

// Runs expression texts through the parser and compares what comes out: on success the symbol
// list, rendered by Describe as one line of text, on failure the message and its position. Two
// table-driven helpers carry the bulk of the cases; other tests reach into a parsed list to check
// source counts, class ids and the making of enumerators. The number formatter, the text
// normaliser and the list's growth are tested by direct calls. In rendered lists operands precede
// their operator, U and B stand before one-source and two-source codes, and braces hold the
// parameter text.
struct ListCase {
    const char16_t* text;
    std::u16string list;
};

// A text that fails to parse ends the whole table, because the fatal assertion returns from this
// helper; a list that merely differs is recorded and the next case still runs. The calling test
// continues in both cases.
void ExpectLists(const std::vector<ListCase>& cases)
{
    for (const ListCase& c : cases) {
        // Narrows each UTF-16 unit to one char, which keeps the trace legible only for ASCII
        // expressions.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const Parsed parsed = Parse(c.text);
        ASSERT_EQ(parsed.hr, S_OK) << std::string(parsed.error.begin(), parsed.error.end());
        EXPECT_EQ(Describe(parsed.list), c.list);
    }
}

// The position is a 0-based index into the text. In every case below it is the character just
// after the function's opening bracket, whichever argument is at fault: 7 for Smooth(Ch1,2), where
// the bracket is at 6.
struct NodeErrorCase {
    const char16_t* text;
    // An owning string rather than a pointer, since two cases build their message at run time from
    // a shared usage text.
    std::u16string message;
    int32_t position;
};

// Uses only non-fatal checks, so every case runs even after an earlier one has failed.
void ExpectErrors(const std::vector<NodeErrorCase>& cases)
{
    for (const NodeErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.hr, E_FAIL);
        EXPECT_EQ(parsed.error, c.message);
        EXPECT_EQ(parsed.position, c.position);
    }
}

// Numbers after the source move into the parameter text, joined by bars, and an omitted one leaves
// no field, hence Smooth{}. A number in the source place stays in the list as an operand and is
// not folded: Smooth(3,11) gives 3, Smooth{11}. An operator with one constant swallows it, so
// Ch1*2 becomes code 9 with 2 inside the node. Node names keep the spelling of the expression.
TEST_F(ParserTest, FunctionsWithNumericParametersWriteThemInOrder)
{
    ExpectLists({
        {u"Diff(Ch1,7,2)", u"Ch1, Diff{7|2}"},
        {u"differentiate(Ch1,5,1,2)", u"Ch1, differentiate{5|1|2}"},
        {u"Smooth(Ch1,11)", u"Ch1, Smooth{11}"},
        {u"Smooth(Ch1)", u"Ch1, Smooth{}"},
        {u"Smooth(3,11)", u"3, Smooth{11}"},
        {u"Smooth(Ch1*2,11)", u"Ch1, U9 2, Smooth{11}"},
        {u"Shift(Ch1,-0.5)", u"Ch1, Shift{-0.5}"},
        {u"Random()", u"Random{}"},
        {u"Gaussian(5)", u"Gaussian{5}"},
        {u"Decimate(Ch1,10)", u"Ch1, Decimate{10}"},
        {u"Interp(Ch1,4)", u"Ch1, Interp{4}"},
        {u"Resample(Ch1,2,3,0.5,101,0.25)", u"Ch1, Resample{2|3|0.5|101|0.25}"},
        {u"Energy(Ch1,1,2,3)", u"Ch1, Energy{1|2|3}"},
        {u"Ch1+100000", u"Ch1, U8 100000"},
        {u"Ch1*0.000012345678", u"Ch1, U9 1.23457e-005"},
        {u"Ch1*1234567", u"Ch1, U9 1.23457e+006"},
    });
}

// A numeric argument is evaluated at once and leaves a plain number; with a data source the
// function node stays and its text is the function code, 11 for sqrt. The edge cases fix the
// rounding rules: sign(0) is 1, int drops the fraction towards zero, and round(-2.5) is -2, not
// -3.
TEST_F(ParserTest, StandardFunctionsFoldNumbers)
{
    ExpectLists({
        {u"sin(0)", u"0"},
        {u"sign(0)", u"1"},
        {u"sign(-3)", u"-1"},
        {u"int(-2.5)", u"-2"},
        {u"round(-2.5)", u"-2"},
        {u"degtorad(180)", u"3.14159"},
        {u"radtodeg(pi)", u"180"},
        {u"ln(exp(2))", u"2"},
        {u"log10(1000)", u"3"},
        {u"sqrt(Ch1)", u"Ch1, sqrt{11}"},
        {u"abs(Ch1+Ch2)", u"Ch1, Ch2, B21, abs{12}"},
    });
}

// With constant limits the three-source node gives way to a one-source one that carries both
// limits, and a constant source folds further to 1 or 0. The bottom limit counts as inside, so
// Window(0,0,1) is 1. If a limit is a channel, all three arguments remain as operands, the number
// 1 included.
TEST_F(ParserTest, WindowFoldsAgainstConstants)
{
    ExpectLists({
        {u"Window(Ch1,0,1)", u"Ch1, Window{0|1}"},
        {u"Window(0.5,0,1)", u"1"},
        {u"Window(2,0,1)", u"0"},
        {u"Window(0,0,1)", u"1"},
        {u"Window(Ch1,Ch2,1)", u"Ch1, Ch2, 1, Window{}"},
    });
    const Parsed parsed = Parse(u"Window(Ch1,0,1)");
    EXPECT_EQ(parsed.list[1]->GetSourceCount(), 1);
    EXPECT_EQ(parsed.list[1]->classId, ClassIdOf(CalcEnumRow::WindowUnaryEnum));
    EXPECT_EQ(Parse(u"Window(Ch1,Ch2,1)").list[3]->GetSourceCount(), 3);
}

// The first field is the integral variant or the filter type, so the alias lpf still writes
// Lowpass while the node keeps its written name. Strings keep their case, as Decay shows. An event
// source leaves the argument sequence and goes onto the list as a second operand.
TEST_F(ParserTest, IntegralsAndFiltersBuildTheirTexts)
{
    ExpectLists({
        {u"Integrate(Ch1)", u"Ch1, Integrate{sta}"},
        {u"IntegratePos(Ch1,\"cycle\",0,10)", u"Ch1, IntegratePos{pos|cycle|0|10}"},
        {u"IntegrateAbs(Ch1,\"Decay\",2.5,1,2)", u"Ch1, IntegrateAbs{abs|Decay|2.5|1|2}"},
        {u"Integrate(Ch1,\"event\",Ch2,\"+\",0.5)", u"Ch1, Ch2, Integrate{sta|event|+|0.5}"},
        {u"IntegrateNeg(Ch1,\"event\",Ch2,\"-\",1,\"mV\",0.1,2,3)", u"Ch1, Ch2, IntegrateNeg{neg|event|-|1|mV|0.1|2|3}"},
        {u"Highpass(Ch1,100,10)", u"Ch1, Highpass{Highpass|100|10}"},
        {u"lpf(Ch1,50)", u"Ch1, lpf{Lowpass|50}"},
        {u"nbpf(Ch1,50)", u"Ch1, nbpf{NarrowBandpass|50}"},
        {u"Bandpass(Ch1,10,20,1,2)", u"Ch1, Bandpass{Bandpass|10|20|1|2}"},
        {u"bsf(Ch1,10,20)", u"Ch1, bsf{Bandstop|10|20}"},
    });
    // The source count depends on the arguments given: the event source adds a second input to be
    // taken from the graph's stack.
    EXPECT_EQ(Parse(u"Integrate(Ch1,\"event\",Ch2)").list[2]->GetSourceCount(), 2);
    EXPECT_EQ(Parse(u"Integrate(Ch1)").list[1]->GetSourceCount(), 1);
}

// A wrong argument count yields the usage text, a wrong kind "expected", and a number outside its
// limits the range. 0/0 also gets the range message, since NaN must not slip through the
// comparisons. Window rejects equal limits as well as reversed ones. The five arguments of the
// "off" integral are within the overall maximum of nine but too many for that reset mode, so they
// end in the usage text.
TEST_F(ParserTest, ArgumentErrorsNameTheParameter)
{
    const std::u16string integralUsage =
        u"Integrate(source,reset=\"off\",begintime=0s,endtime=0s)\r\n"
        u"Integrate(source,reset=\"event\",eventSrc,logic=\"+\",thres=0,thresUnits=\"V\",retriggerdeadtime=0s,"
        u"begintime=0s,endtime=0s)\r\n"
        u"Integrate(source,reset=\"decay\",timeconstant=1,begintime=0s,endtime=0s)\r\n"
        u"Integrate(source,reset=\"timed\",timeconstant=1,begintime=0s,endtime=0s)\r\n"
        u"Integrate(source,reset=\"cycle\",begintime=0s,endtime=0s)\r\n"
        u"The same parameters are also usable with the IntegrateAbs, IntegratePos and IntegrateNeg variants of "
        u"the Integrate function.";
    ExpectErrors({
        {u"Smooth(Ch1,2000002)", u"Smooth: Width parameter error: max value is 2000001, min value is 3.", 7},
        {u"Smooth(Ch1,2)", u"Smooth: Width parameter error: max value is 2000001, min value is 3.", 7},
        {u"Smooth(Ch1,0/0)", u"Smooth: Width parameter error: max value is 2000001, min value is 3.", 7},
        {u"Smooth(Ch1,\"a\")", u"Smooth: Width parameter error: expected Number.", 7},
        {u"Smooth(Ch1,Ch2)", u"Smooth: Width parameter error: expected Number.", 7},
        {u"Smooth(\"a\",3)", u"Smooth: Source parameter error: expected a data source.", 7},
        {u"Diff(Ch1,7,3)", u"Diff: Order parameter error: max value is 2, min value is 0.", 5},
        {u"Smooth()", u"Smooth requires 1 source followed by up to 1 optional numeric parameters\r\n Usage:\r\n"
                      u"Smooth(Source,Width).", 7},
        {u"smooth(Ch1,1,2)", u"smooth requires 1 source followed by up to 1 optional numeric parameters\r\n Usage:\r\n"
                             u"smooth(Source,Width).", 7},
        {u"Sin()", u"Sin requires 1 source followed by up to 0 optional numeric parameters\r\n Usage:\r\nSin(Source).",
         4},
        {u"sin(\"a\")", u"sin: parameter error: expected a data source or number.", 4},
        {u"SampleTime(1)", u"SampleTime takes no parameters.\r\n Usage:\r\nSampleTime.", 11},
        {u"Window(Ch1,2)", u"Window requires 3 sources followed by up to 0 optional numeric parameters\r\n Usage:\r\n"
                           u"Window(Source,WindowBottom,WindowTop).", 7},
        {u"Window(Ch1,2,1)", u"The 2nd parameter (Window bottom) should be less than the 3rd parameter (Window top).", 7},
        {u"Window(Ch1,1,1)", u"The 2nd parameter (Window bottom) should be less than the 3rd parameter (Window top).", 7},
        {u"Mod(Ch1)", u"Mod requires 2 parameters which can be either data sources or numbers.\r\n Usage: Mod(x,y) "
                      u"returns remainder of x/y.", 4},
        {u"Threshold(1,2,3)", u"Threshold requires 2 parameters which can be either data sources or numbers.\r\n "
                              u"Usage: Threshold(x,y) if x >= y then returns 1 else returns 0.", 10},
        {u"Integrate(Ch1,5)", u"Integrate: Reset parameter error: expected String.", 10},
        {u"Integrate(Ch1,\"event\")", u"Integrate: EventSource parameter error: expected a data source.", 10},
        {u"Integrate(\"a\")", u"Integrate: Source parameter error: expected a data source.", 10},
        {u"Integrate(Ch1,\"timed\",-1)", u"Integrate: Timeconstant parameter error: max value is 1e+30, min value is 0.",
         10},
        {u"Integrate()", u"Integrate requires at least 1 parameter followed by up to 8 optional parameters.\r\n "
                         u"Usage:\r\n" + integralUsage, 10},
        {u"Integrate(Ch1,\"off\",1,2,3)", u"Integrate requires at least 1 parameter followed by up to 8 optional "
                                          u"parameters.\r\n Usage:\r\n" + integralUsage, 10},
        {u"Notch(Ch1,200000)", u"Notch: fc parameter error: max value is 100000, min value is 0.0001.", 6},
        {u"Lowpass(Ch1,0)", u"Lowpass: fc parameter error: max value is 100000, min value is 0.0001.", 8},
        {u"Lowpass(Ch1,\"x\")", u"Lowpass: fc parameter error: expected Number.", 8},
        {u"Lowpass(Ch1)", u"Lowpass requires at least 2 parameters  followed by 1 optional parameter.\r\n Usage:\r\n"
                          u"Lowpass(source,fc [,df]).", 8},
        {u"Bandpass(Ch1,10)", u"Bandpass requires at least 3 parameters followed by up to 2 optional parameters.\r\n "
                              u"Usage:\r\nBandpass(source,fcLow,fcHigh [,dfLow,dfHigh]).", 9},
        {u"Bandpass(\"a\",10,20)", u"Bandpass: source parameter error: expected a data source.", 9},
    });
}

// Neither expression contains a separator, so this covers only how usage texts are composed, not
// how arguments are split.
TEST_F(ParserTest, UsageTextsUseTheUsersListSeparator)
{
    SetListSeparator(u";");
    EXPECT_EQ(Parse(u"Smooth()").error,
              u"Smooth requires 1 source followed by up to 1 optional numeric parameters\r\n Usage:\r\nSmooth(Source;Width).");
    EXPECT_EQ(Parse(u"Mod(1)").error, u"Mod requires 2 parameters which can be either data sources or numbers.\r\n "
                                      u"Usage: Mod(x;y) returns remainder of x/y.");
}

// Exponent form starts once the value needs more than six integer digits: 123456.7 rounds to
// 123457, while 1234567 becomes 1.23457e+006. At the small end 0.0001 is still written plainly.
// Error messages use another formatter, which prints 1e+30 with two exponent digits.
TEST_F(ParserTest, ParameterNumbersHaveSixDigitsAndThreeDigitExponents)
{
    const std::vector<std::pair<double, std::u16string>> numbers = {
        {0, u"0"},           {100000, u"100000"},     {123456.7, u"123457"},     {1234567, u"1.23457e+006"},
        {-2.5, u"-2.5"},     {0.0001, u"0.0001"},     {0.000012345678, u"1.23457e-005"}, {1e30, u"1e+030"},
        {1e-300, u"1e-300"}, {-1e300, u"-1e+300"},    {1.0 / 3, u"0.333333"},
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(ParamNumberText(value).ToU16String(), text) << value;
}

// The table's node is shared by later parses, so applying must work on a private clone. Otherwise
// the spelling SMOOTH, the position and the argument 11 would show up here.
TEST_F(ParserTest, AppliedNodesLeaveTheTablesOwnAlone)
{
    ASSERT_EQ(Parse(u"SMOOTH(Ch1,11)").hr, S_OK);
    const SymbolRep* smooth = FindSymbol(u"smooth");
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->name, Kel::String(u"Smooth"));
    EXPECT_EQ(Params(*smooth), u"");
    EXPECT_EQ(smooth->position, 0);
    EXPECT_TRUE(smooth->argText.IsEmpty());
}

TEST_F(ParserTest, NodesMakeTheirEnumerators)
{
    ArithEnums::ArithEnumClasses();
    Kel::COMPtr<calc_test::FakeRecording> recording = calc_test::MakeRecording();
    recording->AddRecord({10});
    const Parsed parsed = Parse(u"Ch1*2+Smooth(Ch1,11)");
    ASSERT_EQ(Describe(parsed.list), u"Ch1, U9 2, Ch1, Smooth{11}, B21");
    Kel::COMPtr<ICalcEnum> made;
    EXPECT_EQ(parsed.list[1]->CreateEnum(4, made.ClearForOutput(), recording.get()), S_OK);
    EXPECT_TRUE(made);
    EXPECT_EQ(parsed.list[1]->index, 4);
    // A channel node has no enumerator class, so making one fails, and the pointer filled by the
    // call before must end up empty.
    EXPECT_EQ(parsed.list[0]->CreateEnum(1, made.ClearForOutput(), recording.get()), E_FAIL);
    EXPECT_FALSE(made);
    // No smoothing enumerator class is registered in this program.
    EXPECT_TRUE(FAILED(parsed.list[3]->CreateEnum(2, made.ClearForOutput(), recording.get())));
    // The graph index is stored only on success; the class id is resolved even though nothing can
    // be made from it.
    EXPECT_NE(parsed.list[3]->index, 2);
    EXPECT_EQ(parsed.list[3]->classId, ClassIdOf(CalcEnumRow::CombFilter2));
    EXPECT_GE(parsed.list[3]->classId, kFirstClassId);
}

// Three Diff nodes over two parses must cause a single request, as the id is kept after the first.
// Other tests that parse Diff share that kept id, so test order does not matter.
TEST_F(ParserTest, AFamilysClassIdIsAskedOnce)
{
    // Only the parser asks for the differential family in this program.
    const GUID differential = MakeGuid("BC1CA9E0-E21E-4BC5-AFC3-F0BC7A500E7F");
    ASSERT_EQ(Parse(u"Diff(Ch1,5)").hr, S_OK);
    ASSERT_EQ(Parse(u"Diff(Ch2,7)+Diff(Ch1,9)").hr, S_OK);
    EXPECT_EQ(calc_test::CalcTestFramework::Get().counting.Asks(differential), 1);
}

// A quote that is never closed protects everything up to the end of the text, so the blank and the
// capital in "b C" survive.
TEST_F(ParserTest, NormalisedTextsDropBlanksAndCaseOutsideQuotes)
{
    EXPECT_EQ(NormaliseExpressionText(Kel::String(u"Ch1 + \"A b\"\tSIN( X )")), Kel::String(u"ch1+\"A b\"sin(x)"));
    EXPECT_EQ(NormaliseExpressionText(Kel::String(u"A \"b C")), Kel::String(u"a\"b C"));
    Kel::basic_ostrstream<char16_t> out;
    NormaliseExpressionText(out, Kel::String(u"Ch1 + Ch2"));
    // The length comes from pcount because the stream's buffer is not zero-terminated.
    EXPECT_EQ(std::u16string(out.str(), static_cast<size_t>(out.pcount())), u"ch1+ch2");
    // Calling str froze the buffer; unfreezing hands it back to the stream, which would otherwise
    // not free it.
    out.freeze(false);
}

// Eight more nodes after the first make nine, one beyond the initial capacity, which forces the
// first doubling. The list holds the only reference to each node and frees it when destroyed.
TEST(SymbolListTest, GrowsFromEightByDoubling)
{
    SymbolList list;
    list.Append(new SymbolRep(kNumber));
    EXPECT_EQ(list.Capacity(), 8u);
    for (int i = 0; i < 8; ++i)
        list.Append(new SymbolRep(kNumber));
    EXPECT_EQ(list.Capacity(), 16u);
}

} // namespace
} // namespace calc_parser_test
