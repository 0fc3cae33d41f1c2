// Starting, running and stopping a unit's sampling run through its controller: the start
// checks, arming, the timer's hand-over of ticks, the unit's notifications and every way a run
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/acquisition_ui/controller/ControllerTexts.h"
#include "app/acquisition_ui/controller/tests/ControllerFixture.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/interfaces/IHeap.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace controller_test;
using C = DataAcquisitionController;

// Builds the text expected in a box by wrapping with the controller's own width constant, so the
// comparisons do not depend on where the lines happen to break.
std::u16string Wrapped(Kel::String text)
{
    text.WrapLines(C::kWrapWidth, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
    return std::u16string(text.View());
}

std::u16string Wrapped(UINT id) { return Wrapped(ControllerText(id)); }

bool StartsWith(const std::u16string& text, std::u16string_view start) { return text.rfind(start, 0) == 0; }

// The persistent heap of the disk buffer with a set amount of free space.
class SizedHeap final : public IHeap {
public:
    explicit SizedHeap(uint32_t available) : m_available(available) {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts, since the heaps live on the test's stack and must not be deleted through
    // Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void* Alloc(ULONG) override { return nullptr; }
    void Free(void*) override {}
    HRESULT IsFull() override { return 0; }
    // Fills in only the type and the free space; other fields stay as the caller left them.
    HRESULT GetStatus(HeapStatus* status) override
    {
        status->type = kHeapTypePersistent;
        status->available = m_available;
        return S_OK;
    }
    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override
    {
        *discardable = VARIANT_FALSE;
        return S_OK;
    }
    void* AttachOwner(void** owner) override { return owner ? *owner : nullptr; }
    void* LockPage(void* data) override { return data; }
    void UnlockPage(void*) override {}
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return S_OK; }
    HRESULT FlushBlock(void*, ULONG) override { return S_OK; }
    HRESULT GetFolder(Kel::String* folder) override
    {
        *folder = Kel::String(u"/buffers");
        return S_OK;
    }

private:
    uint32_t m_available;
};

// Installs a process-wide heap for one scope. The destructor sets null instead of the heap that
// was there before, so nested guards would not restore the outer one.
class HeapInstalled {
public:
    explicit HeapInstalled(IHeap* heap) { KelUtil::SetPersistentHeap(heap); }
    ~HeapInstalled() { KelUtil::SetPersistentHeap(nullptr); }
};

// ---- the start checks ------------------------------------------------------------------------------

TEST_F(ControllerTest, TheDiskBufferMustHoldTheMinimumToRecordButNotToMonitor)
{
    RecordAt(0.001);
    // Both amounts are refused, while exactly kDiskBufferMinimum starts further down, so the limit
    // itself counts as enough.
    for (const uint32_t free : {100000u, 255999u}) {
        SizedHeap heap(free);
        // Declared after its heap, so the global pointer is cleared before the heap is destroyed
        // at the end of each pass.
        HeapInstalled installed(&heap);
        boxes.clear();
        EXPECT_EQ(Start(), C::kStartRefused) << free;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(StartsWith(BoxTexts()[0], u"The disk buffer is full")) << free;
        EXPECT_NE(BoxTexts()[0].find(u"/buffers"), std::u16string::npos);
        EXPECT_EQ(boxes[0].boxId, C::kStartBoxId);
        EXPECT_EQ(boxes[0].caption, ControllerText(18672));
        // The check comes before arming, so a refused start leaves the unit untouched.
        EXPECT_EQ(unit.CountOf("prepare"), 0u);
        EXPECT_FALSE(controller->IsSampling());
    }
    SizedHeap enough(C::kDiskBufferMinimum);
    HeapInstalled installed(&enough);
    ASSERT_EQ(Start(), S_OK);
    controller->StopSampling();

    // Monitoring keeps nothing, so a full buffer does not stop it.
    SizedHeap full(100000);
    KelUtil::SetPersistentHeap(&full);
    controller->SetRecording(false);
    boxes.clear();
    EXPECT_EQ(Start(), S_OK);
    EXPECT_TRUE(boxes.empty());
    controller->StopSampling();
}

TEST_F(ControllerTest, NoChannelInUseIsShownOnceAndEndsIdle)
{
    // RecordAt is not called here, so no channel has been set to record when the run is started.
    EXPECT_EQ(Start(), C::kStartRefused);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Wrapped(18673)});
    // The caller's string receives the unwrapped text, while the box above shows the wrapped form.
    EXPECT_EQ(message, ControllerText(18673));
    EXPECT_EQ(observer.log.back(), "status Stopped");
    // The order matters: the observer hears that sampling is off before the status line says it
    // has stopped.
    EXPECT_EQ(observer.log[observer.log.size() - 2], "sampling off");
    EXPECT_EQ(controller->StatusIndex(), 0);
    EXPECT_EQ(controller->SamplingState(), C::kIdle);
    EXPECT_EQ(client.Count("started"), 0u);
    EXPECT_TRUE(executionStates.empty());
}

