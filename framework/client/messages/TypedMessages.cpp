/*
 * Defines the class objects of the generic messages and the stored form of the two text messages.
 * Each text message writes its base's data first and its text behind it, and reads in the same
 * order. Str31 holds up to 31 units in memory but stores 16, so a longer text comes back
 * shortened, while SetDocumentStringMsg hands its whole string to the payload codec.
 */
#include "framework/client/messages/TypedMessages.h"

#include <algorithm>
#include <cstring>

#include "framework/client/messages/MessageClassObjects.h"
#include "framework/client/messages/PayloadCodec.h"

namespace {

// The length of units[0..count) cut so that no high surrogate is left without its partner.
int WholeCharacters(const char16_t* units, int count)
{
    // Looking at the last unit is enough: a high surrogate there has its partner, if any, beyond
    // the cut.
    if (count > 0 && KelMsg::IsHighSurrogate(units[count - 1]))
        return count - 1;
    return count;
}

QuonMessageClass<IdMessage> gIdMessageClass;
QuonPersistClass<ActiveDocSpecificMessage> gActiveDocSpecificMessageClass;
QuonPersistClass<ViewSpecificMessage> gViewSpecificMessageClass;
QuonPersistClass<ActiveViewSpecificMessage> gActiveViewSpecificMessageClass;
QuonPersistClass<BoolMessage> gBoolMessageClass;
QuonPersistClass<Uint32Message> gUint32MessageClass;
QuonPersistClass<FloatMessage> gFloatMessageClass;
QuonPersistClass<DoubleMessage> gDoubleMessageClass;
QuonPersistClass<TimeDateMessage> gTimeDateMessageClass;
QuonPersistClass<ViewUint32Message> gViewUint32MessageClass;
QuonPersistClass<ViewDoubleMessage> gViewDoubleMessageClass;
QuonPersistClass<ViewUint32PairMessage> gViewUint32PairMessageClass;
QuonPersistClass<ViewDoubleUint32Message> gViewDoubleUint32MessageClass;
QuonPersistClass<Str31Msg> gStr31MsgClass;
QuonPersistClass<SetDocumentStringMsg> gSetDocumentStringMsgClass;
QuonPersistClass<ViewRectMessage> gViewRectMessageClass;

} // namespace

// Has no work of its own; a reference to it makes the linker take this object file, and the class
// objects above with it, from a static library.
void LinkTypedMessageClasses() {}

namespace KelMsg {

void Str31::Assign(const Kel::String& text)
{
    // Clearing all 32 units first supplies the terminator, as at most 31 are copied. A 40-unit
    // text keeps 31, or 30 when the 31st is a high surrogate.
    std::fill(std::begin(m_units), std::end(m_units), u'\0');
    const int count = WholeCharacters(text.c_str(), std::min(text.Length(), kCapacity - 1));
    std::copy_n(text.c_str(), count, m_units);
}

HRESULT Str31::Write(IBinOutStream* stream) const
{
    char16_t stored[kStoredUnits];
    std::copy_n(m_units, kStoredUnits, stored);
    // The partner of a pair that straddles the cut is not stored: neither is the first half.
    if (KelMsg::IsHighSurrogate(stored[kStoredUnits - 1]) && m_units[kStoredUnits] != 0)
        stored[kStoredUnits - 1] = 0;
    // The record is 32 bytes whatever the text's length, and has no terminator when 16 units are
    // in use.
    return stream->WriteBytes(stored, sizeof stored);
}

HRESULT Str31::Read(IBinInStream* stream)
{
    std::fill(std::begin(m_units), std::end(m_units), u'\0');
    char16_t stored[kStoredUnits] = {};
    // A failure is returned only at the end, so m_units holds a terminated text even then.
    HRESULT hr = stream->ReadBytes(stored, sizeof stored);
    int count = 0;
    // Stops at the first 0 or after 16 units; whatever follows a 0 in the record is ignored.
    while (count < kStoredUnits && stored[count] != 0)
        ++count;
    count = WholeCharacters(stored, count);
    std::copy_n(stored, count, m_units);
    return hr;
}

} // namespace KelMsg

HRESULT Str31Msg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    return m_text.Write(stream);
}

HRESULT Str31Msg::ReadData(IBinInStream* stream)
{
    // When the base part fails, m_text keeps its former value.
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    return m_text.Read(stream);
}

HRESULT SetDocumentStringMsg::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    return KelMsg::WriteValue(stream, m_text);
}

HRESULT SetDocumentStringMsg::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    return KelMsg::ReadValue(stream, m_text);
}
