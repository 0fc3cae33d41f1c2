#pragma once
// The settings text formatter's exports: a settings-tree node (XML text or a ZXML
// element) turned into indented display lines, and one node's display format.
#include "base/string/KelString.h"
#include "base/zxml/ZXML.h"

#define TABULON_EXPORT __attribute__((visibility("default")))

namespace Tabulon {
// Bit 31 of the flags: the text is for the popup data.
inline constexpr unsigned long kPopupDataFlag = 0x80000000ul;
} // namespace Tabulon

#ifdef __clang__
// The exports keep the system's C names but pass the base library's types.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {
// The display format of a node name (any case), or the empty string.
TABULON_EXPORT Kel::String GetXMLSettingsNodeFormat(const Kel::String& nodeName);
// A depth of 0 formats every level; the indent starts empty and grows by two spaces.
TABULON_EXPORT Kel::String GetXMLSettingsNodeTextZXML(const ZXMLElement& node, int depth, unsigned long flags);
// Text that does not parse gives the empty string.
TABULON_EXPORT Kel::String GetXMLSettingsNodeTextString(const Kel::String& xml, int depth, unsigned long flags,
                                                        const Kel::String& indent, const Kel::String& indentStep);
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif

// The exports' types, for a caller that finds them with dlsym.
using GetXMLSettingsNodeFormatFunction = Kel::String (*)(const Kel::String&);
using GetXMLSettingsNodeTextZXMLFunction = Kel::String (*)(const ZXMLElement&, int, unsigned long);
using GetXMLSettingsNodeTextStringFunction = Kel::String (*)(const Kel::String&, int, unsigned long,
                                                             const Kel::String&, const Kel::String&);