TEST_F(ControllerTest, ARefusingClientShowsItsReason)
{
    RecordAt(0.001);
    client.offersCheck = true;
    client.refusal = u"A calculation needs a channel that is off.";
    EXPECT_EQ(Start(), C::kStartRefused);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Wrapped(client.refusal)});
    // The client is asked before the unit is prepared, so its refusal needs no disarming.
    EXPECT_EQ(unit.CountOf("prepare"), 0u);

    // An allowing check, or none, lets the run start.
    client.refusal = Kel::String();
    EXPECT_EQ(Start(), S_OK);
    controller->StopSampling();
    client.offersCheck = false;
    EXPECT_EQ(Start(), S_OK);
    controller->StopSampling();
}

TEST_F(ControllerTest, InternalTimerSettingsThatCannotRunAreRefused)
{
    RecordAt(0.001);
    struct Case {
        int32_t stopMode;
        int32_t startMode;
        UINT text;
    };
    // The first two cases differ only in the stop mode and give the same text. The third uses a
    // stop mode the internal timer accepts, so only its start before the trigger can cause the
    // refusal, and the text is a different one.
    for (const Case& c : {Case{TriggerSetup::kStopAfterTriggerEnds, TriggerSetup::kStartAtTrigger, 18677},
                          Case{TriggerSetup::kStopManually, TriggerSetup::kStartAtTrigger, 18677},
                          Case{TriggerSetup::kStopAfterStart, TriggerSetup::kStartBeforeTrigger, 18678}}) {
        setup.source = TriggerSetup::kSourceTimer;
        setup.stopMode = c.stopMode;
        setup.startMode = c.startMode;
        boxes.clear();
        EXPECT_EQ(Start(), C::kStartRefused) << c.text;
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Wrapped(c.text)});
        EXPECT_EQ(unit.CountOf("prepare"), 0u);
    }
    // A timed run is the user's trigger: the internal timer's rules do not apply.
    setup.UserTriggerOnly = true;
    // The setup still holds the last refused combination, so the flag alone makes this start
    // succeed.
    EXPECT_EQ(Start(), S_OK);
    controller->StopSampling();
}

TEST_F(ControllerTest, EachFailingArmAnswerGivesItsCode)
{
    RecordAt(0.001);
    struct Case {
        int32_t prepare;
        int32_t start;
        HRESULT code;
    };
    // An answer of 1 means success for both steps. The first three cases fail in prepare, although
    // start would have succeeded; the last passes prepare and fails in start. An answer of 2 gives
    // the same code from either step, and 0 gives the general one.
    for (const Case& c : {Case{2, 1, C::kArmFailed2}, Case{3, 1, C::kArmFailed3}, Case{0, 1, C::kArmFailed},
                          Case{1, 2, C::kArmFailed2}}) {
        unit.prepareAnswer = c.prepare;
        unit.prepareFailure = u"The unit is not ready.";
        unit.startAnswer = c.start;
        unit.startFailure = u"The unit is not ready.";
        boxes.clear();
        EXPECT_EQ(Start(), C::kStartRefused);
        // Start returns kStartRefused for all of these failures, so the specific cause has to be
        // read from the last box's code.
        EXPECT_EQ(controller->LastBoxCode(), c.code);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"The unit is not ready."});
        EXPECT_EQ(controller->SamplingState(), C::kIdle);
        EXPECT_EQ(controller->StatusIndex(), 0);
        // The client is told of a start only once the unit is armed, so after a failed arm it has
        // nothing to close.
        EXPECT_EQ(client.Count("started"), 0u);
    }
    // The unit was never kept awake for a run that did not start.
    EXPECT_TRUE(executionStates.empty());
}

