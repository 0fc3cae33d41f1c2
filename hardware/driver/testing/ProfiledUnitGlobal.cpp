/*
 * Builds the tables and channels from the profile once, in the constructor, and afterwards serves
 * them by index. The getters check an index against the profile's present count as well as the
 * table's size, because the profile can change after the tables are made.
 */
#include "hardware/driver/testing/ProfiledUnitGlobal.h"

namespace {

// The index counts from zero and the name from one, so index 0 with "Input " gives "Input 1".
Kel::String Numbered(const char16_t* word, int32_t index)
{
    Kel::String name(word);
    for (char c : std::to_string(index + 1))
        name += static_cast<char16_t>(c);
    return name;
}

} // namespace

ProfiledUnitGlobal::ProfiledUnitGlobal(Profile profile) : m_profile(std::move(profile))
{
    // A negative count cast to size_t would become enormous, hence the clamp to zero. The loops
    // below need none, as they do not run for such a count.
    m_inputs.assign(static_cast<size_t>(std::max(m_profile.inputs, 0)), nullptr);
    m_outputs.assign(static_cast<size_t>(std::max(m_profile.outputs, 0)), nullptr);
    for (int32_t i = 0; i < m_profile.inChannels; ++i)
        m_inChannels.push_back(std::make_unique<DXInChannel>(*this, Numbered(u"Input ", i), i));
    for (int32_t i = 0; i < m_profile.outputs; ++i)
        m_outChannels.push_back(std::make_unique<DXOutChannel>(*this, Numbered(u"Output ", i), i));
}

ProfiledUnitGlobal::~ProfiledUnitGlobal() = default;

void ProfiledUnitGlobal::SetInput(int32_t index, DXInput* input)
{
    // The limit here is the table, not the profile's present count, so a pointer can be stored at
    // an index that the getter hides for now.
    if (index >= 0 && index < static_cast<int32_t>(m_inputs.size()))
        m_inputs[size_t(index)] = input;
}

void ProfiledUnitGlobal::SetOutput(int32_t index, DXOutput* output)
{
    if (index >= 0 && index < static_cast<int32_t>(m_outputs.size()))
        m_outputs[size_t(index)] = output;
}

DXInput* ProfiledUnitGlobal::GetInput(int32_t index)
{
    // If the profile went from 4 inputs to 6 after construction, index 5 passes the count but not
    // the table size, and the result is null.
    return index >= 0 && index < GetInputCount() && size_t(index) < m_inputs.size() ? m_inputs[size_t(index)] : nullptr;
}

DXOutput* ProfiledUnitGlobal::GetOutput(int32_t index)
{
    return index >= 0 && index < GetOutputCount() && size_t(index) < m_outputs.size() ? m_outputs[size_t(index)]
                                                                                      : nullptr;
}

DXInChannel* ProfiledUnitGlobal::GetInChannel(int32_t index)
{
    return index >= 0 && index < GetInChannelCount() && size_t(index) < m_inChannels.size()
               ? m_inChannels[size_t(index)].get()
               : nullptr;
}

DXOutChannel* ProfiledUnitGlobal::GetOutChannel(int32_t index)
{
    // Output channels have no count of their own; they follow the number of outputs.
    return index >= 0 && index < GetOutputCount() && size_t(index) < m_outChannels.size()
               ? m_outChannels[size_t(index)].get()
               : nullptr;
}

void ProfiledUnitGlobal::SetChannelDefaults()
{
    for (const auto& channel : m_inChannels)
        channel->SetDefaults(nullptr);
    for (const auto& channel : m_outChannels)
        channel->SetDefaults(nullptr);
}
