/*
 * Decides what happens when the user confirms a name in one of two file-saving dialogs, both built
 * on a shared base dialog. The first dialog runs the name through a fixed sequence: it reconciles
 * the extension with the chosen type, fills in a number, and only then checks the result against
 * the disk, since each earlier step can change the path. Returning false refuses the name. The
 * second dialog leaves the name to the base and manages four check boxes, whose states become the
 * stored choice only once the name is accepted.
 */
#include "app/documents/manager/SaveAsDialogs.h"

#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/BlockStreamRegistry.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/errors/Errors.h"
#include "base/filename/FilenameSequencer.h"
#include "base/files/FileOps.h"
#include "base/text/FormatStream.h"
#include "platform/kernel/FileSystem.h"

namespace Kymar {

namespace {

constexpr UINT kDialogWarningIcon = 0x30;
constexpr UINT kDefaultSecond = 0x100;
constexpr int kWrapWidth = 70;

Kel::String PathMessage(UINT id, const Kel::String& path)
{
    Kel::OFormatStringStream text(ManagerText(id));
    text << path;
    return text.WrappedStr(kWrapWidth);
}

// Style picks the buttons and the preselected one, while answer is handed on separately as the
// call's default answer, so the two should agree.
int Ask(UINT text, UINT caption, const Kel::String& path, UINT style, int answer)
{
    Kel::MessageBoxCall call;
    call.text = PathMessage(text, path);
    call.caption = ManagerText(caption);
    call.style = style;
    call.defaultAnswer = answer;
    return Kel::AppMessageBox(call);
}

// Either slash ends the folder part; a path without one comes back whole, and one that ends in a
// slash gives an empty name.
Kel::String NameOnly(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    return Kel::String(std::u16string_view(slash == std::u16string::npos ? path : path.substr(slash + 1)));
}

// The folder is cut off first so that a dot in it is not taken for an extension: "C:\v1.2\Run"
// gives an empty string, "Run.a.b" gives "b" without its dot.
Kel::String ExtensionOnly(const std::u16string& path)
{
    const std::u16string name(NameOnly(path).View());
    const size_t dot = name.find_last_of(u'.');
    return Kel::String(std::u16string_view(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1)));
}

// Works on a copy because the normalising call changes its argument in place.
Kel::String Normalized(const Kel::String& path)
{
    Kel::String text = path;
    Kel::NormalizePath(text);
    return text;
}

// The pointer refers to the caption's own text, so it is good only while that string lives and
// stays unchanged.
const char16_t* CaptionOrNone(const Kel::String& caption)
{
    return caption.IsEmpty() ? nullptr : caption.c_str();
}

} // namespace

NewKymarSaveAsDialog::NewKymarSaveAsDialog(TWindow* parent, int32_t kind,
                                           const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                                           IDocFileDescr* defaultType, const Kel::String& proposedName,
                                           const Kel::String& caption, DKymarDocument* document, NamingQuestion naming,
                                           bool showsExtensions)
    : FileSaveAsDlg(parent, ULONG(kind), NewDescriptorEnumerator(types).get(), defaultType, proposedName, TResId(),
                    CaptionOrNone(caption)),
      m_document(document),
      m_naming(std::move(naming)),
      m_showsExtensions(showsExtensions)
{
    // A name in a folder that does not exist is refused while the dialog is open.
    Flags |= OFN_PATHMUSTEXIST;
}

