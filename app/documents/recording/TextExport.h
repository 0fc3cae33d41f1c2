#pragma once
// Saving a recording, or its selection, as a text file: the export options offered again at
// the next export, the conversion of the text to the file's 8-bit characters, and the seams
// through which the editing layer gives the document's selection and the shell its options
// dialog.
#include <cstdint>
#include <functional>
#include <locale>

#include "app/data/segments/KymarDataTextWriter.h"
#include "base/string/KelString.h"

namespace Kymar {

class DKymarDocument;

inline constexpr UINT kIdsNoDataToWrite = 18872;
inline constexpr UINT kIdsFormattingAsText = 18577;
inline constexpr UINT kIdsRegionalOptionsMismatch = 18887;
inline constexpr UINT kIdsSaveSelectionAsText = 18889;
inline constexpr UINT kIdsSaveFileAsText = 18890;

// A document's selection: positions [start, end) and the selected channels.
struct DocumentSelection {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t channelMask = 0;
};
// Fills the document's selection; false when it has none.
using SelectionSource = std::function<bool(DKymarDocument& document, DocumentSelection& selection)>;
void SetSelectionSource(SelectionSource source);
bool GetDocumentSelection(DKymarDocument& document, DocumentSelection& selection);

// What an export asks; kept for the run of the program.
struct TextExportOptions {
    TextExportSettings settings;
    bool absoluteTime = true;
    bool ignoreRegionalOptions = false;
};
// The options of the next export (the last ones chosen).
TextExportOptions& RememberedTextExportOptions();
// The options dialog: title, range and options; false when the user did not confirm.
using TextOptionsAsker =
    std::function<bool(const Kel::String& title, uint32_t start, uint32_t end, TextExportOptions& options)>;
void SetTextOptionsAsker(TextOptionsAsker asker);

// The wide-to-8-bit conversion of the export file: as the standard facet, and a failed
// conversion sets the export's mark. With substitute set, a character that has no 8-bit
// form is written as '?' instead.
class TranslationFailure_codecvt : public std::codecvt<char16_t, char, std::mbstate_t> {
public:
    TranslationFailure_codecvt(bool& failed, bool substitute) : m_failed(failed), m_substitute(substitute) {}

protected:
    result do_out(std::mbstate_t& state, const char16_t* from, const char16_t* fromEnd, const char16_t*& fromNext,
                  char* to, char* toEnd, char*& toNext) const override;

private:
    bool& m_failed;
    bool m_substitute;
};

} // namespace Kymar
