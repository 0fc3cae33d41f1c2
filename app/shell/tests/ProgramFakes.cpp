// Stand-ins for the program's tests that need the documents' headers (kept apart from the
// test's system headers): data on the clipboard, the machine's fixed drives, where the disk
// buffer is, and a look at a document's undo history.
#include "app/shell/tests/ProgramFakes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/documents/automation/KelKymarTypeLib.h"
#include "calc/framework/CalcProtocol.h"
#include "calc/testing/ArraySource.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/clipboard/testing/FormatlessData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/actions/Action.h"
#include "app/editing/actions/ActionTexts.h"
#include "app/editing/selection/DocumentSelection.h"
#include "framework/client/handlers/MessageHandler.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "app/shell/DiskBufferDlgs.h"
#include "base/text/FormatStream.h"
#include "platform/com/CodePage.h"
#include "platform/resource/Module.h"

namespace {

// Fixed drives of the test's own, none holding data of the sample heap.
class FixedDrivesOfTheTest final : public DiskBufferEnvironment {
public:
    explicit FixedDrivesOfTheTest(std::vector<std::pair<std::u16string, uint32_t>> drives) : m_drives(std::move(drives))
    {
    }
    // Fills both lists in step, so that the same index in roots and freeKB means the same drive.
    // Clearing first keeps earlier contents from shifting that pairing.
    void GetFixedDrives(std::vector<Kel::String>& roots, std::vector<uint32_t>& freeKB) override
    {
        roots.clear();
        freeKB.clear();
        for (const auto& [root, free] : m_drives) {
            roots.emplace_back(root.c_str());
            freeKB.push_back(free);
        }
    }
    bool PersistentHeapHoldsData() override { return false; }
    // The test's drives are folders of the user's own.
    Kel::String DriveOf(const Kel::String& folder) override
    {
        // The longest matching root wins, so a drive nested in another is told apart: with roots
        // C:\a and C:\a\b, the folder C:\a\b\c first matches the root of length 4, then the one of
        // length 6, which replaces it. The comparison is exact, case included, and without a match
        // the result stays empty.
        Kel::String found;
        for (const auto& [root, free] : m_drives)
            if (folder.View().substr(0, root.size()) == root && int(root.size()) > found.Length())
                found = Kel::String(root.c_str());
        return found;
    }
    Kel::String UserFolderOn(const Kel::String& root) override { return root; }

private:
    // Each pair holds a root folder and its free space in KB; the order given is the order
    // GetFixedDrives reports.
    std::vector<std::pair<std::u16string, uint32_t>> m_drives;
};

} // namespace

// Adds up the comments of all segments by walking each segment's enumerator. The undo and macro
// reports call it before and after a step to see whether a comment came or went.
int32_t CommentCount(Kymar::KymarMemData& data)
{
    int32_t count = 0;
    for (int32_t segment = 0; segment < static_cast<int32_t>(data.Segments().size()); ++segment) {
        Kel::COMPtr<IEnumKymarComment> comments;
        data.EnumSegmentComments(segment, comments.ClearForOutput());
        IKymarComment* comment = nullptr;
        ULONG fetched = 0;
        // A segment that yields no enumerator adds nothing. The loop also ends when Next returns
        // something other than S_OK, which is how an enumerator signals its end.
        while (comments && comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
            ++count;
            // Each fetched comment carries a reference that belongs to the caller, so it is given
            // back once counted.
            comment->Release();
        }
    }
    return count;
}

// The open recording with the title, or null.
Kymar::DKymarDocument* OpenRecording(const std::u16string& title)
{
    // A missing manager and one of another type both end up null here; the loop then runs over an
    // empty list and the function returns null.
    auto* manager = dynamic_cast<Kymar::KymarDocMan*>(KymarDocManFace::Instance());
    for (TDocument* open : manager ? manager->GetDocuments() : std::vector<TDocument*>{})
        if (auto* recording = dynamic_cast<Kymar::DKymarDocument*>(open); recording && std::u16string_view(recording->GetTitle()) == title)
            return recording;
    return nullptr;
}

// Takes the first recording in the manager's own order and skips documents of other types; null
// when there is none.
Kymar::DKymarDocument* FirstRecording()
{
    auto* manager = dynamic_cast<Kymar::KymarDocMan*>(KymarDocManFace::Instance());
    for (TDocument* open : manager ? manager->GetDocuments() : std::vector<TDocument*>{})
        if (auto* recording = dynamic_cast<Kymar::DKymarDocument*>(open))
            return recording;
    return nullptr;
}

