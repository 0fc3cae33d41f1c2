// The library's three entry points. Each call formats with its own state, so what one
// tree noted never reaches the next call; no exception leaves the library.
#include "tabulon/Tabulon.h"

#include <memory>

#include "base/oem/OemNames.h"
#include "tabulon/Formatter.h"

namespace {

constexpr int kUnlimitedDepth = -1;

// The library's start-up, when it is loaded: its texts carry the product's names.
struct LibraryStart {
    LibraryStart() { Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens); }
};
const LibraryStart kLibraryStart;

int InternalDepth(int depth) { return depth <= 0 ? kUnlimitedDepth : depth; }

} // namespace

extern "C" Kel::String GetXMLSettingsNodeFormat(const Kel::String& nodeName)
{
    try {
        const Kel::String* format = Tabulon::FormatTables::Get().NodeFormat(Tabulon::LowerAscii(nodeName.NarrowText()));
        return format ? *format : Kel::String();
    } catch (...) {
        return Kel::String();
    }
}

extern "C" Kel::String GetXMLSettingsNodeTextZXML(const ZXMLElement& node, int depth, unsigned long flags)
{
    try {
        Tabulon::FormatState state;
        return Tabulon::FormatSettingsNode(node, Tabulon::FlagsText(flags), InternalDepth(depth), Kel::String(),
                                           Kel::String(u"  "), state);
    } catch (...) {
        return Kel::String();
    }
}

extern "C" Kel::String GetXMLSettingsNodeTextString(const Kel::String& xml, int depth, unsigned long flags,
                                                    const Kel::String& indent, const Kel::String& indentStep)
{
    try {
        ZXMLParser parser;
        std::unique_ptr<ZXMLElement> root(parser.ParseText(xml.NarrowText(), true));
        if (!root)
            return Kel::String();
        Tabulon::FormatState state;
        return Tabulon::FormatSettingsNode(*root, Tabulon::FlagsText(flags), InternalDepth(depth), indent, indentStep,
                                           state);
    } catch (...) {
        return Kel::String();
    }
}
