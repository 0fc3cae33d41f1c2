/*
 * A byte vector serves as both input and output stream for persisted objects. Writes append at the
 * end while reads advance a position of their own, so a test can write and then read the same
 * bytes back, or fill them by hand. The supported transfers all meet in the private Read and
 * Write; object transfers and seeking answer E_NOTIMPL. UseTestFramework is the other half of the
 * setup and has to run before code that relies on the framework object or the command classes.
 */
#pragma once
// Small fakes for the command tests: an in-memory persisted-object stream and a
// framework object made of the framework's own services.
#include <cstring>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

namespace testsupport {

// Little-endian words in a byte vector; ids are written as they are; a text as a
// 32-bit length and its characters. Reading past the end fails with E_FAIL.
class MemoryStream final : public IBinInStream, public IBinOutStream {
public:
    // The version is only reported by GetVersion; it does not change how this stream reads or
    // writes.
    explicit MemoryStream(ULONG version = 14) : m_version(version) {}

    // Public, so that a test can preset the input or compare the output directly.
    std::vector<uint8_t> bytes;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // There is no reference counting: the stream belongs to whoever declared it, Release never
    // destroys it, and it must outlive its users.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT StreamState() override { return S_OK; }
    // Reports the read position, which writing does not move.
    HRESULT TellPos(ULONG* pos) override
    {
        *pos = static_cast<ULONG>(m_read);
        return S_OK;
    }
    HRESULT SeekPos(ULONG) override { return E_NOTIMPL; }
    // Only the read position goes back; the bytes stay and can be read again.
    HRESULT Reset() override
    {
        m_read = 0;
        return S_OK;
    }

    HRESULT ReadByte(unsigned char* data) override { return Read(data, 1); }
    HRESULT ReadWord16(unsigned short* data) override { return Read(data, 2); }
    HRESULT ReadWord32(ULONG* data) override { return Read(data, 4); }
    HRESULT ReadFloat(float* data) override { return Read(data, 4); }
    HRESULT ReadDouble(double* data) override { return Read(data, 8); }
    HRESULT ReadBytes(void* buffer, ULONG count) override { return Read(buffer, count); }
    HRESULT ReadDynId(unsigned short* id) override { return Read(id, 2); }
    HRESULT ReadQuonId(TQuonId* id) override { return Read(id, 4); }
    HRESULT ReadObject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ReadObjectAndQuery(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT ReadSharedObject(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ReadSharedObjectAndQuery(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT ReadKelString(IAutoKelString** text) override
    {
        uint32_t length = 0;
        // The length is checked against the bytes left before memory is taken for it. 2ull makes
        // the product 64 bits wide, so a length of 0x80000000 cannot wrap to 0.
        if (FAILED(Read(&length, 4)) || m_read + 2ull * length > bytes.size())
            return E_FAIL;
        std::u16string chars(length, u'\0');
        Read(chars.data(), 2 * length);
        // The local string gives up its hold on return, so the AddRef below is what leaves the
        // caller with a reference of its own.
        Kel::String string{std::u16string_view(chars)};
        *text = string.Interface();
        (*text)->AddRef();
        return S_OK;
    }
    HRESULT GetVersion(ULONG* version) override
    {
        *version = m_version;
        return S_OK;
    }
    HRESULT ReadInt16(short* data) override { return Read(data, 2); }
    HRESULT ReadInt32(LONG* data) override { return Read(data, 4); }
    HRESULT ReadInt64(int64_t* data) override { return Read(data, 8); }
    HRESULT ReadUInt64(uint64_t* data) override { return Read(data, 8); }

    HRESULT WriteByte(unsigned char data) override { return Write(&data, 1); }
    HRESULT WriteWord16(unsigned short data) override { return Write(&data, 2); }
    HRESULT WriteWord32(ULONG data) override { return Write(&data, 4); }
    HRESULT WriteFloat(float data) override { return Write(&data, 4); }
    HRESULT WriteDouble(double data) override { return Write(&data, 8); }
    HRESULT WriteBytes(const void* buffer, ULONG count) override { return Write(buffer, count); }
    HRESULT WriteDynId(unsigned short id) override { return Write(&id, 2); }
    HRESULT WriteQuonId(TQuonId id) override { return Write(&id, 4); }
    HRESULT WriteObject(IPersistObject*) override { return E_NOTIMPL; }
    HRESULT WriteSharedObject(IPersistObject*) override { return E_NOTIMPL; }
    HRESULT QueryWriteObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT QueryWriteSharedObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT WriteKelString(IAutoKelString* text) override
    {
        Kel::String string(text);
        // The length counts 16-bit characters, not bytes, and no terminator is written: a text of
        // 3 characters takes 4 + 2 * 3 = 10 bytes.
        uint32_t length = static_cast<uint32_t>(string.Length());
        Write(&length, 4);
        return Write(string.c_str(), 2 * length);
    }
    HRESULT WriteUInt64(const uint64_t* data) override { return Write(data, 8); }

    // Shorthands for composing input by hand, field by field.
    void Word16(uint16_t value) { Write(&value, 2); }
    void Word32(uint32_t value) { Write(&value, 4); }

private:
    // Copies the whole count or nothing: on failure both the target and m_read keep their values.
    HRESULT Read(void* data, size_t count)
    {
        if (m_read + count > bytes.size())
            return E_FAIL;
        std::memcpy(data, bytes.data() + m_read, count);
        m_read += count;
        return S_OK;
    }
    // Values are copied as they lie in memory, so the byte order is that of the machine.
    HRESULT Write(const void* data, size_t count)
    {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + count);
        return S_OK;
    }

    ULONG m_version;
    size_t m_read = 0;
};

// Makes the framework's services known to the client library (once per process) and
// registers the command class objects with its object factory.
void UseTestFramework();

} // namespace testsupport
