/*
 * Holds the texts in a constant table and hands them out by id. The first request puts the whole
 * table into the program's string resources, and that request and later ones then load their text
 * from there. Callers must fill the placeholders %1 and %2 themselves, as the text comes back with
 * them still in it.
 */
#include "app/acquisition_ui/controller/ControllerTexts.h"

#include "platform/resource/Resource.h"

namespace {

// The status lines form three runs that callers index by adding a phase number to a base id, so
// their order and spacing must stay. Phase 3, for instance, is 10435 when monitoring, 10440 when
// recording and 10445 when recording in blocks. Phase 0 exists just once, as 10432.
constexpr resource::StringResource kControllerTexts[] = {
    {10432, u"Stopped"},
    {10433, u"Preparing to monitor"},
    {10434, u"Monitoring the pre-trigger time"},
    {10435, u"Monitoring: waiting for the trigger"},
    {10436, u"Monitoring: waiting out the trigger delay"},
    {10437, u"Monitoring"},
    {10438, u"Preparing to record"},
    {10439, u"Recording the pre-trigger time"},
    {10440, u"Waiting for the trigger"},
    {10441, u"Waiting out the trigger delay"},
    {10442, u"Recording"},
    {10443, u"Block %1 of %2: preparing to record"},
    {10444, u"Block %1 of %2: recording the pre-trigger time"},
    {10445, u"Block %1 of %2: waiting for the trigger"},
    {10446, u"Block %1 of %2: waiting out the trigger delay"},
    {10447, u"Block %1 of %2: recording"},
    {18670, u"Save your files, free some space on the drive of the disk buffer (%1), then restart the program."},
    {18671, u"The disk buffer is full, so sampling cannot start. %1"},
    {18672, u"Sampling"},
    {18673, u"At least one channel must be sampled. Turn a channel on and start again."},
    {18675, u"The pre-trigger time of %1 s was shortened to %2 s, the most the sampling buffer holds."},
    {18677, u"The internal timer trigger needs a fixed sampling time: set the stop mode to stop after a time."},
    {18678, u"The internal timer trigger starts recording at the trigger: set the start mode to start at the "
            u"trigger."},
    {18681, u"Sampling stopped: the recording reached the greatest number of internal blocks it can hold."},
    {18682, u"Sampling stopped: the disk buffer is full. %1"},
    {18683, u"Sampling stopped: data were unexpectedly missing. A calculation that starts with sampling may "
            u"have failed."},
    {18684, u"Sampling stopped because of an unexpected error."},
    {18698, u"Sampling stopped: the unit sent more data blocks than the program can handle. Try a slower "
            u"sampling rate or fewer channels."},
    {18699, u"Sampling stopped: the unit does not respond. Check its connection and power, then restart it."},
    {18700, u"Sampling stopped: the program cannot process the data fast enough. Try a slower sampling rate, "
            u"fewer channels or fewer calculations."},
    {18701, u"Sampling stopped: the unit cannot process the data fast enough. Try a slower sampling rate or "
            u"fewer inputs."},
    {18702, u"Sampling stopped: the unit aborted sampling. Restart the unit and try again."},
    {18703, u"Recording: next block in %1"},
    {18704, u"Monitoring: next block in %1"},
    {18891, u"Sampling stopped: the program ran out of memory. Close other programs or documents and try "
            u"again."},
};

void RegisterControllerTexts()
{
    // A local static is built on the first call and then kept until the program ends, so repeated
    // calls don't register the table again.
    static const resource::StringTableRegistration registration(
        resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kControllerTexts);
}

} // namespace

Kel::String ControllerText(UINT id)
{
    // Registration has to come before the load, which looks the id up in the program module's
    // strings.
    RegisterControllerTexts();
    return Kel::String(resource::ProgramModule(), id);
}
