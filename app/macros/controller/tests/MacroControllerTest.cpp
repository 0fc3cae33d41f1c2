/*
 * Runs a MacroController against the real recorder, library and command registry, with lambdas in
 * place of its dialogs. SetUp() starts the id family again and makes a Macro menu before a test
 * calls Make(), because the controller reads the menus while it is being created. The tests then
 * record steps or place macros in the library, and judge the result by the command paths, the
 * library and the messages Document has noted. The answer field picks what the fake dialog
 * returns; asked and menusSeen show whether it ran and which menus it was given.
 */
#include "app/macros/controller/MacroController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/macros/recorder/MacroRecorder.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/commands/CommandOverrides.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/commands/MenuModel.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"

namespace {

using Kymar::Macro;
using Kymar::MacroController;
using Kymar::MacroLibrary;

// Hears the messages the controller sends its document.
class Document final : public SingleThreadComObject<ComInterface<IMessageHandler, ISimpleMessageHandler>> {
public:
    std::vector<std::pair<TQuonId, Kel::String>> played;

    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        void* data = nullptr;
        Kel::String name;
        if (SUCCEEDED(message->GetMsgData(&data)) && data) {
            IAutoKelString* text = nullptr;
            // The name pointer comes out of a packed record, so memcpy copies its bytes instead of
            // reading through a cast that would need proper alignment.
            std::memcpy(&text, static_cast<const char*>(data) + 4, sizeof text);
            name = Kel::String(text);
        }
        played.emplace_back(id, name);
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Being static, this registers the command classes once per process although SetUp() runs
        // for each test. A failed registration is remembered and stops the later tests at the
        // assertion too.
        static const bool registered =
            SUCCEEDED(Quon::RegisterCommandClassObjects(&macros_test::UseTestFramework().objects));
        ASSERT_TRUE(registered);
        Kymar::ResetMacroCommandIdsForTest();
        // The program's own Macro menu.
        macroMenu = MakeSimpleCommand(0x80150001, Kel::String(u"Macro|"), Kel::String(u"Macro"), Kel::String(), {},
                                      nullptr, nullptr);
        library.Attach(MacroLibrary::Create());
        document.Attach(new Document);
        // On answer 1 it places the macro under Macro|Trim, as a user who saves would. The lambda
        // reads the answer when it is called, so a test can change it between two stops.
        dialogs.newMacro = [this](HWND, Macro& macro, const Quon::Menu& menus, MacroLibrary&) {
            ++asked;
            menusSeen = Quon::MenuToText(menus).ToU16String();
            if (answer == 1)
                macro.SetPlacement(Kel::String(u"Macro"), Kel::String(u"Trim"), Kel::String(u"Macro"));
            return answer;
        };
    }
    void TearDown() override
    {
        if (controller)
            controller->Release();
    }

    // Create() takes the dialogs by value, so a function replaced in the fixture later reaches
    // just the next controller. Release the earlier controller before calling this again: the
    // fixture keeps one pointer, and TearDown() releases that one.
    MacroController* Make(Quon::CommandOverrideTable* menuSettings = nullptr)
    {
        controller = MacroController::Create(document.get(), nullptr, library.get(), &Kymar::GetMacroRecorder(),
                                             menuSettings, dialogs);
        return controller;
    }
    // A step as a document's intake offers it to the recorder.
    static void Record()
    {
        // The message goes straight to the recorder, past the controller, and counts as one step
        // of the open recording.
        Kel::COMPtr<IMessage> step;
        Quon::StandardMsgFactoryObject()->CreateUint32Message(0x800C0070, 0, 0, 0, nullptr, 5, step.ClearForOutput());
        Kymar::GetMacroRecorder().DispatchKelMessage(step.get());
    }
    // An id of 0 leaves the macro without a command id, so the controller has to give it one.
    static Macro Placed(const char16_t* menu, const char16_t* item, TQuonId id = 0)
    {
        Macro macro = Macro::New();
        macro.SetPlacement(Kel::String(menu), Kel::String(item), Kel::String(menu));
        macro.SetCommandId(id);
        return macro;
    }
    std::vector<std::u16string> Paths() const
    {
        std::vector<std::u16string> paths;
        for (const Kel::COMPtr<IQuonCommand>& command : controller->Commands()) {
            Kel::String path;
            command->GetMenuPath(path.OutArg());
            paths.push_back(path.ToU16String());
        }
        return paths;
    }

    Kel::COMPtr<IQuonCommand> macroMenu;
    Kel::COMPtr<MacroLibrary> library;
    Kel::COMPtr<Document> document;
    Kymar::MacroControllerDialogs dialogs;
    MacroController* controller = nullptr;
    int answer = 1;
    int asked = 0;
    std::u16string menusSeen;
};

TEST_F(Controller, AnEmptyRecordingIsDroppedWithoutAsking)
{
    Make()->StartRecording();
    EXPECT_TRUE(controller->IsRecording());
    EXPECT_TRUE(Kymar::GetMacroRecorder().Recording());
    // False means that the recording is closed; asked staying at 0 shows that no dialog ran.
    EXPECT_FALSE(controller->StopRecording(nullptr));
    EXPECT_FALSE(controller->IsRecording());
    EXPECT_FALSE(Kymar::GetMacroRecorder().Recording());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(library->Count(), 0);
}