void AnswerClosingBoxesNo(const std::function<void(const std::string&)>& report)
{
    // The lambda keeps its own copy of report, because the answerer stays installed after this
    // function has returned. It answers IDNO whatever the box asks. The caption is narrowed char
    // by char, which keeps ASCII text only.
    SetMessageBoxAnswerer([report](const MessageBoxRequest& box) {
        report("closing box " + std::string(box.caption.begin(), box.caption.end()));
        return IDNO;
    });
}

namespace {

// The first values of a channel's first record, in the channel's units.
std::vector<float> FirstValues(Kymar::KymarMemData& data, int32_t channel, int32_t count)
{
    // Sized to the full request so that Next can write straight into it, then cut to the number
    // fetched.
    std::vector<float> values(static_cast<size_t>(count));
    // Factor 1 and offset 0, so values pass unchanged if the call leaves the array alone.
    double scaling[2] = {1.0, 0.0};
    data.GetUnitsScaling(kAutomaticDataFlags, 0, channel, scaling);
    Kel::COMPtr<IEnumFloatEx> found;
    int32_t fetched = 0;
    // A failure at either stage sets fetched to 0, so the caller gets an empty vector instead of
    // the zeros it was filled with.
    if (data.EnumFloatValues(kAutomaticDataFlags, PackPosition(0, 0), count, channel, scaling, found.ClearForOutput()) !=
            S_OK ||
        !found || FAILED(found->Next(count, values.data(), &fetched)))
        fetched = 0;
    values.resize(static_cast<size_t>(fetched));
    return values;
}

// The expression over the values through the composite class object the module registered.
std::vector<float> ComputedInProcess(Kymar::KymarMemData& data, const std::u16string& expression,
                                     const std::vector<float>& values)
{
    // Only the family is fixed; the class number belonging to it is looked up at run time through
    // the id factory. A failure on the way to Start returns the still empty out.
    constexpr GUID kCompositeFamily = MakeGuid("88736FEF-F85F-4B09-862A-B4E59B348DE4");
    std::vector<float> out;
    unsigned short dynamic = 0;
    IDynamicIdFactory* ids = GetDynamicIdFactory();
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<ICalcEnumClass2> composite;
    if (!ids || !factory || FAILED(ids->GetDynamicId(&kCompositeFamily, &dynamic)) ||
        FAILED(factory->GetClassObject(static_cast<TQuonId>(dynamic) << 16, ICalcEnumClass2::iid,
                                       composite.ClearForOutputVoid())) ||
        !composite)
        return out;
    Kel::COMPtr<ICalcEnum> made;
    int32_t flags = 0;
    double secsPerTick = 0;
    data.GetSegmentSecsPerTick(0, &secsPerTick);
    // The enumerator is made for this document's data and given the expression before Start
    // connects it to its values.
    if (FAILED(composite->CreateEnum(static_cast<IKymarData2*>(&data), made.ClearForOutput())) || !made ||
        FAILED(made->SetParams(Kel::String(std::u16string_view(expression)).Interface(), &flags)))
        return out;
    // The array source must live until the values are read below, as only its raw pointer goes
    // into sources.
    auto source = calc_test::MakeArraySource(values);
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    if (FAILED(made->Start(0, 1, sources, units, secsPerTick, 0)))
        return out;
    // Results are pulled through a second interface of the same object that was started, with room
    // for one result per source value.
    auto read = Kel::Query<IEnumFloatEx>(made.get());
    out.resize(values.size());
    int32_t fetched = 0;
    if (!read || FAILED(read->Next(static_cast<int32_t>(out.size()), out.data(), &fetched)))
        fetched = 0;
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
    out.resize(static_cast<size_t>(std::max(fetched, 0)));
    return out;
}

} // namespace

