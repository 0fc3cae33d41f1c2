/*
 * Drives real windows and checks their persistence in both directions. Outwards, moves, show
 * states and closes become messages that arrive at a RecordingRoot, the windows' parent handler.
 * Inwards, a test builds such a message, or stores one with the settings registrar, and the window
 * applies it if both identifiers match. The fixture also registers a fake application, because its
 * setting decides whether windows start visible. Tests pump waiting messages between an action and
 * the checks that depend on it, and clear root.seen where earlier traffic would spoil a count.
 */
#include "framework/windows/PersistantWnd.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/client/messages/MessageClassIds.h"
#include "framework/windows/tests/FakeApplication.h"
#include "framework/windows/tests/HandlerTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using windows_test::RecordingRoot;
using windows_test::Seen;

// Lies above 0xFFFF, which a window needs to report its place and state; a test below uses 0xFFFF
// as the counterexample.
constexpr ULONG kId1 = 0x80020001;
constexpr ULONG kId2 = 3;
// One nibble per value from the low end: 4 and 1 for the two identifiers, then 8 for a rectangle
// of four words. The next descriptor ends in a single word instead.
constexpr uint32_t kIdsAndRect = 0x814;
constexpr uint32_t kIdsAndWord = 0x114;
constexpr char16_t kPersistVisibleKey[] = u"kel\\application\\visible";

void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

// A window message as the framework's standard messages carry it.
Kel::COMPtr<IMessage> WindowMessage(TQuonId id, uint32_t descriptor, std::vector<uint32_t> values)
{
    // The descriptor and its values form one run of 32-bit words, the layout RecordingRoot reads
    // back. The caller must give as many values as the descriptor announces: six for 0x814, three
    // for 0x114.
    std::vector<uint32_t> record{descriptor};
    record.insert(record.end(), values.begin(), values.end());
    Kel::COMPtr<IMessage> message;
    // EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value.
    EXPECT_EQ(GetStandardMsgFactory()->CreateMessage(id, Quon::kWindowMessageFlags, 0, 0, nullptr, record.data(),
                                                      message.ClearForOutput()),
              S_OK);
    return message;
}

// Coordinates travel as unsigned words and RectOf casts them back, so -5 goes out as 0xFFFFFFFB
// and returns as -5.
Kel::COMPtr<IMessage> Placement(ULONG id1, ULONG id2, const TRect& r)
{
    return WindowMessage(Quon::kMsgWindowPlacement, kIdsAndRect,
                         {id1, id2, uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)});
}

// The command is an SC_ value of a system command, not an SW_ value of ShowWindow.
Kel::COMPtr<IMessage> ShowState(ULONG command) { return WindowMessage(Quon::kMsgWindowShowState, kIdsAndWord, {kId1, kId2, command}); }

TRect RectOf(const Seen& seen)
{
    // Words 0 and 1 are the identifiers. The message must be a placement with six words, since a
    // shorter one would be read past its end.
    return TRect(int(seen.words[2]), int(seen.words[3]), int(seen.words[4]), int(seen.words[5]));
}

class PersistentWindows : public testing::Test {
protected:
    void SetUp() override { windows_test::UseTestFramework(); }
    // Handles what is still waiting while the root and the application live, as members are
    // destroyed after TearDown.
    void TearDown() override { Pump(); }

    // A top-level window owned by the test (not deleted on close).
    std::unique_ptr<PersistantWnd> MakeWindow(ULONG id1 = kId1, ULONG flags = 0, TWindow* parent = nullptr)
    {
        auto window = std::make_unique<PersistantWnd>(parent, root.HandlerFace(), id1, kId2, flags);
        // Otherwise the window would delete itself on closing while the unique_ptr still owns it.
        window->ClearFlag(TWindow::wfDeleteOnClose);
        // Keeps the visible bit that the constructor chose from the application setting, so the
        // tests see that choice, and replaces the other style bits.
        window->Attr.Style = (window->Attr.Style & WS_VISIBLE) | WS_OVERLAPPEDWINDOW | (parent ? WS_CHILD : 0);
        window->Attr.X = 100;
        window->Attr.Y = 80;
        window->Attr.W = 300;
        window->Attr.H = 200;
        return window;
    }

    // The windows report to the root and depend on the application, so both belong to the fixture
    // and outlive the windows, which are locals of each test.
    windows_test::RegisteredApplication registered;
    RecordingRoot root;
};

