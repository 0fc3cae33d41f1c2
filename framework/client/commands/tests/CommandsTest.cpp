/*
 * Tests the command registry from creation to release: menu paths, menu ids, running and enabling,
 * groups, enumeration, change notices and resource commands, and also the text and stream forms of
 * key combinations. The fixture tests work on the registry that SetUp fetches, mostly through
 * Make. A command holds its menu id until it is released or gives the id back, so the tests on
 * slots depend on which commands are still alive. The handler, context and owner objects are plain
 * locals that ignore reference counting and must outlive the commands that use them.
 */
#include "framework/client/commands/Commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/errors/Errors.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/tests/TestSupport.h"
#include "platform/resource/Resource.h"

namespace {

using Kel::COMPtr;
using Kel::String;

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::UseTestFramework();
        registry = GetCommandRegistry();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // registry unchecked.
        ASSERT_NE(registry, nullptr);
    }

    // Passes nothing for status text, key and tooltip. The result code is dropped, so callers
    // judge by the command they get. The default id 0 matters: commands without an id are the ones
    // compared for duplicates.
    COMPtr<IQuonCommand> Make(const char16_t* path, const char16_t* menuText, TQuonId id = 0,
                              ULONG flags = Quon::kCommandDefaultFlags, IUnknown* handler = nullptr,
                              IUnknown* context = nullptr)
    {
        COMPtr<IQuonCommand> command;
        registry->CreateCommand(id, String(path).Interface(), String(menuText).Interface(), nullptr, 0, nullptr,
                                nullptr, nullptr, nullptr, flags, handler, context, command.ClearForOutput());
        return command;
    }

    // A plain pointer that the fixture never releases.
    IQuonCommandClass* registry = nullptr;
};

ULONG MenuIdOf(IQuonCommand* command)
{
    ULONG id = 0;
    command->GetMenuCommandId(&id);
    return id;
}

ULONG FlagsOf(IQuonCommand* command)
{
    ULONG flags = 0;
    command->GetFlags(&flags);
    return flags;
}

String PathOf(IQuonCommand* command)
{
    String path;
    command->GetMenuPath(path.OutArg());
    return path;
}

// A handler that records what it was asked.
class RecordingHandler final : public IQuonCommandHandler {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown && riid != IQuonCommandHandler::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IQuonCommandHandler*>(this);
        return S_OK;
    }
    // Constant counts suit an object on the test's stack: a release must never delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DoCommand(TQuonId id) override
    {
        done.push_back(id);
        return S_OK;
    }
    HRESULT EnableCommand(TQuonId id, IQuonCommandEnabler* enabler) override
    {
        // Only the id in enabledId is enabled; the default 0 matches none of the commands run
        // here. The check state set to 1 in the next line leaves a mark, so a test can tell that
        // the handler was asked.
        enabler->Enable(id == enabledId);
        enabler->ModifyFlags(1, 0);
        return S_OK;
    }
    std::vector<TQuonId> done;
    TQuonId enabledId = 0;
};