// ---- arming -------------------------------------------------------------------------------------

TEST_F(ControllerTest, ArmingGivesTheMarkerAndWindowAndStartsTheDataTimer)
{
    RecordAt(0.001);
    setup.markerChannel = 3;
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(controller->SamplingState(), C::kArmed);
    EXPECT_EQ(unit.notifyWindow, controller->GetHandle());
    const auto prepare = std::find_if(unit.log.begin(), unit.log.end(), [](const auto& call) { return call.what == "prepare"; });
    // Stops the test here if no such call was logged, because the iterator is dereferenced next.
    ASSERT_NE(prepare, unit.log.end());
    // The marker channel is passed on one higher: 3 in the setup arrives as 4.
    EXPECT_EQ(prepare->record.IntValue(), 4);
    EXPECT_EQ(GetTimerPeriod(controller->GetHandle(), C::kDataTimerId), C::kDataTimerMs);
    // The observer hears the start in this order, with "sampling on" coming last, after the arming
    // has succeeded.
    EXPECT_EQ(observer.log, (std::vector<std::string>{"status Preparing to record", "starting", "sampling on"}));
    EXPECT_EQ(client.log, std::vector<std::string>{"started"});
    EXPECT_EQ(unit.GetTrigger(), controller->CurrentTrigger());
    EXPECT_TRUE(controller->StopSampling());
    // A period of 0 shows that the timer is gone, so no tick can reach a stopped run.
    EXPECT_EQ(GetTimerPeriod(controller->GetHandle(), C::kDataTimerId), 0u);
    EXPECT_EQ(unit.GetTrigger(), nullptr);
    // No record had begun, yet the stop still sends both end and finish; a client must accept an
    // end without a begin.
    EXPECT_EQ(client.log, (std::vector<std::string>{"started", "end", "finish"}));
    EXPECT_EQ(observer.log.back(), "ended");
}

TEST_F(ControllerTest, TheBufferHoldsTwiceThePreTriggerTimeAndAtLeastAMinute)
{
    RecordAt(0.001);
    setup.source = 2;
    setup.startMode = TriggerSetup::kStartBeforeTrigger;
    // The expected lengths are twice the pre-trigger time plus one second, and at least 60: 35
    // gives 71 and 40 gives 81, while 10 and 20 would give 21 and 41 and are raised to 60.
    for (const auto& [pre, seconds] : {std::pair{35.0, 71.0}, std::pair{40.0, 81.0}, std::pair{10.0, 60.0},
                                       std::pair{20.0, 60.0}}) {
        setup.startTime = TriggerSetup::Duration(pre);
        ASSERT_EQ(Start(), S_OK) << pre;
        EXPECT_EQ(unit.GetLiveBufferDuration(), seconds) << pre;
        controller->StopSampling();
    }
    EXPECT_TRUE(boxes.empty());

    // A machine whose memory holds 40 s of these channels: a 35-s pre-trigger is cut to 20 s.
    DXGlobal::SetPhysicalMemorySource([] { return uint64_t{16} * 8 * 1000 * 40; });
    setup.startTime = TriggerSetup::Duration(35);
    ASSERT_EQ(Start(), S_OK);
    // The memory source is process-wide, so it is put back as soon as the buffer has been sized.
    DXGlobal::SetPhysicalMemorySource(nullptr);
    // Memory caps the buffer at 40 s instead of the 71 s that a 35-s pre-trigger got above. The
    // run still starts, and the box names both the wanted and the shortened time.
    EXPECT_EQ(unit.GetLiveBufferDuration(), 40);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].boxId, C::kPreTriggerBoxId);
    EXPECT_NE(BoxTexts()[0].find(u"35"), std::u16string::npos);
    EXPECT_NE(BoxTexts()[0].find(u"20"), std::u16string::npos);
    // Half of the 40-s buffer. The trigger must be given the shortened time too, or it would look
    // further back than the agreed pre-trigger.
    EXPECT_EQ(script.delaySet, 20);
    controller->StopSampling();
}

