/*
 * Puts one object, CommandServices, behind the three service interfaces the document calls, so
 * commands run without real dialogs, a unit or a macro player. CommandTest installs it in SetUp
 * and puts the previous services back in TearDown. A test makes a document, sets the answers it
 * wants in services, acts through Run, SendValues or SendObject, and reads the fields that
 * recorded the calls. The fakes handed out as COM interfaces return fixed reference counts, so
 * their owners decide how long they live, and documents have to go before the services.
 */
#pragma once
// A recording document whose commands and messages can be watched: fake dialogs, unit,
// macro recorder and controller, and a log of every message that goes down the document's
// message path.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "framework/client/messages/TypedMessages.h"
#include "platform/ui/Sound.h"

namespace recording_test {

// Holds just the recording flag. CommandServices sets and clears it when a command starts or stops
// macro recording, and CancelRecording clears it too.
class FakeController final : public DocumentMacroController {
public:
    bool IsRecording() override { return recording; }
    void CancelRecording() override { recording = false; }
    void MacrosChanged() override {}
    bool recording = false;
};

// Sees every message first, as the macro recorder does; records none.
class MessageLog final : public IMessageHandler {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == IMessageHandler::iid) {
            *object = static_cast<IMessageHandler*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants and nothing is deleted on Release: the log is a member of
    // CommandServices and lives as long as that does.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        // The message itself is kept, not just its id, so a test can look at its flags and data
        // later with FlagsOf and FirstValue.
        messages.emplace_back(message);
        return Quon::kMessageNotConsumed;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }

    std::vector<TQuonId> Ids() const
    {
        std::vector<TQuonId> ids;
        // Ids come out in the order of dispatch; a message that does not give its id shows as 0.
        for (const auto& message : messages) {
            TQuonId id = 0;
            message->GetId(&id);
            ids.push_back(id);
        }
        return ids;
    }
    std::vector<Kel::COMPtr<IMessage>> messages;
};

