/*
 * Moves the document's messages to and from binary streams while keeping older stored layouts
 * readable. The stream carries no field names, so a reader must take fields in exactly the order
 * its writer put them. Writers emit the current layout, and readers choose a branch from a version
 * number in the record or from the format version of the whole stream. The base class part is
 * streamed before a message's own data, but a marker message puts its record version ahead of
 * both. The selection and channel messages also answer for an extra COM interface before passing a
 * query to their base.
 */
#include "framework/client/messages/DocumentMessages.h"

#include <algorithm>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/client/messages/PayloadCodec.h"

namespace {

QuonPersistClass<MarkerMessage> gMarkerMessageClass;
QuonPersistClass<SelectionMessage> gSelectionMessageClass;
QuonPersistClass<ModifyUnitsLibraryMsg> gModifyUnitsLibraryMsgClass;
QuonPersistClass<SetChanCalcMsg> gSetChanCalcMsgClass;

// Version 1 markers were stored as the in-memory record, padded from format 9 on.
constexpr ULONG kFirstPaddedMarkerFormat = 9;

// The count must not exceed the 4 bytes of the local buffer; the callers here pass 2.
void SkipBytes(IBinInStream* stream, ULONG count)
{
    BYTE ignored[4] = {};
    stream->ReadBytes(ignored, count);
}

} // namespace

// Empty, but calling it from UseHostMessageClasses makes the linker keep this object file, and
// with it the class objects above.
void LinkDocumentMessageClasses() {}

// Marker

HRESULT MarkerInfo::Write(IBinOutStream* stream) const
{
    stream->WriteWord16(kVersion);
    KelMsg::WritePosition(stream, position);
    stream->WriteWord16(static_cast<USHORT>(channel));
    stream->WriteFloat(value);
    return stream->WriteByte(flag);
}

HRESULT MarkerInfo::Read(IBinInStream* stream)
{
    USHORT version = 0;
    stream->ReadWord16(&version);
    // Checked before any field is assigned, so a marker of version 3 is refused with the old
    // contents intact.
    if (version > kVersion)
        return Kel::KEL_E_NOTVALIDFILE;
    position = KelMsg::ReadPosition(stream);
    USHORT word = 0;
    stream->ReadWord16(&word);
    // The cast through SHORT restores the sign: a stored 0xFFFF reads as 65535 and becomes channel
    // -1.
    channel = static_cast<SHORT>(word);
    if (version < 2) {
        stream->ReadWord16(&word);
        // The 16-bit value is signed as well, so 0xFFFE becomes -2.0.
        value = static_cast<SHORT>(word);
    } else {
        stream->ReadFloat(&value);
    }
    stream->ReadByte(&flag);
    return KelMsg::StreamResult(stream);
}

HRESULT MarkerMessage::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(kRecordVersion);
    HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    return MarkerInfo::Write(stream);
}

HRESULT MarkerMessage::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    stream->ReadWord32(&version);
    if (version > kRecordVersion)
        return Kel::KEL_E_NOTVALIDFILE;
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    // Record version 2 is followed by a marker with a version word of its own, while lower
    // versions hold the bare fields. Sending one down the other path would take the first bytes of
    // the position for a version.
    return version < kRecordVersion ? ReadInlineMarker(stream) : MarkerInfo::Read(stream);
}

HRESULT MarkerMessage::ReadInlineMarker(IBinInStream* stream)
{
    // The padding fills the record to 16 bytes: 4 for the position, 2 for the channel, 2 skipped,
    // 4 for the value, 2 flags and 2 skipped. Before format 9 the same fields take 12 bytes, so
    // skipping there would eat into the data that follows.
    const bool padded = KelMsg::StreamFormatVersion(stream) >= kFirstPaddedMarkerFormat;
    stream->ReadWord32(&position);
    USHORT word = 0;
    stream->ReadWord16(&word);
    channel = static_cast<SHORT>(word);
    if (padded)
        SkipBytes(stream, 2);
    stream->ReadFloat(&value);
    stream->ReadByte(&flag);
    // This layout alone carries flag2; after MarkerInfo::Read the field keeps the value it had
    // before, which is 1 in a fresh marker.
    stream->ReadByte(&flag2);
    if (padded)
        SkipBytes(stream, 2);
    return KelMsg::StreamResult(stream);
}

