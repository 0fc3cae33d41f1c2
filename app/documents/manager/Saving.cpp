// How a recording document is saved: in place, under a numbered name, under a name and
// file type the user picks, and while a macro is recorded as a recordable message.
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/datainfo/DocumentSaving.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/manager/SaveAsDialogs.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/TextExport.h"
#include "base/errors/Errors.h"
#include "base/filename/FilenameSequencer.h"
#include "base/text/FormatStream.h"
#include "framework/client/QuonAccess.h"
#include "platform/kernel/FileSystem.h"

namespace Kymar {

namespace {

constexpr int kMaxPathLength = 260;
constexpr UINT kWarningIcon = 0x30;
constexpr UINT kYesNoButtons = 0x4;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr int kWrapAt = 70;
// The save naming component: its class id's family, and its interface.
constexpr GUID kSaveNamingFamily = MakeGuid("FEB77341-9A1A-4222-907E-A6FCEDAA7864");

// The call goes by vtable position: the three NamingSlot methods hold slots 3 to 5 after the three
// of IUnknown, so that WantsNumberedName lands in slot 6. Removing or reordering one would send
// the call to another function.
struct ISaveNaming : IUnknown {
    static constexpr IID iid = MakeGuid("CD391C7E-29A0-4110-B8FE-4722FD451D79");
    virtual HRESULT NamingSlot3() = 0;
    virtual HRESULT NamingSlot4() = 0;
    virtual HRESULT NamingSlot5() = 0;
    virtual HRESULT WantsNumberedName(IDocument* document, const Kel::String* path, IDocFileDescr* type, ULONG reserved,
                                      VARIANT_BOOL* numbered) = 0;

protected:
    // Not virtual, since a virtual destructor would add entries to the vtable; protected, so that
    // holders let go through Release instead of delete.
    ~ISaveNaming() = default;
};

// SaveDocumentAs posts a write error for results other than these four.
bool IsQuietResult(HRESULT hr) { return hr == S_OK || hr == kSaveReported || hr == kSaveAborted || hr == kSaveSilent; }

// A dot counts only after the last separator: "a/run.kelkym" becomes "a/run", while "a.v2/run"
// comes back unchanged.
Kel::String WithoutExtensionOf(const Kel::String& path)
{
    const std::u16string text(path.View());
    const size_t slash = text.find_last_of(u"/\\");
    const size_t dot = text.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return path;
    return Kel::String(std::u16string_view(text.substr(0, dot)));
}

// Gives the extension without its dot, by the same rule for separators. A name without a dot and
// one that ends in a dot both give an empty text.
std::u16string ExtensionOfText(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return std::u16string();
    return path.substr(dot + 1);
}

} // namespace

// Each failure on the way, from a missing factory to a failing call, counts as "no", so saving
// goes on under the plain name when the component can't be reached.
bool KymarDocMan::AsksForNumberedName(DKymarDocument* document, const Kel::String& path, IDocFileDescr* type)
{
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return false;
    Kel::COMPtr<ISaveNaming> naming;
    if (FAILED(factory->GetClassObject(QuonIdOf(kSaveNamingFamily, 0), ISaveNaming::iid, naming.ClearForOutputVoid())) ||
        !naming)
        return false;
    // VARIANT_TRUE is -1, so the answer is compared with VARIANT_FALSE: a component that answers 1
    // is understood as well.
    VARIANT_BOOL numbered = VARIANT_FALSE;
    IDocument* face = document ? FrameworkDocument(*document) : nullptr;
    return SUCCEEDED(naming->WantsNumberedName(face, &path, type, 0, &numbered)) && numbered != VARIANT_FALSE;
}

// Decides whether SaveDocument may write in place. The document's extension is compared, ignoring
// case, with that of the format its storage provider describes, or with the template's default
// when there is no such description.
bool KymarDocMan::IsNativePath(TDocument& document)
{
    if (document.GetDocPath().empty() || !document.GetTemplate())
        return false;
    const Kel::String extension(std::u16string_view(ExtensionOfText(document.GetDocPath())));
    if (auto* storage = dynamic_cast<KelStorageDoc*>(&document)) {
        Kel::COMPtr<IDocFileDescr> descriptor;
        IUnknown* provider = storage->GetStorageProvider();
        if (provider && SUCCEEDED(provider->QueryInterface(IDocFileDescr::iid, descriptor.ClearForOutputVoid())) &&
            descriptor)
            return extension.EqualsNoCase(ExtensionOf(descriptor.get()));
    }
    return extension.EqualsNoCase(Kel::String(document.GetTemplate()->GetDefaultExt().c_str()));
}

// Collects the formats one at a time in the enumerator's order. Without an enumerator the list is
// empty, which the callers pass on to their dialogs as it is.
std::vector<Kel::COMPtr<IDocFileDescr>> KymarDocMan::SaveFileTypes(DKymarDocument& document)
{
    std::vector<Kel::COMPtr<IDocFileDescr>> types;
    Kel::COMPtr<IEnumDocFileDescr> found = EnumSaveFormats(FrameworkDocument(document));
    for (;;) {
        IDocFileDescr* type = nullptr;
        ULONG fetched = 0;
        if (!found || found->Next(1, &type, &fetched) != S_OK || fetched != 1)
            break;
        Kel::COMPtr<IDocFileDescr> held;
        // Attach takes over the reference that Next handed out; the copy in the vector adds its
        // own, and this one ends with the loop turn.
        held.Attach(type);
        types.push_back(held);
    }
    return types;
}

// Settles the target first, then the checks that apply to overwriting, and changes the document's
// path last, so that the early returns leave the document untouched.
HRESULT KymarDocMan::SaveDocument(DKymarDocument& document, bool interactive)
{
    if (document.GetDocPath().empty() || !IsNativePath(document))
        return interactive ? SaveDocumentAs(document, kSaveWhole, false) : E_FAIL;
    const Kel::String path(document.GetDocPath().c_str());
    Kel::FilenameSequencer sequencer(path, kMaxPathLength);
    // A path that already has a marker stays numbered without asking the component. If
    // RaisePastHighest fails, the save goes to the old path, because the sequencer's name is used
    // only when numbered is true.
    if (!sequencer.HasMarker() && AsksForNumberedName(&document, path, GetDataFileDescriptor()))
        sequencer.AddMarker();
    // A numbered save goes past every file of its series, not into a gap between them.
    const bool numbered = sequencer.HasMarker() && sequencer.RaisePastHighest() == S_OK;
    if (!numbered) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a file that doesn't
        // exist would look read-only.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            if (interactive) {
                Kel::OFormatStringStream text(ManagerText(kIdsFileReadOnly));
                text << path;
                Kel::MessageBoxCall call;
                call.text = text.WrappedStr(kWrapAt);
                call.caption = ManagerText(kIdsSaveCaption);
                call.style = kWarningIcon;
                call.defaultAnswer = IDOK;
                Kel::AppMessageBox(call);
            }
            return E_ACCESSDENIED;
        }
    }
    // A document read only in part would replace the rest of its file. A numbered save leaves the
    // old file alone and needs no question.
    if (!numbered && !document.PartlyReadReason().IsEmpty()) {
        // Without a user to ask, the file keeps what it held.
        if (!interactive)
            return kSaveAborted;
        Kel::OFormatStringStream text(DataFile::Text(DataFile::kIdsReplacePartlyRead));
        text << path << document.PartlyReadReason();
        Kel::MessageBoxCall call;
        call.text = text.WrappedStr(kWrapAt);
        call.caption = ManagerText(kIdsSaveCaption);
        call.style = kWarningIcon | kYesNoButtons;
        call.defaultAnswer = kIdNo;
        if (Kel::AppMessageBox(call) != kIdYes)
            return kSaveAborted;
    }
    // Kept for two uses: a successful numbered save registers the document with its old path, and
    // a failed one puts path and title back.
    const std::u16string oldPath = document.GetDocPath();
    const std::u16string oldTitle = document.GetTitle();
    if (numbered)
        document.SetDocPath(sequencer.GetName().c_str());
    HRESULT code = S_OK;
    // Exceptions become result codes here, so that the error message and the return to the old
    // path below also happen when Commit throws.
    try {
        if (!document.Commit(numbered))
            code = E_FAIL;
    } catch (const XKel& error) {
        // A code of 0 equals S_OK and would turn the exception into a success, so it is replaced.
        code = error.Code() != 0 ? error.Code() : DataFile::kDamagedData;
    } catch (const std::exception&) {
        code = E_FAIL;
    }
    if (code == S_OK) {
        if (numbered)
            document.RegisterInRunningObjectTable(oldPath.c_str());
        return S_OK;
    }
    // kSaveReported means the user has been told already; a second message would repeat it.
    if (code != kSaveReported)
        PostDocError(document, IDS_WRITEERROR, MB_OK);
    if (numbered) {
        document.SetDocPath(oldPath.c_str());
        document.SetTitle(oldTitle.c_str());
    }
    return code;
}

