// A run with the real sampling thread against the simulated unit streaming in real time: the
// window's messages each cycle, the samples in order in the rings, the stop that drains every
// channel, the unit's aborts, and a thread that will not end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/SamplingThreads.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/SamplingRig.h"
#include "hardware/unit/SError.h"

namespace {

using namespace std::chrono_literals;

// Owns one enumerator on a ring. It is given back with Release and not with delete, and copying is
// disabled because a second owner would release it again.
class SamplingThreadReader {
public:
    explicit SamplingThreadReader(TVRingBuffer& ring) : m_reader(new TVRingBufferEnum(ring)) {}
    ~SamplingThreadReader() { m_reader->Release(); }
    SamplingThreadReader(const SamplingThreadReader&) = delete;
    SamplingThreadReader& operator=(const SamplingThreadReader&) = delete;
    // Appends everything waiting in the ring. A chunk that is not full means the ring has been
    // emptied for now: 1300 waiting samples come as 512, 512 and 276, while exactly 1024 need a
    // third call that fetches nothing.
    void TakeInto(std::vector<int16_t>& values)
    {
        int16_t chunk[512];
        int32_t fetched = 0;
        do {
            m_reader->Next(512, chunk, &fetched);
            values.insert(values.end(), chunk, chunk + fetched);
        } while (fetched == 512);
    }
    uint64_t Lost() const { return m_reader->LostSamples(); }

private:
    TVRingBufferEnum* m_reader;
};

class LiveRun : public testing::Test {
protected:
    LiveRun()
    {
        SamplingRig::Options options;
        options.analogInputs = 4;
        options.digitalInput = false;
        rig = std::make_unique<SamplingRig>(options);
        for (int i = 0; i < 4; ++i)
            rig->AddChannel(i, i, 1000);
        // Just a non-null value: a run started without a window gets no sampling thread, and these
        // tests need one.
        rig->window = reinterpret_cast<HWND>(0x10);
        rig->streaming->StreamInRealTime(true);
    }
    // Polls every 5 ms on the steady clock. The condition is looked at before the time, so it runs
    // at least once, and it may do work of its own, as the first test does when it empties the
    // rings in it.
    template <typename Condition>
    static bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Run messages are told apart by wParam: kNewSamples for a cycle, or the error number, such as
    // 3 or 4, when the unit aborts.
    std::vector<SamplingRig::Posted> Posted(uintptr_t wParam) const
    {
        std::vector<SamplingRig::Posted> posted;
        for (const SamplingRig::Posted& message : rig->PostedMessages())
            if (message.message == SamplingMessages::kRunMessage && message.wParam == wParam)
                posted.push_back(message);
        return posted;
    }

