// A run of the user's commands recorded on one recording and played into another opened on
// the same file: what the program test of replayed macros runs inside the program.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentCommandIds.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/shell/tests/ProgramFakes.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Application.h"

namespace {

namespace fs = std::filesystem;

// A descriptor has to fit the values added to its record, in their order: this one goes with an
// int32_t followed by a text, kOneInt with a single int32_t.
constexpr uint32_t kIntAndText = 0x71;
constexpr uint32_t kOneInt = 0x2;

// Collects the player's events in order of arrival; the replay is taken as finished once the last
// one is 29.
class ReplayEvents final : public SingleThreadComObject<IObserver> {
public:
    std::vector<int> heard;
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (uint16_t n : {uint16_t(28), uint16_t(29)})
            subject->RegisterEvent(this, Kymar::KymarDocEventId(n), 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void*) override
    {
        heard.push_back(int(id & 0xFFFF));
        return S_OK;
    }
};

// Takes over the reference that GetInfo or GetChannelName hands out. The Kel::String is made first
// and the pointer released after it, so a caller must not use the pointer again. Null skips the
// release.
std::string Text(IAutoKelString* text)
{
    const Kel::String taken(text);
    if (text)
        text->Release();
    return Utf16ToUtf8(taken.View());
}

// Comment texts and places in order, the channels' names, and the selection.
std::string StateOf(Kymar::DKymarDocument& document)
{
    // All parts go into one line, so two recordings can be compared by their reports. A comment
    // appears as, for example, "[Second at 500 on 1]", with its position and channel.
    std::string state;
    Kymar::KymarMemData& data = *document.GetMemData();
    for (int32_t segment = 0; segment < static_cast<int32_t>(data.Segments().size()); ++segment) {
        Kel::COMPtr<IEnumKymarComment> comments;
        data.EnumSegmentComments(segment, comments.ClearForOutput());
        IKymarComment* comment = nullptr;
        ULONG fetched = 0;
        // Next hands out one comment at a time with a reference, which the end of each pass
        // releases. Any other result or count ends the segment, and a segment without an
        // enumerator adds nothing.
        while (comments && comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
            IAutoKelString* text = nullptr;
            uint32_t position = 0;
            int32_t channel = 0, number = 0;
            comment->GetInfo(&position, &channel, &number, &text);
            state += "[" + Text(text) + " at " + std::to_string(position) + " on " + std::to_string(channel) + "]";
            comment->Release();
        }
    }
    state += " channels " + std::to_string(document.DisplayChannels()) + " of " + std::to_string(data.ChannelCount());
    for (int32_t channel = 0; channel < data.ChannelCount(); ++channel) {
        IAutoKelString* name = nullptr;
        data.GetChannelName(channel, &name);
        state += " '" + Text(name) + "'";
    }
    state += " segments " + std::to_string(data.Segments().size());
    Kel::COMPtr<IAutoKymarSelection> selection(document.GetDocumentSelection());
    // These stay 0 when the document has no selection, so the line keeps its form.
    ULONG start = 0, end = 0, mask = 0;
    if (selection) {
        selection->GetRange(&start, &end);
        selection->GetChannelMask(&mask);
    }
    return state + " selection " + std::to_string(start) + " " + std::to_string(end) + " mask " + std::to_string(mask);
}

// The bytes the recording writes as a data file: saved under one name in a folder of its own,
// so that nothing of its own file name or place comes into them.
std::string BytesOf(Kymar::DKymarDocument& document, const std::string& folder)
{
    const fs::path dir = fs::temp_directory_path() / folder;
    fs::create_directories(dir);
    const fs::path file = dir / "replay.kelkym";
    auto* info = static_cast<Kymar::DocDataInfo*>(document.GetDocDataInfo());
    // A missing info object or a failed save gives an empty string, which the final comparison
    // counts as different.
    if (!info || FAILED(info->SaveAs(Kel::String(std::u16string_view(Utf8ToUtf16(file.string()))), 1, 0x80000000u, nullptr)))
        return {};
    // Opened as binary, so that no line-end translation changes the bytes or their number.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first comment of the recording with the text.
Kel::COMPtr<IKymarComment> CommentWithText(Kymar::DKymarDocument& document, const std::string& wanted)
{
    Kymar::KymarMemData& data = *document.GetMemData();
    for (int32_t segment = 0; segment < static_cast<int32_t>(data.Segments().size()); ++segment) {
        Kel::COMPtr<IEnumKymarComment> comments;
        data.EnumSegmentComments(segment, comments.ClearForOutput());
        IKymarComment* comment = nullptr;
        ULONG fetched = 0;
        while (comments && comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
            Kel::COMPtr<IKymarComment> held;
            // Attach takes the reference from Next without adding one. A comment that doesn't
            // match is released at the end of its pass, and the one returned stays held for the
            // caller.
            held.Attach(comment);
            IAutoKelString* text = nullptr;
            uint32_t position = 0;
            int32_t channel = 0, number = 0;
            comment->GetInfo(&position, &channel, &number, &text);
            // Text also releases the string, so it has to run for every comment, matching or not.
            // Among equal texts the first in segment order is returned.
            if (Text(text) == wanted)
                return held;
        }
    }
    return {};
}

// Sends the whole record, its leading id included, through the user's sender. The local string
// outlives the call, so the pointer in the record stays valid while the message is handled.
void SendIntAndText(QuonMessageSender& user, IMessageHandler* target, TQuonId id, int32_t value, const char16_t* words)
{
    const Kel::String text(words);
    MessageRecord record(id, kIntAndText);
    record.Add(value);
    record.Add(text.Interface());
    user.SendDataMessage(target, record.Data(), 0);
}

// Start and end are packed positions, with the block's index above the low 16 bits. Equal values
// make a cursor instead of a range.
void SendSelection(QuonMessageSender& user, IMessageHandler* target, ULONG start, ULONG end, LONG channel)
{
    auto* selection = new SelectionMessage();
    // The calls below go through the raw pointer, which is good only while selected holds the
    // message.
    Kel::COMPtr<IMessage> selected(selection->AsMessage());
    selection->SetRange(start, end);
    const ChannelExtent extent{32000.0, -32000.0};
    selection->SelectChannel(channel, &extent);
    user.SendMessage(target, selected.get());
}

} // namespace

void RecordInOneRecordingAndReplayInTheOther(const std::u16string& recorded, const std::u16string& replayed,
                                             std::function<void(const std::string&)> report)
{
    // The source receives the commands and the target receives only the macro. As both begin from
    // the same file, their states and written bytes can be compared at the end.
    Kymar::DKymarDocument* source = OpenRecording(recorded);
    Kymar::DKymarDocument* target = OpenRecording(replayed);
    Kymar::DocumentServices& services = Kymar::DocServices();
    Kel::COMPtr<IMessageHandler> handler;
    if (source)
        source->GetIDocument()->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid());
    auto* commands = source ? static_cast<Kymar::DocDataInfo*>(source->GetDocDataInfo()) : nullptr;
    // Everything needed is checked before the recorder starts, so this early return leaves no
    // macro recording running.
    if (!source || !target || !handler || !commands || !services.MacroPlayerSubject()) {
        report("no recordings to record and replay");
        return;
    }
    // The target's state before the replay, against which its later state shows what the macro
    // changed.
    report("before state " + StateOf(*target));
    Kymar::MacroRecorder& recorder = Kymar::GetMacroRecorder();
    Kel::COMPtr<IMessageContainer> macro(static_cast<IMessageContainer*>(new Quon::QuonMacroImpl()));
    // Must come before the first command, because the macro can only hold what is sent while the
    // recorder runs.
    recorder.StartRecording(macro.get());
    report(std::string("recording ") + (services.IsMacroRecording() ? "yes" : "no"));

