// The program's services of its recording documents, one object for all four faces the
// documents ask: the document services (editing actions and the live selection), the
// command events and user-interface commands the document manager carries out, and the
// settings services. What a subsystem not built yet would give keeps the base's answer.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/editing/actions/ChannelActions.h"
#include "app/editing/actions/CommentActions.h"
#include "app/editing/actions/DataActions.h"
#include "app/editing/dialogs/FindDialog.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/find/FindRequest.h"
#include "app/editing/repeat/MacroBlocks.h"
#include "app/macros/conditions/BlockConditions.h"
#include "app/editing/selection/DocumentSelection.h"
#include "app/editing/setselection/SetSelectionDialog.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/dialogs/MacroStepDialogs.h"
#include "app/macros/dialogs/RepeatSelectEveryDlg.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "app/shell/AppSeams.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DialogServicesParts.h"
#include "app/shell/program/DocumentParts.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/program/RecordingWindowParts.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "controls/combos/ChannelPicker.h"
#include "platform/ui/Application.h"

namespace Kymar {
namespace {

// Null when there is no application object, and also when its document manager is of another
// class, since the cast is checked at run time. Callers test the result and do nothing on null.
KymarDocMan* TheDocumentManager()
{
    TApplication* application = GetApplicationObject();
    return application ? dynamic_cast<KymarDocMan*>(application->GetDocManager()) : nullptr;
}

// Copies the request's comments into a new array and drops null entries, so three comments with a
// null one in the middle give an array of two. The result is a bare pointer; MakeAction passes it
// straight to the constructor of AddComments or DeleteComments and keeps no hold on it.
InterfaceArray<IKymarComment>* CommentArray(const ActionRequest& request)
{
    auto* comments = new InterfaceArray<IKymarComment>;
    for (const Kel::COMPtr<IKymarComment>& comment : request.comments)
        if (comment)
            comments->Add(comment.get());
    return comments;
}

// The channels of a recording as the channel lists read them.
class RecordingChannels final : public KelControls::IChannelSource {
public:
    explicit RecordingChannels(IKymarData* data) : m_data(data) {}
    int32_t ChannelCount(uint32_t) const override
    {
        int32_t count = 0;
        if (m_data)
            m_data->GetNumChannels(&count);
        return count;
    }
    // Empty when there is no recording, when the call fails, or when it succeeds without giving a
    // text.
    Kel::String ChannelName(int32_t channel, uint32_t) const override
    {
        Kel::String name;
        IAutoKelString* text = nullptr;
        if (m_data && SUCCEEDED(m_data->GetChannelName(channel, &text)) && text) {
            name = Kel::String(text);
            text->Release();
        }
        return name;
    }

private:
    // Borrowed without a reference, so an instance must not outlive the caller's hold on the
    // recording. RepeatSelectDocumentOf meets this by using a temporary while its own COMPtr keeps
    // the data.
    IKymarData* m_data;
};

// What the repeat-select-every dialog reads of a document: its selection and its channels.
RepeatSelectDocument RepeatSelectDocumentOf(IUnknown* dataInfo)
{
    // Each part is filled on its own: an object without the data interface can still give its
    // selection flags, and one without the automation interface can still give its channel titles.
    // A null dataInfo returns the document as constructed.
    RepeatSelectDocument document;
    if (!dataInfo)
        return document;
    Kel::COMPtr<IKymarData> data;
    if (SUCCEEDED(dataInfo->QueryInterface(IKymarData::iid, data.ClearForOutputVoid())) && data)
        document.channelTitles = KelControls::ListChannelTitles(RecordingChannels(data.get()), 2 | 4 | 8);
    Kel::COMPtr<IAutoKymarDoc> automation;
    Kel::COMPtr<IAutoKymarSelection> selection;
    if (SUCCEEDED(dataInfo->QueryInterface(IAutoKymarDoc::iid, automation.ClearForOutputVoid())) && automation &&
        SUCCEEDED(automation->GetSelection(selection.ClearForOutput())) && selection) {
        VARIANT_BOOL channels = VARIANT_FALSE, range = VARIANT_FALSE;
        selection->HasSelectedChannels(&channels);
        selection->IsRange(&range);
        // VARIANT_TRUE is -1, not 1, so both flags are tested against VARIANT_FALSE, which takes
        // any non-zero value as yes.
        document.channelSelected = channels != VARIANT_FALSE;
        document.selectionIsRange = range != VARIANT_FALSE;
    }
    return document;
}

// Keeps no state of its own: the recorder, the player, the document manager and the macro
// controllers are looked up at each call. The single instance can therefore exist before they do,
// and the methods that use the player test it for null first.
class ProgramDocumentServices final : public DocumentServices,
                                      public DocumentEventServices,
                                      public DocUserInterfaceServices,
                                      public SettingsServices {
public:
    // DocumentServices
    Kel::COMPtr<IAutoKymarSelection> NewDocumentSelection(IUnknown* recording) override
    {
        // The data object hands its recording's data face.
        Kel::COMPtr<IAutoKymarSelection> selection;
        // The cast from IUnknown queries nothing, so the caller must pass exactly the IKymarData2
        // pointer; another interface of the same object would be used through the wrong function
        // table. Attach takes over the reference that Create returns instead of adding one.
        selection.Attach(COMKymarDocumentSelection::Create(static_cast<IKymarData2*>(recording)));
        return selection;
    }
    // Turns a request into the action object for its kind; each case reads just the request fields
    // that its action takes. An empty result means the request lacked something the action needs.
    // Those early returns come before the action is allocated, so nothing is left behind.
    Kel::COMPtr<IAction> MakeAction(DKymarDocument& document, const ActionRequest& request) override
    {
        Action* made = nullptr;
        switch (request.kind) {
        case ActionKind::AddComment:
            made = new AddComment(&document, request.channel, request.text, request.position, request.templateId,
                                  static_cast<uint32_t>(request.extra));
            break;
        case ActionKind::AddComments:
            made = new AddComments(&document, CommentArray(request));
            break;
        case ActionKind::DeleteComments:
            made = new DeleteComments(&document, CommentArray(request));
            break;
        case ActionKind::SetCommentText:
            // Only the first comment gets the text, however many the request holds. An empty list
            // or a null first entry gives no action.
            if (request.comments.empty() || !request.comments.front())
                return {};
            made = new SetCommentTextAction(&document, request.comments.front().get(), request.text);
            break;
        case ActionKind::ClearDataSelection:
            made = new ClearDataSelection(&document);
            break;
        case ActionKind::CutData:
            made = new CutData(&document);
            break;
        case ActionKind::PasteData: {
            Kel::COMPtr<IStorage> storage;
            if (!request.object ||
                FAILED(request.object->QueryInterface(IStorage::iid, storage.ClearForOutputVoid())) || !storage)
                return {};
            // The last argument is a flag made from the count: 0 passes true, any other count
            // passes false.
            made = new PasteData(&document, storage.get(), request.count == 0);
            break;
        }
        case ActionKind::AppendImportedData: {
            // The static cast checks nothing and needs the object to have been stored as its
            // IKymarData2 face; the dynamic cast then tests whether it really is a KymarMemData. A
            // null object stays null through both, so the one test below covers it too.
            auto* imported = dynamic_cast<KymarMemData*>(static_cast<IKymarData2*>(request.object.get()));
            if (!imported)
                return {};
            made = new AppendData(&document, imported, request.text);
            break;
        }
        case ActionKind::Sampling:
            made = new Sampling(&document, request.seconds);
            break;
        case ActionKind::ClearChannel:
            made = new ClearChannel(&document);
            break;
        case ActionKind::SetChannelName:
            made = new SetChannelName(&document, request.channel, request.text);
            break;
        case ActionKind::SetUserUnitsInData:
            made = new SetUserUnitsInData(&document, request.object.get(), request.channel, request.count,
                                          request.lastSegment);
            break;
        case ActionKind::ChannelCalc: {
            Kel::COMPtr<ISetChanCalcMsg> message;
            if (!request.object ||
                FAILED(request.object->QueryInterface(ISetChanCalcMsg::iid, message.ClearForOutputVoid())) || !message)
                return {};
            made = new ChannelCalcAction(&document, message.get());
            break;
        }
        case ActionKind::SetNumDisplayChannels:
            made = new SetNumDisplayChannels(&document, request.count);
            break;
        default:
            // Kinds without a case here get the base's answer. The call names the base class
            // because a plain MakeAction would enter this override again without end.
            return DocumentServices::MakeAction(document, request);
        }
        return Kel::COMPtr<IAction>(made);
    }
    IMessageHandler* MacroRecorder() override { return GetMacroRecorder().Hook(); }
    bool IsMacroRecording() override { return GetMacroRecorder().Recording(); }
    ISubject* MacroPlayerSubject() override
    {
        MacroPlayer* player = ProgramMacroPlayer();
        return player ? static_cast<ISubject*>(player) : nullptr;
    }
    bool IsMacroPlaying() override
    {
        MacroPlayer* player = ProgramMacroPlayer();
        return player && player->Playing();
    }
    void QueueMacroOnce(IMessageContainer* macro) override
    {
        // A macro played by name from a playing macro runs before the caller's next step.
        MacroPlayer* player = ProgramMacroPlayer();
        if (!player || !macro)
            return;
        // A new condition is made for each call, so two queued blocks never share one.
        Kel::COMPtr<IMacroBlockTerminationCondition> once(new PlayOnce);
        player->PushBlock(macro, once.get());
    }
    void PlayMacro(IMessageContainer* macro, IUnknown* document, uint32_t flags) override
    {
        MacroPlayer* player = ProgramMacroPlayer();
        if (!player || !macro || !document)
            return;
        // The document's handler is attached only when the player is idle. A macro started while
        // another one plays skips this and goes to Play with the handlers already attached.
        if (!player->Playing()) {
            Kel::COMPtr<IMessageHandler> handler;
            document->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid());
            // The query is judged by the pointer it leaves: a document that offers no message
            // handler has nothing to receive the steps, so playing does not start.
            if (!handler)
                return;
            player->AddMessageHandler(handler.get());
        }
        player->Play(macro, flags);
    }
    Kel::COMPtr<IMessageContainer> FindMacro(MacroStore* library, const Kel::String& name) override
    {
        return FindProgramMacro(library, name);
    }
    std::unique_ptr<DocumentMacroController> NewMacroController(IMessageHandler* handler, IDocument* document,
                                                                MacroStore* library,
                                                                Quon::CommandOverrideTable* menuSettings) override
    {
        return NewProgramMacroController(handler, document, library, menuSettings);
    }
    TView* FindRecordingView(TDocument& document, TQuonId viewClassId, ULONG instance) override
    {
        return FindDocumentView(document, viewClassId, instance);
    }
    IDocView2* ViewFace(TView* view) override { return DocumentViewFace(view); }
    void BringViewToTop(TView* view) override { BringDocumentViewToTop(view); }
    TQuonId RecordingWindowViewClassId() override { return KymarWindowViewClassId(); }
    using DocumentServices::SetRecordingIndicator;

