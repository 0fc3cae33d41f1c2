// The program's services of its recording documents, one object for all four faces the
// documents ask: the document services (editing actions and the live selection), the
// command events and user-interface commands the document manager carries out, and the
// settings services. What a subsystem not built yet would give keeps the base's answer.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/editing/actions/ChannelActions.h"
#include "app/editing/actions/CommentActions.h"
#include "app/editing/actions/DataActions.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/find/FindRequest.h"
#include "app/editing/repeat/MacroBlocks.h"
#include "app/macros/conditions/BlockConditions.h"
#include "app/editing/selection/DocumentSelection.h"
#include "app/editing/setselection/SetSelectionDialog.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "app/shell/AppSeams.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "platform/ui/Application.h"

namespace Kymar {
namespace {

KymarDocMan* TheDocumentManager()
{
    TApplication* application = GetApplicationObject();
    return application ? dynamic_cast<KymarDocMan*>(application->GetDocManager()) : nullptr;
}

InterfaceArray<IKymarComment>* CommentArray(const ActionRequest& request)
{
    auto* comments = new InterfaceArray<IKymarComment>;
    for (const Kel::COMPtr<IKymarComment>& comment : request.comments)
        if (comment)
            comments->Add(comment.get());
    return comments;
}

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
        selection.Attach(COMKymarDocumentSelection::Create(static_cast<IKymarData2*>(recording)));
        return selection;
    }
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
            made = new PasteData(&document, storage.get(), request.count == 0);
            break;
        }
        case ActionKind::AppendImportedData: {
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
        Kel::COMPtr<IMacroBlockTerminationCondition> once(new PlayOnce);
        player->PushBlock(macro, once.get());
    }
    void PlayMacro(IMessageContainer* macro, IUnknown* document, uint32_t flags) override
    {
        MacroPlayer* player = ProgramMacroPlayer();
        if (!player || !macro || !document)
            return;
        if (!player->Playing()) {
            Kel::COMPtr<IMessageHandler> handler;
            document->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid());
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
                                                                MacroStore* library) override
    {
        return NewProgramMacroController(handler, document, library);
    }
    using DocumentServices::RecordingWindowViewClassId;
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
    bool HasFindSettings(DKymarDocument& document) override { return HasFindRequest(document); }
    // False only when a criterion ran and found nothing: that ends the macro's block.
    bool FindNext(DKymarDocument& document) override { return RunStoredFind(document) != FindOutcome::NotFound; }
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
    bool Offers(TQuonId commandId) override
    {
        return commandId == DocCommandIds::kSaveSelection || commandId == DocCommandIds::kAppend ||
               commandId == DocCommandIds::kFindNext || commandId == DocCommandIds::kSetSelection ||
               commandId == DocCommandIds::kMacroRecording || commandId == DocCommandIds::kDeleteMacros ||
               DocUserInterfaceServices::Offers(commandId);
    }

    // SettingsServices
    std::unique_ptr<MacroStore> NewMacroStore() override { return NewProgramMacroStore(); }
    std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown* unit) override { return NewProxyUnitSettings(unit); }
    IUnknown* PlaceholderUnit() override { return ProgramPlaceholderUnit(); }
    int32_t UnitCount() override { return ProgramUnitCount(); }
};

ProgramDocumentServices g_documentServices;

} // namespace

void InstallDocumentServices()
{
    SetAppendDataFileMaker([](DKymarDocument& document, Kel::BlkIStream* blocks) {
        return Kel::COMPtr<IAction>(new AppendDataFile(&document, blocks));
    });
    LinkFindRequestClass();
    ProgramParts& parts = GetProgramParts();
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