    // The user's commands, each sent as the window, the menu or the dialog that offers it
    // sends it.
    QuonMessageSender user;
    for (const char16_t* text : {u"First", u"Second", u"Third"})
        SendIntAndText(user, handler.get(), 0x800C0003, 1, text);
    // Editing and deleting comments is asked of the document's automation face.
    auto* automation = static_cast<IAutoKymarDoc*>(commands);
    const Kel::String edited(u"First, edited");
    // Both comments are looked up before either is changed: after the edit, a search for "First"
    // would no longer find that text.
    const Kel::COMPtr<IKymarComment> first = CommentWithText(*source, "First");
    const Kel::COMPtr<IKymarComment> second = CommentWithText(*source, "Second");
    // A comment that wasn't found is told as "no" and the automation call is skipped, so no null
    // comment is passed on.
    report(std::string("comment edited ") + (first && automation->SetCommentText(0, first.get(), edited.Interface()) == S_OK ? "yes" : "no"));
    report(std::string("comment deleted ") + (second && automation->DeleteComment(second.get()) == S_OK ? "yes" : "no"));
    SendIntAndText(user, handler.get(), Kymar::ActiveDocMessageId(8), 0, u"Renamed");
    // The comment and the cut that follow both work on this range, so it has to be set before
    // them.
    SendSelection(user, handler.get(), 40, 90, 1);
    SendIntAndText(user, handler.get(), 0x800C0004, 0, u"At the selection");
    commands->DoCommand(Kymar::DocCommandIds::kCut);
    // Moves the selection to a cursor at tick 10 of the first block, so the paste doesn't use what
    // the cut left selected.
    SendSelection(user, handler.get(), 10, 10, 0);
    commands->DoCommand(Kymar::DocCommandIds::kPaste);
    {
        MessageRecord record(Kymar::ActiveDocMessageId(0x0B), kOneInt);
        record.Add(int32_t(1));
        user.SendDataMessage(handler.get(), record.Data(), 0);
    }
    // Positions count ticks within a block, the block's index above 16 bits: after the cut
    // and the paste the data that followed the cut is the third block.
    SendSelection(user, handler.get(), (2u << 16) + 1000, (2u << 16) + 2000, 0);

