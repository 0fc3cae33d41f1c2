/*
 * Resets a trigger record, works out the source in effect, streams the record and describes it as
 * text. The source field keeps what was asked for, while GetSource gives what holds on the present
 * unit; the stream carries the former. Write and Read must go through the fields in the same
 * order, and a new field needs a new version with a fallback in Read. UserTriggerOnly and
 * HasExternalTrigger are not streamed.
 */
#include "hardware/unit/TriggerSetup.h"

#include <string>

#include "base/errors/Errors.h"
#include "base/zxml/ZXML.h"
#include "hardware/unit/StreamFieldReader.h"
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
    // UserTriggerOnly overrides every source. The missing input matters only for exactly
    // kSourceExternal; sources of -2 and below are returned as they are.
    if (UserTriggerOnly || (!HasExternalTrigger && source == kSourceExternal))
        return kSourceUser;
    return source;
}

bool TriggerSetup::IsTriggerMarkerActive() const
{
    // Asking GetSource instead of the field turns the marker off when user triggering is forced or
    // the trigger input is missing.
    return LimitCycles && GetSource() != kSourceUser && stopMode != kStopManually;
}

namespace {

TimeDate ReadTime(StreamFieldReader& in)
{
    // Two locals fix the order, seconds before zone; as arguments of one call the reads could run
    // in either order.
    const double seconds = in.Double();
    const double zone = in.Double();
    return TimeDate(seconds, zone);
}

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
    // Negative sources go out as 16-bit two's complement, -1 as 0xFFFF.
    stream->WriteWord16(static_cast<unsigned short>(source));
    stream->WriteWord16(static_cast<unsigned short>(startMode));
    stream->WriteWord16(static_cast<unsigned short>(stopMode));
    stream->WriteWord16(static_cast<unsigned short>(sense));
    // The 16-bit level takes a 32-bit word with its sign extended, -5 as 0xFFFFFFFB; Read narrows
    // it back.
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
    StreamFieldReader in(stream);
    const uint8_t version = in.Byte();
    // A failed read yields 0, which would pass for version 0, so the byte must be known to have
    // arrived before it is compared.
    in.RequireAll();
    if (version > kStreamVersion)
        throw XKel(Kel::KEL_E_NEWERVERSION);
    // Working on a copy keeps the two flags that the stream lacks, and a throw further down leaves
    // this record untouched.
    TriggerSetup read(*this);
    // The cast restores the sign: 0xFFFE becomes -2. In a version 1 stream a stored 0 then turns
    // into -1, while 1 stays user triggering.
    read.source = static_cast<int16_t>(in.Word16());
    // Before version 2 the sources below user triggering were counted from 0.
    if (version < 2 && read.source < kSourceUser)
        --read.source;
    read.startMode = in.Word16();
    read.stopMode = in.Word16();
    read.sense = in.Word16();
    read.level = static_cast<int16_t>(in.Word32());
    read.markerChannel = static_cast<int16_t>(in.Word16());
    read.startTime = ReadTime(in);
    read.stopTime = ReadTime(in);
    if (version >= 2) {
        read.timerPeriod = ReadTime(in);
        read.cycleCount = static_cast<int32_t>(in.Word32());
    } else {
        // Older streams get the values of a new record, not those that the copy brought along.
        read.timerPeriod = Duration(0);
        read.cycleCount = 1;
    }
    // The byte is asked for only where it exists; reading it from an older stream could fail
    // RequireAll.
    read.LimitCycles = version >= 3 ? in.Byte() != 0 : false;
    in.RequireAll();
    *this = read;
}

bool TriggerSetup::Describe(ZXMLElement* parent) const
{
    if (!parent)
        return true;
    ZXMLElement* node = parent->AddChild("TriggerSettings", "Trigger Settings");
    // The same fallback as in GetSource; UserTriggerOnly is tested separately because it wins over
    // every source.
    const bool userForExternal = source == kSourceExternal && !HasExternalTrigger;
    std::string mode;
    if (UserTriggerOnly) {
        mode = "User trigger";
    } else if (source <= kSourceExternal && !userForExternal) {
        // Source -3 gives number 1.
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
        // Channel sources begin at 2, so source 2 names channel 1.
        mode = "Triggering from channel " + std::to_string(int64_t{source} - 1);
    }
    node->AddChild("TriggerMode", mode);

    // A start text is given for external and channel sources only. An unknown start mode still
    // adds the child, with an empty text.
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

    // Channels are stored from 0 and shown from 1.
    if (markerChannel != kNoMarkerChannel)
        node->AddChild("TriggerMarker", "External trigger marker on channel " + std::to_string(markerChannel + 1));
    return true;
}