// Selection

HRESULT SelectionMessage::QueryInterface(REFIID riid, void** object)
{
    // The two interfaces lie in different base subobjects, so each needs its own cast to give the
    // right address. A null object pointer is left to the base.
    if (object && (riid == IAutoKymarSelection::iid || riid == IExternalConnection::iid)) {
        if (riid == IAutoKymarSelection::iid)
            *object = static_cast<IAutoKymarSelection*>(this);
        else
            *object = static_cast<IExternalConnection*>(this);
        AddRef();
        return S_OK;
    }
    return QuonIdMessage::QueryInterface(riid, object);
}

HRESULT SelectionMessage::Write(IBinOutStream* stream)
{
    HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    return COMKymarSelectionBase::Write(stream);
}

HRESULT SelectionMessage::Read(IBinInStream* stream)
{
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    return COMKymarSelectionBase::Read(stream);
}

// Unit library

HRESULT ModifyUnitsLibraryMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    stream->WriteWord32(static_cast<ULONG>(prefixIndex));
    KelMsg::WriteValue(stream, name);
    return stream->WriteWord32(flags);
}

HRESULT ModifyUnitsLibraryMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    // Formats below 14 store just a 32-byte name after the base part, so the branch must be chosen
    // before any unit field is read.
    if (KelMsg::StreamFormatVersion(stream) >= kFirstFullFormat) {
        ULONG prefix = 0;
        stream->ReadWord32(&prefix);
        prefixIndex = static_cast<LONG>(prefix);
        if (FAILED(hr = KelMsg::ReadValue(stream, name)))
            return hr;
        return stream->ReadWord32(&flags);
    }
    // A fixed name field: it ends at its first NUL or at its width, never inside a pair.
    char16_t stored[kOldNameUnits] = {};
    hr = stream->ReadBytes(stored, sizeof stored);
    int length = 0;
    while (length < kOldNameUnits && stored[length] != 0)
        ++length;
    // If the 16th unit is the first half of a surrogate pair, the width has cut the pair in two;
    // the length drops to 15 so that the name stays valid UTF-16.
    if (length > 0 && KelMsg::IsHighSurrogate(stored[length - 1]))
        --length;
    name = Kel::String(stored, length);
    // The old layout has neither prefix nor flags, so both are reset to the defaults of UnitInfo
    // instead of keeping what the message held.
    prefixIndex = 1;
    flags = 0;
    return hr;
}

// Channel calculation

HRESULT SetChanCalcMsg::QueryInterface(REFIID riid, void** object)
{
    if (object && riid == ISetChanCalcMsg::iid) {
        *object = static_cast<ISetChanCalcMsg*>(this);
        AddRef();
        return S_OK;
    }
    return AbstractMessageBase::QueryInterface(riid, object);
}

HRESULT SetChanCalcMsg::SetCalc(TQuonId classId, ULONG channel, IPersistObject* settings)
{
    m_classId = classId;
    m_channel = channel;
    m_settings = settings;
    return S_OK;
}

HRESULT SetChanCalcMsg::GetCalc(TQuonId* classId, ULONG* channel, IPersistObject** settings)
{
    if (!classId || !channel || !settings)
        return E_POINTER;
    *classId = m_classId;
    *channel = m_channel;
    *settings = m_settings;
    // The caller receives a reference of its own and must release it; settings may be null, and
    // the call still succeeds.
    if (*settings)
        (*settings)->AddRef();
    return S_OK;
}

HRESULT SetChanCalcMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    stream->WriteWord32(m_channel);
    stream->WriteQuonId(m_classId);
    return stream->WriteObject(m_settings);
}

HRESULT SetChanCalcMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    stream->ReadWord32(&m_channel);
    if (FAILED(hr = stream->ReadQuonId(&m_classId)))
        return hr;
    // The old settings go first, so they cannot outlive a failed read. Attach then takes over the
    // reference that the stream call returned, without adding another.
    m_settings.Release();
    IPersistObject* settings = nullptr;
    hr = stream->ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&settings));
    m_settings.Attach(settings);
    return hr;
}