// ---- the data timer -------------------------------------------------------------------------------

TEST_F(ControllerTest, TheFirstTicksBeginTheRecordAndLaterOnesFollow)
{
    RecordAt(0.001);
    script.start = 1000;
    script.trigger = 1250;
    ASSERT_EQ(Start(), S_OK);
    unit.liveTicks = 1500;
    // The run is only armed here, so the timer leaves the 1500 waiting ticks alone.
    controller->EvTimer(C::kDataTimerId);
    EXPECT_TRUE(client.added.empty()) << "no data before the record is announced";

    controller->OnUnitNotification(C::kRecordBegins, 0);
    // The notification alone does not begin the record for the client; that waits for the next
    // timer call that finds ticks.
    EXPECT_EQ(controller->SamplingState(), C::kRecordPending);
    controller->EvTimer(C::kDataTimerId);
    EXPECT_EQ(controller->SamplingState(), C::kTakingData);
    unit.liveTicks = 1600;
    controller->EvTimer(C::kDataTimerId);
    controller->EvTimer(C::kDataTimerId);
    // The offset is the trigger's distance from the record start: 1250 - 1000 = 250.
    EXPECT_EQ(client.log, (std::vector<std::string>{"started", "begin 1000 250 recording"}));
    // The first hand-over counts from the record start, 1500 - 1000 = 500, and the next from the
    // last tick taken, 1600 - 1500 = 100. The last timer call finds nothing new and adds no empty
    // hand-over.
    EXPECT_EQ(client.added, (std::vector<int32_t>{500, 100}));
    // One wake for each of the four timer calls, including the one before the record and the one
    // without new ticks.
    EXPECT_EQ(unit.wakes, 4);
    controller->StopSampling();
}

TEST_F(ControllerTest, AHugeBacklogIsHandedOverInThirtyTwoBitParts)
{
    RecordAt(0.001);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // AddSampledData takes a 32-bit count, which ends at 2,147,483,647, so five billion ticks need
    // at least three parts. A plain narrowing would lose ticks or turn negative, which is why each
    // part is checked to be positive.
    const int64_t backlog = int64_t{5} * 1000 * 1000 * 1000;
    unit.liveTicks = backlog;
    controller->EvTimer(C::kDataTimerId);
    int64_t total = 0;
    for (const int32_t part : client.added) {
        EXPECT_GT(part, 0);
        total += part;
    }
    EXPECT_EQ(total, backlog);
    EXPECT_EQ(controller->TicksTaken(), backlog);
    controller->StopSampling();
}

TEST_F(ControllerTest, ABacklogWarnsTheClientFromHalfTheBuffer)
{
    RecordAt(0.001);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // The buffer's size in ticks: 60 s at a tick of 0.001 s would be 60,000.
    const double capacity = unit.GetLiveBufferDuration() / unit.GetTickPeriod();
    struct Case {
        double share;
        std::vector<uint32_t> notes;
    };
    int64_t at = 0;
    // Both limits are inclusive: exactly 0.5 already warns, and exactly 0.75 adds the high
    // warning. At the high level the client gets both notes, the more urgent one first.
    for (const Case& c : {Case{0.6, {C::kNotifyBacklog}}, Case{0.8, {C::kNotifyBacklogHigh, C::kNotifyBacklog}},
                          Case{0.4, {}}, Case{0.5, {C::kNotifyBacklog}},
                          Case{0.75, {C::kNotifyBacklogHigh, C::kNotifyBacklog}}}) {
        client.notes.clear();
        // Each timer call takes everything that is waiting, so the position accumulates and only
        // the newly added share counts as backlog: after 0.6 of the buffer, a move to 1.4 leaves
        // 0.8.
        at += static_cast<int64_t>(c.share * capacity);
        unit.liveTicks = at;
        controller->EvTimer(C::kDataTimerId);
        EXPECT_EQ(client.notes, c.notes) << c.share;
    }
    controller->StopSampling();
}

