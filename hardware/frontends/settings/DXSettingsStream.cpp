// The settings stream of DXSettings: what a document stores of its hardware set-up.
#include <algorithm>

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

using C = QuickSetCode;

// Reads primitives and throws at the first one the stream cannot give.
class StrictReader {
public:
    // The stream is borrowed and not released here. Codes, trigger and stimulator are read
    // straight from the same stream between calls to this reader, so both share one position.
    explicit StrictReader(IBinInStream* stream) : m_stream(stream) {}
    uint8_t Byte()
    {
        unsigned char value = 0;
        Check(m_stream->ReadByte(&value));
        return value;
    }
    uint16_t Word16()
    {
        unsigned short value = 0;
        Check(m_stream->ReadWord16(&value));
        return value;
    }
    uint32_t Word32()
    {
        ULONG value = 0;
        Check(m_stream->ReadWord32(&value));
        return static_cast<uint32_t>(value);
    }
    // A count followed by its negation, no larger than the set-ups a document holds nor than
    // the bytes left.
    uint32_t Count()
    {
        // The negation guards against a misplaced read: a count of 3 must be followed by
        // 4294967293, as the two add up to 0 in 32 bits. The limits then keep a damaged count from
        // sizing an array; one above the bytes left cannot be real, since an element takes at
        // least one byte.
        const uint32_t count = Word32();
        const uint32_t negation = Word32();
        if (static_cast<uint32_t>(count + negation) != 0 || count > DXSettings::kMaxSetups ||
            count > Kel::BytesLeft(m_stream))
            throw XKel(DXSettingsCodes::kBadCount);
        return count;
    }
    Kel::String String()
    {
        Kel::String text;
        Check(m_stream->ReadKelString(text.OutArg()));
        return text;
    }
    void Handle(UnitConvHandle& handle) { Check(handle.Read(m_stream)); }
    void Scale(ScaleRange& scale) { Check(scale.Read(m_stream)); }
    void Display(KelDravex::ChannelDisplayInfo& display) { Check(display.Read(m_stream)); }

private:
    // A plain E_FAIL becomes the stream reading error, while other failures keep their own code.
    // The stream's state is tested as well, because a call can report success for its last step
    // alone, as ScaleRange::Read does with its two values.
    void Check(HRESULT result)
    {
        if (FAILED(result))
            throw XKel(result == E_FAIL ? Kel::KEL_E_MAPSTREAMREAD : result);
        if (FAILED(m_stream->StreamState()))
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    }

    IBinInStream* m_stream;
};

void WriteCount(IBinOutStream* stream, int32_t count)
{
    // Unsigned arithmetic makes the negation well defined: 3 is written as 3 and 4294967293, and 0
    // as two zeros. StrictReader::Count checks the pair.
    const auto n = static_cast<uint32_t>(count);
    stream->WriteWord32(n);
    stream->WriteWord32(0u - n);
}

} // namespace

// The order of the calls is the format, and Read takes the fields back in the same order. A field
// added here needs a higher version number and a matching test in Read, or everything after it is
// read from the wrong place.
void DXSettings::Write(IBinOutStream* stream) const
{
    stream->WriteByte(kFirstByte);

    const InputSettings& inputs = m_data->inputs;
    WriteCount(stream, inputs.Count());
    for (const InputSetup& input : inputs) {
        // Each set-up carries its own version, so its layout can change without a new format
        // number for the whole stream. Input names are not written; Read makes them again from the
        // index.
        stream->WriteByte(kInputSetupVersion);
        input.WriteCodes(stream);
        input.GetUnitConvHandle().Write(stream);
        input.Scale().Write(stream);
    }

    // Read takes this word and ignores its value, but it must be there for the format version to
    // be found.
    stream->WriteWord16(0);
    stream->WriteWord16(kFormatVersion);

    const ChannelSettings& channels = m_data->channels;
    WriteCount(stream, channels.Count());
    for (const ChannelSetup& channel : channels) {
        stream->WriteWord16(kChannelSetupVersion);
        stream->WriteKelString(channel.GetName().Interface());
        const UnitConvSlots& conversions = channel.Conversions();
        WriteCount(stream, conversions.Count());
        for (const UnitConvHandle& handle : conversions)
            handle.Write(stream);
        // Read accepts no other value than 1 at this place.
        stream->WriteWord16(1);
        channel.WriteCodes(stream);
        // Only 16 bits are kept and Read takes them as unsigned, so inputs from 0 to 65535 come
        // back unchanged.
        stream->WriteWord16(static_cast<unsigned short>(channel.DefaultInput()));
        stream->WriteByte(channel.On ? 1 : 0);
        channel.Display().Write(stream);
        channel.Scale().Write(stream);
    }

    m_data->trigger.Write(stream);
    if (const Stimulator* stimulator = GetStimulator())
        stimulator->Write(stream);
    stream->WriteWord32(static_cast<ULONG>(m_data->numChannels));

    const OutputSettings& outputs = m_data->outputs;
    WriteCount(stream, outputs.Count());
    for (const OutputSetup& output : outputs) {
        stream->WriteWord16(kOutputSetupVersion);
        output.WriteCodes(stream);
    }

    m_data->WriteCodes(stream);
    stream->WriteWord32(m_data->unitSwitch ? 1 : 0);
}

