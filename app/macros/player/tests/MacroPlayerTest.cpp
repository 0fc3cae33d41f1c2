/*
 * Drives a MacroPlayer by hand through a clock, a step log, an observer and a progress window that
 * the tests control. A test builds a container of numbered steps, calls Play, and then calls Tick
 * in place of the real timer. What happened is read back from the steps the target got, the events
 * 28 (play asked for) and 29 (stopped), the progress log and the timer period. Many tests set
 * target->onStep, which runs while a step is being sent, so the player is called again from inside
 * its own dispatch.
 */
#include "app/macros/player/MacroPlayer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/macros/testing/MacroTestSupport.h"
#include "platform/com/Enumerator.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace macros_test;
using Kymar::MacroPlayer;

// The progress window as the player sees it: what it was told.
class FakeProgress final : public SingleThreadComObject<Kymar::IMacroPlayerProgress> {
public:
    // Keeps a reference, not a copy, so the log must outlive this object; the fixture's log does,
    // as TearDown releases the player before the fixture's members go.
    explicit FakeProgress(std::vector<std::string>& log) : m_log(log) {}
    HRESULT Step() override { return S_OK; }
    // The comma operator notes the call first and then yields S_OK as the returned value.
    HRESULT Close() override { return m_log.push_back("close"), S_OK; }
    HRESULT ShowWait(VARIANT_BOOL timed, const Kel::String&) override
    {
        // The flag tells the kind of hold, not whether it has an end: Wait(-1) is also expected as
        // "wait", while a pause condition gives "pause".
        return m_log.push_back(timed ? "wait" : "pause"), S_OK;
    }
    HRESULT EndWait() override { return m_log.push_back("end wait"), S_OK; }

private:
    std::vector<std::string>& m_log;
};

class MacroPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestFramework();
        target.Attach(new StepLog);
        events.Attach(new PlayEvents);
        // The target is given at creation, so a test's first Play needs no AddMessageHandler. A
        // play lets its target go when it stops, so a test that plays again adds it again.
        player = Kymar::CreateMacroPlayer(nullptr, target.get(), nullptr);
        // Time stands still unless a test or a step changes now, which makes budgets and waits
        // exact.
        player->SetTickSource([this] { return now; });
        player->SetProgressMaker([this](TWindow*, Kymar::IMacroPlayer*) { return new FakeProgress(progress); });
        player->SetRefusalReporter([this](const Kel::String&) { ++refusals; });
        player->AttachObserver(events.get());
    }
    // The player is a plain pointer, so the fixture's reference is given back by hand. That comes
    // last, because the two calls before it still use the player. Unregistering keeps this test's
    // player from being found by a later test.
    void TearDown() override
    {
        player->DetachObserver(events.get());
        if (IObjectFactory* factory = GetObjectFactory())
            factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
        player->Release();
    }
    // The timer's period now; 0 when none runs.
    UINT Timer() const { return GetTimerPeriod(player->Scheduler()->GetHandle(), 1); }
    // Both the wanted interval and the real period must be there. A tick due at once has interval
    // 0 and period 0 and so counts as not set here; a test that expects one checks Interval()
    // itself.
    bool TimerSet() const { return player->Scheduler()->Interval() != Kymar::MacroPlayerSchedular::kNoTimer && Timer() > 0; }

    // In milliseconds; tests and steps add to it.
    uint32_t now = 1000;
    Kel::COMPtr<StepLog> target;
    Kel::COMPtr<PlayEvents> events;
    MacroPlayer* player = nullptr;
    std::vector<std::string> progress;
    // Counts the reports instead of showing them to a user.
    int refusals = 0;
};

using Steps_t = std::vector<uint16_t>;

// Steps without flags, with a clock that does not move, all go out inside Play, so no Tick is
// needed.
TEST_F(MacroPlayerTest, PlaysEveryStepToTheTargetAndStopsWithTheEventsAroundIt)
{
    auto macro = Steps({1, 2, 3});
    ASSERT_EQ(player->Play(macro.get(), 0), S_OK);
    EXPECT_EQ(target->steps, (Steps_t{1, 2, 3}));
    EXPECT_FALSE(player->Playing());
    // An ASSERT, because the next line reads heard[1].
    ASSERT_EQ(events->Events(), (Steps_t{28, 29}));
    EXPECT_EQ(events->heard[1].target, target.get()) << "the stop names the target it played to";
    // The target is let go with the macro: the next Play needs a new one.
    EXPECT_EQ(player->Play(macro.get(), 0), E_FAIL);
    EXPECT_FALSE(TimerSet()) << "an idle player has no timer";
}