TEST_F(ControllerTest, AFailingHandOverStopsTheRunBeforeItsBoxOpens)
{
    RecordAt(0.001);
    struct Case {
        HRESULT answer;
        UINT text;
    };
    // S_FALSE and 5 are success codes by the sign of an HRESULT, yet they stop the run like the
    // failures do, so the controller must compare with S_OK and not merely test for failure. The
    // value 5 stands for answers without a text of their own.
    for (const Case& c : {Case{S_FALSE, 18682}, Case{E_FAIL, 18681}, Case{C::kLackOfData, 18683},
                          Case{static_cast<HRESULT>(5), 18684}}) {
        client.log.clear();
        boxes.clear();
        // Put back for each pass, so that the 100 ticks set below are new to the run.
        unit.liveTicks = 0;
        ASSERT_EQ(Start(), S_OK);
        controller->OnUnitNotification(C::kRecordBegins, 0);
        client.answers = {c.answer};
        bool stoppedFirst = false;
        whileBoxOpen = [&] {
            // Sampled from inside the box: the run must already be off and the client finished,
            // because an open box keeps dispatching messages and could otherwise let the run go
            // on.
            stoppedFirst = !controller->IsSampling() && client.Count("finish") == 1 && controller->ShowingMessage();
            // The timer does nothing while the box is open.
            controller->EvTimer(C::kDataTimerId);
        };
        unit.liveTicks = 100;
        controller->EvTimer(C::kDataTimerId);
        // The lambda refers to locals of this pass, so it must not stay installed after they are
        // gone.
        whileBoxOpen = nullptr;
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].boxId, C::kDataBoxId);
        // Only the first 20 characters are compared, which leaves room for the rest of the shown
        // text to differ from the table's.
        EXPECT_TRUE(StartsWith(BoxTexts()[0], Wrapped(c.text).substr(0, 20))) << c.text;
        EXPECT_TRUE(stoppedFirst) << c.text;
        // The batch with the bad answer had been handed over before the stop.
        EXPECT_EQ(client.added.back(), 100);
        EXPECT_FALSE(controller->ShowingMessage());
        EXPECT_EQ(executionStates.back(), 0x80000000u);
    }
}

// ---- the unit's notifications -----------------------------------------------------------------------

TEST_F(ControllerTest, CountdownsAndPhasesReachTheStatusLine)
{
    RecordAt(0.001);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kPreTriggerCountdown, 7);
    EXPECT_EQ(std::u16string(observer.status.View()), ControllerText(10439).ToU16String() + u" 7");
    controller->OnUnitNotification(C::kTriggerPhase, 3);
    EXPECT_EQ(observer.status, ControllerText(10440));
    EXPECT_EQ(controller->StatusIndex(), 3);
    // The value is in milliseconds: 3,723,500 is 3723 s, that is 1 h, 2 min and 3 s, with the half
    // second dropped.
    controller->OnUnitNotification(C::kTimerWait, 3723500);
    EXPECT_NE(std::u16string(observer.status.View()).find(u"1:02:03"), std::u16string::npos);
    controller->SetRecording(false);
    EXPECT_EQ(client.notes, std::vector<uint32_t>{C::kNotifyRecording});
    // Switching to monitoring while armed takes effect at once: the client is notified and the
    // status text changes without a new start.
    EXPECT_EQ(observer.status, ControllerText(10435));

    // New samples and unknown numbers change nothing.
    const std::vector<std::string> heard = observer.log;
    for (const WPARAM number : {WPARAM{10}, WPARAM{0}, WPARAM{13}, WPARAM{99}})
        EXPECT_EQ(controller->OnUnitNotification(number, 5), 0);
    // The whole log is compared, so even a repeated status text would show up here.
    EXPECT_EQ(observer.log, heard);
    EXPECT_EQ(controller->SamplingState(), C::kArmed);
    controller->StopSampling();
}

