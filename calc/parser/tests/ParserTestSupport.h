/*
 * Parses a text and turns the resulting list into one short string, so that a test compares a
 * whole list at once. Parse collects the result code, list, error and position of a call; Describe
 * writes each node, mostly by way of Params, which fetches the node's parameter text. The fixture
 * sets the list separator before a test and drops the locale override afterwards, so that one
 * test's separator does not reach the next.
 */
#pragma once
// What the parser tests share: a parse with its result, and a list written as a short text
// ("Ch1, U13 4, B21, Smooth{11}") that a test compares whole.
#include <gtest/gtest.h>

#include <string>

#include "base/number/NumberText.h"
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"
#include "calc/parser/SymbolTable.h"
#include "calc/testing/CalcTestFramework.h"
#include "platform/locale/UserLocale.h"

namespace calc_parser_test {

// The starting values E_UNEXPECTED and -1 show up in a comparison if the parser left them unset.
struct Parsed {
    HRESULT hr = E_UNEXPECTED;
    CalcParser::SymbolList list;
    std::u16string error;
    int32_t position = -1;
};

inline Parsed Parse(const std::u16string& text)
{
    Parsed parsed;
    Kel::String error;
    parsed.hr = CalcParser::ParseText(Kel::String(text), parsed.list, error, &parsed.position);
    parsed.error = error.ToU16String();
    return parsed;
}

// Tabs of parameter texts shown as '|'.
inline std::u16string Shown(const Kel::String& text)
{
    std::u16string shown = text.ToU16String();
    for (char16_t& ch : shown)
        if (ch == u'\t')
            ch = u'|';
    return shown;
}

inline std::u16string Params(const CalcParser::SymbolRep& node)
{
    Kel::String text;
    node.GetParamsText(text);
    return Shown(text);
}

inline std::u16string Describe(const CalcParser::SymbolRep& node)
{
    using namespace CalcParser;
    if (node.type == kNumber)
        return Params(node);
    if (node.type == kChannel || node.type == kSource || node.type == kString)
        return node.name.ToU16String();
    if (dynamic_cast<const UnaryOpArithRep*>(&node)) {
        std::u16string text = Params(node);
        const size_t bar = text.find(u'|');
        // Params gives "13|4" for an operator with a folded constant, which becomes "U13 4"; a
        // bare "7" has no bar and becomes "U7".
        return u"U" + (bar == std::u16string::npos ? text : text.replace(bar, 1, u" "));
    }
    if (dynamic_cast<const BinaryOpArithRep*>(&node))
        return u"B" + Params(node);
    return node.name.ToU16String() + u"{" + Params(node) + u"}";
}

inline std::u16string Describe(const CalcParser::SymbolList& list)
{
    std::u16string text;
    for (const CalcParser::Symbol& symbol : list) {
        if (!text.empty())
            text += u", ";
        text += Describe(*symbol);
    }
    return text;
}

inline std::u16string Text(UINT id) { return CalcParser::ParserText(id).ToU16String(); }

// The framework with the enumerator classes, the parser's texts, and the list separator
// of the test (',' unless told).
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calc_test::CalcTestFramework::Get();
        CalcParser::RegisterParserTexts();
        SetListSeparator(u",");
    }
    void TearDown() override
    {
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
    static void SetListSeparator(const char16_t* separator)
    {
        // Starting from the classic locale keeps the other settings independent of the machine's;
        // the rebuild makes LocaleInfo take up the override.
        locale::UserLocale settings = locale::ClassicLocale();
        settings.listSeparator = separator;
        locale::SetUserLocaleOverride(settings);
        LocaleInfo::Rebuild();
    }
};

} // namespace calc_parser_test