// Nothing to play is not a failure: Play returns S_OK and both events are still sent.
TEST_F(MacroPlayerTest, AnEmptyMacroStopsAtOnce)
{
    auto empty = Steps({});
    ASSERT_EQ(player->Play(empty.get(), 0), S_OK);
    EXPECT_TRUE(target->steps.empty());
    EXPECT_EQ(events->Events(), (Steps_t{28, 29}));
    EXPECT_FALSE(player->Playing());
}

// The three ways to call Play during a play: kFailWhilePlaying refuses, 0 queues and kRestart
// replaces.
TEST_F(MacroPlayerTest, AMacroPlayedWhileAnotherPlaysIsQueuedRestartsItOrFails)
{
    // Step 1 opens a dialog, so the first macro goes on from the timer.
    auto first = Container({{1, Kymar::kMsgDialog}, {2, 0}});
    auto second = Steps({7, 8});

    ASSERT_EQ(player->Play(first.get(), 0), S_OK);
    ASSERT_TRUE(player->Playing());
    // The refused call leaves no trace: the event list still holds just the first macro's 28.
    EXPECT_EQ(player->Play(second.get(), Kymar::IMacroPlayer::kFailWhilePlaying), E_FAIL);
    EXPECT_EQ(events->Events(), (Steps_t{28}));

    EXPECT_EQ(player->Play(second.get(), 0), S_OK);
    EXPECT_EQ(events->Events(), (Steps_t{28, 28})) << "queued: told at once";
    EXPECT_TRUE(target->steps.empty());
    // One tick sends the waiting step 1, then 2, and goes straight on to the queued 7 and 8.
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2, 7, 8}));
    EXPECT_EQ(events->Events(), (Steps_t{28, 28, 29})) << "the queued macro starts without a further event";

    // Restarting: the first stops, the second goes to the same target at once.
    player->AddMessageHandler(target.get());
    // Both logs are emptied so that the lists below show the restart alone.
    target->steps.clear();
    events->heard.clear();
    ASSERT_EQ(player->Play(first.get(), 0), S_OK);
    ASSERT_EQ(player->Play(second.get(), Kymar::IMacroPlayer::kRestart), S_OK);
    EXPECT_EQ(target->steps, (Steps_t{7, 8})) << "the stopped macro's waiting dialog step is dropped";
    // The first pair belongs to the macro that was cut short, the second to the one that replaced
    // it and played to its end.
    EXPECT_EQ(events->Events(), (Steps_t{28, 29, 28, 29}));
}

// Deferral depends on where the player is running: a dialog step met inside Play is held back,
// while one met in a tick is sent straight away.
TEST_F(MacroPlayerTest, DialogStepsWaitForTheTimerAndAPauseStepDelaysTheNext)
{
    // Both flags must behave alike. The target is added in each pass because the play before it
    // let the target go.
    for (ULONG deferred : {Kymar::kMsgDialog, Kymar::kMsgDeferred}) {
        player->AddMessageHandler(target.get());
        target->steps.clear();
        auto macro = Container({{1, 0}, {2, deferred}, {3, 0}});
        player->Play(macro.get(), 0);
        EXPECT_EQ(target->steps, (Steps_t{1})) << "never inside Play: " << deferred;
        EXPECT_EQ(Timer(), 0u) << "the next tick comes as soon as the loop runs";
        // Timer() gives 0 for no timer too, so the interval is what shows that a tick is really
        // due.
        ASSERT_TRUE(player->Scheduler()->Interval() == 0);
        player->Tick();
        EXPECT_EQ(target->steps, (Steps_t{1, 2, 3}));
    }

    // From the timer a dialog step goes at once; a 0x80000 step makes the next wait 200 ms.
    player->AddMessageHandler(target.get());
    target->steps.clear();
    auto paced = Container({{1, Kymar::kMsgPauseAfter}, {2, Kymar::kMsgDialog}, {3, 0}});
    player->Play(paced.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1}));
    // The 200 ms come from step 1's pause flag. Step 2 is then met in the tick, so its dialog flag
    // adds no further delay and step 3 follows in the same tick.
    EXPECT_EQ(Timer(), 200u);
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2, 3}));
    EXPECT_FALSE(player->Playing());
}

