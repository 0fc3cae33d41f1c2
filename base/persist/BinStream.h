#pragma once
// The primitive layer of the persisted-object streams: little-endian values over a byte
// stream buffer, the stream state and the header.
#include <cstdint>
#include <memory>
#include <streambuf>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/interfaces/QuonLib.h"

namespace Kel {

inline constexpr uint32_t kHeaderBase = 0x5500AAAA;
inline constexpr uint32_t kHeaderMask = 0xFF00FFFF;
inline constexpr uint32_t kWrittenVersion = 14;
inline constexpr uint32_t kTableMode = 2;
inline constexpr uint32_t kHeaderSize = 16;

constexpr uint32_t HeaderWord(uint32_t version) { return kHeaderBase | (version << 16); }

// A table that a record type keeps per stream, such as the numbering of values that are
// shared inside one stream but are no persistent objects.
class StreamTable {
public:
    virtual ~StreamTable() = default;
};

// dynamic_cast<To*>(stream) for the stream interfaces. Readers and writers of shared
// records cast once for every record, and a cross-cast through the hierarchy is dear; the
// place of To inside an object is the same for every object of one dynamic type, so each
// thread keeps it for the last type seen.
template <typename To, typename From>
To* StreamCast(From* stream)
{
    if (!stream)
        return nullptr;
    thread_local const std::type_info* lastType = nullptr;
    thread_local std::ptrdiff_t lastOffset = 0;
    thread_local bool lastIsTo = false;
    const std::type_info* type = &typeid(*stream);
    if (type != lastType) {
        To* to = dynamic_cast<To*>(stream);
        lastType = type;
        lastIsTo = to != nullptr;
        lastOffset = to ? reinterpret_cast<char*>(to) - reinterpret_cast<char*>(stream) : 0;
    }
    return lastIsTo ? reinterpret_cast<To*>(reinterpret_cast<char*>(stream) + lastOffset) : nullptr;
}

// The bytes after the read position of one of our own streams; UINT64_MAX for a stream
// that cannot tell, so a reader checking a count against it never refuses good data.
uint64_t BytesLeft(IBinInStream* stream);
// Sets a failure state on one of our own streams (its reads then fail); nothing for another.
void MarkStreamFailed(IBinInStream* stream, int state);

class BinStream {
public:
    enum State : int { kGood = 0, kShort = 2, kNoBuffer = 4 };

    BinStream(std::streambuf* buffer, bool ownsBuffer);
    virtual ~BinStream();
    BinStream(const BinStream&) = delete;
    BinStream& operator=(const BinStream&) = delete;

    int State() const { return m_state; }
    std::streambuf* Buffer() const { return m_buffer; }

    // The table kept under key, or null. Tables live as long as the stream and are
    // dropped when it starts over.
    StreamTable* FindTable(const void* key) const;
    StreamTable* AddTable(const void* key, std::unique_ptr<StreamTable> table);

protected:
    friend void MarkStreamFailed(IBinInStream* stream, int state);
    void ClearTables() { m_tables.clear(); }

    std::streambuf* m_buffer;
    bool m_ownsBuffer;
    int m_state = kGood;

private:
    std::vector<std::pair<const void*, std::unique_ptr<StreamTable>>> m_tables;
};

class BinIStream : public IBinInStream, public BinStream {
public:
    BinIStream(std::streambuf* buffer, bool ownsBuffer);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT StreamState() override;
    HRESULT TellPos(ULONG* pos) override;
    HRESULT Reset() override;
    HRESULT ReadByte(unsigned char* dataByte) override;
    HRESULT ReadWord16(unsigned short* data) override;
    HRESULT ReadWord32(ULONG* data) override;
    HRESULT ReadFloat(float* data) override;
    HRESULT ReadDouble(double* data) override;
    HRESULT ReadBytes(void* buffer, ULONG nbytes) override;
    HRESULT ReadDynId(unsigned short* id) override;
    HRESULT ReadQuonId(TQuonId* id) override;
    HRESULT ReadObject(IUnknown** obj) override;
    HRESULT ReadObjectAndQuery(const GUID* riid, void** obj) override;
    HRESULT ReadSharedObject(IUnknown** obj) override;
    HRESULT ReadSharedObjectAndQuery(const GUID* riid, void** obj) override;
    HRESULT ReadKelString(IAutoKelString** str) override;
    HRESULT GetVersion(ULONG* version) override;
    HRESULT ReadInt16(short* data) override;
    HRESULT ReadInt32(LONG* data) override;
    HRESULT ReadInt64(int64_t* data) override;
    HRESULT ReadUInt64(uint64_t* data) override;

    uint32_t Version() const { return m_version; }
    uint32_t TableMode() const { return m_tableMode; }

protected:
    // Reads the header word and, from version 6, the table words.
    void ReadHeaderWord();
    void ReadTableHeader();
    bool ReadRaw(void* data, size_t count);
    bool ReadU32(uint32_t& value);
    uint64_t Position();
    bool SeekTo(uint64_t position);
    HRESULT Result() const { return m_state == kGood ? S_OK : E_FAIL; }

    uint32_t m_tableMode = 0;
    uint32_t m_version = 0;
    uint32_t m_classTableOffset = 0;
    uint32_t m_objectTableOffset = 0;
};

class BinOStream : public IBinOutStream, public BinStream {
public:
    BinOStream(std::streambuf* buffer, bool ownsBuffer);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT StreamState() override;
    HRESULT TellPos(ULONG* pos) override;
    HRESULT SeekPos(ULONG pos) override;
    HRESULT Reset() override;
    HRESULT WriteByte(unsigned char dataByte) override;
    HRESULT WriteWord16(unsigned short data) override;
    HRESULT WriteWord32(ULONG data) override;
    HRESULT WriteFloat(float data) override;
    HRESULT WriteDouble(double data) override;
    HRESULT WriteBytes(const void* buffer, ULONG nbytes) override;
    HRESULT WriteDynId(unsigned short id) override;
    HRESULT WriteQuonId(TQuonId id) override;
    HRESULT WriteObject(IPersistObject* obj) override;
    HRESULT WriteSharedObject(IPersistObject* obj) override;
    HRESULT QueryWriteObject(IUnknown* obj) override;
    HRESULT QueryWriteSharedObject(IUnknown* obj) override;
    HRESULT WriteKelString(IAutoKelString* str) override;
    HRESULT WriteUInt64(const uint64_t* data) override;

    // Base: only synchronises the buffer.
    virtual void Flush();
    // Base: back to offset 0.
    virtual void Restart();

protected:
    void WriteHeader();
    bool WriteRaw(const void* data, size_t count);
    bool WriteU32(uint32_t value);
    uint64_t Position();
    bool SeekTo(uint64_t position);
    void SyncBuffer();
    HRESULT Result() const { return m_state == kGood ? S_OK : E_FAIL; }
};

// Reads only the header word, as an appending writer needs.
class VersionBinIStream : public BinIStream {
public:
    VersionBinIStream(std::streambuf* buffer, bool ownsBuffer);
};

} // namespace Kel