// Proposes a name, runs the dialog and saves in the chosen format. For a selection, "run.kelkym"
// is proposed as "runSel", without an extension; an untitled document gets no proposal.
HRESULT KymarDocMan::SaveDocumentAs(DKymarDocument& document, int32_t kind, bool selection)
{
    Kel::String proposed(document.GetDocPath().c_str());
    if (!proposed.IsEmpty()) {
        if (selection) {
            proposed = WithoutExtensionOf(proposed);
            proposed += u"Sel";
        } else {
            Kel::FilenameSequencer sequencer(proposed, kMaxPathLength);
            // If no unused name is found, the document's present path is proposed.
            if (sequencer.HasMarker() && sequencer.FindUnused() == S_OK)
                proposed = sequencer.GetName();
        }
    }
    const std::vector<Kel::COMPtr<IDocFileDescr>> types = SaveFileTypes(document);
    TWindow* parent = GetApplication() ? GetApplication()->GetMainWindow() : nullptr;
    // The naming callback holds the document by reference. That holds because the dialog is local
    // and ends before this method returns.
    NewKymarSaveAsDialog dialog(
        parent, kind, types, GetDataFileDescriptor(), proposed,
        ManagerText(selection ? kIdsSaveSelectionTitle : kIdsSaveAsTitle), &document,
        [this, &document](const Kel::String& path, IDocFileDescr* type) {
            return AsksForNumberedName(&document, path, type);
        },
        Host().ShellShowsExtensions());
    // A dialog left without OK returns E_FAIL but posts no error, so callers can't tell it from a
    // failed save by this code alone.
    if (dialog.Execute() != IDOK)
        return E_FAIL;
    IDocFileDescr* type = dialog.chosenType;
    const HRESULT result = SaveDocumentInFormat(document, dialog.fileName, selection ? kSaveSelection : kSaveWhole,
                                                0, type);
    if (!IsQuietResult(result))
        PostDocError(document, IDS_WRITEERROR, MB_OK);
    return result;
}