// Wait is called while step 1 is still being sent, and must keep step 2 back once that dispatch
// returns.
TEST_F(MacroPlayerTest, AnOpenEndedWaitHoldsUntilResumeAndShowsItsProgress)
{
    target->onStep = [this](uint16_t n) {
        if (n == 1)
            player->Wait(-1, Kel::String(u"Waiting for the user"));
    };
    auto macro = Steps({1, 2});
    player->Play(macro.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1}));
    VARIANT_BOOL waiting = VARIANT_FALSE;
    player->IsWaiting(&waiting);
    EXPECT_EQ(waiting, VARIANT_TRUE);
    EXPECT_FALSE(TimerSet()) << "no tick ends an open-ended wait";
    double percent = 0;
    player->GetWaitProgress(&percent);
    // Without a length there is no share to work out, so a full 100 is given.
    EXPECT_EQ(percent, 100.0);
    EXPECT_EQ(progress, (std::vector<std::string>{"wait"}));

    player->Resume();
    // Resume sends nothing itself; it sets a 200 ms timer, and the tick after it plays step 2.
    EXPECT_EQ(Timer(), 200u);
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    // "end wait" comes from ending the wait, "close" from the macro being over.
    EXPECT_EQ(progress, (std::vector<std::string>{"wait", "end wait", "close"}));
}

// The timer is set to the whole length of the wait, so one tick is enough to end it.
TEST_F(MacroPlayerTest, ATimedWaitReportsItsShareAndEndsAtTheNextTick)
{
    target->onStep = [this](uint16_t n) {
        if (n == 1)
            player->Wait(2000, Kel::String(u"Two seconds"));
    };
    auto macro = Steps({1, 2});
    player->Play(macro.get(), 0);
    EXPECT_EQ(Timer(), 2000u);
    now += 500;
    double percent = 0;
    player->GetWaitProgress(&percent);
    // 500 of 2000 ms have passed: 25 percent.
    EXPECT_DOUBLE_EQ(percent, 25.0);
    // 500 + 1600 = 2100 ms since the wait began, which is past its 2000.
    now += 1600;
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
}

// The clock is not moved, so the five seconds have not run out and only the key can end the play.
TEST_F(MacroPlayerTest, EscapeStopsAWaitingMacroAtTheNextTickAndClosesItsWindow)
{
    TWindow window(nullptr, u"keys");
    window.Create();
    GetAsyncKeyState(int(VK_ESCAPE)); // forget earlier presses
    target->onStep = [this](uint16_t n) {
        if (n == 1)
            player->Wait(5000, Kel::String(u"Five seconds"));
    };
    auto macro = Steps({1, 2});
    player->Play(macro.get(), 0);
    ASSERT_TRUE(player->Playing());
    ASSERT_TRUE(SimulateKey(window.GetHandle(), VK_ESCAPE));
    player->Tick();
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(target->steps, (Steps_t{1}));
    // A stopped wait closes the window without an "end wait" before it.
    EXPECT_EQ(progress, (std::vector<std::string>{"wait", "close"}));
    EXPECT_EQ(events->Events(), (Steps_t{28, 29}));
}

// Repeats its block a number of passes and notes the pass words it was asked with.
class Passes final : public SingleThreadComObject<Kymar::IMacroBlockTerminationCondition> {
public:
    // The count is of whole passes. With 2, the opening question leaves 2 and gets yes, the end of
    // the first pass leaves 1 and gets yes, the end of the second leaves 0 and gets no: two
    // passes, three questions. With 0 the opening question already gets no.
    explicit Passes(int count) : m_left(count) {}
    std::vector<int32_t> repeats;
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override
    {
        repeats.push_back(pass);
        // The opening question comes before any step has played, so it must not use up a pass.
        if (pass != Kymar::kOpeningPass)
            --m_left;
        *more = m_left > 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Agrees to each step, so a block with this condition ends at a pass end or by a break.
    HRESULT ShouldContinue(int32_t, VARIANT_BOOL* more) override { return *more = VARIANT_TRUE, S_OK; }

private:
    int m_left;
};

// Step 1 opens the outer block, 10 opens the inner one and 20 breaks it, so 21 is not sent and
// play goes on at 11.
TEST_F(MacroPlayerTest, BreakingANestedBlockEndsOnlyItAndTheOuterConditionSeesItOnce)
{
    auto inner = Steps({20, 21});
    auto outer = Steps({10, 11});
    Kel::COMPtr<Passes> outerPasses;
    outerPasses.Attach(new Passes(2));
    target->onStep = [&](uint16_t n) {
        if (n == 10)
            player->PushBlock(inner.get(), nullptr);
        if (n == 20)
            player->BreakBlock();
    };
    auto macro = Steps({1, 2});
    // The capture copies the handler set above before the assignment replaces it, so base still
    // deals with 10 and 20 while this one adds step 1.
    target->onStep = [&, base = target->onStep](uint16_t n) {
        if (n == 1)
            player->PushBlock(outer.get(), outerPasses.get());
        base(n);
    };
    player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget);
    // Each outer pass opens the inner block, which is left at its first step.
    EXPECT_EQ(target->steps, (Steps_t{1, 10, 20, 11, 10, 20, 11, 2}));
    // The opening question and two pass ends.
    ASSERT_EQ(outerPasses->repeats.size(), 3u);
    EXPECT_EQ(outerPasses->repeats[0], Kymar::kOpeningPass);
    // Bit 30 reaches the outer block at the fetch after the break, not at its pass ends.
    EXPECT_EQ(outerPasses->repeats[1] & int32_t(Kymar::kBlockBrokenFlag), 0);
    EXPECT_EQ(outerPasses->repeats[2] & int32_t(Kymar::kBlockBrokenFlag), 0);
}

