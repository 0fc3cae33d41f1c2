#pragma once
// Reads the fixed fields of a stored settings record. A short or failed stream is found once,
// at RequireAll, so a record is read whole or refused whole.
#include <cstdint>

#include "base/errors/Errors.h"
#include "framework/interfaces/QuonLib.h"

class StreamFieldReader {
public:
    explicit StreamFieldReader(IBinInStream* stream) : m_stream(stream) {}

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
    int16_t Int16() { return static_cast<int16_t>(Word16()); }
    uint32_t Word32()
    {
        ULONG value = 0;
        Check(m_stream->ReadWord32(&value));
        return static_cast<uint32_t>(value);
    }
    int32_t Int32() { return static_cast<int32_t>(Word32()); }
    double Double()
    {
        double value = 0;
        Check(m_stream->ReadDouble(&value));
        return value;
    }
    // Throws the stream-read error when any field could not be read.
    void RequireAll() const
    {
        if (m_failed || FAILED(m_stream->StreamState()))
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    }

private:
    void Check(HRESULT result)
    {
        if (FAILED(result))
            m_failed = true;
    }

    IBinInStream* m_stream;
    bool m_failed = false;
};