    // Declared before the rig and so destroyed after it: the catcher is still there while the rig
    // shuts down.
    BootLogCatcher bootLog;
    std::unique_ptr<SamplingRig> rig;
};

TEST_F(LiveRun, AOneKilohertzRunFillsTheRingsInOrderEachCycleAndTheStopDrainsIt)
{
    // The readers exist before the run starts, so the comparison below can count from sample 0.
    std::vector<std::unique_ptr<SamplingThreadReader>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::make_unique<SamplingThreadReader>(*rig->InChannelRing(i)));
    ASSERT_EQ(rig->handler->StartRun(0), 1);
    ASSERT_TRUE(rig->IsSampling());
    std::vector<std::vector<int16_t>> values(4);
    // Reading while waiting keeps the rings from filling up. Only the last channel is waited for;
    // the others may hold slightly different counts, which is why each is later checked over its
    // own length.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < 4; ++i)
            readers[static_cast<size_t>(i)]->TakeInto(values[static_cast<size_t>(i)]);
        return values[3].size() >= 400;
    }));
    EXPECT_EQ(rig->handler->SamplingChannelCount(), 4);

    // Taken before the stop, so that messages posted while the stop drains the channels can be
    // left out of the cycle timing.
    const uint32_t stopAt = CurrentDriverClock().Milliseconds();
    EXPECT_TRUE(rig->handler->StopRun());
    EXPECT_FALSE(rig->handler->HasSamplingThread());
    EXPECT_EQ(rig->handler->SamplingChannelCount(), 0);
    EXPECT_FALSE(rig->IsSampling());
    EXPECT_FALSE(rig->streaming->Running());
    // With the run already ended, a second stop has nothing to do and says so.
    EXPECT_FALSE(rig->handler->StopRun());

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::vector<int16_t>& channel = values[static_cast<size_t>(i)];
        // Fetches what the stop drained into the ring. The samples are then compared by their
        // index from the start of the run, so one lost or doubled sample would shift all that
        // follow. The simulated channels count from 1, the rings from 0.
        readers[static_cast<size_t>(i)]->TakeInto(channel);
        EXPECT_EQ(readers[static_cast<size_t>(i)]->Lost(), 0u);
        for (size_t k = 0; k < channel.size(); ++k)
            ASSERT_EQ(channel[k], SimulatedSampling::DefaultSample(static_cast<int16_t>(i + 1), k)) << k;
    }
    // Each cycle of the run tells the window once, and no cycle is shorter than 50 ms: a
    // message follows each pass, which takes up to 25 ms of the cycle.
    std::vector<uint32_t> cycles;
    // The signed difference keeps the order right when the millisecond counter wraps: a stop at 5
    // and a message at 0xFFFFFFFB give 10, still before the stop.
    for (const SamplingRig::Posted& message : Posted(SamplingMessages::kNewSamples))
        if (static_cast<int32_t>(stopAt - message.at) > 0)
            cycles.push_back(message.at);
    ASSERT_GE(cycles.size(), 4u);
    // A message may come late in the first cycle and early in the last, so one pass is taken off
    // the whole span, and 1 ms for rounding. Eight messages must span at least 7 * 50 - 25 - 1 =
    // 324 ms.
    EXPECT_GE(cycles.back() - cycles.front(), (cycles.size() - 1) * SamplerS::kCycleMs - DataHandler::kPassMs - 1);
    // The same allowance for a single pair: neighbours are at least 50 - 25 - 1 = 24 ms apart.
    for (size_t k = 1; k < cycles.size(); ++k)
        EXPECT_GE(cycles[k] - cycles[k - 1], SamplerS::kCycleMs - DataHandler::kPassMs - 1) << k;
    // A stopped run ends with no error message.
    EXPECT_TRUE(Posted(0).empty());
}

TEST_F(LiveRun, AnAbortOfTheUnitEndsTheRunWithItsErrorAndLine)
{
    const struct {
        int16_t code;
        uintptr_t error;
        const char16_t* line;
    } cases[] = {{-108, 3, u"Sampling stopped. Dravex mem full"}, {-114, 4, u"Sampling stopped. Dravex cpu overload"}};
    // Both cases use the same rig, so the second also shows that a run can start again after an
    // abort and a stop. Posted messages are not cleared between them; the differing error numbers
    // keep the first case's message from satisfying the second wait.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(rig->handler->StartRun(0), 1);
        // The abort is sent only once all four channels have reported their start.
        ASSERT_TRUE(WaitFor([&] { return rig->handler->SamplingChannelCount() == 4; }));
        rig->streaming->Abort(c.code);
        ASSERT_TRUE(WaitFor([&] { return !Posted(c.error).empty(); }));
        EXPECT_EQ(rig->handler->Error(), static_cast<int32_t>(c.error));
        EXPECT_EQ(rig->handler->LastAbortCode(), c.code);
        const auto lines = bootLog.Texts();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::u16string(c.line)), lines.end());
        // An abort ends the sampling but leaves the thread object in the handler; the stop still
        // has a run to finish and returns true.
        EXPECT_TRUE(rig->handler->StopRun());
        EXPECT_FALSE(rig->handler->HasSamplingThread());
        bootLog.Clear();
    }
}