// Notes the pass word of every ShouldContinue.
class Continues final : public SingleThreadComObject<Kymar::IMacroBlockTerminationCondition> {
public:
    std::vector<int32_t> asked;
    // One pass.
    HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) override
    {
        // The assignment binds tighter than the comma: more is set first, then S_OK is returned.
        return *more = pass == Kymar::kOpeningPass ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
    }
    HRESULT ShouldContinue(int32_t pass, VARIANT_BOOL* more) override
    {
        asked.push_back(pass);
        return *more = VARIANT_TRUE, S_OK;
    }
};

// The condition is asked before each of the three outer steps, and the word for the step after the
// break carries the broken flag.
TEST_F(MacroPlayerTest, TheStepAfterABreakTellsTheEnclosingBlockOnce)
{
    auto inner = Steps({20, 21});
    auto outer = Steps({10, 11, 12});
    Kel::COMPtr<Continues> outerCondition;
    outerCondition.Attach(new Continues);
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            player->PushBlock(outer.get(), outerCondition.get());
        if (n == 10)
            player->PushBlock(inner.get(), nullptr);
        if (n == 20)
            player->BreakBlock();
    };
    auto macro = Steps({1});
    player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget);
    EXPECT_EQ(target->steps, (Steps_t{1, 10, 20, 11, 12}));
    ASSERT_EQ(outerCondition->asked.size(), 3u);
    EXPECT_EQ(outerCondition->asked[0], 0);
    // An exact match: the pass number is still 0, so the flag is the only bit set.
    EXPECT_EQ(outerCondition->asked[1], int32_t(Kymar::kBlockBrokenFlag)) << "the fetch of 11 follows the break";
    EXPECT_EQ(outerCondition->asked[2], 0) << "only once";
}

// A container of another kind, whose enumerator only fetches with a reference each.
class FetchOnlyContainer final : public SingleThreadComObject<IMessageContainer> {
public:
    explicit FetchOnlyContainer(Kel::COMPtr<IMessageContainer> list) : m_list(std::move(list)) {}
    // Copies the list into counted pointers and hands out an enumerator over that copy, so it does
    // not depend on the inner list's own enumerator.
    HRESULT EnumMessages(IEnumMessages** messages) override
    {
        std::vector<Kel::COMPtr<IMessage>> items;
        Kel::COMPtr<IEnumMessages> all;
        m_list->EnumMessages(all.ClearForOutput());
        IMessage* message = nullptr;
        ULONG fetched = 0;
        while (all->Next(1, &message, &fetched) == S_OK && fetched == 1) {
            // The new entry takes its own reference, so the one that came with Next is released
            // right after; otherwise each message would leak.
            items.emplace_back(message);
            message->Release();
        }
        *messages = Enumerator<IEnumMessages, Kel::COMPtr<IMessage>, InterfaceCopy<IMessage>>::Create(std::move(items));
        return S_OK;
    }
    HRESULT AddMessage(IMessage* message) override { return m_list->AddMessage(message); }
    HRESULT RemoveAll() override { return m_list->RemoveAll(); }
    HRESULT CloneAggregated(IUnknown**, IUnknown*) override { return E_NOTIMPL; }
    HRESULT Clone(IMessageContainer**) override { return E_NOTIMPL; }
    HRESULT GetCount(ULONG* count) override { return m_list->GetCount(count); }

private:
    Kel::COMPtr<IMessageContainer> m_list;
};