    // DocumentEventServices
    void ShowSetSelectionDialog(DKymarDocument& document) override
    {
        TApplication* application = GetApplicationObject();
        SetSelection::ShowSetSelectionDialog(document, application ? application->GetMainWindow() : nullptr);
    }
    void StopMacroPlayer() override
    {
        if (MacroPlayer* player = ProgramMacroPlayer())
            player->Stop();
    }
    void RunHostDialog(DKymarDocument& document, TQuonId messageId) override
    {
        RunProgramHostDialog(document, messageId);
    }
    int RunDefaultSettingsDialog(DKymarDocument& document) override { return RunProgramDefaultSettingsDialog(document); }
    int RunMultipleAddDialog(DKymarDocument& document, const Kel::String& caption, RepeatSelectData& data) override
    {
        // A document without data info still gets the dialog, because RepeatSelectDocumentOf
        // answers null with its default document.
        DocumentDataInfo* dataInfo = document.GetDocDataInfo();
        return RunProgramMultipleAddDialog(caption, RepeatSelectDocumentOf(dataInfo ? dataInfo->Identity() : nullptr),
                                           data);
    }
    bool HasFindSettings(DKymarDocument& document) override { return HasFindRequest(document); }
    // False only when a criterion ran and found nothing: that ends the macro's block.
    bool FindNext(DKymarDocument& document) override { return RunStoredFind(document) != FindOutcome::NotFound; }
    // While a macro plays, a failed step breaks off the player's block. With no macro playing
    // there is no block to break and the call has no effect.
    void StepFailed() override
    {
        MacroPlayer* player = ProgramMacroPlayer();
        if (player && player->Playing())
            player->BreakBlock();
    }
    void RunMacroBlock(DKymarDocument& document, IMessage* block, MacroBlockRun run, ULONG count) override
    {
        if (MacroPlayer* player = ProgramMacroPlayer())
            PushMacroBlock(*player, document, block, run, count);
    }
    void WaitMilliseconds(uint32_t milliseconds, const Kel::String& status) override
    {
        // Wait takes a signed 32-bit number, so larger values are capped first. 3,000,000,000
        // becomes 2,147,483,647; cast directly it would turn into -1,294,967,296.
        if (MacroPlayer* player = ProgramMacroPlayer())
            player->Wait(static_cast<int32_t>(std::min<uint32_t>(milliseconds, INT32_MAX)), status);
    }
    void WaitWhileSampling(DKymarDocument& document, const Kel::String& status) override
    {
        if (MacroPlayer* player = ProgramMacroPlayer())
            PauseWhileSampling(*player, document, status);
    }
    void AppendOrImport(DKymarDocument&, bool macros) override
    {
        if (KymarDocMan* manager = TheDocumentManager())
            manager->AppendOrImport(macros);
    }

