// The formatter through its exports: linked into the test, or, built with
// TABULON_DLOPEN, found in the library file with dlopen and dlsym as the host does.
#include "tabulon/Tabulon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifdef TABULON_DLOPEN
#include <dlfcn.h>

#include "platform/testing/DynamicSymbols.h"
#endif

namespace {

// Holds the entry points as plain function pointers, so the same test bodies run against the
// linked build and the loaded one. TheExports fills it once, the fixture's SetUp stops a test if a
// pointer is null, and the tests then call through it, many of them by way of FormatBody. Expected
// results are literal display lines, so a change in a format text shows up here as well as a
// change in the directives.
struct Exports {
    GetXMLSettingsNodeFormatFunction format = nullptr;
    GetXMLSettingsNodeTextZXMLFunction zxml = nullptr;
    GetXMLSettingsNodeTextStringFunction text = nullptr;
};

const Exports& TheExports()
{
    // The lambda runs on the first call only. A failed load is therefore remembered too, and the
    // null pointers make each later SetUp fail instead of trying again.
    static const Exports exports = [] {
        Exports found;
#ifdef TABULON_DLOPEN
        // The handle stays open because the stored pointers lead into the library's code. RTLD_NOW
        // makes unresolved functions fail here rather than in the middle of a test.
        void* library = dlopen(TABULON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return found;
        // dlsym finds the plain names because the exports are extern "C". The cast is unchecked,
        // so the aliases in Tabulon.h must change together with the declarations.
        found.format = reinterpret_cast<GetXMLSettingsNodeFormatFunction>(dlsym(library, "GetXMLSettingsNodeFormat"));
        found.zxml = reinterpret_cast<GetXMLSettingsNodeTextZXMLFunction>(dlsym(library, "GetXMLSettingsNodeTextZXML"));
        found.text =
            reinterpret_cast<GetXMLSettingsNodeTextStringFunction>(dlsym(library, "GetXMLSettingsNodeTextString"));
#else
        found.format = &GetXMLSettingsNodeFormat;
        found.zxml = &GetXMLSettingsNodeTextZXML;
        found.text = &GetXMLSettingsNodeTextString;
#endif
        return found;
    }();
    return exports;
}

std::u16string Text(const Kel::String& text) { return text.ToU16String(); }

// Formats children of a root whose own line is hidden.
std::u16string FormatBody(const std::string& body, unsigned long flags = 0)
{
    // XML allows one root element, so the wrapper lets a body hold several siblings. A hidden line
    // passes its own indent on to its children, which is why expected lines start at column zero.
    const std::string xml = "<_root>" + body + "</_root>";
    return Text(TheExports().text(Kel::String(xml.c_str()), 0, flags, Kel::String(), Kel::String(u"  ")));
}

#ifdef TABULON_DLOPEN
// Names the fixture and its tests, so the results of the two builds can be told apart.
#define TABULON_SUITE TabulonLoadedExports
#else
#define TABULON_SUITE TabulonLinkedExports
#endif

class TABULON_SUITE : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        const Exports& e = TheExports();
        ASSERT_TRUE(e.format && e.zxml && e.text) << "the library's entry points are missing";
    }
};