// The Data Pad of a document, a subsystem of its own: a child handler of the document that
// keeps the ids of the messages it is offered.
class FakeDataPad final : public DataPadDocument, public IMessageHandler {
public:
    HRESULT SaveToStorage(IStorage*) override { return S_OK; }
    HRESULT ExportTo(const Kel::String&, uint32_t) override { return S_OK; }
    void Show() override { ++shown; }
    IDocument* FrameworkDocument() override { return nullptr; }
    TDocument* OwlDocument() override { return nullptr; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // With two bases the object's own address need not be that of its IMessageHandler part, so
        // the pointer handed out is cast to that base.
        if (riid == IUnknown::iid || riid == IMessageHandler::iid) {
            *object = static_cast<IMessageHandler*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        // Unlike MessageLog this keeps the id alone and lets the message go.
        TQuonId id = 0;
        message->GetId(&id);
        heard.push_back(id);
        return Quon::kMessageNotConsumed;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    // Succeeds here, unlike in MessageLog, because a pad is attached to the document as a child
    // handler.
    HRESULT SetParent(IMessageHandler*) override { return S_OK; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }

    std::vector<TQuonId> heard;
    int shown = 0;
};

// A block the macro player was asked to run, with the steps it held then.
struct BlockRun {
    MacroBlockRun run;
    ULONG count = 0;
    std::vector<TQuonId> steps;
};

// Lists the ids of a block's steps in order. The block must not be null. A message that is no
// container, or whose steps cannot be enumerated, gives an empty list, the same as a block without
// steps.
inline std::vector<TQuonId> StepIds(IMessage* block)
{
    std::vector<TQuonId> ids;
    Kel::COMPtr<IMessageContainer> container;
    block->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
    Kel::COMPtr<IEnumMessages> steps;
    if (!container || FAILED(container->EnumMessages(steps.ClearForOutput())) || !steps)
        return ids;
    IMessage* step = nullptr;
    ULONG fetched = 0;
    while (steps->Next(1, &step, &fetched) == S_OK && fetched == 1) {
        // Stays as it is if the step does not give its id, so the step still takes its place in
        // the list.
        TQuonId id = 0xFFFFFFFF;
        step->GetId(&id);
        ids.push_back(id);
        // The enumerator hands over a reference with each step, which the caller has to give back.
        step->Release();
    }
    return ids;
}

inline ULONG FlagsOf(IMessage* message)
{
    ULONG flags = 0;
    message->GetFlags(&flags);
    return flags;
}

// The values of a standard message's record after its descriptor word.
template <typename T>
T FirstValue(IMessage* message)
{
    // Without data the result is a zero value, so a test that expects 0 cannot tell it from a
    // missing record. The bytes are copied, not cast, because a double at offset 4 need not be
    // aligned.
    void* data = nullptr;
    T value{};
    if (SUCCEEDED(message->GetMsgData(&data)) && data)
        std::memcpy(&value, static_cast<const unsigned char*>(data) + 4, sizeof value);
    return value;
}

// Its public fields are of two kinds: answers a test sets beforehand, such as unit or
// dialogAnswer, and records of calls, such as actions or waits. The dialog fakes write their
// results whatever dialogAnswer is, so a test can also check that a cancelled dialog's data is not
// used.
class CommandServices final : public DocumentServices, public DocUserInterfaceServices, public DocumentEventServices {
public:
    // DocumentServices
    IMessageHandler* MacroRecorder() override { return &log; }
    // Independent of StartMacroRecording, which sets the flag of the document's controller; a test
    // that needs both states has to set this one itself.
    bool IsMacroRecording() override { return macroRecording; }
    std::unique_ptr<DocumentMacroController> NewMacroController(IMessageHandler*, IDocument*, MacroStore*,
                                                                Quon::CommandOverrideTable*) override
    {
        return std::make_unique<FakeController>();
    }
    bool IsApplicationVisible() override { return visible; }
    DataPadDocument* CreateDataPad(DKymarDocument& document) override
    {
        // The pad is owned here, in pads, while the document gets a plain pointer and has it as a
        // child handler. The pads must therefore outlive the document.
        ++dataPadsMade;
        pads.push_back(std::make_unique<FakeDataPad>());
        static_cast<QuonEventHandlerT<1>&>(document).AddChildHandler(pads.back().get());
        return pads.back().get();
    }
    Kel::COMPtr<IAction> MakeAction(DKymarDocument& document, const ActionRequest& request) override
    {
        // Keeps the request and returns an empty pointer, so no action is made. actions and
        // requests grow together, and the document pointers in requests hold only while the
        // document lives.
        actions.push_back(request.kind);
        requests.emplace_back(&document, request);
        return {};
    }

    // DocUserInterfaceServices
    UnitCommandState UnitState(IUnknown*) override { return unit; }
    Kel::String UnitMenuText(IUnknown*, TQuonId commandId) override
    {
        return Kel::String(std::u16string_view(commandId == DocCommandIds::kStimulator ? u"Pulse Stimulator"
                                                                                       : u"Stimulator Panel"));
    }
    bool IsMacroPlayerIdle() override { return playerIdle; }
    void BeginMacroBlock(IMessage* block) override { blocks.emplace_back(block); }
    void EndMacroBlock() override { ++blockEnds; }
    void StartMacroRecording(DKymarDocument& document) override { Controller(document).recording = true; }
    void StopMacroRecording(DKymarDocument& document, HWND) override { Controller(document).recording = false; }
    void DeleteMacros(DKymarDocument&, HWND) override { ++macroDeletes; }
    bool RecordingIndicator() override { return indicator; }
    // Every subsystem is there, unless a test takes it away.
    bool Offers(TQuonId command) override { return !withheld.contains(command); }
    void SetRecordingIndicator(bool on) override { indicator = on; }
    int RunStartSamplingDialog(HWND, KelDravex::MacroStartSamplingData& data) override
    {
        // What the document proposed is saved first, since the next line overwrites the time as a
        // user would.
        offeredStart = data;
        data.time.FromTimeOfDay(0, 1, 0.0);
        return dialogAnswer;
    }
    int RunRepeatMacroDialog(HWND, ULONG& count) override
    {
        // With 3 proposed, offeredCount becomes 3 and the caller gets 5 back, so the two cannot be
        // confused.
        offeredCount = count;
        count = 5;
        return dialogAnswer;
    }
    int RunMacroMessageDialog(HWND, Kel::String& text, ULONG& icon, bool& withCancel) override
    {
        text = Kel::String(std::u16string_view(u"Check the electrodes"));
        icon = 2;
        withCancel = true;
        return dialogAnswer;
    }
    int RunRepeatSelectEveryDialog(HWND, IUnknown*, RepeatSelectData&) override { return dialogAnswer; }
    int RunMacroWaitDialog(HWND, MacroWaitData& data) override
    {
        data.mode = 1;
        return dialogAnswer;
    }
    int RunOpenFileDialog(HWND, TOpenSaveDialog::TData& data) override
    {
        offeredFilter = data.Filter;
        data.FileName = chosenFile;
        return dialogAnswer;
    }
    void HighlightMenuItem(HWND, UINT item, bool on) override { highlights.push_back({item, on}); }

    // DocumentEventServices
    bool IsUnitAvailable(DKymarDocument&) override { return unit.available; }
    void RunUnitDialog(DKymarDocument&, TQuonId id, int32_t channel) override { unitDialogs.push_back({id, channel}); }
    void RunUnitDialogInto(DKymarDocument&, TQuonId id, int32_t channel, IMessageHandler* differences) override
    {
        // Recorded in the same list as RunUnitDialog. The difference then goes to the handler
        // passed in, not to the document, and only if a test has set one.
        unitDialogs.push_back({id, channel});
        if (differences && unitDifference)
            differences->DispatchKelMessage(unitDifference.get());
    }
    void ShowUnitWindow(DKymarDocument&, DocumentWindow window) override { unitWindows.push_back(window); }
    void RunHostDialog(DKymarDocument&, TQuonId id) override { hostDialogs.push_back(id); }
    void HoldUnitNotifications(DKymarDocument&) override { ++held; }
    void ReleaseUnitNotifications(DKymarDocument&) override
    {
        // Holds nest, and the notification counts when the last one is released: hold, hold,
        // release, release takes held through 1, 2, 1, 0 and adds one to unitNotifications.
        if (--held == 0)
            ++unitNotifications;
    }
    bool CalculationAllowsUnits(DKymarDocument&, int32_t) override { return calculationAllowsUnits; }
    void RunUnitsConversionDialog(DKymarDocument&, int32_t channel) override { unitsDialogs.push_back(channel); }
    int RunMultipleAddDialog(DKymarDocument&, const Kel::String& caption, RepeatSelectData& data) override
    {
        ++multipleAddDialogs;
        multipleAddCaption = std::u16string(caption.View());
        // The proposal is kept and then replaced by chosenAdd. A test that leaves chosenAdd alone
        // hands the document default values.
        offeredAdd = data;
        data = chosenAdd;
        return dialogAnswer;
    }
    // Counts the call and answers with its own button, not with dialogAnswer.
    int RunDefaultSettingsDialog(DKymarDocument&) override { return ++defaultSettingsDialogs, defaultSettingsButton; }
    // Derived from playerIdle, so the answers the two interfaces give about the player cannot
    // contradict each other.
    bool IsMacroPlayerPlaying() override { return !playerIdle; }
    void RunMacroBlock(DKymarDocument&, IMessage* block, MacroBlockRun run, ULONG count) override
    {
        // Nothing is run. The ids are read now, so the record stays as it is if the block changes
        // later.
        blockRuns.push_back({run, count, StepIds(block)});
    }
    void StopMacroPlayer() override { ++playerStops; }
    // Returns at once; the time asked for is recorded and the test does not wait.
    void WaitMilliseconds(uint32_t milliseconds, const Kel::String&) override { waits.push_back(milliseconds); }
    void WaitWhileSampling(DKymarDocument&, const Kel::String& status) override
    {
        samplingWaits.emplace_back(status.View());
    }
    double SecondsOfDay() override { return secondsOfDay; }

    // The cast is not checked. It holds because NewMacroController makes nothing but
    // FakeController, and it needs a document that already has its controller.
    static FakeController& Controller(DKymarDocument& document)
    {
        return static_cast<FakeController&>(*document.MacroController());
    }

    MessageLog log;
    bool macroRecording = false;
    bool visible = true;
    UnitCommandState unit;
    bool playerIdle = true;
    bool indicator = false;
    int dialogAnswer = DocUserInterfaceServices::kOk;
    std::set<TQuonId> withheld;
    // Filled by BeginMacroBlock; blocks handed to RunMacroBlock go to blockRuns instead.
    std::vector<Kel::COMPtr<IMessage>> blocks;
    int blockEnds = 0;
    int macroDeletes = 0;
    KelDravex::MacroStartSamplingData offeredStart;
    ULONG offeredCount = 0;
    std::u16string offeredFilter;
    std::u16string chosenFile;
    std::vector<std::pair<UINT, bool>> highlights;
    int dataPadsMade = 0;
    std::vector<std::unique_ptr<FakeDataPad>> pads;
    std::vector<ActionKind> actions;
    std::vector<std::pair<DKymarDocument*, ActionRequest>> requests;
    std::vector<DocumentWindow> unitWindows;
    std::vector<std::pair<TQuonId, int32_t>> unitDialogs;
    // What the channel settings and trigger dialogs send as their change.
    Kel::COMPtr<IMessage> unitDifference;
    int held = 0;
    std::vector<TQuonId> hostDialogs;
    int unitNotifications = 0;
    bool calculationAllowsUnits = true;
    std::vector<int32_t> unitsDialogs;
    int playerStops = 0;
    std::vector<uint32_t> waits;
    std::vector<std::u16string> samplingWaits;
    double secondsOfDay = 0;
    std::vector<BlockRun> blockRuns;
    int multipleAddDialogs = 0;
    std::u16string multipleAddCaption;
    RepeatSelectData offeredAdd;
    RepeatSelectData chosenAdd;
    int defaultSettingsDialogs = 0;
    int defaultSettingsButton = 2;
};

// The document events heard, in order.
class EventLog final : public IObserver {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == IObserver::iid) {
            *object = static_cast<IObserver*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* subject) override
    {
        // Registers for events 1 to 8. An event numbered higher would not be heard until this
        // bound is raised. Nothing here unregisters, so the log has to outlive the notifications.
        for (uint16_t n = 1; n <= 8; ++n)
            subject->RegisterEvent(this, KymarDocEventId(n), 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId eventId, ULONG, void*) override
    {
        heard.push_back(eventId);
        return S_OK;
    }
    std::vector<TQuonId> heard;
};

// What a command's enabler was told.
class FakeEnabler final : public IQuonCommandEnabler {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString* value) override
    {
        text = std::u16string(Kel::String(value).View());
        return S_OK;
    }
    HRESULT Enable(BOOL enable) override
    {
        enabled = enable != FALSE;
        return S_OK;
    }
    HRESULT ModifyFlags(ULONG set, ULONG clear) override
    {
        // A bit named in both set and clear ends up set. From 0xFF, set 0x01 with clear 0x0F gives
        // 0xF1.
        flags = set | (flags & ~clear);
        return S_OK;
    }
    // Empty until Enable is called, so a command whose enabler was left alone differs from one
    // that was disabled.
    std::optional<bool> enabled;
    std::u16string text;
    // Starts with the low eight bits on, so that clearing one of them shows.
    ULONG flags = 0xFF;
};

class CommandTest : public RecordingDocumentTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first; the services are then installed one by one and the
        // previous ones remembered.
        RecordingDocumentTest::SetUp();
        m_previousDocServices = SetDocumentServices(&services);
        m_previousUiServices = SetUserInterfaceServices(&services);
        m_previousEventServices = SetEventServices(&services);
    }
    void TearDown() override
    {
        // The documents are destroyed while the fake services are still installed, so calls they
        // make on closing reach the fakes and not the previous services.
        documents.clear();
        SetUserInterfaceServices(m_previousUiServices);
        SetEventServices(m_previousEventServices);
        SetDocumentServices(m_previousDocServices);
        RecordingDocumentTest::TearDown();
    }

    DKymarDocument& MakeDocument()
    {
        // The vector holds pointers, so the reference returned stays good when more documents are
        // added. A failed InitDoc is reported, but the test goes on.
        documents.push_back(NewDocument());
        EXPECT_TRUE(documents.back()->InitDoc());
        return *documents.back();
    }
    static Kel::COMPtr<IQuonCommandHandler> Commands(DKymarDocument& document)
    {
        Kel::COMPtr<IQuonCommandHandler> handler;
        // If the document does not offer the interface the handler stays null, and Run and Enable
        // would then call through a null pointer.
        document.GetDocDataInfo()->Identity()->QueryInterface(IQuonCommandHandler::iid, handler.ClearForOutputVoid());
        return handler;
    }
    // A standard message with the packed values sent down the document's message path.
    template <typename... T>
    static HRESULT SendValues(DKymarDocument& document, TQuonId id, uint32_t descriptor, ULONG flags, T... values)
    {
        // Id and descriptor take 8 bytes and the values follow without padding: an int32_t and a
        // double make 8 + 4 + 8 = 20. The argument types decide the layout, so a 16-bit field
        // needs an int16_t argument, not a plain number. The closing 0 lets the sum work with no
        // values.
        std::vector<unsigned char> record(8 + (sizeof(T) + ... + 0));
        std::memcpy(record.data(), &id, 4);
        std::memcpy(record.data() + 4, &descriptor, 4);
        unsigned char* p = record.data() + 8;
        ((std::memcpy(p, &values, sizeof values), p += sizeof values), ...);
        QuonMessageSender sender(document.MessageHandler(), false);
        return sender.SendDataMessage(document.MessageHandler(), record.data(), flags);
    }
    static HRESULT SendObject(DKymarDocument& document, IMessage* message)
    {
        QuonMessageSender sender(document.MessageHandler(), false);
        return sender.Send(document.MessageHandler(), message);
    }
    static HRESULT Run(DKymarDocument& document, TQuonId command) { return Commands(document)->DoCommand(command); }
    static FakeEnabler Enable(DKymarDocument& document, TQuonId command)
    {
        // A fresh enabler for each question, returned by value, so what one command was told does
        // not carry over to the next.
        FakeEnabler enabler;
        Commands(document)->EnableCommand(command, &enabler);
        return enabler;
    }

    // Declared before documents and so destroyed after them, which keeps the order even if
    // TearDown has not emptied the list.
    CommandServices services;
    std::vector<std::unique_ptr<DKymarDocument>> documents;

private:
    DocumentServices* m_previousDocServices = nullptr;
    DocUserInterfaceServices* m_previousUiServices = nullptr;
    DocumentEventServices* m_previousEventServices = nullptr;
};

} // namespace recording_test