TEST_F(ControllerTest, EveryStopReasonStopsWithItsTextAndASecondOneShowsNoBox)
{
    RecordAt(0.001);
    // Pairs each notification number with the text its box must show.
    for (const auto& [number, text] : {std::pair{3u, 18700u}, std::pair{4u, 18701u}, std::pair{5u, 18702u},
                                       std::pair{7u, 18699u}, std::pair{8u, 18698u}, std::pair{12u, 18891u}}) {
        boxes.clear();
        client.log.clear();
        ASSERT_EQ(Start(), S_OK);
        // A second reason arrives while the first box is open. It must neither open another box
        // nor end the run again, which the exact box list and client log below confirm.
        whileBoxOpen = [&] { controller->OnUnitNotification(C::kUnitAborted, 0); };
        controller->OnUnitNotification(number, 0);
        whileBoxOpen = nullptr;
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Wrapped(text)}) << number;
        EXPECT_EQ(boxes[0].boxId, C::kStopBoxId);
        EXPECT_NE(boxes[0].style & 0x00040000u, 0u) << "topmost";
        EXPECT_EQ(client.log, (std::vector<std::string>{"started", "end", "finish"}));
        EXPECT_FALSE(controller->IsSampling());
    }
}

// ---- record ends and sweeps -------------------------------------------------------------------------

TEST_F(ControllerTest, ThreeInternalTimerSweepsMakeThreeRecordsInOneRun)
{
    RecordAt(0.001);
    setup.source = TriggerSetup::kSourceTimer;
    setup.stopMode = TriggerSetup::kStopAfterStart;
    setup.startMode = TriggerSetup::kStartAtTrigger;
    setup.timerPeriod = TriggerSetup::Duration(5);
    // The trigger asks for three sweeps, and the run goes on until the unit has counted that many.
    script.sweeps = 3;
    ASSERT_EQ(Start(), S_OK);
    int64_t ticks = 0;
    std::vector<int32_t> statusBetween;
    for (int sweep = 0; sweep < 3; ++sweep) {
        // Each record starts where the previous one stopped, at 0, 100 and 200, so every hand-over
        // is 100 ticks and not the running total.
        script.start = static_cast<double>(ticks);
        controller->OnUnitNotification(C::kRecordBegins, 0);
        ticks += 100;
        unit.liveTicks = ticks;
        controller->EvTimer(C::kDataTimerId);
        // The count has to rise before the end notification, because that is when the controller
        // decides between another sweep and the end of the run.
        unit.CountRecordedSweep();
        // Time left in the period makes the controller wait instead of arming the next sweep
        // straight away.
        script.wait = 1.0;
        controller->OnUnitNotification(C::kRecordEnded, 0);
        // After the third sweep nothing is left to wait for, and the run ends within the
        // notification.
        if (sweep < 2) {
            EXPECT_TRUE(controller->WaitingForTimer());
            statusBetween.push_back(controller->StatusIndex());
            // The timer waits out the period, then arms the next sweep.
            controller->EvTimer(C::kDataTimerId);
            EXPECT_TRUE(controller->WaitingForTimer());
            script.wait = 0;
            controller->EvTimer(C::kDataTimerId);
            EXPECT_FALSE(controller->WaitingForTimer());
            EXPECT_EQ(controller->SamplingState(), C::kArmed);
        }
    }
    EXPECT_EQ(statusBetween, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(client.Count("begin"), 3u);
    EXPECT_EQ(client.Count("end"), 3u);
    // Begin and end are sent for each record, but finish only once for the whole run.
    EXPECT_EQ(client.Count("finish"), 1u);
    EXPECT_EQ(client.added, (std::vector<int32_t>{100, 100, 100}));
    EXPECT_EQ(controller->SamplingState(), C::kIdle);
    // Each sweep is armed with a new trigger, so no state of the old one carries over.
    EXPECT_EQ(triggersMade, 3);
    // The wake request spans all the sweeps: it is set at the start and cleared at the end, with
    // no change during the waits.
    EXPECT_EQ(executionStates, (std::vector<uint32_t>{0x80000001u, 0x80000000u}));
}

TEST_F(ControllerTest, TheRecordEndDrainsUntilTheCountSettlesOrTheUnitStalls)
{
    RecordAt(0.001);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // Without an end tick: the first two equal reads around a tick's work end the drain (the
    // tick's own read is the middle one of each three).
    std::vector<int64_t> reads = {100, 100, 200, 200, 200, 200, 300};
    // The first three reads are 100, 100, 200: the tick takes 100, but the outer two differ, so
    // the drain goes on. The next three are all 200: the tick takes another 100 and the drain
    // ends, with 300 never taken.
    size_t next = 0;
    // The index stays on the last entry, so further reads repeat 300 instead of running past the
    // list.
    unit.readTicks = [&] { return reads[std::min(next++, reads.size() - 1)]; };
    controller->OnUnitNotification(C::kRecordEnded, 0);
    int64_t total = 0;
    for (const int32_t part : client.added)
        total += part;
    EXPECT_EQ(total, 200);
    EXPECT_EQ(client.Count("finish"), 1u);
    EXPECT_FALSE(controller->IsSampling());

    // With an end tick the drain also waits for it, but not beyond the patience for a unit
    // that stalls.
    client.added.clear();
    script.end = 1000;
    controller->SetDrainPatience(60);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // The count is stuck at 400, short of the end tick 1000. Being settled is not enough now, so
    // only the patience running out can end the drain, and the 400 ticks are handed over once.
    unit.readTicks = [] { return int64_t{400}; };
    controller->OnUnitNotification(C::kRecordEnded, 0);
    EXPECT_EQ(client.added, std::vector<int32_t>{400});
    EXPECT_FALSE(controller->IsSampling());

    // A stop reason waiting in the queue ends the drain at once, and is then shown.
    client.added.clear();
    boxes.clear();
    // The patience is set very long and the unit still stalls at 400 of 1000, so a prompt return
    // can only come from the waiting stop reason.
    controller->SetDrainPatience(60000);
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    ::PostMessage(controller->GetHandle(), C::kUnitMessage, C::kUnitNotResponding, 0);
    controller->OnUnitNotification(C::kRecordEnded, 0);
    EXPECT_FALSE(controller->IsSampling());
    // Dispatches what is left in the queue: the reason must be shown even though the run is
    // already over.
    Pump();
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Wrapped(18699)});
}

