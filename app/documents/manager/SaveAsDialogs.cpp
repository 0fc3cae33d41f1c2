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

namespace Quon {

namespace {

std::u16string FilterOf(const std::vector<Kel::COMPtr<IDocFileDescr>>& types)
{
    std::u16string filter;
    for (const Kel::COMPtr<IDocFileDescr>& type : types) {
        const std::u16string extension(Kymar::ExtensionOf(type.get()).View());
        filter += std::u16string(Kymar::DescriptionOf(type.get()).View()) + u" (*." + extension + u")|*." + extension +
                  u"|";
    }
    return filter;
}

std::vector<Kel::COMPtr<IDocFileDescr>> OfferedFor(int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types)
{
    std::vector<Kel::COMPtr<IDocFileDescr>> offered;
    for (const Kel::COMPtr<IDocFileDescr>& type : types)
        if (Kymar::ScopesOf(type.get()) & kind)
            offered.push_back(type);
    return offered;
}

int IndexOf(const std::vector<Kel::COMPtr<IDocFileDescr>>& types, IDocFileDescr* wanted)
{
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].get() == wanted)
            return static_cast<int>(i) + 1;
    return 1;
}

} // namespace

FileSaveAsDlg::FileSaveAsDlg(TWindow* parent, int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                             IDocFileDescr* defaultType, const Kel::String& proposedName, const Kel::String& caption)
    : FileSaveAsData{TOpenSaveDialog::TData(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST)},
      TFileSaveDialog(parent, data, caption.IsEmpty() ? nullptr : caption.c_str()),
      m_offered(OfferedFor(kind, types)),
      m_proposed(proposedName)
{
    data.Filter = FilterOf(m_offered);
    data.FilterIndex = IndexOf(m_offered, defaultType);
    data.FileName = proposedName.ToU16String();
    if (IDocFileDescr* type = SelectedType())
        data.DefExt = Kymar::ExtensionOf(type).ToU16String();
}

IDocFileDescr* FileSaveAsDlg::SelectedType() const
{
    const int index = data.FilterIndex;
    if (index < 1 || static_cast<size_t>(index) > m_offered.size())
        return m_offered.empty() ? nullptr : m_offered.front().get();
    return m_offered[static_cast<size_t>(index - 1)].get();
}

void FileSaveAsDlg::TypeChanged()
{
    if (IDocFileDescr* type = SelectedType())
        SetDefExt(Kymar::ExtensionOf(type).c_str());
}

bool FileSaveAsDlg::FileOk()
{
    if (!CheckName())
        return false;
    m_chosenPath = Kel::String(data.FileName.c_str());
    m_chosenType = SelectedType();
    return true;
}

} // namespace Quon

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

int Ask(UINT text, UINT caption, const Kel::String& path, UINT style, int answer)
{
    Kel::MessageBoxCall call;
    call.text = PathMessage(text, path);
    call.caption = ManagerText(caption);
    call.style = style;
    call.defaultAnswer = answer;
    return Kel::AppMessageBox(call);
}

Kel::String NameOnly(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    return Kel::String(std::u16string_view(slash == std::u16string::npos ? path : path.substr(slash + 1)));
}

Kel::String ExtensionOnly(const std::u16string& path)
{
    const std::u16string name(NameOnly(path).View());
    const size_t dot = name.find_last_of(u'.');
    return Kel::String(std::u16string_view(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1)));
}

Kel::String Normalized(const Kel::String& path)
{
    Kel::String text = path;
    Kel::NormalizePath(text);
    return text;
}

} // namespace

NewKymarSaveAsDialog::NewKymarSaveAsDialog(TWindow* parent, int32_t kind,
                                           const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                                           IDocFileDescr* defaultType, const Kel::String& proposedName,
                                           const Kel::String& caption, DKymarDocument* document, NamingQuestion naming,
                                           bool showsExtensions)
    : FileSaveAsDlg(parent, kind, types, defaultType, proposedName, caption),
      m_document(document),
      m_naming(std::move(naming)),
      m_showsExtensions(showsExtensions)
{
}

bool NewKymarSaveAsDialog::CheckName()
{
    TOpenSaveDialog::TData& name = Data();
    IDocFileDescr* type = SelectedType();
    const Kel::String typed = ExtensionOnly(name.FileName);
    const Kel::String wanted = ExtensionOf(type);
    if (!typed.EqualsNoCase(wanted)) {
        const Kel::String typedName = NameOnly(name.FileName);
        const Kel::String proposed = NameOnly(ProposedName().ToU16String());
        const std::u16string stem = typed.IsEmpty() ? name.FileName
                                                    : name.FileName.substr(0, name.FileName.size() - typed.Length() - 1);
        bool renamed = false;
        if (typedName.EqualsNoCase(proposed)) {
            name.FileName = stem + u"." + wanted.ToU16String();
            renamed = true;
            if (m_showsExtensions)
                SetSpec(NameOnly(name.FileName).c_str());
        }
        if (!renamed) {
            const auto& offered = OfferedTypes();
            for (size_t i = 0; i < offered.size(); ++i)
                if (ExtensionOf(offered[i].get()).EqualsNoCase(typed)) {
                    SelectFilter(static_cast<int>(i) + 1);
                    name.FilterIndex = static_cast<int>(i) + 1;
                    break;
                }
        }
    }
    Kel::FilenameSequencer sequencer(Kel::String(name.FileName.c_str()), name.MaxPath > 0 ? name.MaxPath : MAX_PATH);
    if (!sequencer.HasMarker() && m_naming && m_naming(Kel::String(name.FileName.c_str()), SelectedType()))
        sequencer.AddMarker();
    if (sequencer.HasMarker() && sequencer.FindUnused() == S_OK) {
        name.FileName = sequencer.GetName().ToU16String();
        SetSpec(NameOnly(name.FileName).c_str());
    }
    const Kel::String path(name.FileName.c_str());
    if (!Kel::FileExists(path))
        return true;
    if (Ask(kIdsOverwrite, kIdsOverwriteCaption, path, MB_YESNO | kDialogWarningIcon | kDefaultSecond, IDNO) != IDYES)
        return false;
    const Kel::String own = m_document ? Kel::String(m_document->GetDocPath().c_str()) : Kel::String();
    if (!(Normalized(path) == Normalized(own)) &&
        Kel::BlockStreamRegistry::Instance().ReadsFile(Kel::BlkIStream::NormalizePath(path))) {
        Ask(kIdsFileInUse, kIdsFileInUseCaption, path, MB_OK | kDialogWarningIcon, IDOK);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        Ask(kIdsUseAnotherName, kIdsUseAnotherNameCaption, path, MB_OK | kDialogWarningIcon, IDOK);
        return false;
    }
    return true;
}

MacroSaveAsDialog::MacroSaveAsDialog(TWindow* parent, int32_t kind, const std::vector<Kel::COMPtr<IDocFileDescr>>& types,
                                     IDocFileDescr* defaultType, bool selectionOnly)
    : FileSaveAsDlg(parent, kind, types, defaultType, Kel::String(), Kel::String())
{
    m_enabled[Index(kCheckSaveSelection)] = selectionOnly;
}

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

bool MacroSaveAsDialog::CheckName()
{
    for (int i = 0; i < 4; ++i)
        m_stored[i] = m_checked[i];
    return true;
}

} // namespace Kymar
