/*
 * Builds recording documents over fakes that write down what reaches them, so that a test can
 * drive a document and then read the records. The unit side writes into one process-wide UnitLog,
 * because documents get their units through UnitServices and a test holds no pointer to them. The
 * application side is TestServices, a member of the fixture that documents reach through
 * SetDocumentServices between SetUp and TearDown. Macro controllers hold a reference into that
 * member, so a test's documents have to be gone before its fixture is.
 */
#pragma once
// Recording documents with their data objects, over small fakes of the layers above: a
// unit whose settings keep the messages they are given, undoable actions that do what a
// test asks, an owner subject and an event log.
#include <functional>
#include <map>
#include <vector>

#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "app/documents/settings/SettingsServices.h"
#include "platform/com/ComObject.h"

namespace datainfo_test {

using namespace recording_test;

// What the unit of every test document saw; cleared for each test.
struct UnitLog {
    std::vector<TQuonId> stored;   // settings messages stored, by id
    std::vector<TQuonId> offered;  // messages offered to the unit's handler
    int closing = 0;
    bool sampling = false;
    TriggerUse trigger;
    std::map<int32_t, std::u16string> names; // the channel display names
    ISettingsRegistrar* storeInto = nullptr;   // where stored messages go, as the real unit's do
    bool mayDrive = false;                     // the unit may be started by the document
    // Left empty, StartSamplingEx answers E_NOTIMPL. The string is passed by reference, so the
    // callback can fill in the message that goes with its result.
    std::function<HRESULT(double, Kel::String&)> startSampling; // a run started, its result
};
inline UnitLog& Log()
{
    // An inline function has one static across all the sources that include it, so each fake unit
    // writes to the same log until SetUp or a test assigns a fresh UnitLog.
    static UnitLog log;
    return log;
}

inline TQuonId IdOf(IMessage* message)
{
    TQuonId id = 0;
    message->GetId(&id);
    return id;
}

// The unit's COM object: its channel display settings.
class FakeUnitObject final : public SingleThreadComObject<IChannelDisplaySettings> {
public:
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override
    {
        // A channel missing from the map fails and leaves the caller's pointer unwritten, which
        // stands for a unit that has no name for it.
        const auto found = Log().names.find(channel);
        if (found == Log().names.end())
            return E_FAIL;
        const Kel::String text{std::u16string_view(found->second)};
        *name = text.Interface();
        (*name)->AddRef();
        return S_OK;
    }
    HRESULT GetChannelColourValue(int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetChannelColour(int32_t channel, uint32_t* colour) override { return *colour = 0x10 + channel, S_OK; }
    HRESULT GetChannelDisplayValue(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetDisplaySetting(int32_t*) override { return E_NOTIMPL; }
};

// Answers 0 to each message, which lets it travel on. It has no state of its own but the shared
// log, so a second instance, such as one used as the macro recorder, adds to the same offered
// list.
class UnitHandler final : public SingleThreadComObject<IMessageHandler> {
public:
    HRESULT DispatchKelMessage(IMessage* message) override { return Log().offered.push_back(IdOf(message)), 0; }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

// Plays both the settings object and the unit behind it. What a test wants to steer or see is in
// Log(), while the channel count and the modified flag belong to the instance.
class FakeUnitSettings final : public UnitSettingsObject, public DocumentUnit {
public:
    FakeUnitSettings()
    {
        // Attach takes over the new object's first reference instead of adding one, so the two
        // objects die with these settings unless someone else holds them.
        m_unit.Attach(new FakeUnitObject);
        m_handler.Attach(new UnitHandler);
    }

    // The copy starts afresh, with its own unit object, 8 channels and no modified flag, whatever
    // this instance holds.
    std::unique_ptr<UnitSettingsObject> CreateCopy() const override { return std::make_unique<FakeUnitSettings>(); }
    void DropNonCopiedData() override {}
    HRESULT SaveSettingsToStorage(IStorage*) override { return S_OK; }
    HRESULT LoadSettingsFromStorage(IStorage*) override { return S_OK; }
    bool LoadSettingsFromStream(IBinInStream*) override { return true; }
    bool IsModified() const override { return m_modified; }
    void SetModified(bool modified) override { m_modified = modified; }
    void ResetSettings() override {}
    void SetUpForUnit() override {}
    void AttachHardware(IUnknown*) override {}
    bool HasComputedInputSettings() const override { return false; }

    IUnknown* Unit() override { return static_cast<IChannelDisplaySettings*>(m_unit.get()); }
    bool IsSampling() override { return Log().sampling; }
    HRESULT StopSampling() override { return S_OK; }
    void StoreSettingsMessage(ISettingsMessage* message) override
    {
        Log().stored.push_back(IdOf(message));
        if (Log().storeInto)
            Log().storeInto->SetMessage(message);
    }
    IMessageHandler* MessageHandler() override { return m_handler.get(); }
    void SetMessageHandler(IMessageHandler*) override {}
    void DocumentClosing() override { ++Log().closing; }
    void CloseTime() override {}
    void PeriodicCheck() override {}
    int32_t GetNumChannels() override { return m_channels; }
    void SetNumChannels(int32_t count) override { m_channels = count; }
    std::vector<Kel::String> GetChannelNames() override { return {}; }
    void SetChannelNames(const std::vector<Kel::String>&) override {}
    TriggerUse GetTriggerUse() override { return Log().trigger; }
    void SetRecording(IUnknown*) override {}
    bool MayDriveHardware() override { return Log().mayDrive; }
    HRESULT StartSamplingEx(double seconds, Kel::String& message) override
    {
        return Log().startSampling ? Log().startSampling(seconds, message) : E_NOTIMPL;
    }
    Kel::String SettingsText() override { return Kel::String(u"2 channels at 1 kHz"); }

private:
    Kel::COMPtr<FakeUnitObject> m_unit;
    Kel::COMPtr<UnitHandler> m_handler;
    int32_t m_channels = 8;
    bool m_modified = false;
};

class UnitServices final : public SettingsServices {
public:
    std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown*) override
    {
        return std::make_unique<FakeUnitSettings>();
    }
};

// An action whose steps are what the test gives; it changes data unless told otherwise.
class TestAction final : public SimpleUnknownImp1<IAction> {
public:
    std::function<HRESULT()> doStep;
    std::function<HRESULT()> undoStep;
    bool changesData = true;

    HRESULT Do(VARIANT_BOOL* changed) override { return Step(doStep, changed); }
    HRESULT Undo(VARIANT_BOOL* changed) override { return Step(undoStep, changed); }
    HRESULT GetName(IAutoKelString** name) override
    {
        *name = Kel::String(u"Test").Interface();
        (*name)->AddRef();
        return S_OK;
    }
    HRESULT GetDescription(LONG, IAutoKelString** text) override { return GetName(text); }
    HRESULT GetFlags(LONG* flags) override { return *flags = 0, S_OK; }
    HRESULT GetActionId(TQuonId* id) override { return *id = 0, S_OK; }

private:
    // The action reports a change when the step succeeded and changesData is set. With no step the
    // result is S_OK and VARIANT_TRUE; a step returning E_ACCESSDENIED gives VARIANT_FALSE, and
    // its code goes back to the caller unchanged.
    HRESULT Step(const std::function<HRESULT()>& step, VARIANT_BOOL* changed)
    {
        const HRESULT hr = step ? step() : S_OK;
        *changed = SUCCEEDED(hr) && changesData ? VARIANT_TRUE : VARIANT_FALSE;
        return hr;
    }
};

// An observer that logs the events it was registered for, from any subject.
class EventLog final : public SingleThreadComObject<IObserver> {
public:
    std::vector<TQuonId> ids;
    std::vector<TQuonId> heard;
    std::function<void(TQuonId, void*)> onEvent;

    // Registers for the ids as they stand at the time of the call, so ids has to be filled before
    // the log is attached; later additions have no effect by themselves.
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (TQuonId id : ids)
            subject->RegisterEvent(this, id, 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId eventId, ULONG, void* eventData) override
    {
        // Recorded before the callback runs, so onEvent finds the current event already last in
        // heard.
        heard.push_back(eventId);
        if (onEvent)
            onEvent(eventId, eventData);
        return S_OK;
    }
};

// The owner subject of the data objects: the application's document subject.
class OwnerSubject final : public SingleThreadComObject<ISubject> {
public:
    HRESULT NotifyObservers(TQuonId eventId, void* eventData) override
    {
        heard.push_back({eventId, eventData});
        if (onEvent)
            onEvent(eventId);
        return S_OK;
    }
    // Observers are accepted but not kept, so nothing attached here is told of an event; the heard
    // list is the way to see what was sent.
    HRESULT AttachObserver(IObserver*) override { return S_OK; }
    HRESULT DetachObserver(IObserver*) override { return S_OK; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return S_OK; }
    struct Heard {
        TQuonId id;
        void* data;
    };
    std::vector<Heard> heard;
    std::function<void(TQuonId)> onEvent;
};

// A view that notes the titles it is given.
class TitleView final : public TView {
public:
    explicit TitleView(TDocument& document) : TView(document) {}
    const char16_t* GetViewName() override { return u"Test view"; }
    bool SetDocTitle(const char16_t* title, int index) override
    {
        // The index becomes one character after a hash, so the title Run with index 2 is noted as
        // Run#2. A null title counts as empty, and the character is a digit for 0 to 9.
        titles.push_back(std::u16string(title ? title : u"") + u"#" + char16_t(u'0' + index));
        return true;
    }
    std::vector<std::u16string> titles;
};

// A macro's messages; the document only hands it on.
class FakeMacro final : public SingleThreadComObject<IMessageContainer> {
public:
    HRESULT EnumMessages(IEnumMessages**) override { return E_NOTIMPL; }
    HRESULT AddMessage(IMessage*) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
    HRESULT CloneAggregated(IUnknown**, IUnknown*) override { return E_NOTIMPL; }
    HRESULT Clone(IMessageContainer**) override { return E_NOTIMPL; }
    HRESULT GetCount(ULONG* count) override { return *count = 0, S_OK; }
};

// The macro controller of the documents: whether it records, and its cancels.
struct MacroState {
    bool recording = false;
    int cancels = 0;
    // The menu settings the last controller was made with.
    Quon::CommandOverrideTable* menuSettings = nullptr;
};
class FakeMacroController final : public DocumentMacroController {
public:
    explicit FakeMacroController(MacroState& state) : m_state(state) {}
    bool IsRecording() override { return m_state.recording; }
    void CancelRecording() override { ++m_state.cancels, m_state.recording = false; }
    void MacrosChanged() override {}

private:
    // Refers to the state inside TestServices, so a test can still read it when the controller is
    // gone, and the controllers of several documents share it.
    MacroState& m_state;
};

inline constexpr TQuonId kTestDataPadView = 0x7F000006;
inline constexpr TQuonId kTestRecordingWindow = 0x7F000002;
inline constexpr TQuonId kTestMacroPlayed = 0x7F0000A0;

class TestServices final : public DocumentServices {
public:
    IUnknown* ApplicationObject() override { return owner ? static_cast<ISubject*>(owner.get()) : nullptr; }
    IMessageHandler* MacroRecorder() override { return recorder; }
    bool IsMacroRecording() override { return recording; }
    // Keeps the request, then lets nextAction fill in the new action before anyone runs it.
    // Despite its name nextAction stays set, so it shapes each later action too until a test
    // replaces it; with none set the action does nothing, succeeds and reports a change.
    Kel::COMPtr<IAction> MakeAction(DKymarDocument&, const ActionRequest& request) override
    {
        requests.push_back(request);
        auto* action = new TestAction;
        if (nextAction)
            nextAction(*action);
        Kel::COMPtr<IAction> made;
        made = Kel::COMPtr<IAction>(action);
        return made;
    }
    DataPadDocument* CreateDataPad(DKymarDocument&) override { return ++dataPadsMade, nullptr; }

    void SetRecordingIndicator(bool on) override { indicator = on; }
    std::unique_ptr<DocumentMacroController> NewMacroController(IMessageHandler*, IDocument*, MacroStore*,
                                                                Quon::CommandOverrideTable* menuSettings) override
    {
        macroState.menuSettings = menuSettings;
        return std::make_unique<FakeMacroController>(macroState);
    }
    Kel::COMPtr<IMessageContainer> FindMacro(MacroStore*, const Kel::String& pathAndName) override
    {
        Kel::COMPtr<IMessageContainer> found;
        if (pathAndName == Kel::String(u"Macros/Known"))
            found.Attach(new FakeMacro);
        return found;
    }
    bool IsMacroPlaying() override { return playing; }
    void QueueMacroOnce(IMessageContainer*) override { ++queued; }
    void PlayMacro(IMessageContainer*, IUnknown* document, uint32_t flags) override
    {
        played.push_back({document, flags});
    }
    void ClearLastMacroStepResult() override { ++stepResultsCleared; }
    TQuonId MacroPlayedEventId() override { return kTestMacroPlayed; }

    // Views of the tests' own classes; the ones made here are open until their document goes.
    struct OpenView {
        TQuonId classId;
        ULONG instance;
        TView* view;
    };
    TView* FindRecordingView(TDocument& document, TQuonId viewClassId, ULONG instance) override
    {
        // The document is matched by address, so the same class and instance open on another
        // document is not found. The view is read only once class and instance match, and has to
        // be alive then.
        for (const OpenView& open : openViews)
            if (open.classId == viewClassId && open.instance == instance && &open.view->GetDocument() == &document)
                return open.view;
        return nullptr;
    }
    void BringViewToTop(TView* view) override { broughtForward.push_back(view); }
    TView* CreateFrameworkView(TQuonId viewClassId, DKymarDocument& document, ULONG instance) override
    {
        // Counted before the refusal, so a test with makeViews off can still see that a view was
        // asked for.
        ++viewsAsked;
        if (!makeViews)
            return nullptr;
        auto* view = new TitleView(document);
        openViews.push_back({viewClassId, instance, view});
        return view;
    }
    TQuonId DataPadViewClassId() override { return kTestDataPadView; }
    TQuonId RecordingWindowViewClassId() override { return kTestRecordingWindow; }

    Kel::COMPtr<OwnerSubject> owner;
    IMessageHandler* recorder = nullptr;
    bool indicator = true;
    MacroState macroState;
    bool playing = false;
    int queued = 0;
    struct Played {
        IUnknown* document;
        uint32_t flags;
    };
    std::vector<Played> played;
    int stepResultsCleared = 0;
    std::vector<OpenView> openViews;
    std::vector<TView*> broughtForward;
    int viewsAsked = 0;
    bool makeViews = true;
    bool recording = false;
    std::vector<ActionRequest> requests;
    std::function<void(TestAction&)> nextAction;
    int dataPadsMade = 0;
};

class DataInfoTest : public RecordingDocumentTest {
protected:
    static void SetUpTestSuite()
    {
        // Static because the settings services are global and serve the whole suite; installed
        // before the base set-up runs, so that they are already in place for it.
        static UnitServices unitServices;
        SetSettingsServices(&unitServices);
        RecordingDocumentTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        // The log outlives each test while the fixture is made anew, so old entries, callbacks and
        // the storeInto pointer have to be dropped by hand.
        Log() = UnitLog();
        services.owner.Attach(new OwnerSubject);
        m_previousServices = SetDocumentServices(&services);
    }
    void TearDown() override
    {
        // Puts the earlier services back before the fixture, and with it the services member, is
        // destroyed; the global pointer would otherwise name a dead object.
        SetDocumentServices(m_previousServices);
        RecordingDocumentTest::TearDown();
    }

    // A new document with a recording of the segments, its data object and automation face.
    std::unique_ptr<DKymarDocument> DocumentWith(const std::vector<AllChanRef>& segments)
    {
        auto document = NewDocument();
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(document->InitDoc());
        for (const AllChanRef& segment : segments)
            document->GetMemData()->AppendSegment(segment);
        document->GetMemData()->RebuildSegmentInfo();
        return document;
    }
    static DocDataInfo& Info(DKymarDocument& document)
    {
        // An unchecked cast: it holds as long as the document's data object is a DocDataInfo.
        return *static_cast<DocDataInfo*>(document.GetDocDataInfo());
    }
    static IAutoKymarDoc* Auto(DKymarDocument& document) { return static_cast<IAutoKymarDoc*>(&Info(document)); }

    // An event log on the document's subject for the numbers of the document event family.
    Kel::COMPtr<EventLog> LogEvents(DKymarDocument& document, std::vector<uint16_t> numbers)
    {
        std::vector<TQuonId> ids;
        for (uint16_t n : numbers)
            ids.push_back(KymarDocEventId(n));
        return LogIds(document, std::move(ids));
    }
    Kel::COMPtr<EventLog> LogIds(DKymarDocument& document, std::vector<TQuonId> ids)
    {
        Kel::COMPtr<EventLog> log;
        log.Attach(new EventLog);
        // Set before AttachObserver, since nothing here calls RegisterEvents and registration is
        // left to the subject.
        log->ids = std::move(ids);
        document.GetDocDataInfo()->DocumentSubject()->AttachObserver(log.get());
        // The second reference keeps the log alive for DetachLogs even if the test drops its own.
        // The subject is a bare pointer.
        m_logs.push_back({document.GetDocDataInfo()->DocumentSubject(), log});
        return log;
    }
    // Call it while the documents still exist, because the subjects are held without a reference.
    // TearDown does not do it.
    void DetachLogs()
    {
        for (auto& [subject, log] : m_logs)
            subject->DetachObserver(log.get());
        m_logs.clear();
    }
    static std::vector<uint16_t> Numbers(const EventLog& log)
    {
        // Keeps the low 16 bits of each id, so an event made from number 12 by KymarDocEventId
        // reads as 12 again; ids of different families with the same low half look alike.
        std::vector<uint16_t> numbers;
        for (TQuonId id : log.heard)
            numbers.push_back(static_cast<uint16_t>(id & 0xFFFF));
        return numbers;
    }

    TestServices services;

private:
    DocumentServices* m_previousServices = nullptr;
    std::vector<std::pair<ISubject*, Kel::COMPtr<EventLog>>> m_logs;
};

} // namespace datainfo_test
