#pragma once
// The formatter behind the exports: the format tables, the directive language of a
// node's "flags" attribute and the rendering of a node's display line.
#include <string>

#include "base/string/KelString.h"
#include "base/zxml/ZXML.h"

namespace Tabulon {

// What one formatting call remembers from node to node: the text of the last
// "InputMode" node and the names noted by Note= and NoteIf= directives.
struct FormatState {
    std::string inputMode;
    std::string notes;
};

// The node-name and value tables, loaded once from the library's string table.
class FormatTables {
public:
    static const FormatTables& Get();
    // Null when the lower-cased key has no entry.
    const Kel::String* NodeFormat(const std::string& lowerName) const;
    const Kel::String* ValueText(const std::string& lowerValue) const;
};

// The table keys: names and values lower-cased in ASCII only, as the tables store them.
std::string LowerAscii(std::string text);

// "," and, with bit 31, "kXMLSettingsPopupData,".
std::string FlagsText(unsigned long flags);

// Takes the first directive with the prefix out of the list (at its start or after a ',').
bool TakeDirective(std::string& list, const std::string& prefix, std::string& value);
// As numbers when both convert completely (empty counts as 0), else as C strings.
int CompareValues(const std::string& a, const std::string& b);

bool ShouldSkip(const std::string& flagsText, const ZXMLElement& node, FormatState& state);
bool IsLineHidden(const ZXMLElement& node, const std::string& flagsText);
Kel::String RenderValue(const ZXMLElement& node);

// depth -1 is unlimited; otherwise the number of levels formatted.
Kel::String FormatSettingsNode(const ZXMLElement& node, const std::string& flagsText, int depth, Kel::String indent,
                               const Kel::String& indentStep, FormatState& state);

} // namespace Tabulon
