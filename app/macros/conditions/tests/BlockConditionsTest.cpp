/*
 * Plays small numbered macros through a real MacroPlayer and checks how often blocks repeat and
 * how a pause ends. The fixture gives the player a StepLog whose onStep hook runs as a step is
 * played; from there a test pushes another block or sets a pause condition, and afterwards it
 * compares the logged step numbers with the expected ones. The tick source is fixed at 1000 and
 * the progress display is a stub, so a paused macro moves on when the test calls Tick().
 */
#include "app/macros/conditions/BlockConditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/macros/player/MacroPlayer.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "framework/client/QuonSubject.h"
#include "framework/client/messages/MessageClassIds.h"

namespace {

using namespace macros_test;
using Kymar::MacroPlayer;
using Steps_t = std::vector<uint16_t>;

class Progress final : public SingleThreadComObject<Kymar::IMacroPlayerProgress> {
public:
    HRESULT Step() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT ShowWait(VARIANT_BOOL, const Kel::String&) override { return S_OK; }
    HRESULT EndWait() override { return S_OK; }
};

// A unit that tells its observers when sampling starts and stops.
class FakeUnit final : public QuonSubject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The comma expression clears the out pointer first and then returns E_NOINTERFACE.
        if (riid != IUnknown::iid && riid != ISubject::iid)
            return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<ISubject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts down without deleting, because the unit lives on the test's stack. The count starts
    // at 1 for the test itself, so finding 1 again later shows that the observers gave their
    // references back.
    ULONG Release() override { return --refs; }

    void Tell(bool now)
    {
        // The flag changes before the observers are told, so one that asks for the state during
        // the notice reads the new value.
        sampling = now;
        uint8_t data[4] = {uint8_t(now ? 1 : 0), 0, 0, 0};
        NotifyObservers(KymarIds::DravexSamplingStateEventId(), data);
    }

    ULONG refs = 1;
    bool sampling = false;
};

class BlockConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestFramework();
        target.Attach(new StepLog);
        player = Kymar::CreateMacroPlayer(nullptr, target.get(), nullptr);
        player->SetTickSource([] { return 1000u; });
        player->SetProgressMaker([](TWindow*, Kymar::IMacroPlayer*) { return new Progress; });
    }
    void TearDown() override
    {
        // The player leaves the factory while this reference still keeps it alive; after Release()
        // the pointer must not be used.
        if (IObjectFactory* factory = GetObjectFactory())
            factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
        player->Release();
    }
    // Called from onStep while Play() is still running, so the block starts after the step that
    // asked for it and before the caller's next one.
    void Push(IMessageContainer* block, Kymar::IMacroBlockTerminationCondition* condition)
    {
        Kel::COMPtr<Kymar::IMacroBlockTerminationCondition> held(condition);
        EXPECT_EQ(player->PushBlock(block, held.get()), S_OK);
    }
    size_t Count(uint16_t n) const { return size_t(std::count(target->steps.begin(), target->steps.end(), n)); }

    Kel::COMPtr<StepLog> target;
    MacroPlayer* player = nullptr;
};

TEST_F(BlockConditionsTest, ARepeatCountPlaysItsBlockThatOftenAndNestedCountsMultiply)
{
    struct Case {
        uint32_t count;
        size_t passes;
    };
    // With a count of 3, steps 5 and 6 are each logged three times. A count of 0 skips the block
    // altogether, and step 2 still follows.
    for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{0, 0}}) {
        auto block = Steps({5, 6});
        target->steps.clear();
        target->onStep = [&](uint16_t n) {
            if (n == 1)
                Push(block.get(), new Kymar::RepeatNTermination(c.count));
        };
        player->AddMessageHandler(target.get());
        auto macro = Steps({1, 2});
        ASSERT_EQ(player->Play(macro.get(), 0), S_OK);
        EXPECT_EQ(Count(5), c.passes) << c.count;
        EXPECT_EQ(Count(6), c.passes) << c.count;
        EXPECT_EQ(target->steps.back(), 2) << "the caller goes on after the block";
    }

    // A repeat of 2 inside a repeat of 4.
    auto outer = Steps({4, 9});
    auto inner = Steps({5});
    target->steps.clear();
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            Push(outer.get(), new Kymar::RepeatNTermination(4));
        // Step 4 comes round four times and pushes a new condition each time, so the inner count
        // starts over: 4 x 2 = 8 plays of step 5, against 4 of step 9.
        if (n == 4)
            Push(inner.get(), new Kymar::RepeatNTermination(2));
    };
    player->AddMessageHandler(target.get());
    auto macro = Steps({1});
    ASSERT_EQ(player->Play(macro.get(), 0), S_OK);
    EXPECT_EQ(Count(5), 8u);
    EXPECT_EQ(Count(9), 4u);
}

TEST_F(BlockConditionsTest, AMacroCalledOncePlaysBetweenTheCallersSteps)
{
    auto called = Steps({7, 8});
    target->onStep = [&](uint16_t n) {
        if (n == 1)
            Push(called.get(), new Kymar::PlayOnce);
    };
    auto macro = Steps({1, 2});
    ASSERT_EQ(player->Play(macro.get(), 0), S_OK);
    EXPECT_EQ(target->steps, (Steps_t{1, 7, 8, 2}));
}

TEST_F(BlockConditionsTest, APauseWhileSamplingEndsWhenTheUnitStopsOrIsFoundStopped)
{
    FakeUnit unit;
    // Prepares one run: at step 1 the hook sets a restarter that can learn of the end of sampling
    // in two ways, from the unit's notice or by asking the lambda for the current state.
    auto pauseAt1 = [&] {
        target->onStep = [&](uint16_t n) {
            if (n != 1)
                return;
            Kel::COMPtr<Kymar::IMacroPlayerPauseCondition> pause;
            pause.Attach(Kymar::MacroPlayerRestarter::Create(
                [&unit](bool* sampling) { return *sampling = unit.sampling, S_OK; }, &unit, player,
                Kel::String(u"waits for sampling")));
            player->SetPauseCondition(pause.get());
        };
        target->steps.clear();
        player->AddMessageHandler(target.get());
    };
    auto macro = Steps({1, 2});

    // Nothing samples: the next tick goes on.
    pauseAt1();
    player->Play(macro.get(), 0);
    EXPECT_EQ(target->steps, (Steps_t{1}));
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));

    // The unit tells that it stopped.
    unit.sampling = true;
    pauseAt1();
    player->Play(macro.get(), 0);
    // This tick finds the unit sampling and must leave the pause in place.
    player->Tick();
    unit.Tell(true);
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1})) << "still sampling";
    unit.Tell(false);
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    EXPECT_EQ(unit.refs, 1u) << "the pause let the unit go";

    // The unit stops without telling: the look on the next tick finds it.
    unit.sampling = true;
    pauseAt1();
    player->Play(macro.get(), 0);
    player->Tick();
    // Sets the flag directly, without Tell(), so no observer hears of the change.
    unit.sampling = false;
    player->Tick();
    EXPECT_EQ(target->steps, (Steps_t{1, 2}));
    EXPECT_EQ(unit.refs, 1u);
}

} // namespace