    // DocUserInterfaceServices
    void BeginMacroBlock(IMessage* block) override { GetMacroRecorder().BeginBlock(block); }
    void EndMacroBlock() override { GetMacroRecorder().EndBlock(); }
    int RunStartSamplingDialog(HWND owner, KelDravex::MacroStartSamplingData& data) override
    {
        // The namespace is needed: inside the class the plain name finds this method first, which
        // would then call itself. The other dialog methods named like their free functions follow
        // the same rule.
        return Kymar::RunStartSamplingDialog(owner, data);
    }
    int RunRepeatMacroDialog(HWND owner, ULONG& count) override
    {
        // The dialog works on a signed value, so the count is capped going in and floored coming
        // out: 4,000,000,000 is offered as 2,147,483,647, and an answer of -1 is stored as 0. The
        // caller's count changes only on OK.
        int32_t value = int32_t(std::min<ULONG>(count, INT32_MAX));
        const int answer = Kymar::RunRepeatMacroDialog(owner, kMacroRepeatDialogName, value);
        if (answer == DocUserInterfaceServices::kOk)
            count = ULONG(std::max(0, value));
        return answer;
    }
    int RunMacroMessageDialog(HWND owner, Kel::String& text, ULONG& icon, bool& withCancel) override
    {
        // The dialog starts from a fresh step, not from the caller's values. The three outputs are
        // written only on OK, so otherwise they keep what the caller put there.
        MacroMessageStep step;
        const int answer = Kymar::RunMacroMessageDialog(owner, step);
        if (answer == DocUserInterfaceServices::kOk) {
            text = step.text;
            icon = step.iconKind;
            withCancel = step.showCancel;
        }
        return answer;
    }
    int RunMacroWaitDialog(HWND owner, MacroWaitData& data) override { return Kymar::RunMacroWaitDialog(owner, data); }
    // The macro's repeat-select block: nothing is added, a macro records.
    int RunRepeatSelectEveryDialog(HWND owner, IUnknown* dataInfo, RepeatSelectData& data) override
    {
        return Kymar::RunRepeatSelectEveryDialog(owner, RepeatSelectDocumentOf(dataInfo), false, data, true);
    }
    bool HasFindCriterion(DKymarDocument& document) override { return HasFindRequest(document); }
    void SaveSelection(DKymarDocument&) override
    {
        if (KymarDocMan* manager = TheDocumentManager())
            manager->SaveSelection();
    }
    void StartMacroRecording(DKymarDocument& document) override
    {
        if (MacroController* controller = ProgramMacroControllerOf(document))
            controller->StartRecording();
    }
    // A macro saved or deleted is a change of the file.
    void StopMacroRecording(DKymarDocument& document, HWND owner) override
    {
        ChangingMacros(document, [owner](MacroController& controller) { controller.StopRecording(owner); });
    }
    void DeleteMacros(DKymarDocument& document, HWND owner) override
    {
        ChangingMacros(document, [owner](MacroController& controller) { controller.DeleteMacros(owner); });
    }
    // Runs the change and marks the document dirty if the number of macros in its library differs
    // afterwards. With 3 macros, deleting one leaves 2 and sets the flag; a change that removes
    // none leaves 3 and the flag is not touched. Without a controller or a library the change is
    // not run at all.
    template <typename Change>
    static void ChangingMacros(DKymarDocument& document, Change&& change)
    {
        MacroController* controller = ProgramMacroControllerOf(document);
        if (!controller || !controller->Library())
            return;
        const int32_t before = controller->Library()->Count();
        change(*controller);
        if (controller->Library()->Count() != before)
            document.SetDirty(true);
    }
    // Says yes to the ids listed here, then asks the program's dialogs, and last the base. A
    // command newly carried out by this object needs its id in the list, or its answer depends on
    // the other two. The base call is qualified to keep it from entering this method again.
    bool Offers(TQuonId commandId) override
    {
        return commandId == DocCommandIds::kSaveSelection || commandId == DocCommandIds::kAppend ||
               commandId == DocCommandIds::kFindNext || commandId == DocCommandIds::kSetSelection ||
               commandId == DocCommandIds::kMacroRecording || commandId == DocCommandIds::kDeleteMacros ||
               commandId == DocCommandIds::kImportMacros || commandId == DocCommandIds::kFind ||
               commandId == DocCommandIds::kWaitStep || commandId == DocCommandIds::kMessageStep ||
               commandId == DocCommandIds::kBeginRepeat || commandId == DocCommandIds::kEndRepeat ||
               commandId == DocCommandIds::kRepeatSelectEvery || OffersProgramDialog(commandId) ||
               DocUserInterfaceServices::Offers(commandId);
    }