// First a repeated block inside a macro, both of the fetch-only kind; then a macro that loses its
// last outside reference while it plays.
TEST_F(MacroPlayerTest, BlocksOfAnyContainerPlayAlikeAndAStepMayEndTheLastHoldOnItsMacro)
{
    Kel::COMPtr<IMessageContainer> repeated;
    repeated.Attach(new FetchOnlyContainer(Steps({10, 11})));
    Kel::COMPtr<Passes> twice;
    twice.Attach(new Passes(2));
    Kel::COMPtr<IMessageContainer> macro;
    macro.Attach(new FetchOnlyContainer(Steps({1, 2})));
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            player->PushBlock(repeated.get(), twice.get());
    };
    player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget);
    EXPECT_EQ(target->steps, (Steps_t{1, 10, 11, 10, 11, 2}));

    // The player alone holds the macro when its step stops it: the macro, its steps and the
    // block stack go while the step is still being sent.
    target->steps.clear();
    player->AddMessageHandler(target.get());
    // Step 1 drops the test's reference, leaving the player's, and step 2's Stop drops that too,
    // while step 2 is still being sent.
    Kel::COMPtr<IMessageContainer> alone = Steps({1, 2, 3});
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            alone.Reset();
        if (n == 2)
            player->Stop();
    };
    // A plain pointer, so that the test holds no second reference; it must not be used once Play
    // has returned.
    IMessageContainer* played = alone.get();
    player->Play(played, Kymar::IMacroPlayer::kNoBudget);
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->Dispatching());
}

// A refused opening pass is not an error: the block is skipped and step 2 of the macro follows.
TEST_F(MacroPlayerTest, ABlockWhoseConditionRefusesTheFirstPassPlaysNothing)
{
    auto block = Steps({10, 11});
    Kel::COMPtr<Passes> none;
    none.Attach(new Passes(0));
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            player->PushBlock(block.get(), none.get());
    };
    auto macro = Steps({1, 2});
    player->Play(macro.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    EXPECT_EQ(none->repeats, (std::vector<int32_t>{Kymar::kOpeningPass}));
}

// PushBlock refuses a container that is already playing, and also one that would nest too deep.
// Each refusal is reported once and play goes on.
TEST_F(MacroPlayerTest, AMacroThatCallsItselfIsRefusedOnceAndPlayGoesOn)
{
    auto macro = Steps({1, 2});
    target->onStep = [&](uint16_t n) {
        if (n == 1) {
            EXPECT_EQ(player->PushBlock(macro.get(), nullptr), E_FAIL);
        }
    };
    player->Play(macro.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    EXPECT_EQ(refusals, 1);

    // Distinct containers nest only so deep.
    std::vector<Kel::COMPtr<IMessageContainer>> blocks;
    // Forty is more than the limit of 32, so the depth check is reached before the blocks run out.
    // The vector keeps them distinct and alive.
    for (int i = 0; i < 40; ++i)
        blocks.push_back(Steps({1}));
    size_t next = 0;
    refusals = 0;
    target->steps.clear();
    target->onStep = [&](uint16_t) {
        if (next < blocks.size())
            player->PushBlock(blocks[next++].get(), nullptr);
    };
    player->AddMessageHandler(target.get());
    auto start = Steps({1});
    player->Play(start.get(), Kymar::IMacroPlayer::kNoBudget);
    // Each block's step opens the next until 32 are open; the refused one's step never plays.
    EXPECT_EQ(target->steps.size(), MacroPlayer::kMaxDepth);
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(player->Playing());
}

// Slices are cut by time, not by number of steps, and the slice inside Play is longer than that of
// a tick.
TEST_F(MacroPlayerTest, ALongMacroPlaysInSlicesWithAGapAfterEach)
{
    // Each step takes 10 ms.
    target->onStep = [this](uint16_t) { now += 10; };
    std::vector<std::pair<uint16_t, ULONG>> many;
    for (uint16_t n = 1; n <= 100; ++n)
        many.emplace_back(n, 0);
    auto macro = Container(many);
    player->Play(macro.get(), 0);
    // The budget is looked at between steps: 21 steps pass 200 ms.
    EXPECT_EQ(target->steps.size(), 21u);
    EXPECT_EQ(Timer(), 200u);
    EXPECT_EQ(progress, (std::vector<std::string>{})) << "made once play goes on from the timer";
    // The log notes waits and closing, not creation, so only this shows that a progress window
    // exists.
    ASSERT_NE(player->Progress(), nullptr);
    player->Tick();
    // By the same rule 11 more steps go out, as 110 ms is the first total over 100: 21 + 11 = 32.
    EXPECT_EQ(target->steps.size(), 32u) << "100 ms a tick";
    // The 68 steps left take seven ticks, six of 11 steps and one of 2.
    while (player->Playing())
        player->Tick();
    EXPECT_EQ(target->steps.size(), 100u);
    EXPECT_EQ(progress, (std::vector<std::string>{"close"}));

    // Without a budget it all plays inside Play.
    player->AddMessageHandler(target.get());
    target->steps.clear();
    player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget);
    EXPECT_EQ(target->steps.size(), 100u);
}

