/*
 * Holds the class objects of the messages and the parts of their streaming that need more than one
 * call. A payload is read in the order it was written, after the base data and, for channel
 * messages, the channel number. ChannelOptionMsg and SetParamMessage also carry a settings key
 * derived from their fields, so their constructors with values and their read paths end by
 * rebuilding it.
 */
#include "framework/client/messages/ChannelMessages.h"

#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace KelDravex {

namespace {

QuonPersistClass<ChannelMsg> gChannelMsgClass;
QuonPersistClass<ChannelParamStateMsg> gChannelParamStateMsgClass;
QuonPersistClass<SetChannelStr31Msg> gSetChannelStr31MsgClass;
QuonPersistClass<SetUnitsConversionMsg> gSetUnitsConversionMsgClass;
QuonPersistClass<SetComputedUnitsConversionMsg> gSetComputedUnitsConversionMsgClass;
QuonPersistClass<SetChannelDisplaySettingsMsg> gSetChannelDisplaySettingsMsgClass;
QuonPersistClass<ChannelOptionMsg> gChannelOptionMsgClass;
QuonPersistClass<SetDragScaleMsg> gSetDragScaleMsgClass;
QuonPersistClass<StartSamplingMsg> gStartSamplingMsgClass;
QuonPersistClass<SetParamMessage> gSetParamMessageClass;

constexpr double kDefaultSamplingSeconds = 10.0;

// Shared by all display records; null until SetPalette is called.
ChannelDisplayInfo::PaletteColour gPalette = nullptr;

// The settings key made by the framework's key factory, one reference handed over.
Kel::COMPtr<IUnknown> KeyOf(TQuonId id1, TQuonId id2, ULONG value)
{
    Kel::COMPtr<IUnknown> key;
    key.Attach(CreatePersistIdPersistIdAndUint32Key(id1, id2, value, 0));
    return key;
}

} // namespace

// The stream order is value, code, flags, which differs from the order of the members; ReadFrom
// must follow it.
HRESULT QuickSetCode::WriteTo(IBinOutStream* stream) const
{
    stream->WriteWord32(value);
    stream->WriteWord16(code);
    return stream->WriteWord16(flags);
}

HRESULT QuickSetCode::ReadFrom(IBinInStream* stream)
{
    stream->ReadWord32(&value);
    stream->ReadWord16(&code);
    HRESULT hr = stream->ReadWord16(&flags);
    // The stored flags are still read, to keep the stream in step, and then overridden for this
    // code: code 3 stored with flags 0 comes back with flags 8.
    if (code == kCodeWithFixedFlags)
        flags = kFixedFlags;
    return hr;
}

void ChannelDisplayInfo::SetPalette(PaletteColour palette) { gPalette = palette; }

void ChannelDisplayInfo::SetDefault(LONG channel)
{
    colour = gPalette ? gPalette(channel) : 0;
    value1 = 1;
    value2 = 1;
}

HRESULT ChannelDisplayInfo::Write(IBinOutStream* stream) const
{
    stream->WriteWord32(colour);
    // The cast keeps the bit pattern, so -1 travels as 0xFFFFFFFF and Read turns it back into -1.
    stream->WriteWord32(static_cast<ULONG>(value1));
    return stream->WriteWord32(static_cast<ULONG>(value2));
}

HRESULT ChannelDisplayInfo::Read(IBinInStream* stream)
{
    ULONG words[3] = {};
    HRESULT hr = S_OK;
    for (ULONG& word : words)
        hr = stream->ReadWord32(&word);
    colour = words[0];
    value1 = static_cast<LONG>(words[1]);
    value2 = static_cast<LONG>(words[2]);
    return hr;
}

HRESULT SetComputedUnitsConversionMsg::WritePayload(IBinOutStream* stream)
{
    HRESULT hr = SetUnitsConversionMsgBase::WritePayload(stream);
    if (FAILED(hr))
        return hr;
    // The extra word follows the units, so a reader of the base layout finds the units at the same
    // place.
    return stream->WriteWord16(m_word);
}

HRESULT SetComputedUnitsConversionMsg::ReadPayload(IBinInStream* stream)
{
    HRESULT hr = SetUnitsConversionMsgBase::ReadPayload(stream);
    if (FAILED(hr))
        return hr;
    return stream->ReadWord16(&m_word);
}