TEST_F(ControllerTest, TheSystemIsKeptAwakeOnlyWhileARunIsOn)
{
    RecordAt(0.001);
    const uint32_t awake = 0x80000001u;
    const uint32_t normal = 0x80000000u;
    // Halted by the proxy.
    ASSERT_EQ(Start(), S_OK);
    EXPECT_TRUE(controller->KeepsSystemAwake());
    controller->StopSampling();
    EXPECT_FALSE(controller->KeepsSystemAwake());
    // Finished at the record end.
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // No ticks ever came, and the record end still finishes the run.
    controller->OnUnitNotification(C::kRecordEnded, 0);
    // Stopped with a message.
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kUnitAborted, 0);
    // Strict alternation shows that each of the three endings clears the request exactly once and
    // that no start repeats it.
    EXPECT_EQ(executionStates, (std::vector<uint32_t>{awake, normal, awake, normal, awake, normal}));
    // A re-arm that fails between sweeps ends the run too.
    setup.source = TriggerSetup::kSourceTimer;
    setup.stopMode = TriggerSetup::kStopAfterStart;
    // Two sweeps are asked for, so the first record end must arm again instead of finishing.
    script.sweeps = 2;
    ASSERT_EQ(Start(), S_OK);
    controller->OnUnitNotification(C::kRecordBegins, 0);
    // Set after the first arm has succeeded, so the failure hits the second one. The script leaves
    // no waiting time, so that arm is tried within the record end notification itself.
    unit.prepareAnswer = 0;
    controller->OnUnitNotification(C::kRecordEnded, 0);
    EXPECT_FALSE(controller->IsSampling());
    EXPECT_FALSE(controller->KeepsSystemAwake());
    EXPECT_EQ(executionStates.back(), normal);
    // The client's log is not cleared in this test, so the four finishes are one for each run,
    // including the one whose second arm failed.
    EXPECT_EQ(client.Count("finish"), 4u);
}

} // namespace