// The dispatching mark must be cleared on the way out of a throw too, and the player must be
// usable again after a Stop.
TEST_F(MacroPlayerTest, AThrowingStepLeavesThePlayerNotDispatching)
{
    target->onStep = [](uint16_t n) {
        if (n == 1)
            throw std::runtime_error("step failed");
    };
    auto macro = Steps({1, 2});
    // The test accepts both outcomes, an exception that leaves Play and one that is held inside;
    // the state afterwards is what counts.
    try {
        player->Play(macro.get(), 0);
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(player->Dispatching());
    // Ends whatever the failed play left open, so that the next Play starts afresh and is not
    // queued behind it.
    player->Stop();
    target->onStep = nullptr;
    target->steps.clear();
    player->AddMessageHandler(target.get());
    player->Play(macro.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
}

// Paused until the test says; polled or resuming itself.
class Awaited final : public SingleThreadComObject<Kymar::IMacroPlayerPauseCondition> {
public:
    // kPoll makes the player ask IsPaused at its ticks; 0 means that someone must call Resume.
    explicit Awaited(int32_t flags) : m_flags(flags) {}
    bool paused = true;
    int detached = 0;
    HRESULT GetFlags(int32_t* flags) override { return *flags = m_flags, S_OK; }
    HRESULT GetDescription(Kel::String* text) override { return *text = Kel::String(u"Waiting"), S_OK; }
    HRESULT Detach() override { return ++detached, S_OK; }
    int32_t IsPaused() override { return paused ? 1 : 0; }

private:
    int32_t m_flags;
};

TEST_F(MacroPlayerTest, APolledPauseEndsAtTheFirstTickAfterItsEvent)
{
    Kel::COMPtr<Awaited> polled;
    polled.Attach(new Awaited(Kymar::IMacroPlayerPauseCondition::kPoll));
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            player->SetPauseCondition(polled.get());
    };
    auto macro = Steps({1, 2});
    player->Play(macro.get(), 0);
    EXPECT_EQ(progress, (std::vector<std::string>{"pause"}));
    // The condition still says paused, so this tick sends nothing.
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1}));
    polled->paused = false;
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    // The player detaches from the condition once when the pause is over.
    EXPECT_EQ(polled->detached, 1);

    // One that resumes by itself stops the timer meanwhile.
    Kel::COMPtr<Awaited> self;
    self.Attach(new Awaited(0));
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            player->SetPauseCondition(self.get());
    };
    target->steps.clear();
    player->AddMessageHandler(target.get());
    player->Play(macro.get(), 0);
    EXPECT_FALSE(TimerSet());
    // The condition still has paused set to true here, so Resume alone ends a pause of this kind.
    player->Resume();
    EXPECT_EQ(Timer(), 200u);
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
}

TEST_F(MacroPlayerTest, TheClassObjectIsFoundThroughTheFramework)
{
    Kel::COMPtr<Kymar::IMacroPlayer> found = Kymar::GetMacroPlayer();
    // The cast picks the same interface of the object, so that two like pointers are compared.
    EXPECT_EQ(found.get(), static_cast<Kymar::IMacroPlayer*>(player));
    TQuonId id = 0;
    player->GetClassId(&id);
    EXPECT_EQ(id, 0x80000015u);
    BSTR name = nullptr;
    player->GetClassName(&name);
    EXPECT_EQ(std::u16string(name), u"MacroPlayer");
    // The name is handed to the caller, who must free it.
    SysFreeString(name);
}

} // namespace
