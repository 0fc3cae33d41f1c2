/*
 * Carries a sampling run from the start checks through one or more sweeps to the closing calls to
 * client and observer. StartSampling checks disk room, channels and client, then ArmSampling makes
 * a trigger and starts the unit. RecordBegins notes where the record starts, timer ticks hand its
 * data over, and RecordEnded drains the rest and arms the next sweep or finishes. m_state,
 * m_waitingForTimer and m_armAllowed together tell where the run stands. HaltSampling closes a
 * sweep and FinishSampling the run, so they go in that order.
 */
#include "app/acquisition_ui/controller/DataAcquisitionController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "app/acquisition_ui/controller/ControllerTexts.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/interfaces/IHeap.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ISamplingStartCheck.h"
#include "base/errors/Errors.h"
#include "base/winops/AppShell.h"
#include "hardware/driver/trigger/StandardTrigger.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/TriggerSetup.h"
#include "platform/dbus/SleepInhibitor.h"
#include "platform/ui/MessageQueue.h"

namespace {

constexpr UINT kCaptionText = 18672;
constexpr UINT kDiskFullText = 18671;
constexpr UINT kDiskAdviceText = 18670;
constexpr UINT kNoChannelText = 18673;
constexpr UINT kPreTriggerCutText = 18675;
constexpr UINT kTimerStopModeText = 18677;
constexpr UINT kTimerStartModeText = 18678;
constexpr UINT kBlocksFullText = 18681;
constexpr UINT kDataDiskFullText = 18682;
constexpr UINT kLackOfDataText = 18683;
constexpr UINT kUnexpectedText = 18684;
constexpr UINT kTooManyBlocksText = 18698;
constexpr UINT kNotRespondingText = 18699;
constexpr UINT kProgramSlowText = 18700;
constexpr UINT kUnitSlowText = 18701;
constexpr UINT kUnitAbortedText = 18702;
constexpr UINT kTimerWaitRecordingText = 18703;
constexpr UINT kTimerWaitMonitoringText = 18704;
constexpr UINT kOutOfMemoryText = 18891;
// FormatStatusText adds the phase to these three bases. The second and third base ids are
// themselves the last line of the group before, so they work only with phases from 1 up: 10437 + 1
// gives 10438.
constexpr UINT kStatusMonitoring = 10432;
constexpr UINT kStatusRecording = 10437;
constexpr UINT kStatusSweeps = 10442;
// A box that stays above the other windows.
constexpr UINT kTopmostBox = 0x00040000;
constexpr uint32_t kExecutionAwake = 0x80000000u | 0x00000001u;
constexpr uint32_t kExecutionNormal = 0x80000000u;

const Kel::String kLineBreak(u"\n");
const Kel::String kBreakChars(u" \t,.\\;:?]})!/|");

// The text with %1 (and %2) replaced.
Kel::String Filled(const Kel::String& pattern, const std::u16string& first, const std::u16string& second = {})
{
    // "Block %1 of %2: recording" with 3 and 10 becomes "Block 3 of 10: recording". Without a
    // second value, %2 is replaced by nothing.
    std::u16string text(pattern.View());
    for (const auto& [token, value] : {std::pair<std::u16string, const std::u16string*>{u"%1", &first},
                                       std::pair<std::u16string, const std::u16string*>{u"%2", &second}}) {
        // The search goes on behind the inserted value, so a value that contains its own token
        // can't make the loop run forever.
        for (size_t at = text.find(token); at != std::u16string::npos; at = text.find(token, at + value->size()))
            text.replace(at, token.size(), *value);
    }
    return Kel::String(std::u16string_view(text));
}

std::u16string Decimal(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Seconds as the boxes show them: whole numbers without decimals, others with up to three.
std::u16string SecondsText(double seconds)
{
    // The limit keeps the cast within the 64-bit range; larger values take the path below.
    if (seconds == std::trunc(seconds) && std::fabs(seconds) < 1e15)
        return Decimal(static_cast<int64_t>(seconds));
    // to_string writes six decimals, and the zeros left after rounding are cut: 2.3456 becomes
    // 2.346, then "2.346000", then "2.346".
    std::string digits = std::to_string(std::round(seconds * 1000) / 1000);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return std::u16string(digits.begin(), digits.end());
}

// Zero, negative, NaN and too large positions all give 0. The upper bound lies just under the
// largest 64-bit integer, so llround can't overflow.
int64_t RoundedTick(double tick) { return tick > 0 && tick < 9.2e18 ? std::llround(tick) : 0; }

// These are the numbers that OnUnitNotification answers with StopWithMessage. A new stop reason
// has to be added in both places, or the drain in RecordEnded won't break off for it.
bool IsStopReason(WPARAM number)
{
    using C = DataAcquisitionController;
    switch (number) {
    case C::kProgramTooSlow:
    case C::kUnitTooSlow:
    case C::kUnitAborted:
    case C::kUnitNotResponding:
    case C::kTooManyBlocks:
    case C::kOutOfMemory:
        return true;
    default:
        return false;
    }
}

} // namespace

DEFINE_RESPONSE_TABLE1(DataAcquisitionController, TWindow)
EV_MESSAGE(DataAcquisitionController::kUnitMessage, OnUnitNotification),
EV_WM_TIMER,
END_RESPONSE_TABLE;

DataAcquisitionController::DataAcquisitionController(DXGlobal& unit, TModule* module)
    : TWindow(nullptr, u"", module), m_unit(unit)
{
    Attr.Style = WS_POPUP;
    // The unit starts without a trigger; CreateTrigger sets one for each sweep.
    m_unit.SetTrigger(nullptr);
    // The flag is handed on inverted: the standard trigger gets true for the first sweep of a run
    // and false for a repeated one.
    m_makeTrigger = [](bool repeat, uint32_t* waitBase, double tickPeriod, TriggerSetup& setup) {
        return std::unique_ptr<TriggerCallback>(new StandardTrigger(!repeat, waitBase, tickPeriod, setup, 1.0, true));
    };
    m_setExecutionState = [](uint32_t flags) { return static_cast<uint32_t>(SetThreadExecutionState(flags)); };
}

DataAcquisitionController::~DataAcquisitionController()
{
    ReleaseAwake();
    // The unit is cleared only if it still points to this controller's trigger, so one set by
    // someone else stays. This must happen before the reset, or the unit would keep a dangling
    // pointer.
    if (m_unit.GetTrigger() == m_trigger.get())
        m_unit.SetTrigger(nullptr);
    m_trigger.reset();
    if (GetHandle())
        Destroy();
}

// A hidden top-level window made at start-up took the activation of the dialogs opened
// later: the window is made when a run first needs it.
HWND DataAcquisitionController::NotifyWindow()
{
    if (!GetHandle())
        Create();
    return GetHandle();
}

void DataAcquisitionController::SetSamplingTargets(IKymarDataSink* client, DataAcquisitionObserver* observer,
                                                   TriggerSetup* trigger)
{
    // Plain pointers are stored and no reference is taken, so the targets must outlive their use
    // here or be replaced first.
    m_client = client;
    m_observer = observer;
    m_triggerSetup = trigger;
}

double DataAcquisitionController::TimedStopSeconds() const
{
    return m_state != kIdle && m_triggerSetup && m_triggerSetup->UserTriggerOnly ? m_triggerSetup->StopSeconds() : 0;
}

void DataAcquisitionController::SetRecording(bool on)
{
    const VARIANT_BOOL value = on ? VARIANT_TRUE : VARIANT_FALSE;
    // Setting the same value again sends nothing to the client.
    if (value == m_recording)
        return;
    m_recording = value;
    if (m_client)
        m_client->Notify(kNotifyRecording, on ? 1 : 0);
    // The wording depends on the recording flag, so the current phase is shown again in its new
    // form.
    ShowStatus(m_statusIndex);
}

void DataAcquisitionController::ShowStatus(int32_t index)
{
    m_statusIndex = index;
    if (m_observer)
        m_observer->SetStatusText(FormatStatusText(index));
}

Kel::String DataAcquisitionController::FormatStatusText(int32_t index) const
{
    // A phase outside 0 to 5 is shown as stopped.
    if (index < 0 || index > 5)
        index = 0;
    if (m_recording == VARIANT_FALSE || index == 0)
        return ControllerText(kStatusMonitoring + static_cast<UINT>(index));
    const int32_t sweeps = m_unit.GetSweepCount();
    // With no sweep count the plain recording lines are used. Phase 3 then gives 10440; with 10
    // sweeps and the fourth running it gives 10445, filled as "Block 4 of 10: waiting for the
    // trigger".
    if (sweeps == 0)
        return ControllerText(kStatusRecording + static_cast<UINT>(index));
    return Filled(ControllerText(kStatusSweeps + static_cast<UINT>(index)), Decimal(m_unit.GetCurrentSweep()),
                  Decimal(sweeps));
}

Kel::String DataAcquisitionController::DiskBufferAdviceText() const
{
    Kel::String folder;
    if (IHeap* heap = KelUtil::ThePersistentHeap())
        heap->GetFolder(&folder);
    return Filled(ControllerText(kDiskAdviceText), std::u16string(folder.View()));
}

void DataAcquisitionController::ShowBox(Kel::String text, uint32_t boxId, UINT style, HRESULT code)
{
    text.WrapLines(kWrapWidth, kLineBreak, kBreakChars);
    Kel::MessageBoxCall call;
    call.owner = Kel::GetAppShell().GetMainWindow();
    call.text = text;
    call.caption = ControllerText(kCaptionText);
    call.style = style;
    call.boxId = boxId;
    call.defaultAnswer = IDOK;
    // Stored before the box opens, so LastBoxCode already answers while the box is on screen.
    m_lastBoxCode = code;
    Kel::AppMessageBox(call);
}

// ---- starting ----------------------------------------------------------------------------------

HRESULT DataAcquisitionController::StartSampling(Kel::String& message)
{
    message = Kel::String();
    if (m_state != kIdle)
        return E_FAIL;
    // Leaving idle before any call to the client or observer makes a nested StartSampling fail at
    // the check above.
    m_state = kStarting;
    Kel::String text;
    // This value stands for the refusals below that set only a text, and for a run without a
    // client, which fails with no text at all.
    HRESULT result = E_FAIL;
    bool proceed = true;

    // Only a recording run needs room on disk. If there is no heap or its status can't be read,
    // the start goes on.
    if (m_recording != VARIANT_FALSE) {
        if (IHeap* heap = KelUtil::ThePersistentHeap()) {
            HeapStatus status;
            if (SUCCEEDED(heap->GetStatus(&status)) && status.available < kDiskBufferMinimum) {
                text = Filled(ControllerText(kDiskFullText), std::u16string(DiskBufferAdviceText().View()));
                proceed = false;
            }
        }
    }
    if (proceed) {
        ShowStatus(1);
        bool anyChannel = false;
        // One recording channel is enough, so the loop ends at the first.
        for (int32_t i = 0; i < m_unit.GetInChannelCount() && !anyChannel; ++i)
            if (const DXInChannel* channel = m_unit.GetInChannel(i))
                anyChannel = channel->IsRecording();
        if (!anyChannel) {
            text = ControllerText(kNoChannelText);
            proceed = false;
        }
    }
    if (proceed && m_client) {
        bool ok = true;
        Kel::COMPtr<ISamplingStartCheck> check;
        // The check is optional: a client without this interface is taken to agree.
        if (SUCCEEDED(m_client->QueryInterface(ISamplingStartCheck::iid, check.ClearForOutputVoid())) && check) {
            VARIANT_BOOL answer = VARIANT_TRUE;
            IAutoKelString* reason = nullptr;
            result = check->CanStartSampling(&reason, &answer);
            if (reason) {
                text = Kel::String(reason);
                reason->Release();
            }
            ok = SUCCEEDED(result) && answer != VARIANT_FALSE;
            // A client may refuse with a success code and a false answer; the caller must still
            // get an error.
            if (!ok && SUCCEEDED(result))
                result = E_FAIL;
        }
        if (ok) {
            // The flag has to be set before the observer is told. If the observer calls
            // StopSampling from the notification, the flag is cleared again and ArmSampling
            // refuses.
            m_armAllowed = true;
            if (m_observer)
                m_observer->NotifySamplingStarting(0);
            if (ArmSampling(false)) {
                // A result of 0 means the request failed, so nothing is noted that ReleaseAwake
                // would have to undo.
                if (m_setExecutionState && m_setExecutionState(kExecutionAwake) != 0)
                    m_awake = true;
                m_client->SamplingStarted();
                return S_OK;
            }
            result = kStartRefused;
        }
    }

    // When a box is shown, the code changes to kStartRefused so that the caller doesn't report the
    // failure twice. Otherwise the original error and any text go back for the caller to handle.
    if (Kel::ShouldReportError(result) && !text.IsEmpty()) {
        result = kStartRefused;
        ShowBox(text, kStartBoxId, MB_ICONEXCLAMATION, result);
    }
    if (m_observer)
        m_observer->SetSampling(false);
    m_armAllowed = false;
    m_state = kIdle;
    ShowStatus(0);
    message = text;
    return result;
}

bool DataAcquisitionController::ArmSampling(bool repeat)
{
    if (!m_armAllowed)
        return false;
    // Between timed sweeps each timer tick comes through here. While wait remains, the old trigger
    // is polled and true means "still waiting"; m_armAllowed stays set so that the next tick gets
    // in again. Once the wait is over, the state goes idle and a new sweep is armed below.
    if (m_trigger && m_waitingForTimer) {
        if (m_trigger->GetWaitRemaining() > 0.01) {
            m_unit.PollTrigger();
            return true;
        }
        if (m_observer)
            m_observer->SetSampling(false);
        m_state = kIdle;
    }
    m_waitingForTimer = false;
    DeleteTrigger();
    m_ticksTaken = 0;
    CreateTrigger(repeat);
    // The sweep count starts once per run; restarting it on a repeat would lose the current block
    // number.
    if (!repeat)
        m_unit.StartSweepCount();

    Kel::String text;
    int32_t answer = 1;
    bool ok = true;
    const TriggerSetup* setup = m_triggerSetup;
    // The timer source works only with a record that starts at the trigger and stops after a time.
    // The test is skipped when UserTriggerOnly is set.
    if (setup && setup->source == TriggerSetup::kSourceTimer && !setup->UserTriggerOnly) {
        if (setup->stopMode != TriggerSetup::kStopAfterStart) {
            text = ControllerText(kTimerStopModeText);
            ok = false;
        } else if (setup->startMode != TriggerSetup::kStartAtTrigger) {
            text = ControllerText(kTimerStartModeText);
            ok = false;
        }
    }
    if (ok) {
        // Channel numbers shift up by one, so 0 becomes 1, while -1 and 255 both become 0, the
        // value also used without a setup.
        const int32_t marker = setup ? (setup->markerChannel + 1) % 256 : 0;
        // An answer of 1 means success, and sampling starts only after the preparation succeeded.
        // NotifyWindow creates the window here if it doesn't exist yet.
        answer = m_unit.PrepareUnitSampling(marker, NotifyWindow(), text);
        if (answer == 1)
            answer = m_unit.StartSampling(marker, text);
        ok = answer == 1;
    }
    if (ok) {
        m_state = kArmed;
        // If the timer can't be set the id stays 0, which StopTimer reads as nothing to stop.
        m_timerId = SetTimer(kDataTimerId, kDataTimerMs) ? kDataTimerId : 0;
        if (m_observer)
            m_observer->SetSampling(true);
        // A successful arm uses up the permission; HaltSampling gives it back when the sweep ends.
        m_armAllowed = false;
        return true;
    }
    m_armAllowed = false;
    m_state = kIdle;
    // Answers 2 and 3 have codes of their own. The timer setup refusals above leave the answer at
    // 1 and so end up as kArmFailed.
    const HRESULT code = answer == 2 ? kArmFailed2 : answer == 3 ? kArmFailed3 : kArmFailed;
    ShowBox(text, kStartBoxId, MB_ICONEXCLAMATION, code);
    ShowStatus(0);
    if (m_observer)
        m_observer->SetSampling(false);
    // A failed re-arm ends the run that was kept awake.
    ReleaseAwake();
    return false;
}

void DataAcquisitionController::CreateTrigger(bool repeat)
{
    const double pre = m_triggerSetup ? m_triggerSetup->StartSeconds() : 0;
    // The buffers are asked to hold twice the pre-trigger time plus one second, and at least 60 s:
    // 40 s asks for 81 s, 10 s for 60 s. The result can be shorter than the request.
    const double seconds = m_unit.SizeLiveBuffers(std::max(60.0, 2 * pre + 1));
    // Half the buffer is the limit for the pre-trigger time. If 40 s was set but the buffers hold
    // only 60 s, the box reports a cut to 30 s.
    const double maxPre = seconds / 2;
    // Static, so the reference given to the trigger maker stays valid after this method returns.
    static TriggerSetup noTrigger;
    TriggerSetup& setup = m_triggerSetup ? *m_triggerSetup : noTrigger;
    m_trigger = m_makeTrigger(repeat, &m_triggerWait, m_unit.GetTickPeriod(), setup);
    if (m_trigger && setup.startMode == TriggerSetup::kStartBeforeTrigger && !setup.UserTriggerOnly &&
        setup.GetSource() != TriggerSetup::kSourceUser && pre > maxPre) {
        ShowBox(Filled(ControllerText(kPreTriggerCutText), SecondsText(pre), SecondsText(maxPre)), kPreTriggerBoxId,
                MB_ICONEXCLAMATION, S_OK);
        // Only this trigger gets the shorter time, so the same cut and box can come again with the
        // next sweep.
        m_trigger->SetDelay(maxPre);
    }
    m_unit.SetTrigger(m_trigger.get());
    // No ticks are handed over until RecordBegins has set the start position.
    m_dataExpected = false;
}

// ---- the run -----------------------------------------------------------------------------------

int64_t DataAcquisitionController::AvailableTicks()
{
    int64_t ticks = 0;
    if (FAILED(m_unit.GetLiveTickCount(&ticks)))
        return m_ticksTaken + m_recordStart;
    return ticks;
}

void DataAcquisitionController::EvTimer(UINT timerId)
{
    TWindow::EvTimer(timerId);
    if (timerId != kDataTimerId)
        return;
    // Timer messages can still arrive while a box is open; they are dropped until it closes.
    if (m_showingMessage)
        return;
    // Between timed sweeps the tick serves only to try the next arm. If that fails, the run is
    // over and the client has to be told.
    if (m_waitingForTimer) {
        if (!ArmSampling(true))
            FinishSampling();
        return;
    }
    TimerTick();
}

void DataAcquisitionController::TimerTick()
{
    m_unit.PollTrigger();
    if (m_dataExpected) {
        // Counts are 64-bit; a backlog beyond the 32-bit range goes over in several calls.
        int64_t n = AvailableTicks() - m_ticksTaken;
        const double period = m_unit.GetTickPeriod();
        // The buffer length in ticks, or 0 without a valid period, which turns the backlog notices
        // off. With 60 s at 0.5 s per tick it is 120: a backlog of 90 sends both notices, one of
        // 60 only the lower.
        const double capacity = period > 0 ? std::trunc(m_unit.GetLiveBufferDuration() / period) : 0;
        if (m_client && capacity > 0) {
            if (static_cast<double>(n) >= 0.75 * capacity) {
                m_client->Notify(kNotifyBacklogHigh, 0);
                m_client->Notify(kNotifyBacklog, 0);
            } else if (static_cast<double>(n) >= 0.5 * capacity) {
                m_client->Notify(kNotifyBacklog, 0);
            }
        }
        while (n > 0 && m_client) {
            const int64_t part = std::min<int64_t>(n, std::numeric_limits<int32_t>::max());
            // Counted before the client is called, so these ticks aren't offered again whatever it
            // answers.
            m_ticksTaken += part;
            n -= part;
            // The client's record is opened with the first ticks, not when the record begins, so a
            // record without any ticks never opens one. The 64-bit start travels as two halves,
            // the low one first.
            if (m_state == kRecordPending) {
                const auto start = static_cast<uint64_t>(m_recordStart);
                m_client->BeginSampling(static_cast<IKymarDataSource*>(&m_unit), &m_startInfo,
                                        static_cast<uint32_t>(start & 0xFFFFFFFFu), static_cast<uint32_t>(start >> 32),
                                        m_triggerOffset, m_recording);
                m_state = kTakingData;
            }
            const HRESULT answer = m_client->AddSampledData(static_cast<int32_t>(part));
            if (answer == S_OK)
                continue;
            // The run is stopped before the box opens, so the unit isn't left sampling while the
            // user reads it.
            StopAndFinish();
            Kel::String text;
            // The client's answer picks the text: S_FALSE for a full disk buffer, E_FAIL for too
            // many blocks, kLackOfData for missing data, and the unexpected error for the rest.
            if (answer == S_FALSE)
                text = Filled(ControllerText(kDataDiskFullText), std::u16string(DiskBufferAdviceText().View()));
            else if (answer == E_FAIL)
                text = ControllerText(kBlocksFullText);
            else if (answer == kLackOfData)
                text = ControllerText(kLackOfDataText);
            else
                text = ControllerText(kUnexpectedText);
            m_showingMessage = true;
            ShowBox(text, kDataBoxId, MB_ICONEXCLAMATION, answer);
            m_showingMessage = false;
            return;
        }
    }
    m_unit.WakeSampler();
}

void DataAcquisitionController::RecordBegins()
{
    m_startInfo = m_unit.GetRecordStartInfo();
    m_recordStart = RoundedTick(m_unit.GetTriggerStartPosition());
    // Ticks before the record start count as already taken, so the first handover begins exactly
    // at the record.
    m_ticksTaken = m_recordStart;
    const double trigger = m_unit.GetTriggerPosition();
    // The offset is measured from the rounded start: a start at 1000.4 and a trigger at 1250.7
    // give 250.7, stored as 251. It is negative when the trigger came before the start, and the
    // clamp keeps it within 32 bits.
    const double offset = trigger > 0 ? trigger - static_cast<double>(m_recordStart) : 0;
    m_triggerOffset = static_cast<int32_t>(std::clamp(std::round(offset), -2147483648.0, 2147483647.0));
    m_state = kRecordPending;
    m_dataExpected = true;
}

bool DataAcquisitionController::StopReasonQueued(std::vector<MSG>& held)
{
    HWND window = GetHandle();
    if (!window)
        return false;
    bool stop = false;
    MSG msg{};
    // Messages are removed because peeking without removal would show only the first. They are
    // kept in order of arrival for RecordEnded to post back.
    while (::PeekMessage(&msg, window, kUnitMessage, kUnitMessage, PM_REMOVE)) {
        held.push_back(msg);
        stop = stop || IsStopReason(msg.wParam);
    }
    return stop;
}

void DataAcquisitionController::RecordEnded()
{
    // Drain: every tick of the record goes to the client, unless the unit stalls (no progress
    // for the patience) or a stop reason is waiting.
    const double endPosition = m_unit.GetTriggerEndPosition();
    // A NaN, negative or huge end position counts as unknown. The drain then ends as soon as a
    // pass brings no new ticks.
    const bool noEnd = !(endPosition < 9.2e18) || endPosition < 0;
    const int64_t end = noEnd ? 0 : static_cast<int64_t>(endPosition);
    std::vector<MSG> held;
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    int64_t progress = m_ticksTaken;
    for (;;) {
        const int64_t before = AvailableTicks();
        TimerTick();
        const int64_t after = AvailableTicks();
        // Idle here means that TimerTick stopped the run after a refusal by the client. Otherwise
        // the drain is done when the count stood still during the pass and has reached the end.
        if (m_state == kIdle || (before == after && (noEnd || after >= end)))
            break;
        // Either the client taking ticks or the unit delivering some restarts the patience.
        if (m_ticksTaken != progress || after != before) {
            progress = m_ticksTaken;
            lastProgress = Clock::now();
        }
        if (StopReasonQueued(held) || Clock::now() - lastProgress >= std::chrono::milliseconds(m_drainPatienceMs))
            break;
        // The pause blocks the window's thread, so notifications aren't dispatched during the
        // drain, and StopReasonQueued has to look for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Posted back so that OnUnitNotification handles them after this method has returned.
    for (const MSG& msg : held)
        ::PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);

    bool repeat = false;
    if (m_triggerSetup) {
        const int32_t mode = m_triggerSetup->GetSource();
        const int32_t stop = m_triggerSetup->UserTriggerOnly ? TriggerSetup::kStopAfterStart : m_triggerSetup->stopMode;
        // Another sweep follows only if the source isn't the user, a stop mode is set and sweeps
        // are left. A timer period above zero adds a wait before it.
        if (mode != TriggerSetup::kSourceUser && stop != 0 && m_unit.HasSweepsLeft()) {
            m_waitingForTimer = m_triggerSetup->TimerPeriodSeconds() > 0;
            repeat = true;
        }
    }
    // During a wait the data timer must keep running, since its ticks are what arms the next
    // sweep.
    HaltSampling(m_waitingForTimer);
    if (repeat) {
        ShowStatus(1);
        m_armAllowed = true;
        // True covers both a sweep already armed and one still waiting; either way the run goes on
        // and must not be finished.
        if (ArmSampling(true))
            return;
    }
    FinishSampling();
}

LRESULT DataAcquisitionController::OnUnitNotification(WPARAM number, LPARAM value)
{
    switch (number) {
    case kRecordBegins:
        RecordBegins();
        break;
    case kRecordEnded:
        // An end notice can still be in the queue after a stop and is then ignored.
        if (m_state != kIdle)
            RecordEnded();
        break;
    case kProgramTooSlow:
        StopWithMessage(kProgramSlowText);
        break;
    case kUnitTooSlow:
        StopWithMessage(kUnitSlowText);
        break;
    case kUnitAborted:
        StopWithMessage(kUnitAbortedText);
        break;
    case kTriggerPhase:
        // Phase 0 is left out, as the stopped line is set by the code that ends a sweep.
        if (value >= 1 && value <= 5)
            ShowStatus(static_cast<int32_t>(value));
        break;
    case kUnitNotResponding:
        StopWithMessage(kNotRespondingText);
        break;
    case kTooManyBlocks:
        StopWithMessage(kTooManyBlocksText);
        break;
    case kPreTriggerCountdown:
        if (m_observer) {
            // The countdown value is appended to the pre-trigger line of the current mode, such as
            // "Recording the pre-trigger time 7".
            Kel::String text = FormatStatusText(2);
            text += u" ";
            text += Kel::String(std::u16string_view(Decimal(static_cast<int64_t>(value))));
            m_observer->SetStatusText(text);
        }
        break;
    case kTimerWait:
        if (m_observer) {
            // The integer division drops the fraction before formatting, so 5999 shows as 5
            // seconds.
            const TimeDate wait(static_cast<double>(static_cast<int64_t>(value) / 1000), 0);
            const UINT id = m_recording != VARIANT_FALSE ? kTimerWaitRecordingText : kTimerWaitMonitoringText;
            m_observer->SetStatusText(
                Filled(ControllerText(id), std::u16string(wait.FormatTime(0, true, TimeDate::kClockElapsed).View())));
        }
        break;
    case kOutOfMemory:
        StopWithMessage(kOutOfMemoryText);
        break;
    // kNewSamples ends here without any action, because the data timer moves the ticks.
    default:
        break;
    }
    return 0;
}

// ---- stopping ----------------------------------------------------------------------------------

void DataAcquisitionController::StopTimer()
{
    if (m_timerId != 0 && GetHandle())
        KillTimer(m_timerId);
    m_timerId = 0;
}

void DataAcquisitionController::ReleaseAwake()
{
    if (!m_awake)
        return;
    // Cleared first, so the normal state is requested once however often the ways to end a run
    // call this.
    m_awake = false;
    if (m_setExecutionState)
        m_setExecutionState(kExecutionNormal);
}

bool DataAcquisitionController::HaltSampling(bool keepTimer)
{
    // With no sweep on, the client must not get a second EndSampling.
    if (m_state == kIdle)
        return true;
    if (!keepTimer)
        StopTimer();
    Kel::String error;
    // Both stops are carried out even if the first one fails; the results are joined only at the
    // end.
    const bool halted = m_unit.StopUnitSampling(error);
    const bool stopped = m_unit.StopSampling();
    // Set for a next sweep. Callers that end the whole run have to clear it after this call, as
    // StopAndFinish and StopSampling do.
    m_armAllowed = true;
    if (keepTimer) {
        // The state is left as it is during a wait, so IsSampling stays true and StartSampling
        // refuses a second run.
        ShowStatus(1);
    } else {
        ShowStatus(0);
        if (m_observer)
            m_observer->SetSampling(false);
        m_state = kIdle;
    }
    m_dataExpected = false;
    if (m_client)
        m_client->EndSampling();
    return halted && stopped;
}

void DataAcquisitionController::FinishSampling()
{
    // A run that ends while waiting for its next sweep is idle from here on.
    if (m_waitingForTimer) {
        m_waitingForTimer = false;
        StopTimer();
        if (m_state != kIdle) {
            m_state = kIdle;
            ShowStatus(0);
            if (m_observer)
                m_observer->SetSampling(false);
        }
    }
    ReleaseAwake();
    // Sent once for the run, whereas EndSampling is sent for each sweep that is halted.
    if (m_client)
        m_client->FinishSampling();
    if (m_observer)
        m_observer->NotifySamplingEnded(0);
}

void DataAcquisitionController::StopAndFinish()
{
    HaltSampling(false);
    m_armAllowed = false;
    FinishSampling();
}

void DataAcquisitionController::StopWithMessage(UINT textId)
{
    // A further stop reason that arrives while a box is open is dropped, so boxes don't pile up.
    if (m_showingMessage)
        return;
    StopAndFinish();
    m_showingMessage = true;
    ShowBox(ControllerText(textId), kStopBoxId, MB_ICONEXCLAMATION | kTopmostBox, S_OK);
    m_showingMessage = false;
}

bool DataAcquisitionController::StopSampling()
{
    // Nothing to tell the client of when no run was on.
    const bool running = m_state != kIdle || m_waitingForTimer;
    const bool halted = HaltSampling(false);
    m_waitingForTimer = false;
    m_armAllowed = false;
    // The trigger goes at once here, while a run ended through StopAndFinish keeps its trigger
    // until the next arm or stop.
    DeleteTrigger();
    ReleaseAwake();
    // HaltSampling returns early when already idle, so the timer is stopped here as well.
    StopTimer();
    if (running) {
        if (m_client)
            m_client->FinishSampling();
        if (m_observer)
            m_observer->NotifySamplingEnded(0);
    }
    return halted;
}

void DataAcquisitionController::DeleteTrigger()
{
    // The unit must let go of the pointer before the trigger is destroyed.
    m_unit.SetTrigger(nullptr);
    m_trigger.reset();
}