// Throws XKel on a failed read, a bad count or an unknown version. The sections are filled in
// place as they are read, so after an exception the object holds a mix of new and former parts.
void DXSettings::Read(IBinInStream* stream)
{
    StrictReader in(stream);
    if (in.Byte() != kFirstByte)
        throw XKel(DXSettingsCodes::kUnknownVersion);

    // Inputs.
    {
        const uint32_t count = in.Count();
        InputSettings& inputs = m_data->inputs;
        // Starting from an empty collection keeps set-ups of the former contents from surviving
        // under the new ones.
        inputs = InputSettings();
        inputs.SetSize(static_cast<int32_t>(count));
        for (int32_t i = 0; i < inputs.Count(); ++i) {
            InputSetup& input = inputs.At(i);
            const uint8_t version = in.Byte();
            if (version > kInputSetupVersion)
                throw XKel(DXSettingsCodes::kUnknownVersion);
            input.ResetName();
            input.ReadCodes(stream, version);
            UnitConvHandle conversion;
            // Versions 0 and 1 hold no conversion, and those below 3 no scale. The untouched
            // locals then supply an empty handle and the default scale of 32000 to -32000.
            if (version > 1)
                in.Handle(conversion);
            input.RestoreUnitConvHandle(conversion);
            ScaleRange scale;
            if (version >= 3)
                in.Scale(scale);
            input.SetScale(scale);
            // Version 4 stores the units override as a byte of its own. Older versions lack it, so
            // it is derived from the conversion, and an empty handle gives false. Later versions
            // take neither branch and keep the record that ReadCodes brought.
            if (version == 4) {
                input.SetOverrideUnits(in.Byte() != 0);
            } else if (version < 4) {
                input.SetOverrideUnits(conversion.Get() && conversion.Get()->OverridesInputUnits());
            }
        }
    }

    in.Word16();
    const uint16_t format = in.Word16();
    if (format > kFormatVersion)
        throw XKel(DXSettingsCodes::kNewerFormat);
    if (format == 0)
        throw XKel(DXSettingsCodes::kFormatZero);

    // Channels.
    {
        const uint32_t count = in.Count();
        ChannelSettings& channels = m_data->channels;
        channels = ChannelSettings();
        channels.SetSize(static_cast<int32_t>(count));
        bool lost = false;
        for (int32_t i = 0; i < channels.Count(); ++i) {
            ChannelSetup& channel = channels.At(i);
            const uint16_t version = in.Word16();
            if (version > kChannelSetupVersion)
                throw XKel(DXSettingsCodes::kUnknownVersion);
            channel.SetName(in.String());
            const uint32_t conversions = in.Count();
            UnitConvSlots& slots = channel.ConversionsForWrite();
            for (uint32_t slot = 0; slot < conversions; ++slot) {
                UnitConvHandle handle;
                // The handle is read before the slot is tested, so that the bytes of a surplus one
                // are consumed and the next field starts in the right place. With fewer handles
                // than slots, the remaining slots stay as they were created.
                in.Handle(handle);
                // A document of more slots than modes keeps those of the known modes.
                if (slot < static_cast<uint32_t>(slots.Count()))
                    slots.At(static_cast<int32_t>(slot)) = handle;
            }
            if (in.Word16() != 1)
                throw XKel(DXSettingsCodes::kUnknownVersion);
            channel.ReadCodes(stream, version);
            channel.SetDefaultInput(in.Word16());
            channel.On = in.Byte() != 0;
            if (version > 1) {
                KelDravex::ChannelDisplayInfo display;
                in.Display(display);
                channel.SetDisplay(display);
            }
            if (version > 2) {
                ScaleRange scale;
                in.Scale(scale);
                channel.SetScale(scale);
            }
            // One channel that dropped its computed input is enough to mark the whole document;
            // later channels cannot clear the mark.
            lost = lost || channel.ComputedInputDropped();
        }
        channels.settingsLost = lost;
        m_settingsLost = lost;
        // The resize waits for the end of the loop, which runs to Count(): set-ups added earlier
        // would be read from a stream that does not hold them.
        channels.SetSize(kMinChannelSetups);
        m_data->namesChanged = false;
    }

    // Each format adds a section: 2 the trigger and stimulator, 3 the channel count, 4 the
    // outputs, 5 the settings' own codes, 6 the unit switch. A format 3 stream thus ends after the
    // channel count, and the sections it lacks keep their present values, while a missing channel
    // count is replaced by the default.
    if (format > 1) {
        m_data->trigger.Read(stream);
        if (Stimulator* stimulator = GetStimulator())
            stimulator->Read(stream);
    }
    m_data->numChannels = format < 3 ? DXSettingsData::kDefaultChannelCount : static_cast<int32_t>(in.Word32());

    if (format > 3) {
        const uint32_t count = in.Count();
        OutputSettings& outputs = m_data->outputs;
        outputs = OutputSettings();
        outputs.SetSize(static_cast<int32_t>(count));
        for (int32_t i = 0; i < outputs.Count(); ++i) {
            OutputSetup& output = outputs.At(i);
            const uint16_t version = in.Word16();
            if (version > kOutputSetupVersion)
                throw XKel(DXSettingsCodes::kUnknownVersion);
            output.ReadCodes(stream, version);
        }
    }
    if (format > 4)
        m_data->ReadCodes(stream, format);
    if (format > 5)
        m_data->unitSwitch = in.Word32() != 0;
}
