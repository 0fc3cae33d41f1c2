#include "hardware/unit/DXGlobal.h"

#include "base/zxml/ZXML.h"

bool DXGlobal::WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                      const QuickSetCodes* other) const
{
    if (!element)
        return OptionsContainer::WriteOptionDescriptors(element, set, other);
    ZXMLElement* node = element->AddChild("GlobalSettings", "Global Settings");
    node->AddAttribute("flags", "HideFlag=kXMLSettingsPopupData,");
    return OptionsContainer::WriteOptionDescriptors(node, set, other);
}
