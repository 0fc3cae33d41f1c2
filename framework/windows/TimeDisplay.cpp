/*
 * Chooses a fixed sample from the low byte of the format, where the locale or the 24-hour flag
 * decides between two texts for a time of day.
 */
#include "framework/windows/TimeDisplay.h"

#include "platform/locale/UserLocale.h"

Kel::String TimeDisplaySampleText(int32_t timeFormat)
{
    // Tested before the cast, since -1 would turn into 0xFFFFFFFF and be read as a format.
    if (timeFormat < 0)
        return u"-99999.000";
    const uint32_t format = static_cast<uint32_t>(timeFormat);
    switch (format & 0xFF) {
    case Quon::kTimeFormatClock:
        return u"-00:00:00.0000";
    case Quon::kTimeFormatTimeOfDay:
        if (locale::User().clock24 || (format & Quon::kTimeFormatForce24Hour))
            return u"00:00:00.00";
        return u"10:00:00.0000 a.m.";
    default:
        return u"00:00:00.00";
    }
}
