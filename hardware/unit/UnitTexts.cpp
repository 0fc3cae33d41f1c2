/*
 * Fetches a text of the unit layer by id from the program's string resources. UnitText registers
 * the layer's table before it looks anything up, so callers need no set-up call.
 */
#include "hardware/unit/UnitTexts.h"

#include "platform/resource/Resource.h"

namespace {

// The ids must match UnitTextIds. Those from 19201 follow the channel modes in order: mode 0 is
// 19201 and mode 21 is 19222. Equal words under different ids are separate entries.
constexpr resource::StringResource kUnitTexts[] = {
    {9738, u"Channel %1"},
    {19201, u"Bad mode"},
    {19202, u"Raw data"},
    {19203, u"Rate meter"},
    {19204, u"Period"},
    {19205, u"Frequency"},
    {19206, u"Counter"},
    {19207, u"Cyclic mean"},
    {19208, u"Pseudo BP mean"},
    {19209, u"Cyclic minimum"},
    {19210, u"Cyclic maximum"},
    {19211, u"Envelope minimum"},
    {19212, u"Envelope maximum"},
    {19213, u"Differential"},
    {19214, u"Integral"},
    {19215, u"Absolute integral"},
    {19216, u"Positive integral"},
    {19217, u"Negative integral"},
    {19218, u"Cyclic integral"},
    {19219, u"Baseline"},
    {19220, u"Absolute smoothed"},
    {19221, u"RMS smoothed"},
    {19222, u"Cyclic height"},
    {19506, u"None"},
    {19507, u"On"},
    {19508, u"Off"},
    {19738, u"Input %1"},
    {19743, u"count"},
    {19744, u"Off"},
    {19745, u"On"},
    {19746, u"None"},
    {19940, u"Off"},
    {19941, u"DC"},
    {19942, u"DC"},
};

void RegisterUnitTexts()
{
    // A local static is built on the first call only, and C++ makes threads that arrive meanwhile
    // wait for it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(),
                                                                MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kUnitTexts);
}

} // namespace

Kel::String UnitText(UINT id)
{
    RegisterUnitTexts();
    return Kel::String(resource::ProgramModule(), id);
}
