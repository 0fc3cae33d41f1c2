// The input and channel branches of the settings tree.
#include <string>

#include "base/zxml/ZXML.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/unit/DXGlobal.h"

// A null parent means there is nowhere to put the tree, and that counts as success. Otherwise the
// branch gets numbered nodes, and a describer chosen from the container fills them.
bool InputSettings::Describe(ZXMLElement* parent, const OptionsContainer* container) const
{
    if (!parent)
        return true;
    ZXMLElement* branch = parent->AddChild("InputSettings", "Input Settings");
    // The cast picks the describer. A DXGlobal hands over its own input of the same position,
    // while another container, for which the cast gives null, describes the set-ups itself. A null
    // container leaves the nodes without descriptors.
    const auto* unit = dynamic_cast<const DXGlobal*>(container);
    for (int32_t i = 1; i <= Count(); ++i) {
        ZXMLElement* node = branch->AddChild("Input", std::to_string(i));
        const OptionsContainer* describer = container;
        if (unit) {
            if (i > unit->GetInputCount())
                break;
            describer = unit->GetInput(i - 1);
        }
        if (describer)
            describer->WriteOptionDescriptors(node, (*this)[i - 1], nullptr);
    }
    return true;
}

bool ChannelSettings::Describe(ZXMLElement* parent, const OptionsContainer* container) const
{
    if (!parent)
        return true;
    ZXMLElement* branch = parent->AddChild("ChannelSettings", "Channel Settings");
    const auto* unit = dynamic_cast<const DXGlobal*>(container);
    for (int32_t i = 0; i < Count(); ++i) {
        const ChannelSetup& channel = (*this)[i];
        // Skipped channels do not shift the numbers, as these come from the position: with only
        // the first and third channels on, the nodes are numbered 1 and 3.
        if (!channel.On)
            continue;
        const std::string number = std::to_string(i + 1);
        ZXMLElement* node = branch->AddChild("Channel", number);
        node->AddAttribute("value-code", number);
        const OptionsContainer* describer = container;
        if (unit) {
            // An input channel passes its options to its input: without a channel of its own
            // the unit's input describes them.
            describer = unit->GetInChannelOptions(i);
            if (!describer)
                describer = unit->GetInput(channel.GetSourceInput());
        }
        if (describer)
            describer->WriteOptionDescriptors(node, channel, nullptr);
    }
    return true;
}