TEST_F(Controller, CancelKeepsRecordingDiscardDropsSaveFiles)
{
    Make()->StartRecording();
    Record();
    // Answer 2 leaves the recording open, and the next Record() goes on with it.
    answer = 2;
    EXPECT_TRUE(controller->StopRecording(nullptr));
    EXPECT_TRUE(controller->IsRecording());
    EXPECT_NE(menusSeen.find(u"Macro"), std::u16string::npos);
    Record();
    // Answer 3 closes the recording and files nothing.
    answer = 3;
    EXPECT_FALSE(controller->StopRecording(nullptr));
    EXPECT_FALSE(controller->IsRecording());
    EXPECT_EQ(library->Count(), 0);

    // A new recording starts from nothing: the two steps discarded above are not part of the count
    // of 2 checked below.
    controller->StartRecording();
    Record();
    Record();
    answer = 1;
    EXPECT_FALSE(controller->StopRecording(nullptr));
    EXPECT_FALSE(Kymar::GetMacroRecorder().Recording());
    ASSERT_EQ(library->Count(), 1);
    const Macro& saved = library->At(0);
    EXPECT_EQ(saved.GetName(), Kel::String(u"Macro:Trim"));
    EXPECT_EQ(saved.GetStepCount(), 2u);
    TimeDate recorded;
    EXPECT_TRUE(saved.GetCreationTime(recorded));
    EXPECT_NE(saved.GetCommandId(), 0u);
    // The Macro menu exists already from SetUp(), so no container path stands before the item.
    EXPECT_EQ(Paths(), std::vector<std::u16string>{u"macro|trim"});
}

TEST_F(Controller, ANewTopMenuGetsOneContainerTheMacroMenuNone)
{
    // Analysis is not among the program's menus, so its first macro brings the container and the
    // second one reuses it.
    library->Add(Placed(u"Analysis", u"One"));
    library->Add(Placed(u"Analysis", u"Two"));
    library->Add(Placed(u"Macro", u"Three"));
    Make();
    // The registry keeps paths normalised.
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"analysis^container|", u"analysis|one", u"analysis|two",
                                                    u"macro|three"}));
    Quon::Menu menus;
    Kymar::BuildCurrentMenus(menus);
    EXPECT_NE(menus.FindByPath(Kel::String(u"Analysis|Two")), nullptr);
    EXPECT_NE(menus.FindByPath(Kel::String(u"Macro|Three")), nullptr);
}

TEST_F(Controller, MacrosWithoutIdsGetThisRunsIdsAndTheirMenuSettingsMove)
{
    // This macro has an id and so uses up no old setting: First takes the one at
    // kFirstOldMacroCommandId and Second the next.
    library->Add(Placed(u"Macro", u"Kept", 0x80550007));
    library->Add(Placed(u"Macro", u"First"));
    library->Add(Placed(u"Macro", u"Second"));
    Quon::CommandOverrideTable menuSettings;
    menuSettings.SetKey(Kymar::kFirstOldMacroCommandId, KeyCombination('F', 9), {}, {});
    menuSettings.SetKey(Kymar::kFirstOldMacroCommandId + 1, KeyCombination('S', 9), {}, {});
    Make(&menuSettings);
    const TQuonId first = library->At(1).GetCommandId();
    const TQuonId second = library->At(2).GetCommandId();
    EXPECT_EQ(library->At(0).GetCommandId(), 0x80550007u);
    // The family was started again in SetUp(), so its first id has a low word of 1.
    EXPECT_EQ(first & 0xFFFF, 1u);
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(first >> 16, 0x8016u);
    ASSERT_NE(menuSettings.Find(first), nullptr);
    EXPECT_EQ(menuSettings.Find(first)->key, KeyCombination('F', 9));
    EXPECT_EQ(menuSettings.Find(second)->key, KeyCombination('S', 9));
    // The settings were moved, not copied: the old ids no longer have a record.
    EXPECT_EQ(menuSettings.Find(Kymar::kFirstOldMacroCommandId), nullptr);
    EXPECT_EQ(menuSettings.Find(Kymar::kFirstOldMacroCommandId + 1), nullptr);

    // Another document's macros continue the same family.
    EXPECT_EQ(Kymar::NextMacroCommandId(), second + 1);
}

TEST_F(Controller, AMacrosCommandPlaysItByNameInTheDocument)
{
    library->Add(Placed(u"Macro", u"Trim", 0x80550001));
    Make();
    EXPECT_EQ(controller->DoCommand(0x80550001), S_OK);
    // No macro has this id, so no message goes out and played stays at one entry.
    EXPECT_EQ(controller->DoCommand(0x80550002), S_FALSE);
    ASSERT_EQ(document->played.size(), 1u);
    EXPECT_EQ(document->played[0].first, Kymar::kPlayMacroMessageId);
    EXPECT_EQ(document->played[0].second, Kel::String(u"Macro:Trim"));

    // Deleting the macro takes its command away.
    controller->Release();
    // Cleared so that TearDown() cannot release the same controller a second time.
    controller = nullptr;
    dialogs.deleteMacros = [](HWND, MacroLibrary& macros) {
        macros.RemoveAt(0);
        return 1;
    };
    Make()->DeleteMacros(nullptr);
    // The list was rebuilt from the emptied library, so the id that worked before is now unknown.
    EXPECT_TRUE(controller->Commands().empty());
    EXPECT_EQ(controller->DoCommand(0x80550001), S_FALSE);
}

} // namespace
