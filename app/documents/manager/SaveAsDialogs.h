#pragma once
// The Save As dialogs of recording documents: the program's Save As dialog with the checks
// made when the user confirms a name, and the variant that a macro records, with its check
// boxes for the selection and the parts of a generated name.
#include <functional>
#include <vector>

#include "app/shell/FileSaveAsDlg.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/FileFormatInterfaces.h"

namespace Kymar {

class DKymarDocument;

inline constexpr int kCheckSaveSelection = 101;
inline constexpr int kCheckUniqueNumber = 102;
inline constexpr int kCheckTime = 103;
inline constexpr int kCheckDate = 104;

// Whether the save naming component asks for a numbered name for the path and file type.
using NamingQuestion = std::function<bool(const Kel::String& path, IDocFileDescr* type)>;

class NewKymarSaveAsDialog : public Quon::FileSaveAsDlg {
public:
    NewKymarSaveAsDialog(TWindow* parent, int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                         IDocFileDescr* defaultType, const Kel::String& proposedName, const Kel::String& caption,
                         DKymarDocument* document, NamingQuestion naming, bool showsExtensions);

protected:
    bool ConfirmName() override;

private:
    DKymarDocument* m_document;
    NamingQuestion m_naming;
    bool m_showsExtensions;
};

// The dialog template "MacroSaveAsDlg" below the save dialog: save the selection, unique
// number, time and date.
class MacroSaveAsDialog : public Quon::FileSaveAsDlg {
public:
    static constexpr const char16_t* kTemplateName = u"MacroSaveAsDlg";

    MacroSaveAsDialog(TWindow* parent, int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                      IDocFileDescr* defaultType, bool selectionOnly);

    // As the user clicking a check box.
    void ClickCheckBox(int id);
    bool IsChecked(int id) const;
    bool IsEnabled(int id) const;
    // The states stored when the name was confirmed: 101, 102, 103, 104.
    const bool* StoredStates() const { return m_stored; }

protected:
    bool ConfirmName() override;

private:
    static int Index(int id) { return id - kCheckSaveSelection; }

    bool m_checked[4] = {false, false, false, false};
    bool m_enabled[4] = {true, true, true, true};
    bool m_remembered[2] = {false, false};
    bool m_stored[4] = {false, false, false, false};
};

} // namespace Kymar