    Kel::COMPtr<IMessageContainer> done;
    // Stopped before the replay, so the steps played into the target aren't recorded as well. With
    // no container returned, the step count stays 0.
    recorder.StopRecording(done.ClearForOutput());
    ULONG steps = 0;
    if (done)
        done->GetCount(&steps);
    report("recorded steps " + std::to_string(steps));
    // Taken after the last command; the state reported after the replay is to be held against this
    // one.
    report("recorded state " + StateOf(*source));

    Kel::COMPtr<ReplayEvents> events;
    events.Attach(new ReplayEvents);
    ISubject* player = services.MacroPlayerSubject();
    // Attached before the play begins, so that even an early end event is heard.
    player->AttachObserver(events.get());
    services.PlayMacro(done.get(), target->GetIDocument(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Pumping keeps this thread's messages moving while the macro plays. The wait ends when the
    // latest event is 29, or after 20 s.
    while ((events->heard.empty() || events->heard.back() != 29) && std::chrono::steady_clock::now() < deadline) {
        GetApplicationObject()->PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player->DetachObserver(events.get());
    // A timeout is told as "no" and the function goes on, so the state and bytes below then show
    // however much was played.
    report(std::string("replayed ") + (events->heard.empty() || events->heard.back() != 29 ? "no" : "yes"));
    report("replayed state " + StateOf(*target));

    // Each recording gets its own folder, so the second save doesn't overwrite the first although
    // the file names are equal.
    const std::string written = BytesOf(*source, "recorded");
    const std::string rewritten = BytesOf(*target, "replayed");
    // Two failed saves would give two empty strings that compare equal, so "equal" also asks for a
    // non-empty file.
    report("written bytes " + std::to_string(written.size()) + " and " + std::to_string(rewritten.size()) +
           (!written.empty() && written == rewritten ? " equal" : " different"));
}
