/*
 * Moves the document's selection along with a running recording, one fixed interval at a time.
 * RecordStarted converts the interval into ticks and sets the first range; DataAdded counts
 * incoming ticks and, for each full step, selects the range through SelectRange and tells the
 * heartbeat object. Notify can suspend this for some calls, and RecordEnded lifts the suspension
 * and handles the steps still waiting.
 */
#include "app/documents/datainfo/OnlineDataSelector.h"

#include <cmath>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "platform/kernel/TickCount.h"

namespace Kymar {

namespace {

// The channels whose limits the range clears; no document shows more.
constexpr LONG kRangeChannels = 16;

} // namespace

OnlineDataSelector::OnlineDataSelector(IAutoKymarDoc* target, KymarMemData* source, bool enabled, double interval)
    : m_interval(interval), m_target(target), m_source(source), m_enabled(enabled)
{
    COMKymarSelection* range = COMKymarSelection::Create();
    m_range.Attach(range);
    // Every channel of the range spans the full display limits.
    if (m_range)
        m_range->SetAllChannels(kRangeChannels, 0, 0);
}

HRESULT OnlineDataSelector::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IOnLineDataSink::iid) {
        *object = static_cast<IOnLineDataSink*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG OnlineDataSelector::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// A supplied clock replaces the system tick count when one is set.
uint32_t OnlineDataSelector::Now() const { return m_ticks ? m_ticks() : GetTickCount(); }

// Enabling acts from the next DataAdded, but a new interval waits for the next RecordStarted,
// where the step is computed.
void OnlineDataSelector::SetOptions(bool enabled, double interval)
{
    m_enabled = enabled;
    m_interval = interval;
}

void OnlineDataSelector::Detach()
{
    m_target = nullptr;
    m_source = nullptr;
    m_heartbeat.Reset();
}

HRESULT OnlineDataSelector::GetSinkOptions(int32_t* option, VARIANT_BOOL* flag)
{
    if (option)
        *option = 0;
    if (flag)
        *flag = VARIANT_TRUE;
    return S_OK;
}

HRESULT OnlineDataSelector::SamplingStarted()
{
    m_lastResult = S_OK;
    return S_OK;
}

HRESULT OnlineDataSelector::RecordStarted(const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL automatic)
{
    m_lastHeartbeat = Now();
    m_tickPeriod = 1.0;
    if (m_source) {
        const double secondsPerTick = m_source->Template().m_info.secsPerTick;
        if (secondsPerTick > 0)
            m_tickPeriod = secondsPerTick;
    }
    // An interval of 0.5 s at 0.001 s per tick gives 500 ticks. Results below 1, too large for the
    // cast or not a number fall back to one tick, so the loop in DataAdded always advances.
    const double steps = std::round(m_interval / m_tickPeriod);
    m_ticksPerStep = steps >= 1 && steps < 2147483647.0 ? static_cast<int32_t>(steps) : 1;
    m_rangeStart = 0;
    m_rangeEnd = static_cast<uint32_t>(m_ticksPerStep);
    m_accumulated = 0;
    m_automatic = automatic != VARIANT_FALSE;
    return S_OK;
}

bool OnlineDataSelector::SelectRange()
{
    if (!m_source || !m_range || !m_target)
        return false;
    int32_t records = 0;
    m_source->GetNumRecords(&records);
    if (records < 1)
        return false;
    uint32_t start = 0, end = 0;
    // The range counts ticks from the start of the latest record; both ends must convert to
    // document positions before the selection is touched.
    if (!m_source->RecordAndTickToPosition(records - 1, static_cast<int32_t>(m_rangeStart), start) ||
        !m_source->RecordAndTickToPosition(records - 1, static_cast<int32_t>(m_rangeEnd), end))
        return false;
    m_range->SetRange(start, end);
    m_target->SetSelection(m_range.get());
    return true;
}

HRESULT OnlineDataSelector::DataAdded(int32_t ticks)
{
    m_accumulated += ticks;
    // The ticks of a skipped call were already added above, so their steps are caught up once the
    // skipping ends.
    if (m_skipping) {
        if (--m_skipCount <= 0)
            m_skipping = false;
        return 0;
    }
    // With 500 ticks per step, 1200 new ticks handle 0 to 500 and 500 to 1000 and leave 200 for
    // the next call.
    while (m_accumulated >= m_ticksPerStep) {
        if (m_enabled) {
            // The range is taken only once the recording holds all of it.
            const int32_t held = m_source ? m_source->LiveRecordTicks() : 0;
            // Leaves the range and the accumulated ticks alone, so a later call tries the same
            // step again.
            if (static_cast<int64_t>(m_rangeEnd) > held)
                return 1;
            SelectRange();
            // After an E_ABORT answer DataTaken is not called again until SamplingStarted resets
            // the result.
            if (m_automatic && m_heartbeat && m_lastResult != E_ABORT)
                m_lastResult = m_heartbeat->DataTaken();
        }
        // The range also advances while disabled, so enabling in mid-record starts at the current
        // step.
        m_rangeStart = m_rangeEnd;
        m_rangeEnd += static_cast<uint32_t>(m_ticksPerStep);
        m_accumulated -= m_ticksPerStep;
    }
    if (m_enabled && m_heartbeat && Now() - m_lastHeartbeat > kHeartbeatPeriod) {
        m_heartbeat->Heartbeat();
        m_lastHeartbeat = Now();
    }
    return 0;
}

HRESULT OnlineDataSelector::RecordEnded(uint32_t* changes)
{
    if (changes)
        *changes = 0;
    m_skipping = false;
    m_skipCount = 0;
    // Adding no ticks runs the loop once more for steps left waiting; a remainder shorter than a
    // step is not selected.
    DataAdded(0);
    return S_OK;
}

HRESULT OnlineDataSelector::Notify(uint32_t code, int32_t)
{
    // The skip is counted in calls of DataAdded, not in ticks.
    if (code == kNotifyAborted) {
        m_skipping = true;
        m_skipCount = kSkipAfterRecord;
    } else if (code == kNotifySamplingEnds) {
        m_skipping = true;
        m_skipCount = kSkipAfterSampling;
    }
    return 0;
}

HRESULT OnlineDataSelector::GetPriority(int32_t* priority)
{
    if (priority)
        *priority = kPriority;
    return S_OK;
}

HRESULT OnlineDataSelector::GetChannelNeed(int32_t, int32_t, int32_t, int32_t* need)
{
    if (need)
        *need = 0;
    return S_OK;
}

} // namespace Kymar
