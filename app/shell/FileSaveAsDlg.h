#pragma once
// The program's Save As dialog: the window layer's file-save dialog over the file types
// that document classes and modules offer. It keeps the name's extension in step with the
// chosen type, restores default extensions longer than three characters, and asks before
// overwriting a file. The caller reads the chosen name and type from the members after
// Execute.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/DocFileDescr.h"
#include "platform/ui/Module.h"
#include "platform/ui/commdlg/FileDialogs.h"

namespace Quon {

// Hide the read-only box, explorer style, resizable.
inline constexpr DWORD kSaveAsDialogFlags = 0x880004;
// The width the overwrite question is wrapped at.
inline constexpr int kOverwriteTextWidth = 70;

class SaveAsOFNData : public TOpenSaveDialog::TData {
public:
    // The given name until the user confirms one.
    Kel::String fileName;
    Kel::String defaultExtension;
    Kel::String initialName;
    // The preferred type until the user confirms one.
    Kel::COMPtr<IDocFileDescr> chosenType;
    // In display order.
    std::vector<Kel::COMPtr<IDocFileDescr>> offeredTypes;

protected:
    SaveAsOFNData(ULONG typeMask, IEnumDocFileDescr* types, IDocFileDescr* preferred, const Kel::String& name);

    // The offered type at a 1-based filter index, or null.
    IDocFileDescr* OfferedType(int filterIndex) const;
    // Whether one of the offered types has this extension (without regard to case).
    bool IsOfferedExtension(const Kel::String& extension) const;
};

class FileSaveAsDlg : public SaveAsOFNData, public TFileSaveDialog {
public:
    // The template and module are those of controls a derived dialog adds below the
    // window layer's own; that dialog takes none, so they are not used here.
    FileSaveAsDlg(TWindow* parent, ULONG typeMask, IEnumDocFileDescr* types, IDocFileDescr* preferred,
                  const Kel::String& name, const TResId& templateId = TResId(), const char16_t* title = nullptr,
                  TModule* module = nullptr);

    int Execute() override;

protected:
    void TypeChanged() override;
    bool FileOk() override;
    // Whether the name in FileName, its extension restored, is taken: asks before a file is
    // replaced. A dialog with checks of its own for the name replaces this.
    virtual bool ConfirmName();
};

// A file type's extension and description.
Kel::String FileTypeExtension(IDocFileDescr* type);
Kel::String FileTypeDescription(IDocFileDescr* type);

// The extension of the last part of a path (after its last '.'; a name whose only '.' is
// its first character has none), and its position (-1 when there is none).
int ExtensionPosition(const Kel::String& path);

} // namespace Quon