// Sets a calculation through the document's automation interface, then checks the result twice:
// against half of the source channel, and against the same expression computed directly by
// ComputedInProcess. The first check presumes an expression that halves its source; the second
// does not.
void ReportAnArithmeticChannel(const std::u16string& title, const std::u16string& expression,
                               std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    Kel::COMPtr<Kel::IKelKymarDocument> automation;
    if (document && document->GetWrapper())
        document->GetWrapper()->QueryInterface(Kel::IKelKymarDocument::iid, automation.ClearForOutputVoid());
    // A non-null automation pointer also proves that document is not null, which is why document
    // can be used here without another test.
    if (!automation || !document->GetMemData()) {
        report("no " + Utf16ToUtf8(title));
        return;
    }
    BSTR text = SysAllocString(expression.c_str());
    BSTR units = SysAllocString(u"V");
    const HRESULT set = automation->SetArithChanCalc(1, text, units, 3, 10.0, -10.0, static_cast<Kel::TSetChanCalcFlags>(0));
    // The caller owns strings passed in as BSTR, so both are freed once the call is back, whether
    // or not it succeeded.
    SysFreeString(text);
    SysFreeString(units);
    // The HRESULT is printed as a signed decimal: 0 is S_OK, and failures show as negative
    // numbers.
    report("set " + std::to_string(set));

    Kymar::KymarMemData& data = *document->GetMemData();
    Kel::COMPtr<ICalculation> calculation;
    Kel::COMPtr<IChannelCalc2> face;
    // Fetches the calculation back from the data, so the text reported below is what the channel
    // holds, not what was passed in.
    static_cast<IKymarSetCalcData&>(data).GetChannelCalculation(1, calculation.ClearForOutput());
    if (calculation)
        calculation->QueryInterface(IChannelCalc2::iid, face.ClearForOutputVoid());
    Kel::String calcText;
    if (face)
        face->GetCalcText(0, calcText.OutArg());
    report("calc text " + Utf16ToUtf8(calcText.View()));

    const std::vector<float> first = FirstValues(data, 0, 200), second = FirstValues(data, 1, 200);
    const size_t compared = std::min(first.size(), second.size());
    std::vector<std::string> differences;
    // The tolerance is a thousandth of the source value but at least 0.001. For a source of 4 the
    // result may lie about 0.004 either side of 2; for 0.2 it may lie 0.001 either side of 0.1.
    for (size_t i = 0; i < compared; ++i)
        if (std::fabs(second[i] - first[i] * 0.5f) > 1e-3f * std::max(1.0f, std::fabs(first[i])))
            differences.push_back("differs at " + std::to_string(i) + ": " + std::to_string(first[i]) + " " +
                                  std::to_string(second[i]));
    // The last number counts the pairs that did not differ: with 200 values on each side and 3
    // differences it is 197.
    report("values " + std::to_string(first.size()) + " " + std::to_string(second.size()) + " halves " +
           std::to_string(compared - differences.size()));
    for (const std::string& difference : differences)
        report(difference);

    // The same expression computed in this process by the module's composite over channel 1's
    // values: the computed channel holds what it gives (no value where it gives none).
    constexpr int32_t kCompared = 3000;
    const std::vector<float> source = FirstValues(data, 0, kCompared), computed = FirstValues(data, 1, kCompared);
    const std::vector<float> expected = ComputedInProcess(data, expression, source);
    int32_t same = 0;
    int32_t finite = 0;
    for (size_t i = 0; i < expected.size() && i < computed.size(); ++i) {
        // NaN never equals NaN, so a value missing on both sides has to be recognised explicitly.
        // If only one side is NaN, the tolerance test is false and the pair does not count as the
        // same.
        const bool bothMissing = std::isnan(expected[i]) && std::isnan(computed[i]);
        same += bothMissing || std::fabs(expected[i] - computed[i]) <= 1e-3f * std::max(1.0f, std::fabs(expected[i]));
        // Shows whether the agreement means anything: if both sides were NaN throughout, every
        // pair would count as the same while finite stayed 0.
        finite += std::isfinite(expected[i]) ? 1 : 0;
    }
    report("in process " + std::to_string(same) + " of " + std::to_string(computed.size()) + " of " +
           std::to_string(expected.size()) + " finite " + std::to_string(finite));
}