ChannelOptionMsg::ChannelOptionMsg(TQuonId id, ULONG flags, ULONG channel, const QuickSetCode& option)
    : ChannelMessage(id, flags, channel), m_option(option)
{
    RebuildKey();
}

// The option code is added to the key base, so code 3 gives 0x800F0003, and different options of
// one channel get different keys.
void ChannelOptionMsg::RebuildKey() { SetSettingsKeyObject(KeyOf(Id(), kOptionKeyBase + m_option.code, Channel())); }

HRESULT ChannelOptionMsg::ReadPayload(IBinInStream* stream)
{
    HRESULT hr = m_option.ReadFrom(stream);
    // The code is part of the key, so it has to be read first; ChannelMessage::ReadData has
    // already read the channel by now.
    RebuildKey();
    return hr;
}

HRESULT SetDragScaleMsg::WritePayload(IBinOutStream* stream)
{
    stream->WriteDouble(m_top);
    return stream->WriteDouble(m_bottom);
}

HRESULT SetDragScaleMsg::ReadPayload(IBinInStream* stream)
{
    // Older streams need the integer branch, as reading doubles there would take the wrong number
    // of bytes. WritePayload writes doubles only.
    if (KelMsg::StreamFormatVersion(stream) <= kLastIntegerFormat) {
        ULONG top = 0, bottom = 0;
        stream->ReadWord32(&top);
        HRESULT hr = stream->ReadWord32(&bottom);
        // Through LONG the sign survives: 0xFFFF8300 becomes -32000, where a direct conversion to
        // double would give 4294935296.
        m_top = static_cast<LONG>(top);
        m_bottom = static_cast<LONG>(bottom);
        return hr;
    }
    stream->ReadDouble(&m_top);
    return stream->ReadDouble(&m_bottom);
}

MacroStartSamplingData::MacroStartSamplingData()
{
    // Zero hours, zero minutes and ten seconds, the duration a new record starts with.
    time.FromTimeOfDay(0, 0, kDefaultSamplingSeconds);
    mode = 0;
    flag = true;
}

HRESULT StartSamplingMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    return m_data.Write(stream);
}

HRESULT StartSamplingMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    return m_data.Read(stream);
}

SetParamMessage::SetParamMessage(TQuonId id, ULONG flags, TQuonId paramId, ULONG index, double value)
    : PersistentMessage(id, flags), m_paramId(paramId), m_index(index), m_value(value)
{
    RebuildKey();
}

void SetParamMessage::RebuildKey() { SetSettingsKeyObject(KeyOf(Id(), m_paramId, m_index)); }

HRESULT SetParamMessage::QueryInterface(REFIID riid, void** object)
{
    // A null object pointer falls through to the base class. The cast matters because
    // IParamMessage is a second base with its own address inside the object.
    if (object && riid == IParamMessage::iid) {
        *object = static_cast<IParamMessage*>(this);
        AddRef();
        return S_OK;
    }
    return AbstractMessageBase::QueryInterface(riid, object);
}

HRESULT SetParamMessage::GetParam(TQuonId* paramId, ULONG* index)
{
    // Both pointers are checked before either is written, so a failed call leaves the caller's
    // values alone.
    if (!paramId || !index)
        return E_POINTER;
    *paramId = m_paramId;
    *index = m_index;
    return S_OK;
}

HRESULT SetParamMessage::GetValue(double* value)
{
    if (!value)
        return E_POINTER;
    *value = m_value;
    return S_OK;
}

HRESULT SetParamMessage::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    stream->WriteWord32(m_paramId);
    stream->WriteWord32(m_index);
    return stream->WriteDouble(m_value);
}

HRESULT SetParamMessage::ReadData(IBinInStream* stream)
{
    // When the base data fails, the fields and the key stay as they were, still matching each
    // other.
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    stream->ReadWord32(&m_paramId);
    stream->ReadWord32(&m_index);
    hr = stream->ReadDouble(&m_value);
    // Parameter id and index are both key parts, so the key is rebuilt only after they are read.
    RebuildKey();
    return hr;
}

} // namespace KelDravex

// The empty body is enough: a reference to this function makes the linker take in this object file
// from a library, and with it the class objects above.
void LinkChannelMessageClasses() {}