// A context that holds only the objects it was given.
class FakeContext final : public IQuonContextDescription {
public:
    explicit FakeContext(std::vector<IUnknown*> members) : m_members(std::move(members)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    LONG GetValue() override { return -1; }
    // Compares bare pointers, so the identity passed in must be the very pointer given to the
    // constructor. S_FALSE is a success code too, which means a caller has to compare with S_OK
    // and not use SUCCEEDED.
    HRESULT Contains(IUnknown* identity) override
    {
        for (IUnknown* member : m_members)
            if (member == identity)
                return S_OK;
        return S_FALSE;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }

private:
    std::vector<IUnknown*> m_members;
};

// An object whose identity is itself.
class Owner final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

TEST(KeyCombinationText, ModifiersAndKeyNames)
{
    // The flag bits add up: 1 for a virtual key, 4 Shift, 8 Ctrl, 16 Alt. So 0x15 with key 37
    // reads as Shift+Alt and the left arrow. Without bit 1 the key is a character, and control
    // code 3 shows as C. With no key the text is empty, unless always asks for the modifiers
    // alone.
    struct Case {
        KeyCombination key;
        bool always;
        const char16_t* text;
    } cases[] = {
        {KeyCombination(), false, u""},
        {KeyCombination(0, 0x0C), false, u""},
        {KeyCombination(0, 0x0C), true, u"Ctrl+Shift+"},
        {KeyCombination(112, 0x09), false, u"Ctrl+F1"},
        {KeyCombination(123, 0x01), false, u"F12"},
        {KeyCombination(3, 0x08), false, u"Ctrl+C"},
        {KeyCombination::Ctrl('c'), false, u"Ctrl+c"},
        {KeyCombination(46, 0x01), false, u"Del"},
        {KeyCombination(37, 0x15), false, u"Shift+Alt+\u2190"},
        {KeyCombination('X', 0x19), false, u"Ctrl+Alt+X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key.GetText(c.always).ToU16String(), c.text) << c.key.Flags() << "/" << c.key.Key();
    // The key sits in the high word and the flags in the low one: 112 is 0x70, so F1 with Ctrl
    // packs to 0x00700009.
    EXPECT_EQ(KeyCombination::FromPacked(0x00700009), KeyCombination(112, 9));
    EXPECT_EQ(KeyCombination(112, 9).Packed(), 0x00700009u);
}

TEST(KeyCombinationStream, RoundTripAndOldFormats)
{
    testsupport::MemoryStream stream;
    KeyCombination(113, 0x09).Write(&stream);
    KeyCombination read;
    read.Read(&stream);
    EXPECT_EQ(read, KeyCombination(113, 0x09));

    // Older streams number function keys from 1, so 2 becomes 112 + 2 - 1 = 113. Their modifier
    // bits differ as well: 0x02 with 'a' turns into 0x05 with 'A', while 0x14 keeps the small
    // letter and turns into 0x11.
    struct Case {
        ULONG version;
        uint32_t flags, key;
        KeyCombination expected;
    } oldCases[] = {
        {14, 0x09, 2, KeyCombination(113, 0x09)},  // Ctrl + function key 2: Ctrl+F2
        {8, 0x09, 2, KeyCombination(113, 0x09)},   // before the marker word
        {8, 0x02, 'a', KeyCombination('A', 0x05)}, // Shift+a, upper-cased
        {8, 0x14, 'a', KeyCombination('a', 0x11)}, // Alt, case kept
    };
    for (const Case& c : oldCases) {
        testsupport::MemoryStream old(c.version);
        // Version 8 has no marker word; writing one would shift the flags and the key that follow.
        if (c.version > 8)
            old.Word16(0);
        old.Word32(c.flags);
        old.Word32(c.key);
        KeyCombination key;
        key.Read(&old);
        EXPECT_EQ(key, c.expected) << c.version << " " << c.flags;
    }
    EXPECT_EQ(KeyCombination(113, 0x09).GetText(false), String(u"Ctrl+F2"));

    // The marker is there but flags and key are missing, so reading must throw instead of giving a
    // half-read key.
    testsupport::MemoryStream cut;
    cut.Word16(1);
    EXPECT_THROW(KeyCombination().Read(&cut), XKel);
}

TEST_F(Commands, MenuPathsAreNormalised)
{
    // Storing lower-cases the path and drops ampersands but keeps the part after '^'. A trailing
    // '|' makes a submenu, which is always enabled, and does not count towards the depth:
    // "file^file|" has depth 0, "file|new" depth 1.
    struct Case {
        const char16_t* path;
        const char16_t* stored;
        int depth;
        bool submenu;
    } cases[] = {
        {u"File|New", u"file|new", 1, false},
        {u"&File^FILE|", u"file^file|", 0, true},
        {u"Edit|Preferences^PREFERENCES_20|", u"edit|preferences^preferences_20|", 1, true},
    };
    for (const Case& c : cases) {
        COMPtr<IQuonCommand> command = Make(c.path, u"x", 0x00010001);
        // Depth is asked of the implementation class, so the cast relies on the registry making
        // CommandImpl objects.
        auto* impl = static_cast<Quon::CommandImpl*>(command.get());
        EXPECT_EQ(PathOf(command).ToU16String(), c.stored);
        EXPECT_EQ(impl->Depth(), c.depth) << String(c.path).NarrowText();
        EXPECT_EQ((FlagsOf(command) & Quon::kCommandAlwaysEnabled) != 0, c.submenu) << String(c.path).NarrowText();
    }
    // The key path cuts each segment from its '^' up to the next '|'. The closing bar stays, so a
    // submenu and an entry of the same name remain different.
    EXPECT_EQ(Quon::MenuKeyPath(String(u"edit|preferences^preferences_20|")), String(u"edit|preferences|"));
    EXPECT_EQ(Quon::MenuKeyPath(String(u"window|dvm^dvm|date")), String(u"window|dvm|date"));
}

TEST_F(Commands, DuplicatesGetNoSlotAndSlotsAreReused)
{
    Owner ownerA, ownerB;
    // All five commands share the key path dup|entry, as case and the '^' part do not count.
    // Without an id, a command is refused a slot if it has the same owner as an earlier one or no
    // owner at all; another owner or an id of its own gets it a slot.
    COMPtr<IQuonCommand> first = Make(u"Dup|Entry^G_1", u"Entry", 0, 10, nullptr, &ownerA);
    COMPtr<IQuonCommand> sameOwner = Make(u"dup|entry^other", u"Entry", 0, 10, nullptr, &ownerA);
    COMPtr<IQuonCommand> noOwner = Make(u"Dup|Entry", u"Entry");
    COMPtr<IQuonCommand> otherOwner = Make(u"Dup|Entry", u"Entry", 0, 10, nullptr, &ownerB);
    COMPtr<IQuonCommand> withId = Make(u"Dup|Entry", u"Entry", 0x00010005);
    EXPECT_NE(MenuIdOf(first), Quon::kNoCommandMenuId);
    EXPECT_EQ(MenuIdOf(sameOwner), Quon::kNoCommandMenuId);
    EXPECT_EQ(MenuIdOf(noOwner), Quon::kNoCommandMenuId);
    EXPECT_NE(MenuIdOf(otherOwner), Quon::kNoCommandMenuId);
    EXPECT_NE(MenuIdOf(withId), Quon::kNoCommandMenuId);
    // There is no slot to give back, which is reported as S_FALSE and not as an error.
    EXPECT_EQ(sameOwner->ReleaseMenuCommandId(), S_FALSE);

    // The number is read before the release, since dropping the last reference destroys the
    // command and frees its slot for the next one.
    const ULONG freed = MenuIdOf(otherOwner);
    otherOwner.Release();
    EXPECT_EQ(registry->IsFreeMenuId(freed), 1);
    COMPtr<IQuonCommand> next = Make(u"Reuse|Me", u"Me");
    EXPECT_EQ(MenuIdOf(next), freed);
    EXPECT_EQ(registry->IsFreeMenuId(freed), 0);
    EXPECT_EQ(next->ReleaseMenuCommandId(), S_OK);
    EXPECT_EQ(MenuIdOf(next), Quon::kNoCommandMenuId);
}

TEST_F(Commands, MenuIdsOutsideTheTableAreRefused)
{
    EXPECT_TRUE(IsCommandMenuId(0x1FFF));
    // Far above 8191, yet accepted: its low word is 0x1000, which is 4096, the first command menu
    // id.
    EXPECT_TRUE(IsCommandMenuId(0x31000));
    EXPECT_FALSE(IsCommandMenuId(0x2000));
    EXPECT_FALSE(IsCommandMenuId(4095));
    COMPtr<IQuonCommand> held = Make(u"Range|Held", u"Held");
    // Taken while held is alive, so the table has at least one slot and 4096 + count is the first
    // id past its end.
    const ULONG count = Quon::CommandTable::Count();
    EXPECT_FALSE(Quon::IsValidMenuId(Quon::kFirstCommandMenuId + count));
    EXPECT_TRUE(Quon::IsValidMenuId(MenuIdOf(held)));

    Quon::CommandEnabler enabler;
    COMPtr<IQuonCommand> found;
    String text;
    // Tries both sides of the range: zero, one below the first id, the first past the used slots,
    // the last possible id and the largest value.
    for (ULONG id : {0ul, 4095ul, 4096ul + count, 8191ul, 0xFFFFFFFFul}) {
        // An id outside the table also counts as free, so this answer alone does not mean that a
        // command can have it.
        EXPECT_EQ(registry->IsFreeMenuId(id), 1) << id;
        EXPECT_EQ(registry->DoMenuCommand(id), E_FAIL) << id;
        EXPECT_EQ(registry->EnableMenuCommand(id, &enabler), E_FAIL) << id;
        EXPECT_EQ(registry->GetCommandByMenuId(id, found.ClearForOutput()), E_FAIL) << id;
        EXPECT_EQ(found.get(), nullptr);
        EXPECT_EQ(registry->GetStatusText(id, text.OutArg()), E_FAIL) << id;
        EXPECT_EQ(registry->GetToolTipText(id, text.OutArg()), E_FAIL) << id;
    }
}

TEST_F(Commands, TableRefusesRegistrationsPastItsMenuIds)
{
    std::vector<COMPtr<IQuonCommand>> commands;
    // Two more than the table holds, so some must go without a slot however many are taken
    // already. The ids differ, which keeps the equal paths from counting as duplicates.
    for (ULONG i = 0; i < Quon::kCommandTableSlots + 2; ++i)
        commands.push_back(Make(u"Fill|Entry", u"", 0x00020000 + i));
    EXPECT_EQ(Quon::CommandTable::Count(), Quon::kCommandTableSlots);
    EXPECT_EQ(MenuIdOf(commands.back()), Quon::kNoCommandMenuId);
    for (const auto& command : commands) {
        ULONG id = MenuIdOf(command);
        EXPECT_TRUE(id == Quon::kNoCommandMenuId || (id >= 4096 && id <= 8191));
    }
    // Once a slot is free again a new command gets it.
    const ULONG freed = MenuIdOf(commands[10]);
    // The table is full, so this is the one free slot and the next command must get exactly this
    // id.
    commands[10].Release();
    EXPECT_EQ(MenuIdOf(Make(u"Fill|Again", u"")), freed);
}

TEST_F(Commands, RunningEnablingAndTexts)
{
    RecordingHandler handler;
    COMPtr<IQuonCommand> command;
    registry->CreateCommand(0x00030007, String(u"Run|It").Interface(), String(u"&It").Interface(),
                            String(u"Runs it").Interface(), KeyCombination('I', 9).Packed(), nullptr, nullptr,
                            String(u"Tip").Interface(), nullptr, 10, &handler, nullptr, command.ClearForOutput());
    const ULONG menuId = MenuIdOf(command);
    EXPECT_EQ(registry->DoMenuCommand(menuId), S_OK);
    ASSERT_EQ(handler.done.size(), 1u);
    EXPECT_EQ(handler.done[0], 0x00030007u);

    auto enable = [&](ULONG id) {
        // A new enabler for each call, so the check state of an earlier one cannot show through.
        Quon::CommandEnabler enabler;
        EXPECT_EQ(registry->EnableMenuCommand(id, &enabler), S_OK);
        return std::make_pair(enabler.IsEnabled(), enabler.CheckState());
    };
    // Disabled because enabledId is still 0, but the check state 1 proves that the handler was
    // asked.
    EXPECT_EQ(enable(menuId), std::make_pair(false, ULONG(1)));
    handler.enabledId = 0x00030007;
    EXPECT_EQ(enable(menuId), std::make_pair(true, ULONG(1)));
    // The handler would now enable the command. The check state 0 shows that the flag decides
    // first and the handler is not asked.
    command->ModifyFlags(Quon::kCommandAlwaysDisabled, 0);
    EXPECT_EQ(enable(menuId), std::make_pair(false, ULONG(0)));
    // A submenu is enabled without asking its handler, as the check state 0 shows.
    COMPtr<IQuonCommand> submenu = Make(u"Run|", u"Run", 0, 10, &handler);
    EXPECT_EQ(enable(MenuIdOf(submenu)), std::make_pair(true, ULONG(0)));

    String text;
    registry->GetStatusText(menuId, text.OutArg());
    EXPECT_EQ(text, String(u"Runs it"));
    registry->GetToolTipText(menuId, text.OutArg());
    EXPECT_EQ(text, String(u"Tip"));
    BYTE fVirt = 0;
    uint16_t key = 0, accelId = 0;
    command->GetAccelerator(&fVirt, &key, &accelId);
    // Ctrl (8) and the virtual key bit (1) make 9, as given at creation.
    EXPECT_EQ(fVirt, 9);
    EXPECT_EQ(key, 'I');
    EXPECT_EQ(accelId, menuId);
    COMPtr<IQuonCommand> found;
    EXPECT_EQ(registry->FindCommand(0x00030007, found.ClearForOutput()), S_OK);
    EXPECT_EQ(found.get(), command.get());
    EXPECT_EQ(registry->FindCommand(0x7FFF7FFF, found.ClearForOutput()), S_FALSE);
    EXPECT_EQ(found.get(), nullptr);
    CommandBitmapHandle bitmap = nullptr;
    // The command was made without bitmaps, and asking for 0 still succeeds; 5 is not accepted.
    EXPECT_EQ(command->GetBitmap(0, &bitmap), S_OK);
    EXPECT_EQ(command->GetBitmap(5, &bitmap), E_FAIL);
}

TEST_F(Commands, GroupsFillGapsAndGiveBackSlots)
{
    RecordingHandler handler;
    Owner context;
    constexpr GUID kFamily = MakeGuid("5E1A4C1B-0000-4000-8000-00000000C0DE");
    COMPtr<IQuonCommandGroup> group = MakeCommandGroup(&kFamily, &handler, &context);
    ASSERT_TRUE(group);
    const DynId family = QueryDynamicId(kFamily);
    ASSERT_NE(family, 0);

    // The high word of an id is its family. 0x2A has none and takes the group's, while 0x0001002B
    // already has family 1 and keeps it.
    COMPtr<IQuonCommand> numbered = Make(u"Group|Numbered", u"Numbered", 0x0000002A);
    COMPtr<IQuonCommand> familied = Make(u"Group|Familied", u"Familied", 0x0001002B);
    EXPECT_EQ(group->AddCommand(numbered), S_OK);
    EXPECT_EQ(group->AddCommand(familied), S_OK);
    EXPECT_EQ(group->AddCommand(numbered), E_FAIL);
    TQuonId id = 0;
    numbered->GetId(&id);
    EXPECT_EQ(id, Quon::MakeQuonId(family, 0x2A));
    familied->GetId(&id);
    EXPECT_EQ(id, 0x0001002Bu);
    auto* impl = static_cast<Quon::CommandImpl*>(numbered.get());
    // Both commands were made without handler and context, so these come from the group. The run
    // below confirms it: the handler receives the completed id.
    EXPECT_EQ(impl->HandlerOwner(), &handler);
    EXPECT_EQ(impl->ContextOwner(), &context);

    EXPECT_EQ(registry->DoMenuCommand(MenuIdOf(numbered)), S_OK);
    EXPECT_EQ(handler.done.back(), Quon::MakeQuonId(family, 0x2A));

    // The slots go back although the test still holds references to both commands.
    EXPECT_EQ(group->RemoveAll(), S_OK);
    EXPECT_EQ(MenuIdOf(numbered), Quon::kNoCommandMenuId);
    EXPECT_EQ(MenuIdOf(familied), Quon::kNoCommandMenuId);
    COMPtr<IQuonCommandGroup> plain = MakeCommandGroup(nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<Quon::CommandGroupImpl*>(plain.get())->Family(), 0);
}

TEST_F(Commands, EnumerationOrderAndContextFilter)
{
    Owner inside, outside;
    // Only the commands of this test, made deepest first.
    COMPtr<IQuonCommand> deep = Make(u"Enum|Sub|Deep", u"Deep", 0x00040001, 10, nullptr, &inside);
    COMPtr<IQuonCommand> sub = Make(u"Enum|Sub|", u"Sub", 0x00040002, 10, nullptr, &outside);
    COMPtr<IQuonCommand> top = Make(u"Enum^E|", u"Enum", 0x00040003);
    COMPtr<IQuonCommand> second = Make(u"Enum|Other", u"Other", 0x00040004);

    auto list = [&](IQuonContextDescription* filter) {
        COMPtr<IQuonEnumCommand> commands;
        EXPECT_EQ(registry->EnumCommands(filter, commands.ClearForOutput()), S_OK);
        std::vector<TQuonId> ids;
        IQuonCommand* command = nullptr;
        // Next hands over a reference with each command, so the loop releases it, even for
        // commands it does not list.
        while (commands->Next(1, &command, nullptr) == S_OK) {
            TQuonId id = 0;
            command->GetId(&id);
            // The registry may hold other commands; only family 4 belongs to this test.
            if (Quon::FamilyOf(id) == 4)
                ids.push_back(id);
            command->Release();
        }
        return ids;
    };
    // Shallow paths come first: Enum at depth 0, then Sub and Other at depth 1, then Deep at depth
    // 2. Sub was made before Other and precedes it.
    EXPECT_EQ(list(nullptr), (std::vector<TQuonId>{0x00040003, 0x00040002, 0x00040004, 0x00040001}));
    // The filter drops Sub, whose context is the other owner. Commands without a context pass.
    FakeContext context({&inside});
    EXPECT_EQ(list(&context), (std::vector<TQuonId>{0x00040003, 0x00040004, 0x00040001}));

    COMPtr<IQuonEnumCommand> commands;
    registry->EnumCommands(nullptr, commands.ClearForOutput());
    IQuonCommand* items[2] = {};
    // Asking for more than one command needs a place for the count, as the caller could not tell
    // otherwise how many it got.
    EXPECT_EQ(commands->Next(2, items, nullptr), E_POINTER);
    EXPECT_EQ(commands->Next(1, nullptr, nullptr), E_POINTER);
    COMPtr<IQuonEnumCommand> clone;
    // Skipping past the end leaves the enumerator there, and the clone takes over that position:
    // it fetches nothing until it is reset.
    EXPECT_EQ(commands->Skip(0x7FFFFFFF), S_FALSE);
    ASSERT_EQ(commands->Clone(clone.ClearForOutput()), S_OK);
    // Starts at 7 so that the zero below must have been written by Next.
    ULONG fetched = 7;
    EXPECT_EQ(clone->Next(2, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    clone->Reset();
    EXPECT_EQ(clone->Next(1, items, &fetched), S_OK);
    items[0]->Release();
}

TEST_F(Commands, CreationFunctionsAndChangeNotice)
{
    COMPtr<IQuonCommand> simple =
        MakeSimpleCommand(0x00050001, String(u"Make|Simple"), String(u"Simple"), String(u"status"),
                          KeyCombination('S', 9), nullptr, nullptr);
    ASSERT_TRUE(simple);
    EXPECT_EQ(FlagsOf(simple), Quon::kCommandDefaultFlags);
    ULONG packed = 0;
    simple->GetKey(&packed);
    EXPECT_EQ(packed, 9u | ('S' << 16));

    // A text of "-" gives a separator, which keeps its text but has no path. Other texts serve as
    // the path, stored without the ampersand.
    COMPtr<IQuonCommand> separator = MakeMenuCommand(String(u"-"));
    String text;
    separator->GetMenuText(text.OutArg());
    EXPECT_EQ(text, String(u"-"));
    EXPECT_TRUE(PathOf(separator).IsEmpty());
    COMPtr<IQuonCommand> entry = MakeMenuCommand(String(u"Make|&Entry"));
    EXPECT_EQ(PathOf(entry), String(u"make|entry"));

    COMPtr<IQuonCommand> spacer = MakeToolbarSpacer(String(u"TOOLS_3"), String(u"Main"), Quon::kCommandHidden, nullptr);
    // The caller passed only the hidden flag; the toolbar flag is added by the creation function.
    EXPECT_EQ(FlagsOf(spacer), Quon::kCommandHidden | Quon::kCommandOnToolbar);
    String name, placement;
    // The first output is not wanted here, and null leaves it out.
    spacer->GetToolbarInfo(nullptr, name.OutArg(), placement.OutArg());
    EXPECT_EQ(name, String(u"Main"));
    EXPECT_EQ(placement, String(u"TOOLS_3"));
    COMPtr<IQuonCommand> full = MakeCommand(0x00050002, String(u"Make|Full"), String(u"Full"), String(), 0x11, 'F',
                                            nullptr, String(), String(), String(), 0x2000, nullptr, nullptr);
    full->GetKey(&packed);
    EXPECT_EQ(KeyCombination::FromPacked(packed), KeyCombination('F', 0x11));

    // Observers of the registry hear of changes.
    struct Listener final : IObserver {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT RegisterEvents(ISubject* subject) override
        {
            // The test never calls RegisterEvents itself; the listener gets its notice because
            // attaching it leads here.
            return subject->RegisterEvent(this, Quon::kCommandsChangedEvent, 0);
        }
        HRESULT Notify(ISubject*, TQuonId event, ULONG, void*) override
        {
            heard += event == Quon::kCommandsChangedEvent;
            return S_OK;
        }
        int heard = 0;
    } listener;
    COMPtr<ISubject> subject;
    ASSERT_EQ(registry->QueryInterface(ISubject::iid, subject.ClearForOutputVoid()), S_OK);
    ASSERT_EQ(subject->AttachObserver(&listener), S_OK);
    NotifyCommandsChanged();
    EXPECT_EQ(listener.heard, 1);
    // Detached before the second notice, which must not be counted, and before the listener goes
    // out of scope.
    subject->DetachObserver(&listener);
    NotifyCommandsChanged();
    EXPECT_EQ(listener.heard, 1);
}

TEST_F(Commands, ResourceCommandsTakeTextsKeyAndBitmaps)
{
    HMODULE module = resource::ModuleNamed(u"CommandResources");
    const resource::StringResource texts[] = {{700, u"&Print..."}, {701, u"Prints the document"}, {702, u"Print"}};
    resource::AddStringTable(module, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), texts);
    // One accelerator entry (fVirt with the last-entry bit, key, command, padding).
    resource::AddResource(module, MAKEINTRESOURCEW(9), MAKEINTRESOURCEW(700), 0, {0x89, 0, 'P', 0, 0, 0, 0, 0});
    // A 1x1 32-bit packed DIB.
    std::vector<uint8_t> dib(44, 0);
    // A 40-byte bitmap header and one 4-byte pixel make the 44 bytes. The values are
    // little-endian, so setting the low byte of size, width, height, planes and bit count is
    // enough.
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 32;
    resource::AddResource(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(50), 0, dib);
    resource::AddResource(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(51), 0, dib);

    COMPtr<IQuonCommand> command = MakeResourceCommand(0x00060001, module, 700, String(u"File|Print^PRINT_1"), 50,
                                                       String(), String(u"Main"), 0x400 | 10, nullptr, nullptr);
    ASSERT_TRUE(command);
    String text;
    command->GetMenuText(text.OutArg());
    EXPECT_EQ(text, String(u"&Print..."));
    EXPECT_EQ(PathOf(command), String(u"file|print^print_1"));
    ULONG packed = 0;
    command->GetKey(&packed);
    // The accelerator entry starts with 0x89. Without the last-entry bit 0x80 that leaves 0x09,
    // Ctrl with a virtual key.
    EXPECT_EQ(KeyCombination::FromPacked(packed), KeyCombination('P', 0x09));
    // The status text is string 701, one past the id 700 that gave the menu text.
    registry->GetStatusText(MenuIdOf(command), text.OutArg());
    EXPECT_EQ(text, String(u"Prints the document"));
    CommandBitmapHandle first = nullptr, second = nullptr;
    // The command names bitmap 50 only, and the module also holds 51; both requests must give a
    // handle.
    command->GetBitmap(0, &first);
    command->GetBitmap(1024, &second);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);

    // The module has no string or accelerator 900. The command is made all the same, with an empty
    // text and no key.
    COMPtr<IQuonCommand> bare = MakeResourceCommandBasic(0x00060002, module, 900, String(u"File|None"), 0, nullptr,
                                                         nullptr);
    bare->GetMenuText(text.OutArg());
    EXPECT_TRUE(text.IsEmpty());
    bare->GetKey(&packed);
    EXPECT_EQ(packed, 0u);
}

} // namespace