// Writes one line for each class in the category that offers ICalcEnumClass2: its name, a colon
// and then its call names.
void ReportEnumeratorClasses(std::function<void(const std::string&)> report)
{
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<IEnumClassObjects> found;
    if (!factory || FAILED(factory->EnumCategory(&kCalcEnumClassCategory, found.ClearForOutput())) || !found) {
        report("no enumerator classes");
        return;
    }
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IQuonClassObject> object;
        // Takes over the reference from Next, so the object is also released when the loop skips
        // it with continue.
        object.Attach(next);
        Kel::COMPtr<ICalcEnumClass2> described;
        object->QueryInterface(ICalcEnumClass2::iid, described.ClearForOutputVoid());
        if (!described)
            continue;
        Kel::String name;
        described->GetName(name.OutArg());
        std::string line = "enum class " + Utf16ToUtf8(name.View()) + ":";
        Kel::COMPtr<ICalcNumericParamsFuncClass> function;
        object->QueryInterface(ICalcNumericParamsFuncClass::iid, function.ClearForOutputVoid());
        // Stays 0 for a class without the function interface, whose line then ends at the colon.
        int32_t aliases = 0;
        if (function)
            function->GetCallNameCount(&aliases);
        for (int32_t i = 0; i < aliases; ++i) {
            Kel::String alias;
            function->GetCallName(i, alias.OutArg());
            line += " " + Utf16ToUtf8(alias.View());
        }
        report(line);
    }
}

// Expects that adding a comment was the last action, and takes it back and restores it. With one
// comment in the document the counts should read 1, 0 and 1.
void ReportTakingTheCommentBack(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    if (!document || !document->GetMemData() || !document->GetUndoHistory()) {
        report("no " + Utf16ToUtf8(title));
        return;
    }
    if (dynamic_cast<Kymar::COMKymarDocumentSelection*>(document->GetDocDataInfo()->Selection()))
        report("the selection is the document's own");
    // Builds the expected text from the same format resource and action text instead of a fixed
    // string, so the check does not depend on the wording of the resources.
    Kel::OFormatStringStream expected(Kel::String(resource::ProgramModule(), Kymar::kIdsUndoFormat));
    expected << Kymar::ActionText(Kymar::kIdsAddComment);
    const Kel::String undoText = document->GetUndoText();
    report(undoText == expected.str() ? "undo offers the comment" : "undo text " + Utf16ToUtf8(undoText.View()));
    Kymar::KymarMemData& data = *document->GetMemData();
    report("comments " + std::to_string(CommentCount(data)));
    document->GetUndoHistory()->Undo();
    // Redo is asked about between the two steps, while the undone action is still waiting to be
    // redone.
    report("after undo comments " + std::to_string(CommentCount(data)) + ", can redo " +
           (document->CanRedo() ? "yes" : "no"));
    document->GetUndoHistory()->Redo();
    report("after redo comments " + std::to_string(CommentCount(data)) + ", last number " +
           std::to_string(data.LastCommentNumber()));
}

void UseFakeFixedDrives(std::vector<std::pair<std::u16string, uint32_t>> drives)
{
    // SetDiskBufferEnvironment receives a bare pointer, so the object is kept in a static and
    // outlives this call. A later call replaces it with the new set of drives.
    static std::unique_ptr<FixedDrivesOfTheTest> machine;
    machine = std::make_unique<FixedDrivesOfTheTest>(std::move(drives));
    SetDiskBufferEnvironment(machine.get());
}

// Gives the path as a string of its own, or an empty one when there is no manager or its heap is
// not open.
std::u16string ProgramBufferFile()
{
    auto* manager = dynamic_cast<Kymar::KymarDocMan*>(KymarDocManFace::Instance());
    if (!manager || !manager->BufferHeap().IsOpen())
        return {};
    return std::u16string(manager->BufferHeap().FilePath().View());
}

bool PutFakeDataOnClipboard(std::function<void(const std::string&)> report)
{
    Kel::COMPtr<IQuonDataObjectClass> service = Kymar::GetClipboardService();
    if (!service)
        return false;
    // The data object may outlive this function, so its callback holds a copy of report rather
    // than a reference.
    auto* data = new clipboard_test::FormatlessData([report] { report("clipboard data asked to stay"); });
    const HRESULT hr = service->SetClipboard(data);
    // Gives up the creator's reference whether or not SetClipboard succeeded; a holder of the data
    // needs a reference of its own.
    data->Release();
    return SUCCEEDED(hr);
}

