/*
 * Turns a recording document's menu and shortcut commands into messages, and sets the text, check
 * mark and enabled state of the matching menu items. EnableCommand and DoCommand first ask the
 * installed services whether a command is offered; only then does the event table choose an
 * enabler or handler by command id. Handlers read unit and macro state at the moment of the call,
 * go through the services for dialogs, then pack a record or build a message object and send it.
 * The services are reached through one process-wide pointer that can be replaced, so a change
 * there affects the handlers of each open document.
 */
#include "app/documents/recording/KymarDocUserInterface.h"

#include <cstring>
#include <span>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/interfaces/StaticClassIds.h"
#include "framework/windows/PersistantWnd.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Sound.h"

namespace Kymar {

namespace {

// These numbers are not ids by themselves: ViewClassIdOf combines each with the family GUID to
// form the class id that OnShowView sends.
constexpr uint16_t kRecordingWindowViewNumber = 2;
constexpr uint16_t kZoomViewNumber = 3;
constexpr uint16_t kCommentsViewNumber = 4;
constexpr uint16_t kDataPadViewNumber = 6;

constexpr UINT kIdsStopRecording = 9726;
constexpr UINT kIdsStartRecording = 9727;
constexpr UINT kIdsStartSampling = 18400;
constexpr UINT kIdsStopSampling = 18401;
constexpr UINT kIdsIsolatedStimulatorPanel = 18896;

// The span handed to the registration in UserInterfaceText refers to this array rather than to a
// copy made here, so the array needs static storage. A new caption id needs its row here as well
// as its constant above.
constexpr resource::StringResource kUserInterfaceTexts[] = {
    {kIdsStopRecording, u"Stop Recording"},
    {kIdsStartRecording, u"Start Recording"},
    {kIdsStartSampling, u"Start"},
    {kIdsStopSampling, u"Stop"},
    {kIdsIsolatedStimulatorPanel, u"Isolated Stimulator Panel"},
};

Kel::String UserInterfaceText(UINT id)
{
    // A function-local static is built once, on the first call, and C++ makes that construction
    // thread-safe. It has to come before LoadText so that the table is registered by the time the
    // first text is looked up.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kUserInterfaceTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

// The check state lives in the enabler's two low flag bits.
constexpr ULONG kCheckMask = 3;

// The three helpers below accept a null enabler and do nothing, so the enabler methods can pass
// their argument straight through without testing it.
void SetEnablerText(IQuonCommandEnabler* enabler, const Kel::String& text)
{
    if (enabler)
        enabler->SetText(text.Interface());
}

void EnableIf(IQuonCommandEnabler* enabler, bool enable)
{
    if (enabler)
        enabler->Enable(enable ? TRUE : FALSE);
}

void SetChecked(IQuonCommandEnabler* enabler, bool checked)
{
    // The mask covers both check bits while the value sets at most one, so a change of state
    // replaces the earlier one instead of adding to it.
    if (enabler)
        enabler->ModifyFlags(checked ? 1 : 0, kCheckMask);
}

#pragma pack(push, 1)
// Packing to one byte keeps padding out of these records, so the fields follow each other exactly
// as declared. Each record starts with the message id and then a descriptor, which has to agree
// with the fields after it.
struct EmptyRecord {
    TQuonId id;
    uint32_t descriptor;
};
// Carries either a plain integer or an id in the same slot. Only the descriptor tells them apart:
// SendDataValue uses kOneInt, while OnShowView stores a class id here and uses kOneQuonId.
struct IntRecord {
    TQuonId id;
    uint32_t descriptor;
    int32_t value;
};
struct WindowRecord {
    TQuonId id;
    uint32_t descriptor;
    uint32_t windowId;
    uint32_t index;
    uint32_t open;
};
#pragma pack(pop)

constexpr uint32_t kOneInt = 0x2;
constexpr uint32_t kOneQuonId = 0x4;
constexpr uint32_t kThreeWords = 0x111;

// Adds nothing to its base, whose member functions below are the default behaviour. A replacement
// therefore overrides only what it needs and inherits the rest.
class DefaultUserInterfaceServices final : public DocUserInterfaceServices {};

DefaultUserInterfaceServices g_defaultUserInterfaceServices;
// Starts at the default object, and SetUserInterfaceServices never stores null, so
// UserInterfaceServices can dereference it unchecked. The address of a static object is a
// constant, so the pointer is set before any dynamic initialisation runs.
DocUserInterfaceServices* g_userInterfaceServices = &g_defaultUserInterfaceServices;
// Shared by the whole process, not kept per document. That is how one document can tell that a
// different one is recording a macro.
bool g_recordingIndicator = false;

TQuonId ViewClassIdOf(uint16_t number)
{
    return KymarIds::FamilyClassId(KymarIds::KymarClassIdFamily_GUID, number);
}

} // namespace

TQuonId ActiveDocMessageId(uint16_t number) { return KymarIds::MakeActiveDocMsgId(number); }

// Unlike the active document ids, the family part is fetched through a function on each call and
// joined to the number here.
TQuonId ActiveDataPadMessageId(uint16_t number)
{
    return Quon::MakeQuonId(KymarIds::GetActiveDataPadMsgFamilyId(), number);
}

TQuonId KymarWindowViewClassId() { return ViewClassIdOf(kRecordingWindowViewNumber); }
TQuonId ZoomViewClassId() { return ViewClassIdOf(kZoomViewNumber); }
TQuonId CommentsViewClassId() { return ViewClassIdOf(kCommentsViewNumber); }
TQuonId DataPadViewClassId() { return ViewClassIdOf(kDataPadViewNumber); }

// ---- the default services ----------------------------------------------------------------

UnitCommandState DocUserInterfaceServices::UnitState(IUnknown*) { return {}; }
// An empty text and a value-initialised unit state are the defaults, so commands that depend on a
// unit see whatever UnitCommandState starts with until other services are installed.
Kel::String DocUserInterfaceServices::UnitMenuText(IUnknown*, TQuonId) { return {}; }
bool DocUserInterfaceServices::IsMacroPlayerIdle() { return !DocServices().IsMacroPlaying(); }
void DocUserInterfaceServices::BeginMacroBlock(IMessage*) {}
void DocUserInterfaceServices::EndMacroBlock() {}
void DocUserInterfaceServices::StartMacroRecording(DKymarDocument&) {}
void DocUserInterfaceServices::StopMacroRecording(DKymarDocument&, HWND) {}
void DocUserInterfaceServices::DeleteMacros(DKymarDocument&, HWND) {}
bool DocUserInterfaceServices::RecordingIndicator() { return g_recordingIndicator; }

// Keeps the flag for later reads by RecordingIndicator and also passes it on to the document
// services. An override that drops either half leaves the two out of step.
void DocUserInterfaceServices::SetRecordingIndicator(bool on)
{
    g_recordingIndicator = on;
    DocServices().SetRecordingIndicator(on);
}

void DocUserInterfaceServices::RunControlsDialog(HWND, ISettingsRegistrar*) {}
// The defaults that answer kCancel make the handlers that test for kOk return before they build or
// send anything. OnWaitStep is the exception, as it ignores the answer.
int DocUserInterfaceServices::RunStartSamplingDialog(HWND, KelDravex::MacroStartSamplingData&) { return kCancel; }
int DocUserInterfaceServices::RunRepeatMacroDialog(HWND, ULONG&) { return kCancel; }
int DocUserInterfaceServices::RunMacroMessageDialog(HWND, Kel::String&, ULONG&, bool&) { return kCancel; }
int DocUserInterfaceServices::RunRepeatSelectEveryDialog(HWND, IUnknown*, RepeatSelectData&) { return kCancel; }
int DocUserInterfaceServices::RunMacroWaitDialog(HWND, MacroWaitData&) { return kCancel; }

// The one dialog that really runs by default. The outcome of Execute is returned unchanged, and
// the chosen file name comes back through the caller's data.
int DocUserInterfaceServices::RunOpenFileDialog(HWND, TOpenSaveDialog::TData& data)
{
    TFileOpenDialog dialog(nullptr, data);
    return dialog.Execute();
}

void DocUserInterfaceServices::SaveSelection(DKymarDocument&) {}

// Decides which commands exist at all under these services, before any enabler is asked. It works
// as a list of refusals: an id not named here counts as offered, so a new command that needs
// support from replacement services has to be added to the list.
bool DocUserInterfaceServices::Offers(TQuonId commandId)
{
    using namespace DocCommandIds;
    // The end id is exclusive: a command equal to kDvmEnd passes this test. The range below
    // differs, as it includes both of its ends.
    if (commandId >= kDvmFirst && commandId < kDvmEnd)
        return false;
    // Relies on the numeric order of the ids, so any id placed between kWaitStep and
    // kStopSamplingStep is refused too. Renumbering the macro step commands can silently change
    // what is offered.
    if (commandId >= kWaitStep && commandId <= kStopSamplingStep)
        return false;
    switch (commandId) {
    case kSaveSelection:
    case kAppend:
    case kImportMacros:
    case kDefaultSettings:
    case kMenuPreferences:
    case kControls:
    case kCursorPreferences:
    case kDisplaySettings:
    case kChannelSettings:
    case kTimedAddToDataPad:
    case kAddToDataPad:
    case kMultipleAddToDataPad:
    case kSetSelection:
    case kFind:
    case kFindNext:
    case kWindowZoomView:
    case kWindowComments:
    case kWindowDataPad:
    case kDvmTime:
    case kDvmDate:
    case kNewDataPadMiniwindow:
    case kMacroRecording:
    case kDeleteMacros:
    case kRepeatWhileInSelection: return false;
    default: return true;
    }
}
bool DocUserInterfaceServices::HasFindCriterion(DKymarDocument&) { return false; }
void DocUserInterfaceServices::HighlightMenuItem(HWND, UINT, bool) {}

DocUserInterfaceServices& UserInterfaceServices() { return *g_userInterfaceServices; }

// Installs another services object without taking ownership, so the caller must keep it alive
// while it is installed. Null brings back the default. The returned pointer is never null and can
// be passed in again later to undo the change; after a first call it is the address of the default
// object.
DocUserInterfaceServices* SetUserInterfaceServices(DocUserInterfaceServices* services)
{
    DocUserInterfaceServices* previous = g_userInterfaceServices;
    g_userInterfaceServices = services ? services : &g_defaultUserInterfaceServices;
    return previous;
}

// ---- the command table -------------------------------------------------------------------

namespace DocCommandIdFunctions {
// The table entries take the address of a function that returns an id, not the id itself. Each id
// instantiates its own function, which turns a compile-time constant into such an address.
template <TQuonId Id>
TQuonId Of()
{
    return Id;
}
} // namespace DocCommandIdFunctions

// The handler is a template argument, so a misspelt or missing method fails at compile time. Both
// macros are undefined after the table to keep them from leaking further.
#define KYMAR_UI_COMMAND(id, handler) Quon::CommandEntry<&KymarDocUserInterface::handler>(&DocCommandIdFunctions::Of<id>)
#define KYMAR_UI_ENABLER(id, handler) Quon::EnablerEntry<&KymarDocUserInterface::handler>(&DocCommandIdFunctions::Of<id>)

using namespace DocCommandIds;

// Pairs command ids with handlers and enablers. Several ids may share one method: the marker and
// window commands go to OnMarker and OnShowView, which take the id to tell them apart. Some
// commands, such as kPrintPreview and kControls, have no enabler entry here. Entries bound to
// Disable, such as kUndo and kCopy, are greyed whenever this object is the one asked.
QUON_BEGIN_EVENT_TABLE(Kymar::KymarDocUserInterface, QuonEventHandlerT<1>)
    KYMAR_UI_COMMAND(kAppend, OnAppend), KYMAR_UI_ENABLER(kAppend, EnableWhenNoUnitSamples),
    KYMAR_UI_COMMAND(kImportMacros, OnImportMacros), KYMAR_UI_ENABLER(kImportMacros, EnableWhenNoUnitSamples),
    KYMAR_UI_COMMAND(kSaveSelection, OnSaveSelection), KYMAR_UI_ENABLER(kSaveSelection, EnableSaveSelection),
    KYMAR_UI_COMMAND(kPrint, OnPrint), KYMAR_UI_ENABLER(kPrint, EnableWithPrinter),
    KYMAR_UI_COMMAND(kPrintPreview, OnPrintPreview),
    KYMAR_UI_COMMAND(kPageSetup, OnPageSetup), KYMAR_UI_ENABLER(kPageSetup, EnableWithPrinter),
    KYMAR_UI_COMMAND(kUndo, OnUndo), KYMAR_UI_ENABLER(kUndo, Disable),
    KYMAR_UI_COMMAND(kRedo, OnRedo), KYMAR_UI_ENABLER(kRedo, Disable),
    KYMAR_UI_COMMAND(kControls, OnControls),
    KYMAR_UI_COMMAND(kMenuPreferences, OnMenuPreferences),
    KYMAR_UI_COMMAND(kCursorPreferences, OnCursorPreferences),
    KYMAR_UI_COMMAND(kExternalTrigger, OnExternalTrigger), KYMAR_UI_ENABLER(kExternalTrigger, EnableExternalTrigger),
    KYMAR_UI_COMMAND(kDefaultSettings, OnDefaultSettings), KYMAR_UI_ENABLER(kDefaultSettings, EnableDefaultSettings),
    KYMAR_UI_COMMAND(kCut, OnCut), KYMAR_UI_ENABLER(kCut, Disable),
    KYMAR_UI_COMMAND(kCopy, OnCopy), KYMAR_UI_ENABLER(kCopy, Disable),
    KYMAR_UI_COMMAND(kPaste, OnPaste), KYMAR_UI_ENABLER(kPaste, Disable),
    KYMAR_UI_COMMAND(kClear, OnClear), KYMAR_UI_ENABLER(kClear, Disable),
    KYMAR_UI_COMMAND(kSelectAll, OnSelectAll), KYMAR_UI_ENABLER(kSelectAll, Disable),
    KYMAR_UI_COMMAND(kDisplaySettings, OnDisplaySettings),
    KYMAR_UI_COMMAND(kChannelSettings, OnChannelSettings), KYMAR_UI_ENABLER(kChannelSettings, EnableWhenPlayerIdle),
    KYMAR_UI_COMMAND(kTimedAddToDataPad, OnTimedAddToDataPad),
    KYMAR_UI_ENABLER(kTimedAddToDataPad, EnableWhenUnitAvailable),
    KYMAR_UI_COMMAND(kTrigger, OnTrigger), KYMAR_UI_ENABLER(kTrigger, EnableWhenUnitAvailable),
    KYMAR_UI_COMMAND(kStimulator, OnStimulator), KYMAR_UI_ENABLER(kStimulator, EnableStimulator),
    KYMAR_UI_COMMAND(kStimulatorPanel, OnStimulatorPanel), KYMAR_UI_ENABLER(kStimulatorPanel, EnableStimulatorPanel),
    KYMAR_UI_COMMAND(kSelectUnit, OnSelectUnit), KYMAR_UI_ENABLER(kSelectUnit, EnableSelectUnit),
    KYMAR_UI_COMMAND(kZeroAllInputs, OnZeroAllInputs), KYMAR_UI_ENABLER(kZeroAllInputs, EnableZeroAllInputs),
    KYMAR_UI_COMMAND(kDcRestoreAllInputs, OnDcRestoreAllInputs),
    KYMAR_UI_ENABLER(kDcRestoreAllInputs, EnableDcRestoreAllInputs),
    KYMAR_UI_COMMAND(kAddToDataPad, OnAddToDataPad), KYMAR_UI_ENABLER(kAddToDataPad, EnableSelectionOrRecording),
    KYMAR_UI_COMMAND(kMultipleAddToDataPad, OnMultipleAdd), KYMAR_UI_ENABLER(kMultipleAddToDataPad, EnableMultipleAdd),
    KYMAR_UI_COMMAND(kMarkerMinimum, OnMarker), KYMAR_UI_ENABLER(kMarkerMinimum, EnableSelectionOrRecording),
    KYMAR_UI_COMMAND(kMarkerMaximum, OnMarker), KYMAR_UI_ENABLER(kMarkerMaximum, EnableSelectionOrRecording),
    KYMAR_UI_COMMAND(kMarkerFirst, OnMarker), KYMAR_UI_ENABLER(kMarkerFirst, EnableSelectionOrRecording),
    KYMAR_UI_COMMAND(kMarkerLast, OnMarker), KYMAR_UI_ENABLER(kMarkerLast, EnableSelectionOrRecording),
    KYMAR_UI_COMMAND(kSetSelection, OnSetSelection), KYMAR_UI_ENABLER(kSetSelection, EnableAlways),
    KYMAR_UI_COMMAND(kFind, OnFind), KYMAR_UI_ENABLER(kFind, EnableWithSegments),
    KYMAR_UI_COMMAND(kFindNext, OnFindNext), KYMAR_UI_ENABLER(kFindNext, EnableFindNext),
    KYMAR_UI_COMMAND(kGoToStart, OnGoToStart), KYMAR_UI_ENABLER(kGoToStart, Disable),
    KYMAR_UI_COMMAND(kGoToEnd, OnGoToEnd), KYMAR_UI_ENABLER(kGoToEnd, Disable),
    Quon::CommandRangeEntry<&KymarDocUserInterface::OnDvm>(&DocCommandIdFunctions::Of<kDvmFirst>,
                                                           &DocCommandIdFunctions::Of<kDvmEnd>),
    Quon::EnablerRangeEntry<&KymarDocUserInterface::EnableAlways>(&DocCommandIdFunctions::Of<kDvmFirst>,
                                                                  &DocCommandIdFunctions::Of<kDvmEnd>),
    Quon::CommandRangeEntry<&KymarDocUserInterface::OnIgnored>(&DocCommandIdFunctions::Of<kIgnoredFirst>,
                                                               &DocCommandIdFunctions::Of<kIgnoredEnd>),
    KYMAR_UI_COMMAND(kDvmTime, OnDvmTime),
    KYMAR_UI_COMMAND(kDvmDate, OnDvmDate),
    KYMAR_UI_COMMAND(kAutoScale, OnAutoScale), KYMAR_UI_ENABLER(kAutoScale, Disable),
    KYMAR_UI_COMMAND(kStartStop, OnStartStop), KYMAR_UI_ENABLER(kStartStop, EnableStartStop),
    KYMAR_UI_COMMAND(kWindowKymarView, OnShowView),
    KYMAR_UI_COMMAND(kWindowDataPad, OnShowView),
    KYMAR_UI_COMMAND(kWindowComments, OnShowView),
    KYMAR_UI_COMMAND(kWindowZoomView, OnShowView),
    KYMAR_UI_COMMAND(kNewDataPadMiniwindow, OnNewDataPadMiniwindow),
    KYMAR_UI_ENABLER(kNewDataPadMiniwindow, EnableAlways),
    KYMAR_UI_COMMAND(kBeginRepeat, OnBeginRepeat), KYMAR_UI_ENABLER(kBeginRepeat, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kEndRepeat, OnEndRepeat), KYMAR_UI_ENABLER(kEndRepeat, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kMacroRecording, OnMacroRecording), KYMAR_UI_ENABLER(kMacroRecording, EnableMacroRecording),
    KYMAR_UI_COMMAND(kStopSamplingStep, OnStopSamplingStep),
    KYMAR_UI_ENABLER(kStopSamplingStep, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kMessageStep, OnMessageStep), KYMAR_UI_ENABLER(kMessageStep, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kRepeatWhileInBlock, OnRepeatWhileInBlock),
    KYMAR_UI_ENABLER(kRepeatWhileInBlock, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kRepeatSelectEvery, OnRepeatSelectEvery),
    KYMAR_UI_ENABLER(kRepeatSelectEvery, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kRepeatSelectEachBlock, OnRepeatSelectEachBlock),
    KYMAR_UI_ENABLER(kRepeatSelectEachBlock, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kPlaySound, OnPlaySound), KYMAR_UI_ENABLER(kPlaySound, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kWaitStep, OnWaitStep), KYMAR_UI_ENABLER(kWaitStep, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kWaitWhileSampling, OnWaitWhileSampling),
    KYMAR_UI_ENABLER(kWaitWhileSampling, EnableWhenDocumentRecords),
    KYMAR_UI_COMMAND(kDeleteMacros, OnDeleteMacros), KYMAR_UI_ENABLER(kDeleteMacros, EnableWhenPlayerIdle),
    KYMAR_UI_COMMAND(kRepeatWhileInSelection, OnRepeatWhileInSelection),
    KYMAR_UI_ENABLER(kRepeatWhileInSelection, EnableWhenDocumentRecords),
QUON_END_EVENT_TABLE(Kymar::KymarDocUserInterface, QuonEventHandlerT<1>)

#undef KYMAR_UI_COMMAND
#undef KYMAR_UI_ENABLER

// ---- the object ----------------------------------------------------------------------------

Kel::COMPtr<IQuonCommandHandler> KymarDocUserInterface::Create(DKymarDocument& document, DocumentDataInfo& dataInfo,
                                                               IUnknown* unit)
{
    // The constructor sets the count to 1, and Attach takes over that first reference without
    // adding another. Using the pointer's ordinary constructor here would risk a count that never
    // returns to zero.
    auto* made = new KymarDocUserInterface(document, dataInfo, unit);
    Kel::COMPtr<IQuonCommandHandler> handler;
    handler.Attach(static_cast<IQuonCommandHandler*>(made));
    return handler;
}

// The document and data object are held as plain references, uncounted, so both must outlive this
// object.
KymarDocUserInterface::KymarDocUserInterface(DKymarDocument& document, DocumentDataInfo& dataInfo, IUnknown* unit)
    : m_refs(1), m_document(document), m_dataInfo(dataInfo), m_unit(unit)
{
    // The data object holds this object: a reference back would keep both alive.
    SetHandler(dataInfo.HandlerFace(), false);
}

KymarDocUserInterface::~KymarDocUserInterface()
{
    // A non-zero timer id means the menu item is still highlighted. Cancelling the call alone
    // would leave it lit, so the highlight is removed here in place of the callback.
    if (m_highlightTimer) {
        CancelDelayedCall(m_highlightTimer);
        UserInterfaceServices().HighlightMenuItem(m_highlightWindow, kAddToDataPadMenuItem, false);
    }
}

HRESULT KymarDocUserInterface::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is answered through the IQuonCommandHandler base, because COM requires the same
    // IUnknown pointer for every request on one object. The other interfaces are separate bases
    // and may have different addresses, hence a cast for each.
    if (riid == IUnknown::iid || riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The caller receives a counted reference and must release it. On the failure path above, the
    // output is set to null and the count is left alone.
    AddRef();
    return S_OK;
}

ULONG KymarDocUserInterface::Release()
{
    // The new count is kept in a local because m_refs no longer exists once the object has deleted
    // itself.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// A command the services do not offer is greyed and reported as handled with S_OK, so its table
// enabler never runs. Without this check an enabler such as EnableAlways would light up a command
// that DoCommand then ignores.
HRESULT KymarDocUserInterface::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    if (!UserInterfaceServices().Offers(commandId)) {
        if (enabler)
            enabler->Enable(FALSE);
        return S_OK;
    }
    return QuonEventHandlerT<1>::EnableCommand(commandId, enabler);
}

HRESULT KymarDocUserInterface::DoCommand(TQuonId commandId)
{
    // A shortcut reaches here without the menu's enabler.
    if (!UserInterfaceServices().Offers(commandId))
        return S_OK;
    return QuonEventHandlerT<1>::DoCommand(commandId);
}

// Asks the services anew on each call and caches nothing. Methods that need several fields take
// one copy, so that their decisions rest on a single state.
UnitCommandState KymarDocUserInterface::Unit() const { return UserInterfaceServices().UnitState(m_unit); }

// Tells whether this document is recording, and is false when it has no macro controller.
// DocServices().IsMacroRecording() is a separate question that is not tied to this document, so
// the two must not be swapped.
bool KymarDocUserInterface::DocumentRecordsMacro() const
{
    DocumentMacroController* controller = m_document.MacroController();
    return controller && controller->IsRecording();
}

HWND KymarDocUserInterface::MainWindow() const { return DocServices().MainWindow(); }

// ---- ways of sending -----------------------------------------------------------------------

void KymarDocUserInterface::SendData(TQuonId id, ULONG flags)
{
    const EmptyRecord record{id, 0};
    SendDataMessage(Target(), &record, flags);
}

void KymarDocUserInterface::SendDataValue(TQuonId id, int32_t value, ULONG flags)
{
    // The descriptor kOneInt announces the single integer that follows. The record is a local, so
    // it only lives until this call returns.
    const IntRecord record{id, kOneInt, value};
    SendDataMessage(Target(), &record, flags);
}

void KymarDocUserInterface::SendView(TQuonId id, ULONG flags)
{
    const EmptyRecord record{id, 0};
    // Stays at zero for both type and instance when there is no document or no active view. The
    // message is still sent in that case, with a zero view id.
    IDL_QuonViewId view{0, 0};
    Kel::COMPtr<IDocView2> active;
    if (IDocument* document = m_dataInfo.DocumentFace())
        if (SUCCEEDED(document->GetActiveView(active.ClearForOutput())) && active)
            active->GetViewId(&view);
    SendViewMessage(Target(), &record, view.mViewTypeId, view.mViewInstanceNumber, flags);
}

void KymarDocUserInterface::SendViewValue(TQuonId id, int32_t value, ULONG flags)
{
    const IntRecord record{id, kOneInt, value};
    IDL_QuonViewId view{0, 0};
    Kel::COMPtr<IDocView2> active;
    if (IDocument* document = m_dataInfo.DocumentFace())
        if (SUCCEEDED(document->GetActiveView(active.ClearForOutput())) && active)
            active->GetViewId(&view);
    SendViewMessage(Target(), &record, view.mViewTypeId, view.mViewInstanceNumber, flags);
}

// Sends a request for one window, named by its id and an index that separates windows sharing that
// id. The settings key built from the same pair travels along as an object. If no key can be made,
// or it offers no IPersistObject, the message still goes, with a null object.
void KymarDocUserInterface::SendWindow(ULONG windowId, ULONG index, ULONG flags)
{
    const WindowRecord record{kWindowMessageId, kThreeWords, windowId, index, 1};
    Kel::COMPtr<IPersistObject> keyObject;
    if (const Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(kWindowMessageId, windowId, index))
        key->QueryInterface(IPersistObject::iid, keyObject.ClearForOutputVoid());
    SendObjectMessage(Target(), &record, keyObject.get(), flags);
}

void KymarDocUserInterface::SendActiveDoc(uint16_t number, ULONG flags)
{
    SendIdMessage(Target(), ActiveDocMessageId(number), flags);
}

void KymarDocUserInterface::SendIdMsg(TQuonId id, ULONG flags) { SendIdMessage(Target(), id, flags); }

void KymarDocUserInterface::SendObject(IMessage* message) { Send(Target(), message); }

// Opens a macro block whose message comes from a class factory. The factory is fetched on first
// use and kept. Each failure ends the call quietly with no block opened, and because the member
// then stays null, the next call tries the lookup again.
void KymarDocUserInterface::BeginFactoryBlock(TQuonId id)
{
    if (!m_blockFactory) {
        IObjectFactory* factory = GetObjectFactory();
        if (!factory)
            return;
        factory->GetClassObject(Quon::kClassBlockMessage, IMessageClass::iid, m_blockFactory.ClearForOutputVoid());
        if (!m_blockFactory)
            return;
    }
    Kel::COMPtr<IMessage> block;
    if (SUCCEEDED(m_blockFactory->CreateMessage(id, 0, block.ClearForOutput())) && block)
        UserInterfaceServices().BeginMacroBlock(block.get());
}

// Announces the change through NotifyCommandsChanged first, then sends a message for the active
// view. It is called after macros are deleted or a recording has ended.
void KymarDocUserInterface::CommandsChanged()
{
    NotifyCommandsChanged();
    Kel::COMPtr<IMessage> refresh(new ActiveViewSpecificMessage(0x800C0019, 0x101));
    SendObject(refresh.get());
}

// ---- commands ------------------------------------------------------------------------------

void KymarDocUserInterface::OnSaveSelection() { UserInterfaceServices().SaveSelection(m_document); }

void KymarDocUserInterface::OnControls()
{
    UserInterfaceServices().RunControlsDialog(MainWindow(), m_document.GetSettingsRegistrar());
}

void KymarDocUserInterface::OnTrigger()
{
    // Checked again here although the enabler already tests it, since a shortcut can arrive
    // without the enabler having run. The stimulator and input commands below do the same.
    if (Unit().available)
        SendWindow(DocWindowIds::kTrigger, 0, 0x100024);
}

void KymarDocUserInterface::OnStimulator()
{
    if (Unit().available)
        SendWindow(DocWindowIds::kStimulator, 0, 0x100024);
}

void KymarDocUserInterface::OnZeroAllInputs()
{
    if (Unit().available)
        SendActiveDoc(0x3F, 0x40000);
}

void KymarDocUserInterface::OnDcRestoreAllInputs()
{
    if (Unit().available)
        SendActiveDoc(0x47, 0x40000);
}

void KymarDocUserInterface::OnAddToDataPad()
{
    DocUserInterfaceServices& services = UserInterfaceServices();
    // A highlight still shown from the last add goes with it.
    if (m_highlightTimer)
        CancelDelayedCall(m_highlightTimer);
    // The window is remembered because the highlight must later be removed from the same one, even
    // if MainWindow gives a different answer by then.
    m_highlightWindow = MainWindow();
    services.HighlightMenuItem(m_highlightWindow, kAddToDataPadMenuItem, true);
    SendData(ActiveDataPadMessageId(1), 0x40000);
    // The highlight goes after a while without holding up the user-interface thread.
    Kel::COMPtr<IQuonCommandHandler> self(static_cast<IQuonCommandHandler*>(this));
    // The callback captures a counted pointer, so the object stays alive until the delayed call
    // has run or been dropped. A bare this could dangle if the document closed during the wait.
    m_highlightTimer = CallAfterDelay(kAddToDataPadHighlightMs, [self] {
        static_cast<KymarDocUserInterface*>(self.get())->EndHighlight();
    });
}

void KymarDocUserInterface::EndHighlight()
{
    // Cleared because this call has now fired. Otherwise the next add or the destructor would try
    // to cancel a call that is already over.
    m_highlightTimer = 0;
    UserInterfaceServices().HighlightMenuItem(m_highlightWindow, kAddToDataPadMenuItem, false);
}

void KymarDocUserInterface::OnMarker(TQuonId commandId)
{
    // The value sent is the distance from kMarkerMinimum plus one: kMarkerMinimum itself gives 1,
    // and an id two above it gives 3. The marker ids must therefore keep their order and spacing.
    SendDataValue(0x800C0041, static_cast<int32_t>(commandId - kMarkerMinimum + 1), 0);
}

void KymarDocUserInterface::OnDvm(TQuonId commandId)
{
    // The index is the offset within the range, so kDvmFirst opens index 0 and the id after it
    // index 1. One handler thus serves the whole range.
    SendWindow(DocWindowIds::kDvm, commandId - kDvmFirst, kStoredWindowFlags);
}

void KymarDocUserInterface::OnShowView(TQuonId commandId)
{
    TQuonId viewClass = 0;
    switch (commandId) {
    case kWindowKymarView: viewClass = KymarWindowViewClassId(); break;
    case kWindowDataPad: viewClass = DataPadViewClassId(); break;
    case kWindowComments: viewClass = CommentsViewClassId(); break;
    // Reached by kWindowZoomView, the only other id the table routes here. A further window
    // command sent to this handler without its own case would open the zoom view.
    default: viewClass = ZoomViewClassId(); break;
    }
    const IntRecord record{0x80010000, kOneQuonId, static_cast<int32_t>(viewClass)};
    SendDataMessage(Target(), &record, 0x80000);
}

// Chooses among three messages. A sampling unit is stopped, and this is tested first, so stopping
// never opens a dialog even during macro recording. If a macro is being recorded, the start
// settings are asked for and carried in the message. Otherwise a plain start goes out with no
// settings.
void KymarDocUserInterface::OnStartStop()
{
    const UnitCommandState unit = Unit();
    if (!unit.available)
        return;
    if (unit.sampling) {
        Kel::COMPtr<IMessage> stop(new ActiveDocSpecificMessage(ActiveDocMessageId(0x31), 0));
        SendObject(stop.get());
        return;
    }
    if (DocServices().IsMacroRecording()) {
        KelDravex::MacroStartSamplingData data;
        data.time.FromTimeOfDay(0, 0, 10.0);
        data.mode = 0;
        data.flag = true;
        // The values set above are what the dialog opens with. Any answer but kOk leaves without
        // sending, so no start step reaches the macro.
        if (UserInterfaceServices().RunStartSamplingDialog(MainWindow(), data) != DocUserInterfaceServices::kOk)
            return;
        Kel::COMPtr<IMessage> start(new KelDravex::StartSamplingMsg(ActiveDocMessageId(0x30), 2, data));
        SendObject(start.get());
        return;
    }
    Kel::COMPtr<IMessage> start(new ActiveDocSpecificMessage(ActiveDocMessageId(0x2F), 0));
    SendObject(start.get());
}

void KymarDocUserInterface::OnBeginRepeat()
{
    // Two is the count the dialog begins with; it may change it by reference. The block opened
    // below stays open until OnEndRepeat closes it.
    ULONG count = 2;
    if (UserInterfaceServices().RunRepeatMacroDialog(MainWindow(), count) != DocUserInterfaceServices::kOk)
        return;
    Kel::COMPtr<IMessage> block(new MacroRepeatMessage(count));
    UserInterfaceServices().BeginMacroBlock(block.get());
}

void KymarDocUserInterface::OnEndRepeat() { UserInterfaceServices().EndMacroBlock(); }

void KymarDocUserInterface::OnMacroRecording()
{
    DocUserInterfaceServices& services = UserInterfaceServices();
    if (DocumentRecordsMacro())
        services.StopMacroRecording(m_document, MainWindow());
    else if (services.RecordingIndicator())
        return; // another document records
    else
        services.StartMacroRecording(m_document);
    // Asked again rather than assumed, because a start or stop may not have taken effect. If
    // starting fails, for example, this is false and the indicator is switched off instead of
    // claiming a recording that does not exist.
    const bool recording = DocumentRecordsMacro();
    services.SetRecordingIndicator(recording);
    if (!recording)
        CommandsChanged();
}

void KymarDocUserInterface::OnMessageStep()
{
    Kel::String text;
    ULONG icon = 0;
    bool withCancel = false;
    if (UserInterfaceServices().RunMacroMessageDialog(MainWindow(), text, icon, withCancel) !=
        DocUserInterfaceServices::kOk)
        return;
    Kel::COMPtr<IMessage> step(new MessageBoxMsg(text, icon, withCancel));
    SendObject(step.get());
}

void KymarDocUserInterface::OnRepeatSelectEvery()
{
    RepeatSelectData data;
    if (UserInterfaceServices().RunRepeatSelectEveryDialog(MainWindow(), m_dataInfo.Identity(), data) !=
        DocUserInterfaceServices::kOk)
        return;
    Kel::COMPtr<IMessage> block(new RepeatSelectIntervalMsg(data));
    UserInterfaceServices().BeginMacroBlock(block.get());
}

void KymarDocUserInterface::OnPlaySound()
{
    // Offers wave files only and supplies wav as the default extension. The name is tested for
    // emptiness as well as the result, so no sound step is sent without a file.
    TOpenSaveDialog::TData data(0, u"Wave Files|*.wav|", nullptr, nullptr, u"wav", 0, 0);
    if (UserInterfaceServices().RunOpenFileDialog(MainWindow(), data) != DocUserInterfaceServices::kOk ||
        data.FileName.empty())
        return;
    Kel::COMPtr<IMessage> step(
        new SetDocumentStringMsg(0x800C003A, 2, Kel::String(std::u16string_view(data.FileName))));
    SendObject(step.get());
}

void KymarDocUserInterface::OnWaitStep()
{
    MacroWaitData data;
    // The step goes however the dialog ends, as the dialog left it.
    UserInterfaceServices().RunMacroWaitDialog(MainWindow(), data);
    // With the default services the dialog changes nothing, but Offers refuses kWaitStep there, so
    // this handler is not reached through DoCommand.
    Kel::COMPtr<IMessage> step(new MacroWaitMsg(data));
    SendObject(step.get());
}

void KymarDocUserInterface::OnWaitWhileSampling()
{
    Kel::COMPtr<IMessage> step(new IdMessage(0x800C0027, 2));
    SendObject(step.get());
}

void KymarDocUserInterface::OnDeleteMacros()
{
    UserInterfaceServices().DeleteMacros(m_document, MainWindow());
    CommandsChanged();
}

// ---- enablers ------------------------------------------------------------------------------

void KymarDocUserInterface::EnableWhenNoUnitSamples(IQuonCommandEnabler* enabler)
{
    DocumentHostAccess* host = m_document.HostAccess();
    // With no host nothing is known to be sampling, so the command is allowed. EnableWithPrinter
    // makes the opposite choice and disables its command when there is no host.
    EnableIf(enabler, !host || !host->IsAnyUnitSampling());
}

// Needs both a stretch of time and at least one selected channel. A range from 500 to 500 is only
// a cursor position and disables the command; 500 to 800 with a channel selected enables it. The
// starting values also give disabled if there is no selection object.
void KymarDocUserInterface::EnableSaveSelection(IQuonCommandEnabler* enabler)
{
    bool range = false;
    if (IAutoKymarSelection* selection = m_document.GetDocumentSelection()) {
        ULONG start = 0, end = 0;
        VARIANT_BOOL channels = VARIANT_FALSE;
        selection->GetRange(&start, &end);
        selection->HasSelectedChannels(&channels);
        range = start != end && channels != VARIANT_FALSE;
    }
    EnableIf(enabler, range);
}

void KymarDocUserInterface::EnableWithPrinter(IQuonCommandEnabler* enabler)
{
    DocumentHostAccess* host = m_document.HostAccess();
    EnableIf(enabler, host && host->ApplicationCanPrint());
}

void KymarDocUserInterface::Disable(IQuonCommandEnabler* enabler) { EnableIf(enabler, false); }

void KymarDocUserInterface::EnableExternalTrigger(IQuonCommandEnabler* enabler)
{
    EnableIf(enabler, Unit().externalTrigger);
}

void KymarDocUserInterface::EnableDefaultSettings(IQuonCommandEnabler* enabler)
{
    // Both conditions must hold: no proxy sampling on the unit, and no macro being played.
    EnableIf(enabler, !Unit().proxySampling && UserInterfaceServices().IsMacroPlayerIdle());
}

void KymarDocUserInterface::EnableWhenPlayerIdle(IQuonCommandEnabler* enabler)
{
    EnableIf(enabler, UserInterfaceServices().IsMacroPlayerIdle());
}

void KymarDocUserInterface::EnableWhenUnitAvailable(IQuonCommandEnabler* enabler)
{
    EnableIf(enabler, Unit().available);
}

void KymarDocUserInterface::EnableStimulator(IQuonCommandEnabler* enabler)
{
    // Text and check mark are set even when the command ends up disabled, so a greyed item still
    // shows the right name.
    SetEnablerText(enabler, UserInterfaceServices().UnitMenuText(m_unit, kStimulator));
    SetChecked(enabler, false);
    EnableIf(enabler, Unit().available);
}

void KymarDocUserInterface::EnableStimulatorPanel(IQuonCommandEnabler* enabler)
{
    const UnitCommandState unit = Unit();
    // The fixed isolated stimulator text is used only when the unit has an isolated stimulator and
    // lacks the stimulator option. In the other three combinations the services supply the text.
    if (unit.stimulatorOption || !unit.isolatedStimulator)
        SetEnablerText(enabler, UserInterfaceServices().UnitMenuText(m_unit, kStimulatorPanel));
    else
        SetEnablerText(enabler, UserInterfaceText(kIdsIsolatedStimulatorPanel));
    EnableIf(enabler, unit.available && unit.stimulatorOutput);
}

void KymarDocUserInterface::EnableSelectUnit(IQuonCommandEnabler* enabler)
{
    const UnitCommandState unit = Unit();
    EnableIf(enabler, unit.available && !unit.sampling);
}

void KymarDocUserInterface::EnableZeroAllInputs(IQuonCommandEnabler* enabler)
{
    const UnitCommandState unit = Unit();
    EnableIf(enabler, unit.available && unit.canZeroInputs);
}

void KymarDocUserInterface::EnableDcRestoreAllInputs(IQuonCommandEnabler* enabler)
{
    const UnitCommandState unit = Unit();
    EnableIf(enabler, unit.available && unit.canDcRestoreInputs);
}

// Marker and add commands work on selected channels, but while a macro is recorded they can be
// added as steps, so no selection is needed then.
void KymarDocUserInterface::EnableSelectionOrRecording(IQuonCommandEnabler* enabler)
{
    VARIANT_BOOL channels = VARIANT_FALSE;
    if (IAutoKymarSelection* selection = m_document.GetDocumentSelection())
        selection->HasSelectedChannels(&channels);
    EnableIf(enabler, channels != VARIANT_FALSE || DocServices().IsMacroRecording());
}

void KymarDocUserInterface::EnableMultipleAdd(IQuonCommandEnabler* enabler)
{
    int32_t segments = 0;
    if (KymarMemData* recording = m_dataInfo.Recording())
        recording->GetNumSegments(&segments);
    // Macro recording enables the command whatever the data holds. Otherwise it takes at least one
    // segment and a unit at rest: three segments while sampling gives disabled, and the same three
    // after sampling stops gives enabled.
    EnableIf(enabler, DocServices().IsMacroRecording() || (segments > 0 && !Unit().sampling));
}

void KymarDocUserInterface::EnableAlways(IQuonCommandEnabler* enabler) { EnableIf(enabler, true); }

void KymarDocUserInterface::EnableWithSegments(IQuonCommandEnabler* enabler)
{
    int32_t segments = 0;
    if (KymarMemData* recording = m_dataInfo.Recording())
        recording->GetNumSegments(&segments);
    EnableIf(enabler, segments > 0);
}

void KymarDocUserInterface::EnableFindNext(IQuonCommandEnabler* enabler)
{
    int32_t segments = 0;
    // Without recording data the count stays at zero and the command is disabled. The criterion is
    // only asked for once there is something to search.
    if (KymarMemData* recording = m_dataInfo.Recording())
        recording->GetNumSegments(&segments);
    EnableIf(enabler, segments > 0 && UserInterfaceServices().HasFindCriterion(m_document));
}

void KymarDocUserInterface::EnableStartStop(IQuonCommandEnabler* enabler)
{
    const UnitCommandState unit = Unit();
    // The caption names what a click will do, not the present state: a sampling unit shows Stop.
    // It has to follow the same sampling flag that OnStartStop branches on, or the item would do
    // the reverse of what it says.
    SetEnablerText(enabler, UserInterfaceText(unit.sampling ? kIdsStopSampling : kIdsStartSampling));
    SetChecked(enabler, unit.sampling);
    EnableIf(enabler, unit.available);
}

void KymarDocUserInterface::EnableWhenDocumentRecords(IQuonCommandEnabler* enabler)
{
    // Macro steps are tied to this document's own recording. A recording in another document
    // leaves them disabled here.
    EnableIf(enabler, DocumentRecordsMacro());
}

void KymarDocUserInterface::EnableMacroRecording(IQuonCommandEnabler* enabler)
{
    DocUserInterfaceServices& services = UserInterfaceServices();
    const bool recording = DocumentRecordsMacro();
    SetEnablerText(enabler, UserInterfaceText(recording ? kIdsStopRecording : kIdsStartRecording));
    // The indicator is shared, so it is also on while this document records; the second test keeps
    // Stop Recording reachable in that case. If another document records, the indicator is on and
    // recording is false, so the command is greyed, matching the early return in OnMacroRecording.
    // A running macro player disables it either way.
    EnableIf(enabler, (!services.RecordingIndicator() || recording) && services.IsMacroPlayerIdle());
}

} // namespace Kymar