TEST_F(PersistentWindows, AHiddenApplicationMakesHiddenWindowsThatAReplayedMaximiseLeavesHidden)
{
    for (bool visible : {false, true}) {
        registered.application.settings.booleans[kPersistVisibleKey] = visible;
        // Made anew in each pass, because the constructor reads the setting and fixes the style.
        auto window = MakeWindow();
        EXPECT_EQ((window->Attr.Style & WS_VISIBLE) != 0, visible);
        EXPECT_EQ(window->LastShowState(), visible ? DWORD(SW_SHOWNORMAL) : DWORD(SW_HIDE));

        // Before the window exists a stored maximise changes how it is made.
        EXPECT_EQ(window->DispatchToEventTable(ShowState(SC_MAXIMIZE)), Quon::kMessageConsumed);
        // With a hidden application the message is still consumed, but the style stays without the
        // maximise bit.
        EXPECT_EQ((window->Attr.Style & WS_MAXIMIZE) != 0, visible);
        // Taken off again so that the window is created in its normal state and the second message
        // does the maximising.
        window->Attr.Style &= ~WS_MAXIMIZE;

        ASSERT_TRUE(window->Create());
        Pump();
        window->DispatchToEventTable(ShowState(SC_MAXIMIZE));
        Pump();
        EXPECT_EQ(window->IsWindowVisible(), visible);
        EXPECT_EQ(window->IsZoomed(), visible);
    }
    // Built without MakeWindow, which would clear the flag under test.
    auto deleting = std::make_unique<PersistantWnd>(nullptr, root.HandlerFace(), kId1, kId2, 0);
    EXPECT_TRUE(deleting->IsFlagSet(TWindow::wfDeleteOnClose)) << "top-level windows go once closed";
}

TEST_F(PersistentWindows, ADragSendsARecordedPlacementPerStepAndAnExplicitOneAtItsEnd)
{
    auto window = MakeWindow();
    ASSERT_TRUE(window->Create());
    Pump();
    // Drops what creation sent, so the count below belongs to the drag alone.
    root.seen.clear();

    // Each step keeps the size of 300 by 200 and changes just the position, so the last report
    // must still be 300 wide.
    const std::vector<TRect> steps{{120, 90, 420, 290}, {140, 100, 440, 300}, {160, 110, 460, 310}};
    ASSERT_TRUE(SimulateUserDrag(window->GetHandle(), steps));
    Pump();
    std::vector<Seen> placements = root.Of(Quon::kMsgWindowPlacement);
    // Three steps and the end of the drag make four placements. Those of the steps carry
    // kMsgFlagNoRecord and the final one does not.
    ASSERT_EQ(placements.size(), steps.size() + 1);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(placements[i].flags, Quon::kWindowMessageFlags | Quon::kMsgFlagNoRecord) << i;
    const Seen& last = placements.back();
    EXPECT_EQ(last.flags, Quon::kWindowMessageFlags);
    EXPECT_EQ(last.words[0], kId1);
    EXPECT_EQ(last.words[1], kId2);
    EXPECT_EQ(RectOf(last).Width(), 300);
    EXPECT_EQ(RectOf(last).left, window->GetWindowRect().left);
    EXPECT_TRUE(last.hasKey) << "the registrar stores it under the window's key";
}

