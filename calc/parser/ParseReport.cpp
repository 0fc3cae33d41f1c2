// The parse of the arithmetic calculation, whose failure the user is shown at once.
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"

namespace CalcParser {

HRESULT ParseTextOrReport(const Kel::String& text, SymbolList& list)
{
    Kel::String error;
    const HRESULT hr = ParseText(text, list, error, nullptr);
    if (FAILED(hr))
        MessageBox(GetActiveWindow(), error.c_str(), ParserText(TextIds::kSetupErrorCaption).c_str(),
                   MB_ICONEXCLAMATION | MB_TASKMODAL);
    return hr;
}

} // namespace CalcParser
