/*
 * Checks how a document's data object presents its interfaces and what it does with messages,
 * actions, events and closing. The tests go through the object's COM faces or the document, then
 * read the outcome from the shared fakes: Log() for the unit, services for the application. A
 * message handed to HandlerFace can meet hooks, the recorder, the settings and the unit's handler,
 * and its flags and the hook's answer decide how far it gets. Loops over documents or messages
 * clear Log() each time, because the fake units share it. The last three tests take
 * AutoAddDataPadOptions by itself.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/AutoAddDataPadOptions.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/messages/DocumentMessages.h"

namespace {

using namespace datainfo_test;

// A settings message that can also be told to store only.
class SettingsMessage final : public SingleThreadComObject<ComInterface<ISettingsMessage, IMessage, IPersistObject>,
                                                           ComInterface<IModifyMessageEx, IModifyMessage>> {
public:
    SettingsMessage(TQuonId id, ULONG flags) : id(id), flags(flags) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetId(TQuonId* out) override { return *out = id, S_OK; }
    HRESULT GetFlags(ULONG* out) override { return *out = flags, S_OK; }
    HRESULT Clone(IMessage**) override { return E_NOTIMPL; }
    HRESULT GetMsgData(void** data) override { return *data = nullptr, E_NOTIMPL; }
    HRESULT SetSender(IMessageHandler*) override { return S_OK; }
    HRESULT HasEchoed(IMessageHandler*, BOOL* echoed) override { return *echoed = FALSE, S_OK; }
    HRESULT GetSettingsKey(IUnknown** key) override { return *key = nullptr, E_NOTIMPL; }
    HRESULT SetId(TQuonId value) override { return id = value, S_OK; }
    HRESULT SetFlags(ULONG bits) override { return flags |= bits, S_OK; }
    HRESULT ClearFlags(ULONG bits) override { return flags &= ~bits, S_OK; }

    TQuonId id;
    ULONG flags;
};

class Hook final : public SingleThreadComObject<IMessageHook> {
public:
    explicit Hook(HRESULT answer) : answer(answer) {}
    HRESULT OfferMessage(IMessage** message) override { return offered.push_back(IdOf(*message)), answer; }
    // Release returns the count after its decrement, so adding and dropping a reference reads the
    // current count: from 1 it goes to 2 and returns 1.
    ULONG Count() { return AddRef(), Release(); }
    HRESULT answer;
    std::vector<TQuonId> offered;
};

using Kel::Query;

template <typename T>
Kel::COMPtr<T> Made(T* object)
{
    Kel::COMPtr<T> held;
    held.Attach(object);
    return held;
}

TEST_F(DataInfoTest, EveryFaceIsOneObjectWithTheSelectionHistoryBehindIt)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    IUnknown* identity = document->GetDocDataInfo()->Identity();
    // The pointers are borrowed: each Query result drops its reference at the end of the
    // statement. This relies on the document holding the object and on the faces living as long as
    // it does.
    const std::vector<IUnknown*> faces = {
        Query<IAutoKymarDoc>(identity).get(), Query<IDocument>(identity).get(), Query<IDataMarker>(identity).get(),
        Query<IUndoHistory>(identity).get(), Query<IKymarData>(identity).get(), Query<IMessageHandler>(identity).get(),
        Query<IMessageInterceptor>(identity).get(), Query<IFileDocumentInfo>(identity).get()};
    for (IUnknown* face : faces) {
        ASSERT_NE(face, nullptr);
        // COM requires that asking any interface of an object for IUnknown gives one and the same
        // pointer, which is how the test knows the faces are not separate objects.
        EXPECT_EQ(Query<IUnknown>(face).get(), identity);
        EXPECT_EQ(Query<ISelectionHistory>(face).get(), static_cast<ISelectionHistory*>(&Info(*document).History()));
    }
    // The framework document's persistence answers for the document, not a face of its own.
    EXPECT_EQ(Query<IPersistStorageDocument>(identity).get(), document->GetDocDataInfo()->FrameworkPersistence());
    // GetInnerInterface gives the undo history.
    IUnknown* inner = nullptr;
    ASSERT_EQ(Query<ICustomDocument2>(identity)->GetInnerInterface(&inner), S_OK);
    EXPECT_EQ(inner, static_cast<IUnknown*>(Query<IUndoHistory>(identity).get()));
    inner->Release();
}

TEST_F(DataInfoTest, AViewReachesTheDocumentThroughTheFrameworkFaceItIsGiven)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    // A view is handed an IDocument, so it has to cast across to the recording's interface; that
    // works only if one object implements both.
    auto* face = dynamic_cast<KymarViewDocument*>(document->GetIDocument());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetMemData(), document->GetMemData());
    EXPECT_EQ(face->GetDocumentSelection(), document->GetDocumentSelection());
    ASSERT_NE(face->GetSettingsRegistrar(), nullptr);
    EXPECT_EQ(face->GetSettingsRegistrar(), document->GetSettingsRegistrar());
    ASSERT_NE(document->GetUnit(), nullptr);
    EXPECT_EQ(face->GetTorvelUI(), document->GetUnit()->Unit());
}

TEST_F(DataInfoTest, TheOwnerHearsOfTheEndOnlyAfterTheObjectIsGone)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    auto hook = Made(new Hook(S_FALSE));
    const ULONG alone = hook->Count();
    Kel::COMPtr<IAutoKymarDoc> kept = Query<IAutoKymarDoc>(document->GetDocDataInfo()->Identity());
    ASSERT_EQ(Query<IMessageInterceptor>(kept.get())->AddMessageHook(hook.get()), S_OK);
    void* documentFace = Query<IDocument>(kept.get()).get();
    ULONG hookCountWhenHeard = 0;
    services.owner->onEvent = [&](TQuonId id) {
        if (id == kEventDataInfoGone)
            hookCountWhenHeard = hook->Count();
    };
    // The framework document closes with its OWL document, the object lives on.
    document.reset();
    EXPECT_EQ(Log().closing, 1);
    EXPECT_EQ(hook->Count(), alone); // the close released the hooks
    // Added again after the close so that the object has something to release when it is
    // destroyed. The count seen inside the event then shows whether that release came before the
    // owner was told.
    ASSERT_EQ(Query<IMessageInterceptor>(kept.get())->AddMessageHook(hook.get()), S_OK);
    for (const auto& heard : services.owner->heard)
        EXPECT_NE(heard.id, kEventDataInfoGone);
    // The last reference: the object is destroyed inside this call, and the owner hears of it
    // before the call returns.
    kept.Reset();
    ASSERT_FALSE(services.owner->heard.empty());
    EXPECT_EQ(services.owner->heard.back().id, kEventDataInfoGone);
    EXPECT_EQ(services.owner->heard.back().data, documentFace);
    EXPECT_EQ(hookCountWhenHeard, alone);
}

TEST_F(DataInfoTest, MessagesPassHooksSettingsAndHandlersInTurn)
{
    constexpr TQuonId kId = 0x800C0077;
    // The rows differ in the hook's answer and the flags. An answer of 1 ends the journey at the
    // hook. Bit 0x20 has the message stored and the settings marked modified; 0x100000 keeps the
    // mark off, and 0x200000 keeps the message from the unit's handler. So 0x20 | 0x200000 is
    // stored and marked but not offered, and with no flags the message is offered and nothing
    // else.
    struct Case {
        const char* what;
        HRESULT hookAnswer;
        ULONG flags;
        bool stored;
        bool offeredToUnit;
        bool modified;
    } const cases[] = {
        {"a hook takes it", 1, 0x20, false, false, false},
        {"a settings message", 0, 0x20, true, true, true},
        {"stored without marking", 0, 0x20 | 0x100000, true, true, false},
        {"stored only", 0, 0x20 | 0x200000, true, false, true},
        {"a plain message", 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
        document->GetSettingsDoc()->SetModified(false);
        // Cleared once the document exists, so entries from its creation do not count.
        Log() = UnitLog();
        auto hook = Made(new Hook(c.hookAnswer));
        IUnknown* identity = document->GetDocDataInfo()->Identity();
        ASSERT_EQ(Query<IMessageInterceptor>(identity)->AddMessageHook(hook.get()), S_OK);
        EXPECT_EQ(Query<IMessageInterceptor>(identity)->AddMessageHook(hook.get()), E_FAIL);
        auto message = Made(new SettingsMessage(kId, c.flags));
        document->GetDocDataInfo()->HandlerFace()->DispatchKelMessage(message.get());
        EXPECT_EQ(hook->offered, std::vector<TQuonId>{kId}) << c.what;
        EXPECT_EQ(Log().stored == std::vector<TQuonId>{kId}, c.stored) << c.what;
        EXPECT_EQ(Log().offered == std::vector<TQuonId>{kId}, c.offeredToUnit) << c.what;
        EXPECT_EQ(document->GetSettingsDoc()->IsDirty() == S_OK, c.modified) << c.what;
        // The store-only bit is taken off during the dispatch: in the fourth row 0x200020 goes in
        // and 0x20 is left on the message.
        EXPECT_EQ(message->flags & 0x200000, 0u) << c.what;
        EXPECT_EQ(Query<IMessageInterceptor>(identity)->RemoveMessageHook(hook.get()), S_OK);
        EXPECT_EQ(Query<IMessageInterceptor>(identity)->RemoveMessageHook(hook.get()), E_FAIL);
    }
}

TEST_F(DataInfoTest, TheMacroRecorderKeepsWhatItTakes)
{
    UnitHandler recorder;
    services.recorder = &recorder;
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    auto message = Made(new SettingsMessage(0x800C0078, 0x20));
    // The recorder logs into the unit's list too, and answers 0: the message goes on.
    document->GetDocDataInfo()->HandlerFace()->DispatchKelMessage(message.get());
    EXPECT_EQ(Log().stored.size(), 1u);
    services.recording = true;
    Log() = UnitLog();
    // The recorder answers 0 here as well; what differs from the first message is the recording
    // state and the flag 0x40000. A single entry in offered is telling, because the unit's handler
    // writes to the same list and would have added a second one.
    auto whileRecording = Made(new SettingsMessage(0x800C0079, 0x20 | 0x40000));
    document->GetDocDataInfo()->HandlerFace()->DispatchKelMessage(whileRecording.get());
    EXPECT_EQ(Log().offered, std::vector<TQuonId>{0x800C0079}); // the recorder saw it
    EXPECT_TRUE(Log().stored.empty());                            // the document did not
}

TEST_F(DataInfoTest, AnUndoThatTakesTheMarkersDataUnplacesItBeforeTheDataEvent)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    KymarMemData* data = document->GetMemData();
    services.nextAction = [data](TestAction& action) {
        action.doStep = [data] {
            data->AppendSegment(SegmentOf(50, 1, 500, kRecordStart, 3000));
            data->RebuildSegmentInfo();
            return S_OK;
        };
        action.undoStep = [data] {
            // Copied before Clear, which empties the list the first segment is taken from.
            auto segments = data->Segments();
            data->Clear();
            data->AppendSegment(segments.front());
            data->RebuildSegmentInfo();
            return S_OK;
        };
    };
    ActionRequest request;
    Kel::COMPtr<IAction> action = services.MakeAction(*document, request);
    ASSERT_EQ(document->ExecuteAction(action.get()), S_OK);
    // Segments count from 0, so segment 1 is the one the action appended, and the undo takes away
    // the data under the marker.
    ASSERT_TRUE(document->SetMarker(0, PackPosition(1, 10)));
    auto log = LogEvents(*document, {1, 4, 12, 23});
    ASSERT_EQ(document->GetUndoHistory()->Undo(), S_OK);
    // The order matters as well as the set. Number 23 was registered too, and its absence shows
    // that no failure was announced.
    EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{1, 4, 12}));
    EXPECT_FALSE(document->GetMarker()->IsPlaced());
    // A failing step is announced with its code, without a data event.
    log->heard.clear();
    services.nextAction = [](TestAction& failing) { failing.doStep = [] { return E_ACCESSDENIED; }; };
    action = services.MakeAction(*document, request);
    answer = 1;
    EXPECT_EQ(document->ExecuteAction(action.get()), E_ACCESSDENIED);
    EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{23}));
    EXPECT_EQ(boxes.size(), 1u);
    boxes.clear();
    DetachLogs();
}

TEST_F(DataInfoTest, SelectionMessagesSelectOnlyRangesTheDataHolds)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    struct Case {
        ULONG start;
        ULONG end;
        bool kept;
    } const cases[] = {{PackPosition(0, 10), PackPosition(0, 60), true}, {PackPosition(0, 10), PackPosition(3, 5), false}};
    // Both cases run on one document. The first leaves 10 to 60 of segment 0 selected; the second
    // ends in segment 3, which the data lacks, and the expected zeros show that a refused range
    // clears the earlier selection and does not leave it standing.
    for (const Case& c : cases) {
        Log() = UnitLog();
        Kel::COMPtr<SelectionMessage> message(new SelectionMessage());
        message->SetAllChannels(2, c.start, c.end);
        ASSERT_EQ(Info(*document).DispatchToEventTable(message->AsMessage()), Quon::kMessageConsumed);
        ULONG start = 0, end = 0;
        document->GetDocumentSelection()->GetRange(&start, &end);
        LONG selected = 0;
        document->GetDocumentSelection()->GetSelectedChannelCount(&selected);
        EXPECT_EQ(start, c.kept ? c.start : 0u) << c.end;
        EXPECT_EQ(selected, c.kept ? 2 : 0) << c.end;
        // The selection is kept in the settings, and the message enters the history either way.
        EXPECT_EQ(Log().stored, std::vector<TQuonId>{kSelectionMessageId});
    }
    // One entry for each message, the refused one included, as both cases share the document.
    EXPECT_EQ(Info(*document).History().Count(), 2u);
}

TEST_F(DataInfoTest, TheDataPadIsMadeOnlyWhenAskedFor)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    IDocument* face = document->GetIDocument();
    IDocument* pad = nullptr;
    // With 0 as the second argument the search reports S_FALSE and asks nobody to make a pad; with
    // 1 it asks the services. The fake makes none, so the second call is judged by the count and
    // its result is left alone.
    EXPECT_EQ(face->FindChildDocument(DataPadClassId(), 0, &pad), S_FALSE);
    EXPECT_EQ(pad, nullptr);
    EXPECT_EQ(services.dataPadsMade, 0);
    face->FindChildDocument(DataPadClassId(), 1, &pad);
    EXPECT_EQ(services.dataPadsMade, 1);
}

TEST_F(DataInfoTest, ModifiedStateLivesInTheRecordingTheSettingsAndTheDocument)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    IDocument* face = document->GetIDocument();
    ASSERT_EQ(face->SetModified(VARIANT_FALSE), S_OK);
    VARIANT_BOOL modified = VARIANT_TRUE;
    EXPECT_EQ(face->IsModified(&modified), S_FALSE);
    EXPECT_EQ(modified, VARIANT_FALSE);
    EXPECT_FALSE(document->IsDirty());
    // Marks the recording alone, which is enough for the document face to report modified.
    document->GetMemData()->SetModified(true);
    EXPECT_EQ(face->IsModified(&modified), S_OK);
    ASSERT_EQ(face->SetModified(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(document->IsDirty());
    EXPECT_EQ(document->GetSettingsDoc()->IsDirty(), S_OK);
    // An action that changed something marks the document modified.
    face->SetModified(VARIANT_FALSE);
    ActionRequest request;
    // The action has no steps, so its Do succeeds and reports a change, and that report sets the
    // modified state again.
    ASSERT_EQ(document->ExecuteAction(services.MakeAction(*document, request).get()), S_OK);
    EXPECT_EQ(face->IsModified(&modified), S_OK);
}

TEST_F(DataInfoTest, ChannelNamesComeFromTheUnitsDisplaySettings)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    // Names channel 1 alone; for channel 0 the fake unit finds no entry and answers E_FAIL.
    Log().names[1] = u"Pressure";
    Kel::String name;
    ASSERT_EQ(document->GetMemData()->GetChannelName(1, Kel::StringOutArg(name)), S_OK);
    EXPECT_EQ(name.ToU16String(), u"Pressure");
    // A channel the unit does not name keeps the recording's answer.
    EXPECT_EQ(document->GetMemData()->GetChannelName(0, Kel::StringOutArg(name)), E_FAIL);
}

TEST_F(DataInfoTest, DataPadOptionsStartDisabledAtThreeSecondsAndCopyWhole)
{
    Kel::COMPtr<AutoAddDataPadOptions> options(new AutoAddDataPadOptions());
    EXPECT_FALSE(options->enabled);
    EXPECT_EQ(options->interval, 3.0);
    ULONG flags = 0;
    options->GetFlags(&flags);
    EXPECT_EQ(flags, 0x28u);
    EXPECT_EQ(options->Id(), DataPadOptionsMessageId());
    options->enabled = true;
    options->interval = 0.25;
    Kel::COMPtr<IMessage> copy;
    ASSERT_EQ(options->AsMessage()->Clone(copy.ClearForOutput()), S_OK);
    auto* copied = dynamic_cast<AutoAddDataPadOptions*>(static_cast<ISettingsMessage*>(copy.get()));
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->enabled);
    EXPECT_EQ(copied->interval, 0.25);
}

// The stream of the options' own Write (after the stream's header).
std::vector<uint8_t> OptionsWritten(AutoAddDataPadOptions& options, std::vector<uint8_t>* whole = nullptr)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner block ends the stream's life before the buffer is read, so whatever it still
        // had to write is in there.
        Kel::BinOutStreamImpl out(&buffer, false, false);
        EXPECT_EQ(options.Write(&out), S_OK);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    if (whole)
        whole->assign(p, p + buffer.Size());
    // The first kHeaderSize bytes belong to the stream and are skipped, so the result holds what
    // Write produced.
    return std::vector<uint8_t>(p + Kel::kHeaderSize, p + buffer.Size());
}

TEST_F(DataInfoTest, DataPadOptionsStreamAFlagByteAndTheIntervalAndReadBackThroughTheirClass)
{
    using Bytes = std::vector<uint8_t>;
    const auto fresh = Kel::COMPtr<AutoAddDataPadOptions>(new AutoAddDataPadOptions);
    // Nine bytes: the flag, then the double with its low byte first. 3.0 is 0x4008000000000000, so
    // its last two bytes are 08 and 40.
    EXPECT_EQ(OptionsWritten(*fresh), (Bytes{0x00, 0, 0, 0, 0, 0, 0, 0x08, 0x40})); // off, 3.0 s
    const TQuonId id = AutoAddDataPadOptions::StaticClassId();
    EXPECT_EQ(id & 0xFFFF, 11u);

    const auto set = Kel::COMPtr<AutoAddDataPadOptions>(new AutoAddDataPadOptions);
    set->enabled = true;
    set->interval = 0.5;
    Bytes whole;
    // 0.5 is 0x3FE0000000000000, hence E0 and 3F at the end.
    EXPECT_EQ(OptionsWritten(*set, &whole), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));

    // Read back through the class object, as a stream of settings is.
    Kel::ByteInBuf buffer(whole.data(), whole.size());
    Kel::BinInStreamImpl in(&buffer, false);
    IPersistObject* made = nullptr;
    EXPECT_EQ(AutoAddDataPadOptionsClass()->CreateFromStream(id, &in, &made), S_OK);
    ASSERT_NE(made, nullptr);
    auto* read = dynamic_cast<AutoAddDataPadOptions*>(made);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->enabled);
    EXPECT_EQ(read->interval, 0.5);
    EXPECT_EQ(made->Release(), 0u) << "handed out with one reference";

    // A stream cut inside the interval fails and leaves the interval as it was.
    for (size_t kept : {size_t(1), size_t(4), size_t(8)}) {
        // kept counts the bytes after the header: 1 leaves the flag alone, 4 adds three bytes of
        // the interval, and 8 is one short of the full nine.
        Bytes cut(whole.begin(), whole.begin() + Kel::kHeaderSize + kept);
        Kel::ByteInBuf cutBuffer(cut.data(), cut.size());
        Kel::BinInStreamImpl cutIn(&cutBuffer, false);
        const auto target = Kel::COMPtr<AutoAddDataPadOptions>(new AutoAddDataPadOptions);
        // Neither the default 3.0 nor the written 0.5, so finding it again means the interval was
        // not touched.
        target->interval = 7.25;
        EXPECT_TRUE(FAILED(target->Read(&cutIn))) << kept;
        // The flag comes first in the stream and is already taken over when the interval fails, so
        // a failed Read can leave the object partly changed.
        EXPECT_TRUE(target->enabled);
        EXPECT_EQ(target->interval, 7.25);
    }
}

TEST_F(DataInfoTest, TheDataPadOptionsClassMakesNoAggregatedObjects)
{
    IPersistClassObject* options = AutoAddDataPadOptionsClass();
    TQuonId classId = 0;
    options->GetClassId(&classId);
    EXPECT_EQ(classId, AutoAddDataPadOptions::StaticClassId());
    void* object = nullptr;
    const auto outer = Made(new Hook(S_OK));
    EXPECT_EQ(options->CreateInstance(outer.get(), IMessage::iid, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    // The result comes back as a void pointer and has to be cast to the very interface asked for,
    // as is done for the Release.
    EXPECT_EQ(options->CreateInstance(nullptr, ISettingsMessage::iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<ISettingsMessage*>(object)->Release();
}

} // namespace
