// The lexer and the parser: error texts and positions, precedence and folding, the order
// of the list, names, source numbering, nesting depth and the reporting entry.
#include <string>
#include <vector>

#include "base/text/StrStream.h"
#include "calc/parser/tests/ParserTestSupport.h"
#include "platform/ui/MessageBox.h"

namespace calc_parser_test {
namespace {

using namespace CalcParser;

// An empty message marks a text that must parse, and its position is then not compared. Positions
// count characters from 0.
struct ErrorCase {
    const char16_t* text;
    std::u16string message;
    int32_t position;
};

TEST_F(ParserTest, ErrorsCarryTheirTextAndPosition)
{
    const std::u16string operand = u"Expected a number, data source, function, or opening bracket '('.";
    // An error stands at the token that cannot follow, and a missing closing bracket is reported
    // at the end of the text: "(Ch1+Ch2" has 8 characters, so position 8. With ',' as the
    // separator, the ';' at index 10 of "Smooth(Ch1;11)" starts an unknown word. The no-break
    // space U+00A0 does not count as a blank and becomes part of the word.
    const std::vector<ErrorCase> cases = {
        {u"2 3", u"Expecting operator", 2},
        {u"Ch1 Ch2", u"Expecting operator", 4},
        {u"Ch1,", u"Expecting operator", 3},
        {u"(Ch1+Ch2", u"Closing bracket ')' expected.", 8},
        {u"(Ch1+2", u"Closing bracket ')' expected.", 6},
        {u"Ch1*", operand, 4},
        {u"+-1", operand, 1},
        {u"--2", operand, 1},
        {u"\"text\"", operand, 0},
        {u"Ch1+\"text\"", operand, 4},
        {u"", u"", 0},
        {u"Ch1+foo", u"'foo' not understood.", 4},
        {u"CH0", u"'CH0' not understood.", 0},
        {u"Ch33", u"'Ch33' not understood.", 0},
        {u"Ch", u"'Ch' not understood.", 0},
        {u"Ch3a", u"'Ch3a' not understood.", 0},
        {u"sin2(Ch1)", u"'sin2' not understood.", 0},
        {u"Ch99999999999999999999", u"'Ch99999999999999999999' not understood.", 0},
        {u"Ch1 # 2", u"'#' not understood.", 4},
        {u"Smooth(Ch1;11)", u"';11)' not understood.", 10},
        {u"1e+", u"'1e+' not understood.", 0},
        {u".", u"'.' not understood.", 0},
        {u"Ch1+\u00A0x y", u"'\u00A0x' not understood.", 4},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const Parsed parsed = Parse(c.text);
        if (c.message.empty()) {
            EXPECT_EQ(parsed.hr, S_OK);
            continue;
        }
        EXPECT_EQ(parsed.hr, E_FAIL);
        EXPECT_EQ(parsed.error, c.message);
        EXPECT_EQ(parsed.position, c.position);
    }
}

// The message quotes the separator set for the user, so a text built once with ',' would fail the
// second pass.
TEST_F(ParserTest, ArgumentSeparatorErrorNamesTheUsersSeparator)
{
    for (const char16_t* separator : {u",", u";"}) {
        SetListSeparator(separator);
        for (const char16_t* text : {u"Shift(Ch1 (2))", u"Smooth(Ch1 11)"}) {
            const Parsed parsed = Parse(text);
            EXPECT_EQ(parsed.hr, E_FAIL);
            EXPECT_EQ(parsed.error, u"Parameter list separator '" + std::u16string(separator) +
                                        u"' or closing bracket ')' expected.");
            // The second letter tells the two texts apart. The stray token follows "Shift(Ch1 ",
            // 10 characters, or "Smooth(Ch1 ", 11 characters.
            EXPECT_EQ(parsed.position, text[1] == u'h' ? 10 : 11);
        }
    }
}

// The expected list is written as Describe writes it, operands before their operator; an empty
// string stands for an empty list.
struct FoldCase {
    const char16_t* text;
    std::u16string list;
};

TEST_F(ParserTest, PrecedenceAssociativityAndFolding)
{
    // 4-2-1 is 1 because minus groups to the left; 2^3^2 is 512, not 64, because the power groups
    // to the right, and it binds tighter than the sign, so -3^2 is -9. A constant operand is
    // folded into the operator node, and its side picks the code: Ch1/4 gives U13 4, but 4/Ch1
    // gives U12 4.
    const std::vector<FoldCase> cases = {
        {u"4-2-1", u"1"},
        {u"2^2^3", u"256"},
        {u"2^3^2", u"512"},
        {u"-3^2", u"-9"},
        {u"-2^2", u"-4"},
        {u"2^-1", u"0.5"},
        {u"2*-3", u"-6"},
        {u"+2", u"2"},
        {u"8/4/2", u"1"},
        {u"1+2*3", u"7"},
        {u"(1+2)*3", u"9"},
        {u" \t\r\n ", u""},
        {u"pi", u"3.14159"},
        {u".5+1e-3", u"0.501"},
        {u"Ch1/4", u"Ch1, U13 4"},
        {u"4/Ch1", u"Ch1, U12 4"},
        {u"Ch1-2", u"Ch1, U11 2"},
        {u"2-Ch1", u"Ch1, U10 2"},
        {u"2^Ch1", u"Ch1, U14 2"},
        {u"Ch1^2", u"Ch1, U15 2"},
        {u"3*Ch1", u"Ch1, U9 3"},
        {u"Ch1*2+3", u"Ch1, U9 2, U8 3"},
        {u"Mod(3,Ch1)", u"Ch1, U17 3"},
        {u"Mod(Ch1,3)", u"Ch1, U16 3"},
        {u"Mod(7,2)", u"1"},
        {u"Threshold(2,Ch1)", u"Ch1, U19 2"},
        {u"Threshold(Ch1,0.5)", u"Ch1, U18 0.5"},
        {u"Threshold(1,1)", u"1"},
        {u"-Ch1", u"Ch1, U7"},
        {u"Ch1+Ch2", u"Ch1, Ch2, B21"},
        {u"Ch1*Ch2-Ch3", u"Ch1, Ch2, B23, Ch3, B22"},
        {u"Ch1-(Ch2-Ch3)", u"Ch1, Ch2, Ch3, B22, B22"},
        {u"-Ch1^Ch2", u"Ch1, Ch2, B25, U7"},
        {u"Ch1^Ch2^Ch3", u"Ch1, Ch2, Ch3, B25, B25"},
        {u"RCh2 + $src1", u"RCh2, $src1, B21"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const Parsed parsed = Parse(c.text);
        ASSERT_EQ(parsed.hr, S_OK) << std::string(parsed.error.begin(), parsed.error.end());
        EXPECT_EQ(Describe(parsed.list), c.list);
    }
}

TEST_F(ParserTest, NegationOfASourceHasOnlyItsCode)
{
    const Parsed parsed = Parse(u"-Ch1");
    ASSERT_EQ(parsed.list.Count(), 2);
    // A node with a folded constant writes its code, a tab and the constant; negation has no
    // constant, so the code 7 stands alone.
    EXPECT_EQ(Params(*parsed.list[1]), u"7");
    EXPECT_EQ(parsed.list[1]->GetSourceCount(), 1);
}

TEST_F(ParserTest, NamesAreCaseInsensitiveAndKeepTheirSpelling)
{
    const Parsed upper = Parse(u"SIN(ch1)");
    const Parsed lower = Parse(u"sin(Ch1)");
    ASSERT_EQ(upper.hr, S_OK);
    EXPECT_EQ(Describe(upper.list), u"ch1, SIN{1}");
    EXPECT_EQ(Describe(lower.list), u"Ch1, sin{1}");
    EXPECT_EQ(upper.list[0]->GetChannel(), lower.list[0]->GetChannel());

    // Channel numbers are stored from 0, so Ch3 and ch03 both give 2 and RCh32 gives 31. A $src
    // number is stored negated, which keeps it apart from the channels: $src2 gives -2.
    const std::vector<std::pair<const char16_t*, int32_t>> channels = {
        {u"Ch3", 2}, {u"CHANNEL3", 2}, {u"ch03", 2}, {u"RCh32", 31}, {u"$src2", -2}, {u"$SRC1", -1}};
    for (const auto& [text, channel] : channels) {
        const Parsed parsed = Parse(text);
        ASSERT_EQ(parsed.hr, S_OK);
        EXPECT_EQ(parsed.list[0]->GetChannel(), channel);
        EXPECT_EQ(parsed.list[0]->name, Kel::String(text));
    }
    // Ch1 and RCh1 share a channel index, so the request flags are what tells them apart.
    SourceInfo ch{}, rch{}, src{};
    EXPECT_EQ(Parse(u"Ch1").list[0]->GetSourceInfo(&ch), S_OK);
    Parse(u"RCh1").list[0]->GetSourceInfo(&rch);
    Parse(u"$src1").list[0]->GetSourceInfo(&src);
    EXPECT_EQ(ch.requestFlags, kRequestChannelData);
    EXPECT_EQ(rch.requestFlags, kRequestRecordedData);
    EXPECT_EQ(src.requestFlags, kRequestCalcSource);
    EXPECT_EQ(Parse(u"Smoth(Ch1,11)").error, u"'Smoth' not understood.");
}

TEST_F(ParserTest, FunctionPositionsAndArgumentTextsAreThoseOfTheBrackets)
{
    const Parsed parsed = Parse(u"Ch2+Smooth( Ch1 ,11)");
    ASSERT_EQ(parsed.hr, S_OK);
    // The list is Ch2, Ch1, Smooth, B21, so the function is entry 2. Its position is the character
    // after the opening bracket: the bracket is at index 10, the position 11.
    const SymbolRep& smooth = *parsed.list[2];
    EXPECT_EQ(smooth.position, 11);
    EXPECT_EQ(smooth.firstArgText, Kel::String(u" Ch1 "));
    EXPECT_EQ(smooth.argText, Kel::String(u" Ch1 ,11"));

    const Parsed time = Parse(u"t*2");
    ASSERT_EQ(time.hr, S_OK);
    EXPECT_EQ(Describe(time.list), u"t{}, U9 2");
    EXPECT_EQ(time.list[0]->position, 0);

    const Parsed empty = Parse(u"Sin()");
    EXPECT_EQ(empty.hr, E_FAIL);
    EXPECT_EQ(empty.position, 4);
}

// One pair for each channel or source node in list order: the source number, then the use mark.
struct SourceCase {
    const char16_t* text;
    std::vector<std::pair<int32_t, int32_t>> sourceAndMark;
};

TEST_F(ParserTest, SourcesAreNumberedByChannelAndRequest)
{
    // Numbers follow first appearance, so Ch3 is 0 in the second row. The mark is 1 for a source
    // used once, 2 for the first of several uses and 3 for the later ones: Ch1+Ch1+ch1 gives 2, 3,
    // 3. Ch1 and RCh1 count as two sources.
    const std::vector<SourceCase> cases = {
        {u"Ch2*Ch2+Ch1", {{0, 2}, {0, 3}, {1, 1}}},
        {u"Ch3+Ch1+Ch2", {{0, 1}, {1, 1}, {2, 1}}},
        {u"$src1-$src1", {{0, 2}, {0, 3}}},
        {u"Ch1+RCh1", {{0, 1}, {1, 1}}},
        {u"Ch1+Ch1+ch1", {{0, 2}, {0, 3}, {0, 3}}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const Parsed parsed = Parse(c.text);
        ASSERT_EQ(parsed.hr, S_OK);
        std::vector<std::pair<int32_t, int32_t>> found;
        for (const Symbol& symbol : parsed.list)
            if (symbol->type == kChannel || symbol->type == kSource)
                found.emplace_back(symbol->index, symbol->useMark);
        EXPECT_EQ(found, c.sourceAndMark);
    }
    const Parsed order = Parse(u"Ch3+Ch1+Ch2");
    EXPECT_EQ(Describe(order.list), u"Ch3, Ch1, B21, Ch2, B21");
}

TEST_F(ParserTest, DeepNestingIsRefusedAtTheBracket)
{
    const std::vector<std::u16string> nested = {
        std::u16string(300, u'(') + u"1" + std::u16string(300, u')'),
        [] {
            std::u16string calls;
            for (int i = 0; i < 300; ++i)
                calls += u"sin(";
            return calls + u"Ch1" + std::u16string(300, u')');
        }(),
        [] {
            std::u16string powers = u"1";
            for (int i = 0; i < 300; ++i)
                powers += u"^1";
            return powers;
        }(),
    };
    // 256 levels are allowed and the 257th is refused. Plain brackets: index 256. Calls of four
    // characters each: 256 * 4 + 3 = 1027, the bracket of the 257th call. Powers: one digit and
    // 256 pairs come first, so the 257th '^' is at 513.
    const std::vector<int32_t> positions = {256, 256 * 4 + 3, 256 * 2 + 1};
    for (size_t i = 0; i < nested.size(); ++i) {
        const Parsed parsed = Parse(nested[i]);
        EXPECT_EQ(parsed.hr, E_FAIL);
        EXPECT_EQ(parsed.error, u"Expression is nested too deeply.");
        EXPECT_EQ(parsed.position, positions[i]);
    }
    EXPECT_EQ(Parse(std::u16string(200000, u'(')).error, u"Expression is nested too deeply.");
    // Exactly 256 levels still pass, and the brackets leave no node of their own.
    const Parsed deepest = Parse(std::u16string(256, u'(') + u"1" + std::u16string(256, u')'));
    EXPECT_EQ(deepest.hr, S_OK);
    EXPECT_EQ(Describe(deepest.list), u"1");
}

// The list is not emptied on failure, so a caller has to judge by the result code and not by what
// the list holds.
TEST_F(ParserTest, AFailedParseKeepsWhatWasPushed)
{
    const Parsed parsed = Parse(u"Ch1+Ch2 Ch3");
    EXPECT_EQ(parsed.hr, E_FAIL);
    EXPECT_EQ(Describe(parsed.list), u"Ch1, Ch2, B21");
}

TEST_F(ParserTest, AStreamIsReadFromWhereItStands)
{
    // The position is counted from where the stream stood at the call: after three characters are
    // read, Ch2 is at 4, not at 7.
    Kel::basic_istrstream<char16_t> stream(u"xxxCh1 Ch2");
    stream.ImbueClassic();
    std::u16string skipped(3, u'\0');
    stream.read(skipped.data(), 3);
    SymbolList list;
    Kel::String error;
    int32_t position = -1;
    EXPECT_EQ(ParseStream(stream, list, error, &position), E_FAIL);
    EXPECT_EQ(error, Kel::String(u"Expecting operator"));
    EXPECT_EQ(position, 4);

    // Overrides nothing of its base; ParseStream turns a stream on such a buffer down with
    // E_INVALIDARG.
    struct Unseekable : Kel::wstreambuf {};
    Unseekable unseekable;
    Kel::WIStream forwardOnly(&unseekable);
    EXPECT_EQ(ParseStream(forwardOnly, list, error, &position), E_INVALIDARG);
}

TEST_F(ParserTest, TokenTypesHaveNames)
{
    const std::vector<std::pair<int32_t, std::u16string>> names = {
        {0, u"End"},        {1, u"Print"}, {2, u"String"}, {3, u"Number"}, {4, u"Function"}, {5, u"Channel"},
        {6, u"Source"},     {7, u"UnaryMinus"}, {21, u"+"}, {22, u"-"},     {23, u"*"},         {24, u"/"},
        {25, u"^"},         {29, u"("},    {30, u")"},      {26, u"Unknown"}, {44, u"Unknown"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(TokenTypeName(type), name) << type;
}

TEST_F(ParserTest, ReportingParseShowsTheErrorInABox)
{
    std::vector<MessageBoxRequest> shown;
    // The answerer stands in for the real box and returns IDOK, so the test does not wait for a
    // user.
    const auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        shown.push_back(request);
        return IDOK;
    });
    SymbolList good;
    EXPECT_EQ(ParseTextOrReport(Kel::String(u"Ch1*2"), good), S_OK);
    EXPECT_TRUE(shown.empty());
    SymbolList bad;
    EXPECT_EQ(ParseTextOrReport(Kel::String(u"Ch1+"), bad), E_FAIL);
    // Put back before the ASSERT, which can leave the function early; the answerer refers to the
    // local vector and must not outlive it.
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Expected a number, data source, function, or opening bracket '('.");
    EXPECT_EQ(shown[0].caption, u"Calculation Setup Error");
    EXPECT_EQ(shown[0].style, MB_ICONEXCLAMATION | MB_TASKMODAL);
}

} // namespace
} // namespace calc_parser_test