TEST_F(TABULON_SUITE, OnlyTheThreeEntryPointsLeaveTheLibrary)
{
#ifdef TABULON_DLOPEN
    // The library is already loaded by TheExports. This second dlopen only adds a reference, and
    // the dlclose below drops just that one, leaving the stored pointers valid.
    void* library = dlopen(TABULON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    // The formatter and the base library inside stay the library's own.
    for (const char* inside : {"_ZN7Tabulon9FlagsTextB5cxx11Em", "_ZN3Kel6StringC1EPKDs", "_ZN10ZXMLParser9ParseTextERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb"})
        EXPECT_EQ(dlsym(library, inside), nullptr) << inside;
    dlclose(library);
    // The loop above can refuse only the names it lists. Matching the exact set also fails on any
    // other extra symbol.
    EXPECT_THAT(DynamicSymbols(TABULON_LIBRARY),
                ::testing::UnorderedElementsAre("GetXMLSettingsNodeFormat", "GetXMLSettingsNodeTextZXML",
                                                "GetXMLSettingsNodeTextString"));
#else
    GTEST_SKIP() << "checked by the dlopen run";
#endif
}

TEST_F(TABULON_SUITE, NodeFormatIgnoresCaseOfTheName)
{
    EXPECT_EQ(Text(TheExports().format(Kel::String(u"SPEEDINDEX"))), u"Rate %1");
    EXPECT_EQ(Text(TheExports().format(Kel::String(u"speedindex"))), u"Rate %1");
    EXPECT_EQ(Text(TheExports().format(Kel::String(u"UnitsSamplingRate"))), u"%1 /s");
    EXPECT_EQ(Text(TheExports().format(Kel::String(u"NoSuchNode"))), u"");
}

TEST_F(TABULON_SUITE, SkipDirectives)
{
    // Comparison signs are escaped because they stand inside XML attributes. "Skip=>5" drops 5
    // itself, while "Skip<3" keeps 3. Against "Skip=1", the value "1x" does not convert
    // completely, so the two are compared as text, differ, and the node stays.
    struct Case {
        const char* node;
        bool shown;
    } cases[] = {
        {R"(<SpeedIndex flags="Skip=&lt;0.001," value-code="0.0005">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip=&lt;0.001," value-code="0.002">1</SpeedIndex>)", true},
        {R"(<SpeedIndex flags="Skip=&gt;5," value-code="5">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip=&gt;5," value-code="4.9">1</SpeedIndex>)", true},
        {R"(<SpeedIndex flags="Skip=0,Skip=2," value-code="0">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip=0,Skip=2," value-code="2">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip=0,Skip=2," value-code="1">1</SpeedIndex>)", true},
        {R"(<SpeedIndex flags="Skip=0," value-code="">1</SpeedIndex>)", false}, // empty counts as 0
        {R"(<SpeedIndex flags="Skip&gt;3," value-code="4">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip&lt;3," value-code="2">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip&lt;3," value-code="3">1</SpeedIndex>)", true},
        // Not numbers: compared as text.
        {R"(<SpeedIndex flags="Skip=abc," value-code="abc">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip&lt;b," value-code="a">1</SpeedIndex>)", false},
        {R"(<SpeedIndex flags="Skip=1," value-code="1x">1</SpeedIndex>)", true},
        {R"(<SpeedIndex flags="Other,SkipAlways,">1</SpeedIndex>)", false},
        // A prefix counts only at the start of the list or after a comma.
        {R"(<SpeedIndex flags="NoSkip=1," value-code="1">1</SpeedIndex>)", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBody(c.node), c.shown ? u"Rate 1\n" : u"") << c.node;
}

TEST_F(TABULON_SUITE, PopupFlagSkipsAndHides)
{
    const std::string skip = R"(<SpeedIndex flags="SkipFlag=kXMLSettingsPopupData,">1</SpeedIndex>)";
    EXPECT_EQ(FormatBody(skip, 0), u"Rate 1\n");
    // Sets every bit below 31, which shows that no other bit turns the popup text on.
    EXPECT_EQ(FormatBody(skip, 0x7FFFFFFF), u"Rate 1\n");
    EXPECT_EQ(FormatBody(skip, Tabulon::kPopupDataFlag), u"");

    // A hidden line still formats its children, at the node's own indent.
    const std::string hide =
        R"(<SpeedIndex flags="HideFlag=kXMLSettingsPopupData,">1<InputCoupling>x</InputCoupling></SpeedIndex>)";
    EXPECT_EQ(FormatBody(hide, 0), u"Rate 1\n  AC coupling on\n");
    EXPECT_EQ(FormatBody(hide, Tabulon::kPopupDataFlag), u"AC coupling on\n");
    // The leading underscore hides the node's line, its text "t" included, yet the child is still
    // formatted.
    EXPECT_EQ(FormatBody("<_X>t<SpeedIndex>2</SpeedIndex></_X>"), u"Rate 2\n");
}

TEST_F(TABULON_SUITE, NotesAndInputModeSteerLaterNodes)
{
    // This "%1" is the test's own placeholder, filled by withMode before parsing. The two NoteIf
    // directives are alternatives: code 2 matches the second and notes the node's name, code 3
    // matches neither, so the dependent node is skipped.
    const std::string mode = R"(<IcstRunMode flags="NoteIf=1,NoteIf=2," value-code="%1">on</IcstRunMode>)";
    const std::string dependent = R"(<IcstBeepOn flags="SkipIfNot=IcstRunMode,">1</IcstBeepOn>)";
    auto withMode = [&](const char* code) {
        std::string node = mode;
        node.replace(node.find("%1"), 2, code);
        return node;
    };
    EXPECT_EQ(FormatBody(withMode("2") + dependent), u"Stimulator on\nBeep on\n");
    EXPECT_EQ(FormatBody(withMode("3") + dependent), u"Stimulator on\n");
    EXPECT_EQ(FormatBody(dependent + withMode("2")), u"Stimulator on\n"); // noted too late
    // What gets noted is the node's name, not the "x" after Note=, so SkipIf=A drops the second
    // node.
    EXPECT_EQ(FormatBody(R"(<A flags="Note=x,">a</A><B flags="SkipIf=A,">b</B>)"), u"a\n");

    // Shown only while the remembered InputMode text equals one of the Meta values. With no
    // InputMode before it, nothing matches.
    const std::string meta = R"(<RateTriggerLevel flags="Meta=RateMeter,Meta=Period,">5</RateTriggerLevel>)";
    EXPECT_EQ(FormatBody(meta), u"");
    // The InputMode node is itself dropped by its Meta, but its text is still remembered for the
    // nodes after it.
    EXPECT_EQ(FormatBody("<InputMode flags=\"Meta=x,\">RateMeter</InputMode>" + meta), u"Trigger level 5\n");
    EXPECT_EQ(FormatBody("<InputMode>Period</InputMode>" + meta), u"Period\nTrigger level 5\n");
    // A kSourceInput node in between ends the match with the earlier mode, so the Meta node
    // disappears.
    EXPECT_EQ(FormatBody("<InputMode>Period</InputMode><kSourceInput>1</kSourceInput>" + meta), u"Period\nInput 1\n");
}

TEST_F(TABULON_SUITE, NotesDoNotLeakIntoTheNextCall)
{
    const std::string noted = R"(<IcstRunMode flags="NoteIf=1," value-code="1">on</IcstRunMode>)";
    const std::string dependent = R"(<IcstBeepOn flags="SkipIfNot=IcstRunMode,">1</IcstBeepOn>)";
    // The order of calls matters: this one leaves a note, and the next would print "Beep on" if
    // the state outlived its call. The InputMode pair below checks the same for the mode.
    EXPECT_EQ(FormatBody(noted + dependent), u"Stimulator on\nBeep on\n");
    EXPECT_EQ(FormatBody(dependent), u"");
    EXPECT_EQ(FormatBody("<InputMode>Period</InputMode>"), u"Period\n");
    EXPECT_EQ(FormatBody(R"(<RateTriggerLevel flags="Meta=Period,">5</RateTriggerLevel>)"), u"");
}

TEST_F(TABULON_SUITE, RenderingOfValues)
{
    // The check box and menu rows print units-format and never the text "t". A value missing from
    // the table comes back lower-cased, and a node without a format falls back to its text, then
    // to its name.
    struct Case {
        const char* node;
        const char16_t* line;
    } cases[] = {
        {R"(<X flags="CheckBox,Skip=0," value-code="1" units-format="Mains filter">t</X>)", u"Mains filter on\n"},
        {R"(<X flags="CheckBox,Skip=0," value-code="0" units-format="Mains filter">t</X>)", u""},
        {R"(<X flags="Menu," value-code="10 mV" units-format="Range">t</X>)", u"10 mV selected for Range\n"},
        {R"(<X flags="RadioButton,">Pressure</X>)", u"Pressure selected\n"},
        {R"(<InputMode flags="ValTrans,">RawData</InputMode>)", u"Raw Data\n"},
        {R"(<InputMode flags="ValTrans,">CYCLICMEAN</InputMode>)", u"Cyclic Mean\n"},
        {R"(<InputMode flags="ValTrans,">Unlisted</InputMode>)", u"unlisted\n"},
        {R"(<InputMode>RawData</InputMode>)", u"RawData\n"},
        {R"(<InputCoupling>ignored</InputCoupling>)", u"AC coupling on\n"},
        {R"(<NoFormat>its text</NoFormat>)", u"its text\n"},
        {R"(<NoFormat/>)", u"NoFormat\n"},
        {R"(<UnitsSamplingRate>1000</UnitsSamplingRate>)", u"1000 /s\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBody(c.node), c.line) << c.node;
}

TEST_F(TABULON_SUITE, DepthAndIndent)
{
    const Kel::String xml(u"<SpeedIndex>1<InputCoupling>x<HighPass>2</HighPass></InputCoupling></SpeedIndex>");
    auto format = [&](int depth) {
        // The start indent and the step differ so that each can be seen in the result: the third
        // level gets ">" plus two steps, ">....".
        return Text(TheExports().text(xml, depth, 0, Kel::String(u">"), Kel::String(u"..")));
    };
    EXPECT_EQ(format(1), u">Rate 1\n");
    EXPECT_EQ(format(2), u">Rate 1\n>..AC coupling on\n");
    EXPECT_EQ(format(0), u">Rate 1\n>..AC coupling on\n>....High pass 2\n");
    // A visible node with an empty line still indents its children.
    const Kel::String empty(u"<UnitsGain><SpeedIndex>1</SpeedIndex></UnitsGain>");
    // Unlike a hidden node, this one moves its child one step in, though it writes no line of its
    // own.
    EXPECT_EQ(Text(TheExports().text(empty, 0, 0, Kel::String(), Kel::String(u"  "))), u"  Rate 1\n");
}

TEST_F(TABULON_SUITE, ElementFormIndentsByTwoSpaces)
{
    // This root has no hidden wrapper, so its own line comes first and the child takes the fixed
    // two-space step.
    ZXMLElement root;
    root.SetName("SpeedIndex");
    root.SetText("5");
    ZXMLElement* child = root.AddChild("HighPass", "1 Hz");
    child->AddAttribute("flags", "HideFlag=kXMLSettingsPopupData,");
    EXPECT_EQ(Text(TheExports().zxml(root, 0, 0)), u"Rate 5\n  High pass 1 Hz\n");
    EXPECT_EQ(Text(TheExports().zxml(root, 0, Tabulon::kPopupDataFlag)), u"Rate 5\n");
    EXPECT_EQ(Text(TheExports().zxml(root, 1, 0)), u"Rate 5\n");
}

TEST_F(TABULON_SUITE, TextThatDoesNotParseGivesNothing)
{
    // Covers empty input, mismatched tags, plain text and an unfinished tag. A null root and an
    // exception both end as the empty string, so the test does not tell them apart.
    for (const char16_t* xml : {u"", u"<a><b></a>", u"not xml", u"<a"})
        EXPECT_EQ(Text(TheExports().text(Kel::String(xml), 0, 0, Kel::String(), Kel::String(u"  "))), u"");
}

} // namespace
