/*
 * Holds the fallback answers for what a recording document asks of the subsystems above it, and
 * the one pointer through which callers reach whichever services are installed. Callers go through
 * DocServices(), which follows that pointer to the default object until SetDocumentServices()
 * swaps in another. An installed class overrides the methods it supports and inherits the answers
 * here for the rest. Most of these do nothing or return null, zero or false, while requests for a
 * macro, an editing action or printing also give a reason in words.
 */
#include "app/documents/recording/DocumentServices.h"

#include "platform/com/ErrorInfo.h"

namespace Kymar {

namespace {

// Adds nothing to the base; it is needed because the protected destructor of DocumentServices
// prevents a plain object of that type at namespace scope.
class DefaultDocumentServices final : public DocumentServices {
};

DefaultDocumentServices g_defaultDocumentServices;

// Why an action the program does not have yet cannot run, for a caller that asked for it.
const char16_t* MissingActionText(ActionKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added ActionKind. The return after the switch covers values outside the
    // enumerators.
    switch (kind) {
    case ActionKind::AddComment:
    case ActionKind::AddComments:
        return u"Comments cannot be added in this version of the program.";
    case ActionKind::DeleteComments:
        return u"Comments cannot be deleted in this version of the program.";
    case ActionKind::SetCommentText:
        return u"Comments cannot be edited in this version of the program.";
    case ActionKind::SetChannelName:
        return u"Channels cannot be renamed in this version of the program.";
    case ActionKind::SetNumDisplayChannels:
        return u"The number of channels shown cannot be changed in this version of the program.";
    case ActionKind::Sampling:
        return u"Sampling is not possible in this version of the program.";
    case ActionKind::SetUserUnitsInData:
        return u"Units cannot be changed in this version of the program.";
    case ActionKind::CutData:
    case ActionKind::ClearDataSelection:
    case ActionKind::PasteData:
    case ActionKind::AppendImportedData:
    case ActionKind::ClearChannel:
        return u"The data cannot be edited in this version of the program.";
    case ActionKind::ChannelCalc:
        return u"Channel calculations cannot be changed in this version of the program.";
    }
    return u"This action is not possible in this version of the program.";
}
// Starts at the default object and is never set to null, so DocServices() can dereference it
// without a check.
DocumentServices* g_documentServices = &g_defaultDocumentServices;

} // namespace

IUnknown* DocumentServices::ApplicationObject() { return nullptr; }
IMessageHandler* DocumentServices::ApplicationHandler() { return nullptr; }
HWND DocumentServices::MainWindow() { return nullptr; }
bool DocumentServices::IsApplicationVisible() { return true; }
void DocumentServices::SetRecordingIndicator(bool) {}

IMessageHandler* DocumentServices::MacroRecorder() { return nullptr; }
bool DocumentServices::IsMacroRecording() { return false; }
ISubject* DocumentServices::MacroPlayerSubject() { return nullptr; }
bool DocumentServices::IsMacroPlaying() { return false; }
Kel::COMPtr<IMessageContainer> DocumentServices::FindMacro(MacroStore*, const Kel::String&)
{
    // The empty pointer alone gives no reason, so the error description is set before returning.
    SetErrorDescription(u"Macros cannot be played in this version of the program.");
    return {};
}
void DocumentServices::QueueMacroOnce(IMessageContainer*) {}
void DocumentServices::PlayMacro(IMessageContainer*, IUnknown*, uint32_t) {}
void DocumentServices::ClearLastMacroStepResult() {}
TQuonId DocumentServices::MacroPlayedEventId() { return 0; }

std::unique_ptr<DocumentMacroController> DocumentServices::NewMacroController(IMessageHandler*, IDocument*, MacroStore*,
                                                                                    Quon::CommandOverrideTable*)
{
    return nullptr;
}

Kel::COMPtr<IAutoKymarSelection> DocumentServices::NewDocumentSelection(IUnknown*) { return {}; }
Kel::COMPtr<IAction> DocumentServices::MakeAction(DKymarDocument&, const ActionRequest& request)
{
    // Only the kind is read: a PasteData request, for example, yields the text about editing data,
    // whatever its other fields hold.
    SetErrorDescription(MissingActionText(request.kind));
    return {};
}

Kel::COMPtr<IQuonCommandHandler> DocumentServices::NewDocumentUserInterface(IUnknown*, IUnknown*) { return {}; }

TView* DocumentServices::FindRecordingView(TDocument&, TQuonId, ULONG) { return nullptr; }
IDocView2* DocumentServices::ViewFace(TView*) { return nullptr; }
void DocumentServices::BringViewToTop(TView*) {}
TView* DocumentServices::CreateFrameworkView(TQuonId, DKymarDocument&, ULONG) { return nullptr; }
// The value 1 sets bit 0, so a view class counts as one view per document.
ULONG DocumentServices::ViewClassFlags(IUnknown*) { return 1; }
std::vector<DocumentViewClass*> DocumentServices::DocumentViewClasses() { return {}; }
TQuonId DocumentServices::DataPadViewClassId() { return 0; }
TQuonId DocumentServices::RecordingWindowViewClassId() { return 0; }
HRESULT DocumentServices::PrintRecordingWindow(DKymarDocument&, bool)
{
    return FailWith(E_NOTIMPL, u"Printing is not possible in this version of the program.");
}
DataPadDocument* DocumentServices::CreateDataPad(DKymarDocument&) { return nullptr; }

DocumentServices& DocServices() { return *g_documentServices; }

DocumentServices* SetDocumentServices(DocumentServices* services)
{
    DocumentServices* previous = g_documentServices;
    // Only the address is kept, so the installed object must outlive its use here. The returned
    // pointer is never null, and passing it back later restores the earlier services.
    g_documentServices = services ? services : &g_defaultDocumentServices;
    return previous;
}

} // namespace Kymar