void KymarDocMan::SaveActiveDocumentAs()
{
    DKymarDocument* document = GetActiveKymarDocument();
    if (!document)
        return;
    if (Host().IsMacroRecording())
        SaveDocumentAsForMacro(*document, kSaveWhole, false);
    else
        SaveDocumentAs(*document, kSaveWhole, false);
}

// An empty or reversed range, such as start 5 and end 5, does nothing, so no dialog opens for a
// selection without data.
void KymarDocMan::SaveSelection()
{
    DKymarDocument* document = GetActiveKymarDocument();
    DocumentSelection range;
    if (!document || !GetDocumentSelection(*document, range) || range.start >= range.end)
        return;
    if (Host().IsMacroRecording())
        SaveDocumentAsForMacro(*document, kSaveSelection, true);
    else
        SaveDocumentAs(*document, kSaveSelection, true);
}

// Turns the confirmed dialog into one set of option bits and hands it on as a message, with a
// direct call as the fallback.
void KymarDocMan::SaveDocumentAsForMacro(DKymarDocument& document, int32_t kind, bool selection)
{
    const std::vector<Kel::COMPtr<IDocFileDescr>> types = SaveFileTypes(document);
    TWindow* parent = GetApplication() ? GetApplication()->GetMainWindow() : nullptr;
    MacroSaveAsDialog dialog(parent, kind, types, GetDataFileDescriptor(), selection);
    if (dialog.Execute() != IDOK)
        return;
    const bool* states = dialog.StoredStates();
    MacroSaveChoice choice;
    choice.path = dialog.fileName;
    choice.formatId = FormatIdOf(dialog.chosenType);
    // The states follow the check box ids from 101 on: unique number and date ticked gives
    // kCopyNumbered | kCopyDate. A call for a selection sets kCopySelection even if that box is
    // cleared.
    choice.options = ((states[0] || selection) ? kCopySelection : 0) | (states[1] ? kCopyNumbered : 0) |
                     (states[2] ? kCopyTime : 0) | (states[3] ? kCopyDate : 0);
    // As a message the step is recorded in the macro; the document's handler saves the copy.
    IMessageHandler* handler = document.MessageHandler();
    // A delivered message ends the step; going on to SaveCopy as well would save the copy twice.
    if (handler && SUCCEEDED(SendSaveCopyMessage(handler, choice.path, choice.formatId, choice.options)))
        return;
    if (auto* info = dynamic_cast<DocDataInfo*>(document.GetDocDataInfo()))
        info->SaveCopy(choice.path, choice.formatId, choice.options);
}

} // namespace Kymar