TEST_F(PersistentWindows, AWindowThatMovesLeavesTheOthersWithItsIdsWhereTheyAreButAReplayedPlacementMovesThem)
{
    auto first = MakeWindow();
    // Has the same identifiers as the first window, so nothing in a placement's payload tells the
    // two apart.
    auto second = MakeWindow();
    ASSERT_TRUE(first->Create());
    ASSERT_TRUE(second->Create());
    Pump();
    const TRect secondBefore = second->GetWindowRect();
    first->SetWindowPos(nullptr, 400, 300, 320, 220, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    EXPECT_FALSE(root.Of(Quon::kMsgWindowPlacement).empty()) << "the move is still reported";
    EXPECT_EQ(second->GetWindowRect(), secondBefore) << "the report is no order to the other window";

    // Comes in at the root as a replay does and passes down to both windows, each of which matches
    // the identifiers and moves to 50.
    root.DispatchKelMessage(Placement(kId1, kId2, TRect(50, 60, 350, 260)).get());
    Pump();
    EXPECT_EQ(first->GetWindowRect().left, 50);
    EXPECT_EQ(second->GetWindowRect().left, 50);
}

TEST_F(PersistentWindows, AStoredPlacementOnAScreenThatIsGoneComesBackCentredOnTheNearestOne)
{
    Kel::COMPtr<ISettingsRegistrar> registrar;
    ASSERT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, registrar.ClearForOutputVoid()), S_OK);
    const TRect work = GetWorkArea();
    struct Case {
        ULONG flags;
        TRect stored;
        // Just left and top are compared, so the zeros for right and bottom mean nothing; the size
        // is checked separately.
        TRect expected;
    };
    // The first rectangle lies off every usual screen and is centred: with a work area from 0 to
    // 1920, left becomes (0 + 1920 - 300) / 2 = 810. The other two fit and keep their position.
    const Case cases[] = {
        {0, {20000, 20000, 20300, 20200}, {(work.left + work.right - 300) / 2, (work.top + work.bottom - 200) / 2, 0, 0}},
        {0, {40, 50, 240, 200}, {40, 50, 0, 0}},
        {PersistantWnd::kKeepSize, {40, 50, 240, 200}, {40, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        auto window = MakeWindow(kId1, c.flags);
        ASSERT_TRUE(window->Create());
        Pump();
        // Gives the size that kKeepSize has to preserve: the window is made 300 by 200, while the
        // stored rectangle is 200 by 150.
        const TRect before = window->GetWindowRect();
        // Every case uses the same message id and identifiers and so the same key; each must get
        // its own placement and not the one stored before it.
        Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(Quon::kMsgWindowPlacement, kId1, kId2);
        Kel::COMPtr<IPersistObject> stored;
        // The registrar takes persistent objects, so the message is asked for that interface.
        Placement(kId1, kId2, c.stored)->QueryInterface(IPersistObject::iid, stored.ClearForOutputVoid());
        ASSERT_EQ(registrar->SetData(key, stored), S_OK);

        EXPECT_TRUE(ApplyStoredWindowSettings(*window, registrar));
        Pump();
        TRect placed = window->GetWindowRect();
        EXPECT_EQ(placed.left, c.expected.left) << c.stored.left << " flags " << c.flags;
        EXPECT_EQ(placed.top, c.expected.top);
        const bool keepSize = (c.flags & PersistantWnd::kKeepSize) != 0;
        EXPECT_EQ(placed.Width(), keepSize ? before.Width() : c.stored.Width());
        EXPECT_EQ(placed.Height(), keepSize ? before.Height() : c.stored.Height());
    }
    // Differs in the first identifier alone, which is enough to make another key.
    auto stranger = MakeWindow(kId1 + 1);
    EXPECT_FALSE(ApplyStoredWindowSettings(*stranger, registrar)) << "nothing stored for other identifiers";
}

TEST_F(PersistentWindows, PlacementsForOtherWindowsOrWithAnotherShapeAreIgnored)
{
    auto window = MakeWindow();
    ASSERT_TRUE(window->Create());
    Pump();
    const TRect before = window->GetWindowRect();
    // The first two miss by one identifier each. The third has the right identifiers but three
    // words where a placement needs six.
    const Kel::COMPtr<IMessage> ignored[] = {
        Placement(kId1 + 1, kId2, {10, 10, 50, 50}),
        Placement(kId1, kId2 + 1, {10, 10, 50, 50}),
        WindowMessage(Quon::kMsgWindowPlacement, kIdsAndWord, {kId1, kId2, 7}), // damaged: too short
    };
    for (const auto& message : ignored)
        EXPECT_EQ(window->DispatchToEventTable(message), Quon::kMessageNotConsumed);
    EXPECT_EQ(window->GetWindowRect(), before);
    EXPECT_EQ(window->DispatchToEventTable(Placement(kId1, kId2, {10, 10, 50, 50})), Quon::kMessageNotConsumed)
        << "a placement is never consumed: other windows see it too";
}

TEST_F(PersistentWindows, SystemCommandsSendTheShowStateAndClosingSendsClosedOnce)
{
    // The second identifier is the highest that still reports neither place nor state, so it tests
    // the edge of the range.
    for (ULONG id1 : {kId1, ULONG(0xFFFF)}) {
        root.seen.clear();
        auto window = MakeWindow(id1);
        ASSERT_TRUE(window->Create());
        Pump();
        // Windows uses the low four bits of this parameter itself, so 0x2 is added to show that
        // the report leaves them out.
        window->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE | 0x2);
        Pump();
        EXPECT_TRUE(window->IsZoomed());
        ::ShowWindow(window->GetHandle(), SW_RESTORE);
        Pump();
        // ShowWindow sends no system command, so the second state can come only from the window
        // noticing its own change.
        std::vector<Seen> states = root.Of(Quon::kMsgWindowShowState);
        if (id1 == kId1) {
            ASSERT_EQ(states.size(), 2u);
            EXPECT_EQ(states[0].words[2], SC_MAXIMIZE) << "the command without its low bits";
            EXPECT_EQ(states[1].words[2], SC_RESTORE) << "the restore that the window saw happen";
        } else {
            EXPECT_TRUE(states.empty()) << "identifiers up to 0xFFFF send no place or state";
            EXPECT_TRUE(root.Of(Quon::kMsgWindowPlacement).empty());
        }

        // Closing is reported for both identifiers, unlike place and state. The test still owns
        // the object, so ClosedSent can be asked after the handle has gone.
        window->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
        Pump();
        EXPECT_FALSE(window->GetHandle());
        std::vector<Seen> closed = root.Of(Quon::kMsgWindowClosed);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].flags, Quon::kWindowMessageFlags);
        EXPECT_EQ(closed[0].words[2], 0u);
        EXPECT_TRUE(window->ClosedSent());
    }

    root.seen.clear();
    auto unrecorded = MakeWindow(kId1, PersistantWnd::kClosedNotRecorded);
    ASSERT_TRUE(unrecorded->Create());
    // Closes without a system command, so this also shows that the report does not depend on
    // SC_CLOSE.
    unrecorded->SendMessage(WM_CLOSE);
    Pump();
    ASSERT_EQ(root.Of(Quon::kMsgWindowClosed).size(), 1u);
    EXPECT_EQ(root.Of(Quon::kMsgWindowClosed)[0].flags, Quon::kWindowMessageFlags | Quon::kMsgFlagNoRecord);
}

