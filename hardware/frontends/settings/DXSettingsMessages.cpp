// The channel messages of the hardware settings: what a pair of settings, old and new, turns
// into as one macro step, and the few messages the settings apply themselves.
#include <algorithm>

#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

using namespace DXSettingsMessages;

TQuonId Id(uint16_t number) { return KymarIds::MakeActiveDocMsgId(number); }

// Expects a message just created with new. The smart pointer holds its interface across the call
// to AddMessage, so callers can pass the new expression straight in and keep no pointer.
void Append(IMessageContainer* container, AbstractMessageBase* message)
{
    Kel::COMPtr<IMessage> held(message->AsMessage());
    container->AddMessage(held.get());
}

// One message per record of the new set that the old one lacks or holds with another
// value; the flags are not compared.
void AppendChangedCodes(IMessageContainer* container, uint16_t number, ULONG index, const QuickSetCodes& oldCodes,
                        const QuickSetCodes& newCodes)
{
    // The walk follows the new set, so a code that only the old set holds yields no message. The
    // value of the old record is looked at only after Find has filled it: an old 5 against a new 5
    // is skipped even when their flags differ, while 5 against 6 is sent.
    for (const QuickSetCode& record : newCodes) {
        QuickSetCode before;
        if (oldCodes.Find(record.Code(), before) && before.value == record.value)
            continue;
        Append(container, new KelDravex::ChannelOptionMsg(Id(number), 0, index, record));
    }
}

bool SameDisplay(const KelDravex::ChannelDisplayInfo& a, const KelDravex::ChannelDisplayInfo& b)
{
    return a.colour == b.colour && a.value1 == b.value1 && a.value2 == b.value2;
}

// Shortens the name for the message alone. The caller compares the full names, so two names that
// differ only past the limit still produce a message, carrying the same first characters.
Kel::String NameAsSent(const Kel::String& name)
{
    return name.Length() > kNameCharacters ? name.Mid(0, kNameCharacters) : name;
}

} // namespace

// Appends messages in a fixed order: inputs, then channels, then the channel count. Settings that
// agree add nothing, and the messages carry the new values, never the old ones.
void DXSettings::BuildChangeMessages(const DXSettings& oldSettings, const DXSettings& newSettings,
                                     IMessageContainer* container)
{
    if (!container)
        return;
    using C = QuickSetCode;

    // Only positions present on both sides can be compared. With 8 old and 4 new input set-ups,
    // the first 4 are looked at and the rest are passed over.
    const int32_t inputs = std::min(oldSettings.GetNumInputSetups(), newSettings.GetNumInputSetups());
    for (int32_t i = 0; i < inputs; ++i) {
        const InputSetup& before = oldSettings.GetInputSetup(i);
        const InputSetup& after = newSettings.GetInputSetup(i);
        const auto index = static_cast<ULONG>(i);
        AppendChangedCodes(container, kInputOption, index, before, after);
        // The test is on the conversion objects the handles hold, not on their contents: two
        // separate objects count as a change even if they convert alike.
        if (before.GetUnitConvHandle().Get() != after.GetUnitConvHandle().Get())
            Append(container, new KelDravex::SetUnitsConversionMsg(Id(kInputConversion), 0, index,
                                                                   after.GetUnitConvHandle()));
        // One message carries both ends of the scale, so a change of the top alone sends the
        // unchanged bottom with it.
        if (before.Scale() != after.Scale())
            Append(container, new KelDravex::SetDragScaleMsg(Id(kInputScale), kScaleFlags, index, after.Scale().top,
                                                             after.Scale().bottom));
    }

    const int32_t channels = std::min(oldSettings.GetNumChannelSetups(), newSettings.GetNumChannelSetups());
    for (int32_t i = 0; i < channels; ++i) {
        const ChannelSetup& before = oldSettings.GetChannelSetup(i);
        const ChannelSetup& after = newSettings.GetChannelSetup(i);
        const auto index = static_cast<ULONG>(i);
        if (!SameDisplay(before.Display(), after.Display()))
            Append(container, new KelDravex::SetChannelDisplaySettingsMsg(Id(kChannelDisplay), 0, index, after.Display()));
        if (before.On != after.On)
            Append(container, new KelDravex::ChannelParamStateMsg(Id(kChannelOn), 0, index, after.On ? 1 : 0));
        if (!(before.GetName() == after.GetName()))
            Append(container, new KelDravex::SetChannelStr31Msg(Id(kChannelName), 0, index, NameAsSent(after.GetName())));
        AppendChangedCodes(container, kChannelOption, index, before, after);
        // Several modes share one conversion slot, see ChannelSetup::ConversionSlot. A new
        // conversion in the raw slot therefore gives a message for RawData and one for each other
        // mode mapped there, each with its own mode number. Baseline gets none.
        for (int32_t mode = C::RawData; mode < C::kModeCount; ++mode) {
            if (mode == C::Baseline)
                continue;
            const UnitConvHandle& conversion = after.GetUnitConvForMode(mode);
            if (before.GetUnitConvForMode(mode).Get() != conversion.Get())
                Append(container, new KelDravex::SetComputedUnitsConversionMsg(Id(kChannelConversion), 0, index,
                                                                               conversion, static_cast<USHORT>(mode)));
        }
        if (before.Scale() != after.Scale())
            Append(container, new KelDravex::SetDragScaleMsg(Id(kChannelScale), kScaleFlags, index, after.Scale().top,
                                                             after.Scale().bottom));
    }

    // This number is stored apart from the list of channel set-ups, so it is compared by itself
    // and may differ when the loops above found nothing.
    if (oldSettings.GetNumChannels() != newSettings.GetNumChannels())
        Append(container,
               new Uint32Message(Id(kChannelCount), 0, static_cast<ULONG>(newSettings.GetNumChannels())));
}

// Applies the display scales of channels and inputs and the stimulator's output range; other
// messages pass without effect. The result is 0 on all paths, so a caller cannot tell from it
// whether the message was used.
HRESULT DXSettings::DispatchKelMessage(IMessage* message)
{
    TQuonId id = 0;
    if (!message || FAILED(message->GetId(&id)))
        return 0;
    auto* base = dynamic_cast<AbstractMessageBase*>(message);
    // Both scales arrive as the same message class and the id alone tells channel from input. The
    // cast checks that the object really is of that class before its fields are read.
    if (id == Id(kChannelScale) || id == Id(kInputScale)) {
        auto* scale = dynamic_cast<KelDravex::SetDragScaleMsg*>(base);
        if (!scale)
            return 0;
        // The index comes from the message, so it is tested at both ends before a set-up is
        // fetched for writing. One outside the list is ignored.
        const auto index = static_cast<int32_t>(scale->Channel());
        const ScaleRange range{scale->Top(), scale->Bottom()};
        if (id == Id(kChannelScale)) {
            if (index >= 0 && index < GetNumChannelSetups())
                GetChannelSetupForWrite(index).SetScale(range);
        } else if (index >= 0 && index < GetNumInputSetups()) {
            GetInputSetupForWrite(index).SetScale(range);
        }
    } else if (id == Id(kStimulatorRange)) {
        Stimulator* stimulator = GetStimulator();
        // Both are needed: a message of the expected class, and a stimulator, which these settings
        // may not have.
        if (auto* range = dynamic_cast<Uint32Message*>(base); range && stimulator)
            stimulator->SetOutputRange(static_cast<int32_t>(range->Value()));
    }
    return 0;
}