namespace {

// Hears the recording document's events 28 and 29 from the macro player.
class PlayedEvents final : public SingleThreadComObject<IObserver> {
public:
    // Event numbers in the order of arrival; the playing loop looks at the last one to learn
    // whether the end has come.
    std::vector<int> heard;
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (uint16_t n : {uint16_t(28), uint16_t(29)})
            subject->RegisterEvent(this, Kymar::KymarDocEventId(n), 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void*) override
    {
        // Keeps the low 16 bits, so that an id such as 0x5001D is stored as plain 29.
        heard.push_back(int(id & 0xFFFF));
        return S_OK;
    }
};

} // namespace

// Builds a macro of two messages, a comment and a selection, plays it into the document and
// reports the state before and after. The player is observed from before the start until playing
// ends or time runs out.
void PlayAMacroIntoTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    Kymar::DocumentServices& services = Kymar::DocServices();
    ISubject* player = services.MacroPlayerSubject();
    if (!document || !document->GetMemData() || !player) {
        report(player ? "no " + Utf16ToUtf8(title) : "no macro player");
        return;
    }
    report("comments before " + std::to_string(CommentCount(*document->GetMemData())));

    // The steps as the user's commands send them: a comment typed into the comment box, and
    // a selection dragged over channel 0.
    // A recorded macro, as the recorder fills it.
    Kel::COMPtr<IMessageContainer> macro(static_cast<IMessageContainer*>(new Quon::QuonMacroImpl()));
    const Kel::String text(u"Played back");
    MessageRecord record(0x800C0003, 0x71);
    record.Add(int32_t(-1));
    record.Add(text.Interface());
    // CreateMessage gets the id as its own argument, so the payload starts just behind the id at
    // the head of the record.
    const auto* payload = static_cast<const unsigned char*>(record.Data()) + sizeof(TQuonId);
    Kel::COMPtr<IMessage> comment;
    GetStandardMsgFactory()->CreateMessage(0x800C0003, 0, 0, 0, nullptr, payload, comment.ClearForOutput());
    auto* selection = new SelectionMessage();
    // The raw pointer serves to fill the selection in, while the message interface of the same
    // object is what goes into the macro.
    Kel::COMPtr<IMessage> selected(selection->AsMessage());
    selection->SetRange(100, 300);
    const ChannelExtent extent{32000.0, -32000.0};
    selection->SelectChannel(0, &extent);
    if (!macro || !comment) {
        report(std::string("no macro made: ") + (macro ? "" : "container ") + (comment ? "" : "comment"));
        return;
    }
    // The order of adding is the order of the steps: comment first, then selection.
    macro->AddMessage(comment.get());
    macro->AddMessage(selected.get());

    Kel::COMPtr<PlayedEvents> events;
    events.Attach(new PlayedEvents);
    // Attached before PlayMacro, because playing may begin, or even finish, inside that call and
    // its events would otherwise be missed.
    player->AttachObserver(events.get());
    services.PlayMacro(macro.get(), document->GetIDocument(), 0);
    // A slow build plays on from the player's timer: the messages flow until it stops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the last event heard is 29. The test for empty comes first, since back() needs
    // an element. {28} keeps waiting and {28, 29} ends it; a macro already finished skips the
    // loop, and after 20 seconds it gives up.
    while ((events->heard.empty() || events->heard.back() != 29) && std::chrono::steady_clock::now() < deadline) {
        // The player's timer runs on this thread's messages, so sleeping alone would stall it; the
        // short sleep keeps the loop from using a full processor core.
        GetApplicationObject()->PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Detached before events goes out of scope, so the player does not go on notifying an observer
    // this function is done with.
    player->DetachObserver(events.get());
    std::string heard = "macro events";
    for (int n : events->heard)
        heard += " " + std::to_string(n);
    report(heard);
    // One more than in "comments before" if the comment step was carried out.
    report("comments after " + std::to_string(CommentCount(*document->GetMemData())));
    Kel::COMPtr<IAutoKymarSelection> now(document->GetDocumentSelection());
    // The zeros are what gets reported if there is no selection to ask. The range can be compared
    // with the 100 and 300 put into the macro.
    ULONG start = 0, end = 0, mask = 0;
    if (now) {
        now->GetRange(&start, &end);
        now->GetChannelMask(&mask);
    }
    report("selection " + std::to_string(start) + " " + std::to_string(end) + " mask " + std::to_string(mask));
    report(std::string("playing after ") + (services.IsMacroPlaying() ? "yes" : "no"));
}

