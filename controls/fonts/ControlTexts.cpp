// The texts of the control library's string table, registered for every deliverable
// that links it.
#include "controls/fonts/ControlTexts.h"

#include "platform/resource/Resource.h"

namespace Kel {
namespace {

const resource::StringResource kTexts[] = {
    {kPageNumberPatternId, u"Page %d of %d"},
    {kAllItemTextId, u"All"},
    {kNoneItemTextId, u"None"},
    {kAllChannelsTextId, u"All channels"},
};
const resource::StringTableRegistration kRegistration(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                      kTexts);

}  // namespace

String ControlText(UINT id)
{
    (void)kRegistration;
    return String(resource::ProgramModule(), id);
}

}  // namespace Kel