TEST_F(PersistentWindows, AReplayedCloseClosesOnlyAWindowWithAParent)
{
    TWindow owner(static_cast<TWindow*>(nullptr), u"owner");
    // A child window needs an existing parent window, so the owner is created before the cases and
    // outlives their windows.
    ASSERT_TRUE(owner.Create());
    struct Case {
        TWindow* parent;
        // The third payload word: with 1 even a window that has a parent stays open. A top-level
        // window stays open with 0 as well.
        ULONG closing;
        bool closes;
    };
    const Case cases[] = {{&owner, 0, true}, {&owner, 1, false}, {nullptr, 0, false}};
    for (const Case& c : cases) {
        auto window = MakeWindow(kId1, 0, c.parent);
        ASSERT_TRUE(window->Create());
        Pump();
        HRESULT result = window->DispatchToEventTable(
            WindowMessage(Quon::kMsgWindowClosed, kIdsAndWord, {kId1, kId2, c.closing}));
        Pump();
        EXPECT_EQ(result, c.closes ? Quon::kMessageConsumed : Quon::kMessageNotConsumed);
        EXPECT_EQ(window->GetHandle() == nullptr, c.closes);
    }
}

TEST_F(PersistentWindows, PositioningWithoutMessagesSendsNoPlacement)
{
    auto window = MakeWindow();
    ASSERT_TRUE(window->Create());
    Pump();
    root.seen.clear();
    // Starts in the corner, so that any other left edge afterwards shows that centring moved the
    // window.
    window->Attr.X = window->Attr.Y = 0;
    window->MoveWindow(TRect(0, 0, 300, 200));
    Pump();
    // Proves that an ordinary move does report, so the empty list further down means silence and
    // not a broken set-up.
    ASSERT_FALSE(root.Of(Quon::kMsgWindowPlacement).empty()) << "a move by the program is sent";
    root.seen.clear();
    window->PositionWithoutMessages();
    Pump();
    EXPECT_NE(window->GetWindowRect().left, 0) << "centred";
    EXPECT_TRUE(root.Of(Quon::kMsgWindowPlacement).empty());
    // Needs no pump: the placement has reached the root by the time the call returns.
    window->SendPlacement(true);
    EXPECT_EQ(root.Of(Quon::kMsgWindowPlacement).size(), 1u) << "sending is on again";
}

} // namespace
