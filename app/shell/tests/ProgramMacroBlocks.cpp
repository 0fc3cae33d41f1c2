// Macros with blocks and waits, played into an open recording through the program's own
// player: what the program test of repeated and waiting macros runs inside the program.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/macros/dialogs/MacroProgressDlg.h"
#include "app/macros/player/MacroPlayer.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/tests/ProgramFakes.h"
#include "framework/client/messages/MacroMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Application.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the player's events in the order they arrive. PlayToTheEnd reads the last entry to learn
// whether the play has ended.
class BlockPlayEvents final : public SingleThreadComObject<IObserver> {
public:
    std::vector<int> heard;
    HRESULT RegisterEvents(ISubject* subject) override
    {
        // The play loop ends on event 29, so without that registration each play would run to its
        // 30 s deadline.
        for (uint16_t n : {uint16_t(28), uint16_t(29)})
            subject->RegisterEvent(this, Kymar::KymarDocEventId(n), 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void*) override
    {
        // The low 16 bits are kept, so entries compare directly with the plain numbers registered
        // above.
        heard.push_back(int(id & 0xFFFF));
        return S_OK;
    }
};


// The add-comment message of the comment box: a comment on every channel.
Kel::COMPtr<IMessage> AddCommentStep(const char16_t* words)
{
    const Kel::String text(words);
    MessageRecord record(0x800C0003, 0x71);
    record.Add(int32_t(-1));
    record.Add(text.Interface());
    // The record's data begins with the message id, which CreateMessage takes as its own argument,
    // so the payload starts one TQuonId further on. It points into the record, which must
    // therefore live until the call returns.
    const auto* payload = static_cast<const unsigned char*>(record.Data()) + sizeof(TQuonId);
    Kel::COMPtr<IMessage> comment;
    GetStandardMsgFactory()->CreateMessage(0x800C0003, 0, 0, 0, nullptr, payload, comment.ClearForOutput());
    return comment;
}

// Plays the macro into the document and waits for its end; the seconds it took, and what
// the progress window said while it played.
double PlayToTheEnd(Kymar::DKymarDocument& document, IMessageContainer* macro, std::u16string& shown)
{
    Kymar::DocumentServices& services = Kymar::DocServices();
    Kel::COMPtr<BlockPlayEvents> events;
    events.Attach(new BlockPlayEvents);
    ISubject* player = services.MacroPlayerSubject();
    // Attached before PlayMacro, so an event sent while the play is starting is heard too.
    player->AttachObserver(events.get());
    const auto began = Clock::now();
    services.PlayMacro(macro, document.GetIDocument(), 0);
    const auto deadline = began + std::chrono::seconds(30);
    // The empty check must come first, as back() needs an element. On a timeout the loop just
    // ends, and the caller sees a result of about 30 seconds.
    while ((events->heard.empty() || events->heard.back() != 29) && Clock::now() < deadline) {
        GetApplicationObject()->PumpWaitingMessages();
        // The player and its window are looked up afresh on each pass, because either can be
        // absent. The last text that contains "waiting" wins; with no such text, shown stays as
        // the caller passed it.
        if (Kymar::MacroPlayer* playing = Kymar::ProgramMacroPlayer()) {
            if (auto* window = dynamic_cast<Kymar::MacroProgressDlg*>(playing->Progress())) {
                const std::u16string text = window->Text();
                if (text.find(u"waiting") != std::u16string::npos)
                    shown = text;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Detached while events still holds the observer; the pointer lets go of it when the function
    // returns.
    player->DetachObserver(events.get());
    return std::chrono::duration<double>(Clock::now() - began).count();
}

} // namespace

void PlayBlocksAndWaitsIntoTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    if (!document || !document->GetMemData() || !Kymar::DocServices().MacroPlayerSubject()) {
        report("no document or player");
        return;
    }
    Kymar::KymarMemData& data = *document->GetMemData();

    // A repeat of 3 around one add-comment step, as the recorder keeps a Begin Repeat block.
    const int before = CommentCount(data);
    Kel::COMPtr<IMessage> repeat(new MacroRepeatMessage(3));
    Kel::COMPtr<IMessageContainer> inside;
    // The repeat step is a message and a container at once: the macro holds it as a message, and
    // its body is filled through this second interface.
    repeat->QueryInterface(IMessageContainer::iid, inside.ClearForOutputVoid());
    Kel::COMPtr<IMessage> comment = AddCommentStep(u"Repeated");
    // Checked before anything is played, so a missing part leaves the recording unchanged.
    if (!inside || !comment) {
        report("no block made");
        return;
    }
    inside->AddMessage(comment.get());
    Kel::COMPtr<IMessageContainer> repeated(static_cast<IMessageContainer*>(new Quon::QuonMacroImpl()));
    repeated->AddMessage(repeat.get());
    std::u16string shown;
    PlayToTheEnd(*document, repeated.get(), shown);
    report("repeat added " + std::to_string(CommentCount(data) - before));

    // A wait of 2 s, then a comment.
    MacroWaitData wait;
    wait.mode = 0;
    wait.time = TimeDate(2.0, TimeDate::UnknownZone());
    Kel::COMPtr<IMessage> waitStep(new MacroWaitMsg(wait));
    Kel::COMPtr<IMessage> after = AddCommentStep(u"After the wait");
    Kel::COMPtr<IMessageContainer> waiting(static_cast<IMessageContainer*>(new Quon::QuonMacroImpl()));
    waiting->AddMessage(waitStep.get());
    waiting->AddMessage(after.get());
    // Counted anew after the first play, so the repeated comments don't enter the second
    // difference.
    const int beforeWait = CommentCount(data);
    // Cleared because PlayToTheEnd writes it only on a match; otherwise a text from the first play
    // could be reported for this one.
    shown.clear();
    const double seconds = PlayToTheEnd(*document, waiting.get(), shown);
    report("wait text " + Utf16ToUtf8(shown));
    // The cast cuts off the fraction: 2.04 s becomes 20.4 and is told as 20 tenths, while a play
    // that hit the deadline gives 300 or more.
    report("wait took " + std::to_string(int(seconds * 10)) + " tenths");
    report("wait added " + std::to_string(CommentCount(data) - beforeWait));
    report(std::string("playing after ") + (Kymar::DocServices().IsMacroPlaying() ? "yes" : "no"));
}