    // SettingsServices
    std::unique_ptr<MacroStore> NewMacroStore() override { return NewProgramMacroStore(); }
    std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown* unit) override { return NewProxyUnitSettings(unit); }
    IUnknown* PlaceholderUnit() override { return ProgramPlaceholderUnit(); }
    int32_t UnitCount() override { return ProgramUnitCount(); }
};

// In static storage because InstallDocumentServices hands out its bare address four times, once
// for each base class, and that address must stay valid for as long as anything may ask for the
// services.
ProgramDocumentServices g_documentServices;

} // namespace

void InstallDocumentServices()
{
    // Appending from a block stream has no case in MakeAction; its action is made through this
    // separate function.
    SetAppendDataFileMaker([](DKymarDocument& document, Kel::BlkIStream* blocks) {
        return Kel::COMPtr<IAction>(new AppendDataFile(&document, blocks));
    });
    LinkFindRequestClass();
    ProgramParts& parts = GetProgramParts();
    // Adds to the registration already installed instead of replacing it. The earlier function is
    // moved into the capture before the assignment takes place, and the new one calls it first. A
    // plain assignment would drop the class objects of parts installed before, such as the units'
    // when InstallUnitParts ran first.
    parts.registerClassObjects = [others = std::move(parts.registerClassObjects)](IObjectFactory* factory,
                                                                                  IQuonApplication* application) {
        if (others)
            others(factory, application);
        RegisterFindClasses(factory);
        // Before any document reads its settings: its stored set-selection settings are made
        // again from their class.
        SetSelection::RegisterDocumentClass();
    };
    SetDocumentServices(&g_documentServices);
    SetEventServices(&g_documentServices);
    SetUserInterfaceServices(&g_documentServices);
    SetSettingsServices(&g_documentServices);
}

} // namespace Kymar
