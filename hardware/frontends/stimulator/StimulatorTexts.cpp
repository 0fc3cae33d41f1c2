/*
 * Looks up the stimulator's labels and range names by id among the program module's strings,
 * registering the English table before the first lookup.
 */
#include "hardware/frontends/stimulator/StimulatorTexts.h"

#include "platform/resource/Resource.h"

namespace {

// The ids must match StimulatorTextIds. Voltage texts are consecutive from 18034 for range 5, so
// range 7 is 18036, "2 V".
constexpr resource::StringResource kStimulatorTexts[] = {
    {18020, u"Frequency"},
    {18021, u"Pulse width"},
    {18022, u"Step width"},
    {18023, u"End level"},
    {18024, u"Start level"},
    {18025, u"Amplitude"},
    {18026, u"Baseline"},
    {18033, u"Off"},
    {18034, u"10 V"},
    {18035, u"5 V"},
    {18036, u"2 V"},
    {18037, u"1 V"},
    {18038, u"500 mV"},
    {18039, u"200 mV"},
    {18040, u"100 mV"},
    {18047, u"Steps"},
    {18050, u"Interval"},
};

void RegisterStimulatorTexts()
{
    // Being a local static, the registration is made once and lives until the program ends.
    static const resource::StringTableRegistration registration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                kStimulatorTexts);
}

} // namespace

Kel::String StimulatorText(UINT id)
{
    RegisterStimulatorTexts();
    return Kel::String(resource::ProgramModule(), id);
}