TEST_F(LiveRun, AWatchedInputReportsItsExtremesEach25MsUntilTheStop)
{
    // A ramp from -50 at index 0 to 49 at index 99, then again from -50: any 100 samples in a row
    // hold both extremes.
    rig->streaming->SetSampleSource([](int16_t, uint64_t index) { return int16_t(int(index % 100) - 50); });
    // Disabled beforehand, so that the last check shows the transfer is left as it was found.
    rig->path.Transfer(1)->SetEnabled(false);
    ASSERT_TRUE(rig->handler->StartMonitoring(1));
    EXPECT_TRUE(rig->IsSampling());
    EXPECT_EQ(rig->liveBufferSeconds, 10);
    const auto levels = [&] {
        std::vector<SamplingRig::Posted> posted;
        for (const SamplingRig::Posted& message : rig->PostedMessages())
            if (message.message == SamplingMessages::kLevelMessage)
                posted.push_back(message);
        return posted;
    };
    ASSERT_TRUE(WaitFor([&] { return levels().size() >= 4; }));
    const SamplingRig::Posted last = levels().back();
    EXPECT_EQ(last.wParam, 0u);
    // The highest value is in the upper 16 bits and the lowest in the lower: 49 and -50 make
    // 0x0031FFCE. The casts to int16_t bring the sign back.
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(last.lParam) >> 16), 49);
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(last.lParam) & 0xFFFF), -50);

    EXPECT_TRUE(rig->handler->StopRun());
    EXPECT_FALSE(rig->handler->HasLevelThread());
    EXPECT_FALSE(rig->IsSampling());
    EXPECT_FALSE(rig->path.Transfer(1)->Enabled());
}

TEST_F(LiveRun, MonitoringNeedsAConnectedIdleUnitWithAWindow)
{
    // Each step breaks one condition with the earlier ones restored, so the error code belongs to
    // that condition alone.
    rig->connected = false;
    EXPECT_FALSE(rig->handler->StartMonitoring(0));
    EXPECT_EQ(rig->errorCode, SError::CommsError);
    rig->connected = true;
    rig->SetSampling(true);
    EXPECT_FALSE(rig->handler->StartMonitoring(0));
    EXPECT_EQ(rig->errorCode, SError::AlreadySampling);
    rig->SetSampling(false);
    rig->window = nullptr;
    EXPECT_FALSE(rig->handler->StartMonitoring(0));
    EXPECT_EQ(rig->errorCode, SError::NoNotifyHandle);
    EXPECT_FALSE(rig->handler->HasLevelThread());
}

// A thread that ends only when told by the test, whatever it is asked.
class Stubborn : public TThread {
public:
    explicit Stubborn(std::atomic<int>& uses) : m_uses(uses) {}
    // The wait has to be here and not in the base class: Run uses members of this class, which are
    // gone by the time a base destructor runs. It blocks until release is set.
    ~Stubborn() override { WaitForExit(); }
    std::atomic<bool> release{false};

protected:
    int Run() override
    {
        while (!release.load()) {
            ++m_uses;
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }

private:
    std::atomic<int>& m_uses;
};

TEST(StopThread, AThreadThatWillNotEndIsLoggedAndKeptAliveWithWhatItUses)
{
    BootLogCatcher bootLog;
    auto uses = std::make_unique<std::atomic<int>>(0);
    std::unique_ptr<TThread> slot = std::make_unique<Stubborn>(*uses);
    // StopThread empties the slot, so the test keeps its own pointer to release the thread later.
    auto* thread = static_cast<Stubborn*>(slot.get());
    ASSERT_TRUE(slot->Start());
    std::vector<std::unique_ptr<TThread>> abandoned;
    // The 50 ms run out, and the thread object moves to the abandoned list instead of being
    // destroyed under a running thread.
    StopThread(slot, abandoned, 50);
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_EQ(bootLog.Texts(), std::vector<std::u16string>{u"*** Timed out waiting for sampling thread to terminate"});
    // A counter that still grows shows that the thread runs on and that what it refers to is still
    // there.
    const int before = uses->load();
    std::this_thread::sleep_for(20ms);
    EXPECT_GT(uses->load(), before);
    // The order matters: without the release, clearing the list would wait forever in the
    // destructor, and the counter may go only after the thread has ended.
    thread->release = true;
    abandoned.clear();
    uses.reset();

    // A thread that ends is deleted without a line.
    std::atomic<int> more{0};
    slot = std::make_unique<Stubborn>(more);
    // Released before it starts, so Run returns at once and the 5000 ms are only an upper limit.
    static_cast<Stubborn*>(slot.get())->release = true;
    ASSERT_TRUE(slot->Start());
    bootLog.Clear();
    StopThread(slot, abandoned, 5000);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(abandoned.empty());
    EXPECT_TRUE(bootLog.Texts().empty());
}

} // namespace
