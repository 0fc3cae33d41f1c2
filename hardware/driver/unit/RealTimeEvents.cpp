// The unit's real-time events and its digital input stream: the event record checked in the
// unit's order and turned into the message that programs the unit.
#include <cmath>
#include <cstring>

#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/unit/DXGlobalsS.h"
#include "hardware/unit/SError.h"
#include "platform/com/LittleEndian.h"

namespace {

constexpr int32_t kLargestLevel = 32767;
constexpr size_t kEntriesAt = 48;
constexpr size_t kInfoSize = 24;

// No bounds check is made here, so a caller must know that four bytes from at lie inside the
// record.
int32_t LittleLong(std::span<const uint8_t> record, size_t at)
{
    return le::LoadI32(&record[at]);
}

// The eight bytes are joined by shifts, least significant first, so the result does not depend on
// the host's byte order; memcpy then reinterprets the bits without breaking the aliasing rules.
double LittleDouble(std::span<const uint8_t> record, size_t at)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits |= uint64_t(record[at + i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutLittleDouble(uint8_t* at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Also false for NaN.
bool Within(double value, double highest) { return value >= 0 && value <= highest; }

// The fraction is cut off, not rounded: 0.0000019 s becomes 1. Converting a negative, NaN or too
// large double to an unsigned integer is undefined, so a time has to pass Within first.
uint32_t Microseconds(double seconds) { return static_cast<uint32_t>(std::trunc(seconds * 1000000.0)); }

} // namespace

// Returns the code of the first check that fails, so the order of the checks decides which error a
// record with several faults gets. The message is filled along the way and is complete only when
// S_OK comes back.
HRESULT CheckRealTimeEventRecord(std::span<const uint8_t> record, const RealTimeEventLimits& limits,
                                 const std::function<HRESULT()>& startEvents, RealTimeEventBlock& message)
{
    using namespace UnitResults;
    // Clearing comes before any check, so a place that is not written later goes out as zero,
    // whatever the caller's block held before.
    message.bytes.fill(0);
    // The span's size is tested first; the short circuit keeps LittleLong from reading a size
    // field that is not there.
    if (record.size() < RealTimeEventRecord::kSize ||
        LittleLong(record, 0) != static_cast<int32_t>(RealTimeEventRecord::kSize))
        return kBadRecordSize;
    // Events are started once the size is right but before the contents are looked at, so a record
    // refused further down can still leave them running. An empty function skips the step.
    if (startEvents) {
        const HRESULT started = startEvents();
        if (started != S_OK)
            return started;
    }
    // The sign tells the kind of target: with two analog outputs, 1 and 2 are analog, while -1 and
    // below count digital lines. Zero is neither and is refused.
    const int32_t target = LittleLong(record, 8);
    const bool analogTarget = target >= 1 && target <= limits.analogOutputs;
    const bool digitalTarget = target <= -1 && target >= -limits.digitalOutputLines;
    if (!analogTarget && !digitalTarget)
        return kBadEventTarget;
    const int32_t inUse = LittleLong(record, 12);
    if (inUse < 0 || inUse > RealTimeEventRecord::kEntryPlaces)
        return kBadEntriesInUse;
    if (LittleLong(record, 4) != RealTimeEventRecord::kEntryPlaces)
        return kBadEntryPlaces;
    // A digital target keeps its sign as two's complement: line -1 goes out as FF FF.
    DeviceBytes::WriteBE16(message.bytes.data() + 32, static_cast<uint16_t>(target));
    message.bytes[34] = static_cast<uint8_t>(inUse);
    // With no entry in use, the message carries the target and zeros; entries, count and times are
    // not even checked.
    if (inUse == 0)
        return S_OK;

    // The loop runs over all the places, not just those in use, so an unused place still needs its
    // size field and a valid source.
    for (size_t k = 0; k < static_cast<size_t>(RealTimeEventRecord::kEntryPlaces); ++k) {
        const size_t at = kEntriesAt + k * RealTimeEventRecord::kEntrySize;
        if (LittleLong(record, at) != RealTimeEventRecord::kEntrySize)
            return kBadRecordSize;
        const int32_t level = LittleLong(record, at + 4);
        const int32_t hysteresis = LittleLong(record, at + 8);
        // The low byte is a signed source and bit 8 a flag. For example, 0x01FF gives source -1
        // with the flag set, while 0x0201 is refused below because bits 9 to 15 must be clear. The
        // upper half of the long is dropped unseen.
        const auto field = static_cast<uint16_t>(LittleLong(record, at + 12) & 0xFFFF);
        const auto source = static_cast<int8_t>(field & 0xFF);
        const bool analog = source >= 1 && source <= limits.analogInputs;
        const bool digital = source <= -1 && source >= -limits.digitalInputLines;
        if (source != 0 && !analog && !digital)
            return kBadEventSource;
        if (field & 0xFE00)
            return kBadEventSourceBits;
        uint8_t* entry = message.bytes.data() + 8 * k;
        entry[0] = static_cast<uint8_t>(source);
        if (analog || digital)
            entry[1] = static_cast<uint8_t>((field >> 8) & 1);
        // A digital source, or none, leaves the level and hysteresis bytes at zero, and the
        // record's values for them are not checked.
        if (analog) {
            if (level < -kLargestLevel || level > kLargestLevel)
                return kBadEventLevel;
            if (hysteresis < 0 || hysteresis > kLargestLevel)
                return kBadEventHysteresis;
            // Level less hysteresis stays at or above the lowest level.
            const int32_t sent = std::min(hysteresis, level + kLargestLevel);
            // Level -32000 with hysteresis 1000 is sent as 0x8300 and 767, since -32000 - 767 is
            // exactly -32767.
            DeviceBytes::WriteBE16(entry + 2, static_cast<uint16_t>(static_cast<int16_t>(level)));
            DeviceBytes::WriteBE16(entry + 4, static_cast<uint16_t>(sent));
        }
    }
    const double first = LittleDouble(record, 24);
    if (!Within(first, RealTimeEventRecord::kLongestTime))
        return kBadFirstTime;
    const int32_t count = LittleLong(record, 16);
    if (count < 0)
        return kBadEventCount;
    const double second = LittleDouble(record, 32);
    // The second time may not exceed the first period, nor the third time the second period; the
    // shorter of period and general limit decides.
    if (!Within(second, std::min(RealTimeEventRecord::kLongestTime, limits.firstPeriod)))
        return kBadSecondTime;
    const double third = LittleDouble(record, 40);
    if (!Within(third, std::min(RealTimeEventRecord::kLongestTime, limits.secondPeriod)))
        return kBadThirdTime;
    // The times are converted only now, after all three have passed Within.
    DeviceBytes::WriteBE32(message.bytes.data() + 36, Microseconds(first));
    DeviceBytes::WriteBE32(message.bytes.data() + 40, static_cast<uint32_t>(count));
    DeviceBytes::WriteBE32(message.bytes.data() + 44, Microseconds(second));
    DeviceBytes::WriteBE32(message.bytes.data() + 48, Microseconds(third));
    return S_OK;
}

HRESULT DXGlobalsS::HasRealTimeEvents(VARIANT_BOOL* has)
{
    if (!has)
        return E_POINTER;
    *has = m_hasRealTimeEvents ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The existence of m_eventManager is the "on" state, so a repeated start succeeds at once, even
// while sampling.
HRESULT DXGlobalsS::StartRealTimeEvents()
{
    if (m_eventManager)
        return S_OK;
    if (!m_hasRealTimeEvents)
        return UnitResults::kNoRealTimeEvents;
    // The request is noted in m_realTimeEventsPending although the call itself is refused; a later
    // successful start clears the note.
    if (IsSampling()) {
        m_realTimeEventsPending = true;
        return UnitResults::kRefusedWhileSampling;
    }
    try {
        m_eventManager = std::make_unique<RealTimeEventManager>(*m_control);
    } catch (...) {
        return E_FAIL;
    }
    m_realTimeEventsPending = false;
    return S_OK;
}

HRESULT DXGlobalsS::StopRealTimeEvents()
{
    m_eventManager.reset();
    return S_OK;
}

HRESULT DXGlobalsS::SetRealTimeEvent(const uint8_t* record, size_t size)
{
    if (!record)
        return E_POINTER;
    RealTimeEventLimits limits;
    limits.analogOutputs = GetOutputCount();
    limits.digitalOutputLines = GetDigitalOutputLineCount();
    limits.analogInputs = GetInputCount();
    limits.digitalInputLines = GetDigitalInputLineCount();
    limits.firstPeriod = m_periods[0];
    limits.secondPeriod = m_periods[1];
    RealTimeEventBlock message;
    // The check starts the events through the callback and returns S_OK only if that worked, which
    // is why m_eventManager can be used below without a null test.
    const HRESULT checked = CheckRealTimeEventRecord(std::span<const uint8_t>(record, size), limits,
                                                     [this] { return StartRealTimeEvents(); }, message);
    if (checked != S_OK)
        return checked;
    try {
        m_eventManager->CommandInstance(RealTimeEventBlock::kSelector, RTDigitalOutSetMessage(message.bytes.data()));
    } catch (...) {
        return UnitResults::kEventNotSent;
    }
    return S_OK;
}

HRESULT DXGlobalsS::GetRealTimeEventInfo(uint8_t* record, size_t size)
{
    if (!record)
        return E_POINTER;
    if (!m_hasRealTimeEvents)
        return UnitResults::kNoEventInfo;
    // The caller states the record's size in its first four bytes, and it must be exactly 24. The
    // periods go to offsets 8 and 16; bytes 4 to 7 stay as they were.
    if (size < kInfoSize || LittleLong(std::span<const uint8_t>(record, size), 0) != static_cast<int32_t>(kInfoSize))
        return UnitResults::kBadRecordSize;
    PutLittleDouble(record + 8, m_periods[0]);
    PutLittleDouble(record + 16, m_periods[1]);
    return S_OK;
}

HRESULT DXGlobalsS::IsRealTimeEventActive(VARIANT_BOOL* active)
{
    if (!active)
        return E_POINTER;
    *active = m_eventManager ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DXGlobalsS::HasDigitalInputStream(VARIANT_BOOL* has)
{
    if (!has)
        return E_POINTER;
    *has = VARIANT_TRUE;
    return S_OK;
}

HRESULT DXGlobalsS::StartDigitalInputStream()
{
    if (m_digitalStreamOn)
        return S_OK;
    // The flag changes before sampling is looked at: a call during sampling reports
    // kRefusedWhileSampling with the new state kept, and a repeat then returns S_OK.
    m_digitalStreamOn = true;
    return IsSampling() ? UnitResults::kRefusedWhileSampling : S_OK;
}

HRESULT DXGlobalsS::StopDigitalInputStream()
{
    if (!m_digitalStreamOn)
        return S_OK;
    m_digitalStreamOn = false;
    return IsSampling() ? UnitResults::kRefusedWhileSampling : S_OK;
}

HRESULT DXGlobalsS::IsDigitalInputStreamOn(VARIANT_BOOL* on)
{
    if (!on)
        return E_POINTER;
    *on = m_digitalStreamOn ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
