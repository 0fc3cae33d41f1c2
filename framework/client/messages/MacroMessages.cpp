/*
 * Stores macro steps in binary form and reads them back, base part first and then the step's own
 * fields in a fixed order. The repeat, interval and multi-add steps override Read and Write
 * themselves. The wait and message-box steps override ReadData and WriteData instead, which the
 * message base calls from its own Read and Write after checking the stream pointer.
 */
#include "framework/client/messages/MacroMessages.h"

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace {

QuonPersistClass<MacroRepeatMessage> gMacroRepeatMessageClass;
QuonPersistClass<RepeatSelectIntervalMsg> gRepeatSelectIntervalMsgClass;
QuonPersistClass<MultiAddSettingsMsg> gMultiAddSettingsMsgClass;
QuonPersistClass<MacroWaitMsg> gMacroWaitMsgClass;
QuonPersistClass<MessageBoxMsg> gMessageBoxMsgClass;

} // namespace

// Does nothing itself; the call from UseHostMessageClasses keeps the five class objects above in
// the linked program.
void LinkMacroMessageClasses() {}

HRESULT MacroRepeatMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    BlockMessageBase::Write(stream);
    stream->WriteWord32(m_count);
    return KelMsg::StreamResult(stream);
}

HRESULT MacroRepeatMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    BlockMessageBase::Read(stream);
    stream->ReadWord32(&m_count);
    return KelMsg::StreamResult(stream);
}

HRESULT RepeatSelectIntervalMsg::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    BlockMessageBase::Write(stream);
    return m_data.Write(stream);
}

HRESULT RepeatSelectIntervalMsg::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    BlockMessageBase::Read(stream);
    return m_data.Read(stream);
}

HRESULT MultiAddSettingsMsg::Write(IBinOutStream* stream)
{
    HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    return m_data.Write(stream);
}

HRESULT MultiAddSettingsMsg::Read(IBinInStream* stream)
{
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    return m_data.Read(stream);
}

HRESULT MacroTimedData::Write(IBinOutStream* stream) const
{
    stream->WriteWord16(kVersion);
    // The time is stored as seconds and its zone is not, which is why Read can restore the zone
    // just as unknown.
    stream->WriteDouble(time.GetSeconds());
    stream->WriteWord32(mode);
    return stream->WriteWord16(flag ? 1 : 0);
}

HRESULT MacroTimedData::Read(IBinInStream* stream)
{
    USHORT version = 0;
    stream->ReadWord16(&version);
    if (version != kVersion)
        return KelMsg::StreamResult(stream) == S_OK ? Kel::KEL_E_NEWERVERSION : E_FAIL;
    double seconds = 0;
    stream->ReadDouble(&seconds);
    time = TimeDate(seconds, TimeDate::UnknownZone());
    stream->ReadWord32(&mode);
    USHORT word = 0;
    HRESULT hr = stream->ReadWord16(&word);
    // Write emits 1 or 0, but any word other than zero counts as set.
    flag = word != 0;
    return hr;
}

HRESULT MacroWaitMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    return m_data.Write(stream);
}

HRESULT MacroWaitMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    return m_data.Read(stream);
}

HRESULT MessageBoxMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    stream->WriteWord32(m_icon);
    stream->WriteWord32(m_showCancel);
    return KelMsg::WriteValue(stream, m_text);
}

HRESULT MessageBoxMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    stream->ReadWord32(&m_icon);
    // The word is kept as read, since ShowCancel tests it against zero.
    stream->ReadWord32(&m_showCancel);
    return KelMsg::ReadValue(stream, m_text);
}
