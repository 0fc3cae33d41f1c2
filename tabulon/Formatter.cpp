/*
 * Turns a tree of settings nodes into indented lines of text, with formats taken from the module's
 * string resources. FormatSettingsNode walks the tree: ShouldSkip can drop a node with its
 * children, IsLineHidden only its line, and RenderValue builds the line. Both tests read
 * comma-separated directives from the node's "flags" attribute. One FormatState goes through the
 * whole walk, and what a node notes there decides whether later nodes are skipped, so the order of
 * visits matters. The string tables are loaded once and only read afterwards.
 */
#include "tabulon/Formatter.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/text/FormatStream.h"
#include "tabulon/internal/Module.h"

namespace Tabulon {
namespace {

constexpr unsigned long kPopupDataBit = 0x80000000ul;
constexpr UINT kFirstNodePair = 1;
constexpr UINT kFirstValuePair = 16001;
// Far beyond any table; ends a table whose strings never run out.
constexpr UINT kMaxPairs = 4000;

const char kPopupDataFlagName[] = "kXMLSettingsPopupData";

using Table = std::unordered_map<std::string, Kel::String>;

// Keys are stored in lower case, so every lookup has to pass a lowered key.
std::string NarrowLower(const Kel::String& text) { return LowerAscii(text.NarrowText()); }

// Pairs (first, first + 1), (first + 2, first + 3) ... up to the first empty name.
void LoadPairs(Table& table, UINT first)
{
    for (UINT pair = 0; pair < kMaxPairs; ++pair) {
        // Each pair takes two ids: from first = 1, pair 2 has its name at 5 and its format at 6.
        const UINT id = first + 2 * pair;
        Kel::String name(Module(), id);
        if (name.IsEmpty())
            return;
        table.emplace(NarrowLower(name), Kel::String(Module(), id + 1)); // the first format stays
    }
}

struct Tables {
    Table nodes;
    Table values;
};

Tables& TheTables()
{
    static Tables tables;
    static std::once_flag loaded;
    // Threads that arrive during the first load wait here until both tables are full. No lock is
    // needed later because nothing changes them again.
    std::call_once(loaded, [] {
        LoadPairs(tables.nodes, kFirstNodePair);
        LoadPairs(tables.values, kFirstValuePair);
    });
    return tables;
}

// The pointer leads into the table itself and stays valid because the tables are not changed after
// loading. A missing key gives null.
const Kel::String* Lookup(const Table& table, const std::string& key)
{
    auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

std::string Attribute(const ZXMLElement& node, const char* name)
{
    std::string value;
    node.GetAttribute(name, value);
    return value;
}

bool FlagsTextHas(const std::string& flagsText, const std::string& flag)
{
    // The commas on both sides keep a flag from matching part of a longer one, so flagsText must
    // begin and end with a comma, as FlagsText makes it.
    return flagsText.find("," + flag + ",") != std::string::npos;
}

bool NotesHave(const FormatState& state, const std::string& value) { return state.notes.find(value) != std::string::npos; }

// Every value of one directive, in list order; the directives are taken out of the list.
std::vector<std::string> TakeAll(std::string& list, const char* prefix)
{
    std::vector<std::string> values;
    std::string value;
    // Each success cuts an entry out of the list, so the loop ends when none is left.
    while (TakeDirective(list, prefix, value))
        values.push_back(value);
    return values;
}

bool HasDirective(const std::string& flags, const char* directive)
{
    // Works on a copy, because TakeDirective removes what it finds.
    std::string list = flags;
    std::string value;
    return TakeDirective(list, directive, value);
}

// A complete decimal number; the empty text is 0.
bool ToNumber(const std::string& text, double& number)
{
    if (text.empty()) {
        number = 0;
        return true;
    }
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    // Trailing characters make the text no number: "12a" stops at the "a".
    return end && *end == '\0';
}

Kel::String Formatted(const Kel::String& format, const Kel::String& first)
{
    Kel::OFormatStringStream stream(format);
    stream << first;
    return stream.str();
}

Kel::String Formatted(const Kel::String& format, const Kel::String& first, const Kel::String& second)
{
    Kel::OFormatStringStream stream(format);
    stream << first << second;
    return stream.str();
}

} // namespace

std::string LowerAscii(std::string text)
{
    // Changes only A to Z, whatever the locale, so the bytes of non-ASCII characters in UTF-8 stay
    // intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const FormatTables& FormatTables::Get()
{
    TheTables();
    static FormatTables face;
    return face;
}

const Kel::String* FormatTables::NodeFormat(const std::string& lowerName) const
{
    return Lookup(TheTables().nodes, lowerName);
}

const Kel::String* FormatTables::ValueText(const std::string& lowerValue) const
{
    return Lookup(TheTables().values, lowerValue);
}

std::string FlagsText(unsigned long flags)
{
    // The leading comma is there even without flags: the result is then "," alone, and with the
    // bit set ",kXMLSettingsPopupData,".
    std::string text = ",";
    if (flags & kPopupDataBit) {
        text += kPopupDataFlagName;
        text += ',';
    }
    return text;
}

// Takes out the first entry that begins with the prefix and gives the rest of that entry as value.
// From "Skip=3,Meta=A,Note=" the prefix "Meta=" yields "A" and leaves "Skip=3,Note=". When nothing
// matches, the list is unchanged and value is empty.
bool TakeDirective(std::string& list, const std::string& prefix, std::string& value)
{
    value.clear();
    // An empty prefix would match even in an empty list, and TakeAll would never end.
    if (prefix.empty())
        return false;
    size_t from = 0;
    size_t at = std::string::npos;
    while (from <= list.size()) {
        const size_t found = list.find(prefix, from);
        if (found == std::string::npos)
            return false;
        if (found == 0 || list[found - 1] == ',') {
            at = found;
            break;
        }
        // The match was in the middle of an entry, so the search goes on behind the next comma.
        const size_t comma = list.find(',', found);
        if (comma == std::string::npos)
            return false;
        from = comma + 1;
    }
    if (at == std::string::npos)
        return false;
    const size_t valueStart = at + prefix.size();
    const size_t comma = list.find(',', at);
    size_t end;
    if (comma == std::string::npos) {
        value = list.substr(valueStart);
        end = list.size();
    } else {
        if (comma >= valueStart)
            value = list.substr(valueStart, comma - valueStart);
        end = comma + 1;
    }
    list.erase(at, end - at);
    return true;
}

// Compares as numbers when both texts are numbers, so "10" is greater than "9", and an empty text
// equals "0". Otherwise the bytes of the texts decide.
int CompareValues(const std::string& a, const std::string& b)
{
    double x = 0;
    double y = 0;
    if (ToNumber(a, x) && ToNumber(b, y))
        return x < y ? -1 : (x > y ? 1 : 0);
    return std::strcmp(a.c_str(), b.c_str());
}

bool ShouldSkip(const std::string& flagsText, const ZXMLElement& node, FormatState& state)
{
    const std::string directives = Attribute(node, "flags");
    const std::string valueCode = Attribute(node, "value-code");
    if (directives.find("SkipAlways,") != std::string::npos)
        return true;

    std::string list = directives;
    for (const std::string& flag : TakeAll(list, "SkipFlag="))
        if (FlagsTextHas(flagsText, flag))
            return true;
    // "Skip=<" and "Skip=>" must be taken out before "Skip=", which is a prefix of both. Otherwise
    // "Skip=<5" would be compared with the text "<5".
    for (const std::string& x : TakeAll(list, "Skip=<"))
        if (CompareValues(valueCode, x) <= 0)
            return true;
    for (const std::string& x : TakeAll(list, "Skip=>"))
        if (CompareValues(valueCode, x) >= 0)
            return true;
    for (const std::string& x : TakeAll(list, "Skip="))
        if (CompareValues(valueCode, x) == 0)
            return true;
    for (const std::string& x : TakeAll(list, "Skip>"))
        if (CompareValues(valueCode, x) > 0)
            return true;
    for (const std::string& x : TakeAll(list, "Skip<"))
        if (CompareValues(valueCode, x) < 0)
            return true;
    for (const std::string& x : TakeAll(list, "SkipIf="))
        if (NotesHave(state, x))
            return true;
    for (const std::string& x : TakeAll(list, "SkipIfNot="))
        if (!NotesHave(state, x))
            return true;
    // Left out unless one of the values was noted.
    const std::vector<std::string> anyOf = TakeAll(list, "SkipIfNotOr=");
    if (!anyOf.empty()) {
        bool noted = false;
        for (const std::string& x : anyOf)
            noted = noted || NotesHave(state, x);
        if (!noted)
            return true;
    }
    // Left out when every value was noted.
    const std::vector<std::string> allOf = TakeAll(list, "SkipIfAnd=");
    if (!allOf.empty()) {
        bool all = true;
        for (const std::string& x : allOf)
            all = all && NotesHave(state, x);
        if (all)
            return true;
    }

    list = directives;
    // With one or more Meta entries, the node stays only if one of them equals the current input
    // mode; without any, the mode does not matter.
    const std::vector<std::string> metas = TakeAll(list, "Meta=");
    if (!metas.empty()) {
        bool kept = false;
        for (const std::string& meta : metas)
            kept = kept || meta == state.inputMode;
        if (!kept)
            return true;
    }
    // Notes are written only after all tests have passed, so a skipped node leaves none and a
    // node's own note cannot affect its own tests. The values are compared as text here: "1.0" is
    // not "1".
    for (const std::string& x : TakeAll(list, "NoteIf=")) {
        if (x == valueCode) {
            state.notes += node.GetName();
            state.notes += ',';
            break;
        }
    }
    // Adds the name once for each Note entry, whatever its value.
    for (size_t count = TakeAll(list, "Note=").size(); count > 0; --count) {
        state.notes += node.GetName();
        state.notes += ',';
    }
    return false;
}

// Hides only the node's own line; its children still appear, at the indent this line would have
// had.
bool IsLineHidden(const ZXMLElement& node, const std::string& flagsText)
{
    const std::string& name = node.GetName();
    if (!name.empty() && name[0] == '_')
        return true;
    std::string list = Attribute(node, "flags");
    for (const std::string& flag : TakeAll(list, "HideFlag="))
        if (FlagsTextHas(flagsText, flag))
            return true;
    return false;
}

Kel::String RenderValue(const ZXMLElement& node)
{
    const FormatTables& tables = FormatTables::Get();
    const std::string directives = Attribute(node, "flags");
    const Kel::String unitsFormat(Attribute(node, "units-format").c_str());
    const Kel::String valueCode(Attribute(node, "value-code").c_str());
    const Kel::String text(node.GetText().c_str());
    const Kel::String name(node.GetName().c_str());

    // The control directives come before the format stored under the node's name, and the first
    // one present decides.
    if (HasDirective(directives, "Menu")) {
        const Kel::String* format = tables.NodeFormat("podmenuunits");
        return format ? Formatted(*format, valueCode, unitsFormat) : text;
    }
    if (HasDirective(directives, "CheckBox")) {
        const Kel::String* format = tables.NodeFormat("podcheckboxcontrol");
        return format ? Formatted(*format, unitsFormat) : unitsFormat;
    }
    if (HasDirective(directives, "RadioButton")) {
        const Kel::String* format = tables.NodeFormat("podradiobuttoncontrol");
        return format ? Formatted(*format, text) : text;
    }
    const Kel::String* format = tables.NodeFormat(LowerAscii(node.GetName()));
    if (!format)
        return text.IsEmpty() ? name : text;
    // A format without a placeholder is the complete line, and the node's text is not used.
    if (format->Find(u'%') < 0)
        return *format;
    Kel::String value = text;
    // The value is looked up in lower case; without a translation the lowered text itself is
    // shown.
    if (HasDirective(directives, "ValTrans")) {
        const std::string lowered = LowerAscii(node.GetText());
        const Kel::String* translated = tables.ValueText(lowered);
        value = translated ? *translated : Kel::String(lowered.c_str());
    }
    return Formatted(*format, value);
}

// A negative depth sets no limit, 0 gives nothing, 1 the node's line alone and 2 also its
// children.
Kel::String FormatSettingsNode(const ZXMLElement& node, const std::string& flagsText, int depth, Kel::String indent,
                               const Kel::String& indentStep, FormatState& state)
{
    FormatTables::Get();
    const std::string& name = node.GetName();
    // Runs before the skip test, so even a node that is then left out resets or changes the input
    // mode for those after it.
    if (name == "kSourceInput") {
        state.inputMode.clear();
        state.notes.clear();
    } else if (name == "InputMode") {
        state.inputMode = node.GetText();
    }
    // ShouldSkip is asked first because it also writes the notes, which happens even at depth 0.
    if (ShouldSkip(flagsText, node, state) || depth == 0)
        return Kel::String();
    const int childDepth = depth < 0 ? -1 : depth - 1;
    Kel::String result;
    if (!IsLineHidden(node, flagsText)) {
        const Kel::String line = RenderValue(node);
        if (!line.IsEmpty()) {
            result += indent;
            result += line;
            result += u'\n';
        }
        // indent is this call's own copy, so the step reaches the children but not the siblings. A
        // line that came out empty still indents them.
        indent += indentStep;
    }
    if (childDepth == 0)
        return result;
    for (const ZXMLElement* child : node.GetChildren())
        result += FormatSettingsNode(*child, flagsText, childDepth, indent, indentStep, state);
    return result;
}

} // namespace Tabulon
