/*
 * Builds and runs a save dialog whose file types, default extension and typed name are kept in
 * agreement. SaveAsOFNData fills the dialog's data once: it filters and sorts the types, writes
 * the filter text in that order and splits the given name into folder and name. TypeChanged and
 * FileOk then adjust the name while the dialog runs, and Execute copies the outcome to fileName
 * and chosenType on IDOK. Filter positions are 1-based indices into offeredTypes, so the list must
 * keep its order once the filter text is made.
 */
#include "app/shell/FileSaveAsDlg.h"

#include "app/shell/DialogResources.h"
#include "base/files/FileOps.h"
#include "base/files/FileTypeOrder.h"
#include "base/text/FormatStream.h"
#include "base/winops/AppShell.h"
#include "platform/ui/Window.h"

namespace Quon {

namespace {

constexpr char16_t kPathSeparators[] = u"/\\";

int NamePosition(const Kel::String& path)
{
    // With no separator the search gives -1 and the name starts at 0; in "C:\data\run.dat" the
    // last separator is at 7 and the name starts at 8.
    const int separator = path.IsEmpty() ? -1 : path.FindLastOf(kPathSeparators, path.Length());
    return separator + 1;
}

Kel::String ExtensionOf(const Kel::String& path)
{
    const int at = ExtensionPosition(path);
    return at < 0 ? Kel::String() : path.Mid(at, path.Length() - at);
}

Kel::String WithExtension(const Kel::String& path, const Kel::String& extension)
{
    Kel::String result = path;
    const int at = ExtensionPosition(path);
    // The position lies behind the dot, so the dot stays and only what follows is exchanged; a
    // name without an extension comes back unchanged.
    if (at >= 0)
        result.Replace(at, result.Length() - at, extension);
    return result;
}

// The given name's folder, for the dialog to start in.
Kel::String FolderOf(const Kel::String& path)
{
    if (!path.IsEmpty() && (path[path.Length() - 1] == u'/' || path[path.Length() - 1] == u'\\'))
        return path;
    const int name = NamePosition(path);
    return name > 0 ? path.Mid(0, name) : Kel::String();
}

Kel::String FilterText(const std::vector<Kel::COMPtr<IDocFileDescr>>& types)
{
    Kel::String filter;
    // Each type adds one pair, for example "Data (*.dat)|*.dat|", in the order of offeredTypes,
    // because OfferedType turns the filter index back into a position there.
    for (const auto& type : types) {
        const Kel::String extension = FileTypeExtension(type);
        filter += FileTypeDescription(type);
        filter += u" (*.";
        filter += extension;
        filter += u")|*.";
        filter += extension;
        filter += u"|";
    }
    filter += u"|";
    return filter;
}

} // namespace

Kel::String FileTypeExtension(IDocFileDescr* type)
{
    Kel::String text;
    if (type)
        type->GetExtension(text.OutArg());
    return text;
}

Kel::String FileTypeDescription(IDocFileDescr* type)
{
    Kel::String text;
    if (type)
        type->GetDescription(text.OutArg());
    return text;
}

int ExtensionPosition(const Kel::String& path)
{
    const int name = NamePosition(path);
    const int dot = path.IsEmpty() ? -1 : path.FindLastOf(u".", path.Length());
    // The dot must lie past the first character of the name. In ".dat" both are at 0, and in
    // "a.b\run" the dot at 1 comes before the name at 4, so neither has an extension; "run.dat"
    // gives 4.
    if (dot <= name)
        return -1;
    return dot + 1;
}

SaveAsOFNData::SaveAsOFNData(ULONG typeMask, IEnumDocFileDescr* types, IDocFileDescr* preferred,
                             const Kel::String& name)
    : TData(kSaveAsDialogFlags), fileName(name), chosenType(preferred)
{
    if (types) {
        types->Reset();
        IDocFileDescr* type = nullptr;
        ULONG fetched = 0;
        while (types->Next(1, &type, &fetched) == S_OK && fetched == 1 && type) {
            // Takes over the reference that Next handed out, so a type that is not kept is
            // released at the end of the round.
            Kel::COMPtr<IDocFileDescr> held;
            held.Attach(type);
            LONG scopes = 0;
            if (SUCCEEDED(type->GetScopes(&scopes)) && (ULONG(scopes) & typeMask) != 0)
                offeredTypes.push_back(held);
            type = nullptr;
        }
    }
    // The sort works on bare pointers; offeredTypes holds the references until the sorted list has
    // its own.
    std::vector<IUnknown*> order;
    for (const auto& type : offeredTypes)
        order.push_back(type);
    Kel::SortFileTypes(order);
    std::vector<Kel::COMPtr<IDocFileDescr>> sorted;
    for (IUnknown* unknown : order)
        for (const auto& type : offeredTypes)
            if (static_cast<IUnknown*>(type) == unknown) {
                sorted.push_back(type);
                break;
            }
    offeredTypes.swap(sorted);

    Filter = FilterText(offeredTypes).ToU16String();
    // A preferred type sets the default extension even if the mask left it out of the list; the
    // loop below then finds no match and leaves FilterIndex as it was.
    IDocFileDescr* defaultType = preferred ? preferred : OfferedType(1);
    defaultExtension = FileTypeExtension(defaultType);
    DefExt = defaultExtension.ToU16String();
    // The list starts at the preferred type, so that it agrees with the default extension.
    for (size_t i = 0; i < offeredTypes.size(); ++i)
        if (static_cast<IDocFileDescr*>(offeredTypes[i]) == defaultType)
            FilterIndex = int(i) + 1;

    InitialDir = FolderOf(name).ToU16String();
    initialName = name.Mid(NamePosition(name), name.Length() - NamePosition(name));
    // Only the extension of another offered type is replaced. With "dat" as default and "txt" also
    // offered, "run.txt" becomes "run.dat", while "run.v2" keeps its ending as part of the name.
    const Kel::String extension = ExtensionOf(initialName);
    if (!extension.IsEmpty() && !extension.EqualsNoCase(defaultExtension) && IsOfferedExtension(extension))
        initialName = WithExtension(initialName, defaultExtension);
    FileName = initialName.ToU16String();
}

IDocFileDescr* SaveAsOFNData::OfferedType(int filterIndex) const
{
    if (filterIndex < 1 || size_t(filterIndex) > offeredTypes.size())
        return nullptr;
    return offeredTypes[size_t(filterIndex) - 1];
}

bool SaveAsOFNData::IsOfferedExtension(const Kel::String& extension) const
{
    for (const auto& type : offeredTypes)
        if (FileTypeExtension(type).EqualsNoCase(extension))
            return true;
    return false;
}

// SaveAsOFNData is the first base, so its data is complete before TFileSaveDialog receives it as
// *this.
FileSaveAsDlg::FileSaveAsDlg(TWindow* parent, ULONG typeMask, IEnumDocFileDescr* types, IDocFileDescr* preferred,
                             const Kel::String& name, const TResId&, const char16_t* title, TModule*)
    : SaveAsOFNData(typeMask, types, preferred, name), TFileSaveDialog(parent, *this, title)
{
}

int FileSaveAsDlg::Execute()
{
    const int result = TFileSaveDialog::Execute();
    // Without IDOK both result members keep what the constructor put there.
    if (result != IDOK)
        return result;
    if (!FileName.empty())
        fileName = Kel::String(FileName.c_str());
    chosenType = OfferedType(FilterIndex);
    return result;
}

void FileSaveAsDlg::TypeChanged()
{
    IDocFileDescr* type = OfferedType(FilterIndex);
    if (!type)
        return;
    const Kel::String extension = FileTypeExtension(type);
    defaultExtension = extension;
    SetDefExt(extension.c_str());
    // The shell here always shows extensions, so the typed name follows the type.
    const std::u16string spec = GetSpec();
    const Kel::String typed(spec.c_str());
    const Kel::String current = ExtensionOf(typed);
    // An ending that belongs to no offered type is taken as part of the name and left alone, as in
    // the constructor.
    if (current.IsEmpty() || current.EqualsNoCase(extension) || !IsOfferedExtension(current))
        return;
    SetSpec(WithExtension(typed, extension).c_str());
}

bool FileSaveAsDlg::FileOk()
{
    Kel::String path(FileName.c_str());
    // Restores a default extension that a platform cut to three characters.
    const int at = ExtensionPosition(path);
    // With "datx" as default extension, a name cut to "run.dat" becomes "run.datx". The flag tells
    // that the user typed a different extension, which is then respected.
    if (!(Flags & OFN_EXTENSIONDIFFERENT) && defaultExtension.Length() > 3 && at >= 0 &&
        !(path.Mid(at, path.Length() - at) == defaultExtension)) {
        Kel::String restored = path;
        restored.Replace(at, restored.Length() - at, defaultExtension);
        // The restored name must leave room for a terminating zero within MaxPath; if it is too
        // long, the name stays as it was.
        if (MaxPath <= 0 || restored.Length() < MaxPath)
            path = restored;
    }
    // ConfirmName reads FileName, so the restored name has to be stored before the call.
    FileName = path.ToU16String();
    return ConfirmName();
}

bool FileSaveAsDlg::ConfirmName()
{
    const Kel::String path(FileName.c_str());
    if (!Kel::FileExists(path))
        return true;
    Kel::OFormatStringStream question(Shell::DialogText(Shell::kIdsFileExists));
    question << path;
    // No is the default button, so a hasty Enter does not overwrite; any answer but IDYES counts
    // as a refusal.
    const int answer = Kel::ShowAppMessageBox(GetRunningHandle(), question.WrappedStr(kOverwriteTextWidth),
                                              Shell::DialogText(Shell::kIdsSaveAsCaption),
                                              MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION);
    return answer == IDYES;
}

} // namespace Quon
