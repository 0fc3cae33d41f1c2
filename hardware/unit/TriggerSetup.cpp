#include "hardware/unit/TriggerSetup.h"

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
