// A macro of the open recording that plays itself by name, played through the program's
// player: what the program test of macros played by name runs inside the program.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/library/Macro.h"
#include "app/macros/library/MacroLibrary.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/tests/ProgramFakes.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/com/CodePage.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace {

// A standard message of the id with one value record (descriptor first).
template <typename T>
Kel::COMPtr<IMessage> OneValueStep(TQuonId id, uint32_t descriptor, T value)
{
    // The descriptor and the value lie next to each other without padding: a pointer of 8 bytes
    // makes a payload of 12, with the value at offset 4. Copying by memcpy avoids a misaligned
    // write there.
    unsigned char payload[4 + sizeof(T)] = {};
    std::memcpy(payload, &descriptor, 4);
    // For an interface pointer this copies the bare address and adds no reference, so the caller
    // must keep the object alive during the call.
    std::memcpy(payload + 4, &value, sizeof value);
    Kel::COMPtr<IMessage> step;
    GetStandardMsgFactory()->CreateMessage(id, 0, 0, 0, nullptr, payload, step.ClearForOutput());
    return step;
}

// The add-comment step of the comment box: a comment on every channel.
Kel::COMPtr<IMessage> CommentStep(const Kel::String& text)
{
    MessageRecord record(0x800C0003, 0x71);
    record.Add(int32_t(-1));
    record.Add(text.Interface());
    const auto* payload = static_cast<const unsigned char*>(record.Data()) + sizeof(TQuonId);
    Kel::COMPtr<IMessage> comment;
    GetStandardMsgFactory()->CreateMessage(0x800C0003, 0, 0, 0, nullptr, payload, comment.ClearForOutput());
    return comment;
}

} // namespace

void PlayAMacroThatPlaysItselfByName(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    // The controller is looked up only for a document that was found; the check below then covers
    // both cases.
    Kymar::MacroController* controller = document ? Kymar::ProgramMacroControllerOf(*document) : nullptr;
    if (!document || !document->GetMemData() || !controller || !controller->Library()) {
        report("no document");
        return;
    }
    Kymar::Macro macro = Kymar::Macro::New();
    macro.SetPlacement(Kel::String(u"Macro"), Kel::String(u"Again"), Kel::String(u"Macro"));
    // Read after SetPlacement, since the middle step and the PlayMacro call must both carry the
    // name the macro has in its final place.
    const Kel::String name = macro.GetName();
    const Kel::String before(u"Before"), after(u"After");
    Kel::COMPtr<IMessageContainer> steps = macro.Container();
    steps->AddMessage(CommentStep(before).get());
    // The macro names itself here. The comments on either side make it visible in the count
    // whether the steps before and after this one ran.
    steps->AddMessage(OneValueStep(0x8001000F, 7, name.Interface()).get());
    steps->AddMessage(CommentStep(after).get());
    controller->Library()->Add(macro);

    int refusals = 0;
    // Boxes are counted, reported and answered with OK at once, so none stays open waiting for a
    // user. The lambda holds refusals and report by reference, so it must be taken out again
    // before this function returns.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& box) {
        ++refusals;
        report("told " + Utf16ToUtf8(box.text));
        return IDOK;
    });
    Kymar::KymarMemData& data = *document->GetMemData();
    const int32_t comments = CommentCount(data);
    // The play starts inside this argument, so the comment count above has to be taken first.
    report(std::string("played ") + (document->PlayMacro(name, 0) ? "yes" : "no"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends when the player is idle or after 30 s; the last report tells which of the two it was.
    while (Kymar::DocServices().IsMacroPlaying() && std::chrono::steady_clock::now() < deadline) {
        GetApplicationObject()->PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The earlier answerer goes back before the locals that the lambda refers to are gone.
    SetMessageBoxAnswerer(previous);
    report("by name added " + std::to_string(CommentCount(data) - comments));
    report("refusals " + std::to_string(refusals));
    report(std::string("still playing ") + (Kymar::DocServices().IsMacroPlaying() ? "yes" : "no"));
}
