/*
 * Converts plain payload values to and from their stream form, one overloaded WriteValue and
 * ReadValue pair per type. The two sides of a pair must keep the same field order and widths,
 * because the code stores no tags or lengths between fields. Only bool looks at the stream's
 * format version, since its width depends on it.
 */
#include "framework/client/messages/PayloadCodec.h"

namespace KelMsg {

ULONG StreamFormatVersion(IBinInStream* stream)
{
    // A null stream or a failed query gives 0, which ReadValue for bool treats as an old stream
    // with one-byte values.
    ULONG version = 0;
    if (stream && FAILED(stream->GetVersion(&version)))
        return 0;
    return version;
}

HRESULT StreamResult(IBinInStream* stream) { return stream->StreamState() == S_OK ? S_OK : E_FAIL; }
HRESULT StreamResult(IBinOutStream* stream) { return stream->StreamState() == S_OK ? S_OK : E_FAIL; }

void WritePosition(IBinOutStream* stream, ULONG position)
{
    // Position 0x00012345 goes out as block 1 in four bytes, then tick 0x2345 in two.
    stream->WriteWord32(position >> 16);
    stream->WriteWord16(static_cast<USHORT>(position & 0xFFFF));
}

ULONG ReadPosition(IBinInStream* stream)
{
    ULONG block = 0;
    USHORT tick = 0;
    stream->ReadWord32(&block);
    stream->ReadWord16(&tick);
    return (block << 16) | tick;
}

HRESULT WriteValue(IBinOutStream* stream, bool value) { return stream->WriteWord32(value ? 1 : 0); }

HRESULT ReadValue(IBinInStream* stream, bool& value)
{
    // Version 8 takes the byte path and version 9 the word path; a wrong choice would shift every
    // field after it by three bytes.
    if (StreamFormatVersion(stream) >= kFirstWordBoolVersion) {
        ULONG word = 0;
        HRESULT hr = stream->ReadWord32(&word);
        value = word != 0;
        return hr;
    }
    unsigned char byte = 0;
    HRESULT hr = stream->ReadByte(&byte);
    value = SUCCEEDED(hr) && byte != 0;
    return hr;
}

HRESULT WriteValue(IBinOutStream* stream, ULONG value) { return stream->WriteWord32(value); }
HRESULT ReadValue(IBinInStream* stream, ULONG& value) { return stream->ReadWord32(&value); }
HRESULT WriteValue(IBinOutStream* stream, float value) { return stream->WriteFloat(value); }
HRESULT ReadValue(IBinInStream* stream, float& value) { return stream->ReadFloat(&value); }
HRESULT WriteValue(IBinOutStream* stream, double value) { return stream->WriteDouble(value); }
HRESULT ReadValue(IBinInStream* stream, double& value) { return stream->ReadDouble(&value); }

HRESULT WriteValue(IBinOutStream* stream, const TimeDate& value)
{
    stream->WriteDouble(value.GetSeconds());
    return stream->WriteDouble(value.GetZone());
}

HRESULT ReadValue(IBinInStream* stream, TimeDate& value)
{
    double seconds = 0, zone = 0;
    stream->ReadDouble(&seconds);
    HRESULT hr = stream->ReadDouble(&zone);
    value = TimeDate(seconds, zone);
    return hr;
}

HRESULT WriteValue(IBinOutStream* stream, const TRect& value)
{
    stream->WriteWord32(static_cast<ULONG>(value.left));
    stream->WriteWord32(static_cast<ULONG>(value.top));
    stream->WriteWord32(static_cast<ULONG>(value.right));
    return stream->WriteWord32(static_cast<ULONG>(value.bottom));
}

HRESULT ReadValue(IBinInStream* stream, TRect& value)
{
    // The table fixes the same order as the writer: left, top, right, bottom.
    LONG* fields[] = {&value.left, &value.top, &value.right, &value.bottom};
    HRESULT hr = S_OK;
    for (LONG* field : fields) {
        ULONG word = 0;
        hr = stream->ReadWord32(&word);
        *field = static_cast<LONG>(word);
    }
    return hr;
}

HRESULT WriteValue(IBinOutStream* stream, const Kel::String& value)
{
    return stream->WriteKelString(value.Interface());
}

HRESULT ReadValue(IBinInStream* stream, Kel::String& value)
{
    IAutoKelString* text = nullptr;
    HRESULT hr = stream->ReadKelString(&text);
    if (FAILED(hr)) {
        // A failed read may still have handed out a string object; it is released here and the
        // caller's text stays as it was.
        if (text)
            text->Release();
        return hr;
    }
    // The reference from the stream passes to value, so there is no Release on this path.
    value.AdoptInterface(text);
    return hr;
}

} // namespace KelMsg
