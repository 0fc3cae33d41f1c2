#include "hardware/unit/TriggerSetup.h"

#include <string>

#include "base/errors/Errors.h"
#include "base/zxml/ZXML.h"
#include "framework/interfaces/QuonLib.h"

void TriggerSetup::Reset(bool hasExternalTrigger)
{
    source = kSourceUser;
    startMode = kStartAtTrigger;
    stopMode = kStopManually;
    sense = kSenseRising;
    level = 0;
    markerChannel = kNoMarkerChannel;
    startTime = Duration(0);
    stopTime = Duration(0);
    timerPeriod = Duration(0);
    cycleCount = 1;
    LimitCycles = false;
    UserTriggerOnly = false;
    HasExternalTrigger = hasExternalTrigger;
}

int32_t TriggerSetup::GetSource() const
{
    if (UserTriggerOnly || (!HasExternalTrigger && source == kSourceExternal))
        return kSourceUser;
    return source;
}

bool TriggerSetup::IsTriggerMarkerActive() const
{
    return LimitCycles && GetSource() != kSourceUser && stopMode != kStopManually;
}

namespace {

// Reads through the stream; a short stream is found once at the end.
class TriggerFieldReader {
public:
    explicit TriggerFieldReader(IBinInStream* stream) : m_stream(stream) {}
    uint8_t Byte()
    {
        unsigned char value = 0;
        Check(m_stream->ReadByte(&value));
        return value;
    }
    uint16_t Word16()
    {
        unsigned short value = 0;
        Check(m_stream->ReadWord16(&value));
        return value;
    }
    uint32_t Word32()
    {
        ULONG value = 0;
        Check(m_stream->ReadWord32(&value));
        return static_cast<uint32_t>(value);
    }
    double Double()
    {
        double value = 0;
        Check(m_stream->ReadDouble(&value));
        return value;
    }
    TimeDate Time()
    {
        const double seconds = Double();
        const double zone = Double();
        return TimeDate(seconds, zone);
    }
    void RequireAll() const
    {
        if (m_failed || FAILED(m_stream->StreamState()))
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    }

private:
    void Check(HRESULT result)
    {
        if (FAILED(result))
            m_failed = true;
    }

    IBinInStream* m_stream;
    bool m_failed = false;
};

void WriteTime(IBinOutStream* stream, const TimeDate& time)
{
    stream->WriteDouble(time.GetSeconds());
    stream->WriteDouble(time.GetZone());
}

// Elapsed hours, minutes and seconds without decimals.
std::string DurationText(const TimeDate& time) { return time.FormatTime(0, false, TimeDate::kClockElapsed).NarrowText(); }

} // namespace

void TriggerSetup::Write(IBinOutStream* stream) const
{
    stream->WriteByte(kStreamVersion);
    stream->WriteWord16(static_cast<unsigned short>(source));
    stream->WriteWord16(static_cast<unsigned short>(startMode));
    stream->WriteWord16(static_cast<unsigned short>(stopMode));
    stream->WriteWord16(static_cast<unsigned short>(sense));
    stream->WriteWord32(static_cast<ULONG>(static_cast<int32_t>(level)));
    stream->WriteWord16(static_cast<unsigned short>(markerChannel));
    WriteTime(stream, startTime);
    WriteTime(stream, stopTime);
    WriteTime(stream, timerPeriod);
    stream->WriteWord32(static_cast<ULONG>(cycleCount));
    stream->WriteByte(LimitCycles ? 1 : 0);
}

void TriggerSetup::Read(IBinInStream* stream)
{
    TriggerFieldReader in(stream);
    const uint8_t version = in.Byte();
    in.RequireAll();
    if (version > kStreamVersion)
        throw XKel(Kel::KEL_E_NEWERVERSION);
    TriggerSetup read(*this);
    read.source = static_cast<int16_t>(in.Word16());
    // Before version 2 the sources below user triggering were counted from 0.
    if (version < 2 && read.source < kSourceUser)
        --read.source;
    read.startMode = in.Word16();
    read.stopMode = in.Word16();
    read.sense = in.Word16();
    read.level = static_cast<int16_t>(in.Word32());
    read.markerChannel = static_cast<int16_t>(in.Word16());
    read.startTime = in.Time();
    read.stopTime = in.Time();
    if (version >= 2) {
        read.timerPeriod = in.Time();
        read.cycleCount = static_cast<int32_t>(in.Word32());
    } else {
        read.timerPeriod = Duration(0);
        read.cycleCount = 1;
    }
    read.LimitCycles = version >= 3 ? in.Byte() != 0 : false;
    in.RequireAll();
    *this = read;
}

bool TriggerSetup::Describe(ZXMLElement* parent) const
{
    if (!parent)
        return true;
    ZXMLElement* node = parent->AddChild("TriggerSettings", "Trigger Settings");
    const bool userForExternal = source == kSourceExternal && !HasExternalTrigger;
    std::string mode;
    if (UserTriggerOnly) {
        mode = "User trigger";
    } else if (source <= kSourceExternal && !userForExternal) {
        mode = "Triggering from external trigger " + std::to_string(-2 - int64_t{source});
    } else if (source == kSourceTimer) {
        mode = "Internal trigger timer period " + DurationText(timerPeriod) + ". Cycle ";
        if (LimitCycles)
            mode += "for " + std::to_string(cycleCount) + (cycleCount == 1 ? " cycle" : " cycles");
        else
            mode += "until stopped manually";
    } else if (source == kSourceUser || userForExternal) {
        mode = "User trigger";
    } else {
        mode = "Triggering from channel " + std::to_string(int64_t{source} - 1);
    }
    node->AddChild("TriggerMode", mode);

    if (!(UserTriggerOnly || source == kSourceUser || source == kSourceTimer || userForExternal)) {
        std::string start;
        if (startMode == kStartAtTrigger)
            start = "Start sampling at trigger";
        else if (startMode == kStartAfterTrigger)
            start = "Start sampling " + DurationText(startTime) + " after trigger";
        else if (startMode == kStartBeforeTrigger)
            start = "Start sampling " + DurationText(startTime) + " before trigger";
        node->AddChild("TriggerStart", start);
    }

    std::string stop;
    if (stopMode == kStopManually)
        stop = "Manual stop sampling";
    else if (stopMode == kStopAfterStart)
        stop = "Stop sampling after " + DurationText(stopTime);
    else if (stopMode == kStopAfterTriggerEnds)
        stop = "Stop sampling " + DurationText(stopTime) + " after trigger ends";
    node->AddChild("TriggerStop", stop);

    if (markerChannel != kNoMarkerChannel)
        node->AddChild("TriggerMarker", "External trigger marker on channel " + std::to_string(markerChannel + 1));
    return true;
}