// Works directly on the dialog's own data, so changes to the file name and filter index remain
// even when the name is then refused.
bool NewKymarSaveAsDialog::ConfirmName()
{
    TOpenSaveDialog::TData& name = *this;
    IDocFileDescr* type = OfferedType(name.FilterIndex);
    const Kel::String typed = ExtensionOnly(name.FileName);
    const Kel::String wanted = ExtensionOf(type);
    if (!typed.EqualsNoCase(wanted)) {
        const Kel::String typedName = NameOnly(name.FileName);
        const Kel::String& proposed = initialName;
        // Drops the extension and its dot but keeps the folder: "C:\Data\Run.abc" has 15
        // characters, and 15 - 3 - 1 leaves the 11 of "C:\Data\Run".
        const std::u16string stem = typed.IsEmpty() ? name.FileName
                                                    : name.FileName.substr(0, name.FileName.size() - typed.Length() - 1);
        bool renamed = false;
        // An untouched proposal follows the chosen type and gets its extension; a name the user
        // has typed is left alone, and its extension may select the type instead.
        if (typedName.EqualsNoCase(proposed)) {
            name.FileName = stem + u"." + wanted.ToU16String();
            renamed = true;
            if (m_showsExtensions)
                SetSpec(NameOnly(name.FileName).c_str());
        }
        if (!renamed) {
            const auto& offered = offeredTypes;
            for (size_t i = 0; i < offered.size(); ++i)
                if (ExtensionOf(offered[i].get()).EqualsNoCase(typed)) {
                    // Filter indexes count from 1, the vector from 0. The first type with this
                    // extension wins; if none matches, both the type and the name stay as they
                    // are.
                    SelectFilter(static_cast<int>(i) + 1);
                    name.FilterIndex = static_cast<int>(i) + 1;
                    break;
                }
        }
    }
    Kel::FilenameSequencer sequencer(Kel::String(name.FileName.c_str()), name.MaxPath > 0 ? name.MaxPath : MAX_PATH);
    // The naming question is put only for a name without a marker, and with the type as it stands
    // after the step above.
    if (!sequencer.HasMarker() && m_naming &&
        m_naming(Kel::String(name.FileName.c_str()), OfferedType(name.FilterIndex)))
        sequencer.AddMarker();
    // If no unused name is found, the name goes on unchanged to the checks below.
    if (sequencer.HasMarker() && sequencer.FindUnused() == S_OK) {
        name.FileName = sequencer.GetName().ToU16String();
        SetSpec(NameOnly(name.FileName).c_str());
    }
    const Kel::String path(name.FileName.c_str());
    if (!Kel::FileExists(path))
        return true;
    // No is the preselected button and the default answer, so overwriting needs a deliberate Yes.
    if (Ask(kIdsOverwrite, kIdsOverwriteCaption, path, MB_YESNO | kDialogWarningIcon | kDefaultSecond, IDNO) != IDYES)
        return false;
    const Kel::String own = m_document ? Kel::String(m_document->GetDocPath().c_str()) : Kel::String();
    // A file that open block streams still read must not be replaced, except the document's own
    // file. Both sides are normalised so that different spellings of one path compare equal.
    if (!(Normalized(path) == Normalized(own)) &&
        Kel::BlockStreamRegistry::Instance().ReadsFile(Kel::BlkIStream::NormalizePath(path))) {
        Ask(kIdsFileInUse, kIdsFileInUseCaption, path, MB_OK | kDialogWarningIcon, IDOK);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so without the first test a failed query would look like
    // a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        Ask(kIdsUseAnotherName, kIdsUseAnotherNameCaption, path, MB_OK | kDialogWarningIcon, IDOK);
        return false;
    }
    return true;
}

MacroSaveAsDialog::MacroSaveAsDialog(TWindow* parent, int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                                     IDocFileDescr* defaultType, bool selectionOnly)
    : FileSaveAsDlg(parent, ULONG(kind), NewDescriptorEnumerator(types).get(), defaultType, Kel::String(),
                    TResId(kTemplateName))
{
    Flags |= OFN_PATHMUSTEXIST;
    m_enabled[Index(kCheckSaveSelection)] = selectionOnly;
}

// Clicks on disabled boxes are ignored, so the remembered time and date cannot change while the
// number box is checked.
void MacroSaveAsDialog::ClickCheckBox(int id)
{
    if (id < kCheckSaveSelection || id > kCheckDate || !m_enabled[Index(id)])
        return;
    bool& checked = m_checked[Index(id)];
    checked = !checked;
    if (id != kCheckUniqueNumber)
        return;
    // A unique number leaves no room for the time and the date.
    if (checked) {
        // With time checked and date not, checking the number stores true and false and clears
        // both; unchecking it brings back exactly that pair.
        m_remembered[0] = m_checked[Index(kCheckTime)];
        m_remembered[1] = m_checked[Index(kCheckDate)];
        m_checked[Index(kCheckTime)] = m_checked[Index(kCheckDate)] = false;
        m_enabled[Index(kCheckTime)] = m_enabled[Index(kCheckDate)] = false;
    } else {
        m_checked[Index(kCheckTime)] = m_remembered[0];
        m_checked[Index(kCheckDate)] = m_remembered[1];
        m_enabled[Index(kCheckTime)] = m_enabled[Index(kCheckDate)] = true;
    }
}

bool MacroSaveAsDialog::IsChecked(int id) const
{
    return id >= kCheckSaveSelection && id <= kCheckDate && m_checked[Index(id)];
}

bool MacroSaveAsDialog::IsEnabled(int id) const
{
    return id >= kCheckSaveSelection && id <= kCheckDate && m_enabled[Index(id)];
}

bool MacroSaveAsDialog::ConfirmName()
{
    if (!FileSaveAsDlg::ConfirmName())
        return false;
    // Copied only after the base accepts the name, so a refused attempt leaves the stored choice
    // as it was.
    for (int i = 0; i < 4; ++i)
        m_stored[i] = m_checked[i];
    return true;
}

} // namespace Kymar
